// The MVR import as one step: adds, updates, swaps and removals with their patches, next
// free numbers, exact undo and redo, and the refusals of rows that cannot be applied.
#include "small_show.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/import_mvr_commands.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include "pylon_core/archive/archive.h"

using namespace SmallShow;
using FixtureOperations::MAX_DECIMAL;
using ShowObjects::ColourControl;

namespace {

class ImportMvrCommandTest : public SmallShowTest
{
protected:
    bool import(const MvrImport::ImportData& data, ShowObjects::MvrPreferences prefs = {})
    {
        auto* command = new ImportMvrCommand(data, prefs);
        if (!ArchiveCommands::execute(command))
            return false;
        created = command->createdFixtureIds();
        return true;
    }
    // Undo and redo twice; the show must match the snapshots each time.
    void expectExactUndoRedo(const ShowState& before)
    {
        const ShowState after = showState();
        const uint64_t pixelsAfter = ShowObjects::totalPixelCount();
        for (int round = 0; round < 2; ++round) {
            ArchiveCommands::undo();
            EXPECT_EQ(showState(), before) << stateDifference(before, showState());
            ArchiveCommands::redo();
            EXPECT_EQ(showState(), after) << stateDifference(after, showState());
            EXPECT_EQ(ShowObjects::totalPixelCount(), pixelsAfter);
        }
    }
    QList<uint32_t> created;
};

MvrImport::NewFixtureEntry entry(double number, const QPointF& offset = {}, bool patch = false, uint16_t start = 1)
{
    MvrImport::NewFixtureEntry e;
    e.createInfo = createInfo(number, offset);
    e.importPatch = patch;
    e.patch.targetArray = int32_t(ShowObjects::FIXTURE_ARRAY_ID);
    e.patch.inputProtocol = ShowObjects::Control::ArtNet;
    e.patch.universe = 1;
    e.patch.startAddress = start;
    e.patch.modeKind = ShowObjects::Control::Colour::Rgb;
    return e;
}

TEST_F(ImportMvrCommandTest, RemoveRowsTakeEmptiedGroupsAndTheirControls)
{
    const uint32_t a = addFixture(1);
    const uint32_t b = addFixture(2);
    const uint32_t kept = addFixture(3);
    const uint32_t g = addGroup({a, b});
    addColourControl(ShowObjects::GROUP_ARRAY_ID, g);
    addMotionControl(ShowObjects::FIXTURE_ARRAY_ID, a);
    const ShowState before = showState();
    MvrImport::ImportData data;
    data.removedFixtures.set(a);
    data.removedFixtures.set(b);
    ASSERT_TRUE(import(data));
    EXPECT_EQ(stack.undoText(), "Import Mvr");
    EXPECT_EQ(Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID), 1u);
    EXPECT_TRUE(committed<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, kept));
    EXPECT_EQ(Archive::objectCount(ShowObjects::GROUP_ARRAY_ID), 0u);
    EXPECT_EQ(Archive::objectCount(ShowObjects::COLOUR_CONTROL_ARRAY_ID), 0u);
    EXPECT_EQ(Archive::objectCount(ShowObjects::MOTION_CONTROL_ARRAY_ID), 0u);
    expectExactUndoRedo(before);
}

TEST_F(ImportMvrCommandTest, SwapReplacesTheFixtureAndItsOwnPatchButNotItsGroupsControl)
{
    const uint32_t swapped = addFixture(5, {40, 40});
    const uint32_t neighbour = addFixture(6);
    const uint32_t own = addColourControl(ShowObjects::FIXTURE_ARRAY_ID, swapped, 100);
    const uint32_t groupControl = addColourControl(ShowObjects::GROUP_ARRAY_ID, addGroup({neighbour}));
    const ShowState before = showState();
    MvrImport::ImportData data;
    data.swappedFixtures[swapped] = entry(5, {40, 40}, true, 200);
    ASSERT_TRUE(import(data));
    ASSERT_EQ(created.size(), 1);
    EXPECT_FALSE(committed<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, swapped));
    EXPECT_EQ(committedNumber(created[0]), 5) << "the new fixture may take the number the swap frees";
    EXPECT_FALSE(committed<ColourControl>(ShowObjects::COLOUR_CONTROL_ARRAY_ID, own));
    EXPECT_TRUE(committed<ColourControl>(ShowObjects::COLOUR_CONTROL_ARRAY_ID, groupControl));
    bool patched = false;
    auto it = Archive::ArrayIterator<ColourControl>(Archive::iterate(ShowObjects::COLOUR_CONTROL_ARRAY_ID));
    while (it.next())
        patched = patched || (it.current()->controlledObject == created[0] && it.current()->startAddress == 200);
    EXPECT_TRUE(patched) << "the new fixture is patched";
    expectExactUndoRedo(before);
}

// A show whose light controls are at the limit: 1019 fixtures each with its own and 981 more on
// a group. An Update of 1001 of the fixtures that patches each anew replaces their controls: the
// controls it takes out leave their places to the new ones, so it goes through and the show
// holds as many controls after it. One more patched fixture beside it is one too many: the
// import is refused whole with the limit, and the show is as it was.
TEST_F(ImportMvrCommandTest, ControlsAnUpdateReplacesCountOnceAgainstTheLimit)
{
    std::vector<uint32_t> patched;
    for (int n = 1; n <= 1019; ++n) {
        patched.push_back(addFixture(n));
        addColourControl(ShowObjects::FIXTURE_ARRAY_ID, patched.back(), 1);
    }
    const uint32_t group = addGroup({addFixture(1020)});
    for (int n = 0; n < 981; ++n)
        addColourControl(ShowObjects::GROUP_ARRAY_ID, group, 1);
    ASSERT_EQ(Archive::objectCount(ShowObjects::COLOUR_CONTROL_ARRAY_ID), ShowObjects::MAX_N_COLOUR_CONTROLS);
    MvrImport::ImportData update;
    for (size_t i = 0; i < 1001; ++i) {
        MvrImport::FixtureUpdate u;
        u.updatePatch = true;
        u.patch = entry(0, {}, true, 100).patch;
        u.patch.targetObject = int32_t(patched[i]);
        update.fixtureUpdates[patched[i]] = u;
    }
    MvrImport::ImportData oneMore = update;
    oneMore.newFixtureData = {entry(2000, {}, true, 200)};
    const ShowState before = showState();

    EXPECT_FALSE(import(oneMore));
    EXPECT_EQ(ArchiveCommands::lastRefusal().text, "Maximum number of colour controls in project reached: 2000");
    EXPECT_EQ(showState(), before) << stateDifference(before, showState());

    ASSERT_TRUE(import(update)) << qPrintable(ArchiveCommands::lastRefusal().text);
    EXPECT_EQ(Archive::objectCount(ShowObjects::COLOUR_CONTROL_ARRAY_ID), ShowObjects::MAX_N_COLOUR_CONTROLS);
    size_t moved = 0;
    auto it = Archive::ArrayIterator<ColourControl>(Archive::iterate(ShowObjects::COLOUR_CONTROL_ARRAY_ID));
    while (it.next())
        moved += it.current()->startAddress == 100 ? 1 : 0;
    EXPECT_EQ(moved, 1001u);
    expectExactUndoRedo(before);
}

// A replacement named to join the swapped fixture's group is in it after the import, the old
// one is not; undo and redo put back exactly the show before and after.
TEST_F(ImportMvrCommandTest, SwapJoinsTheGroupItsEntryNames)
{
    const uint32_t swapped = addFixture(5, {40, 40});
    const uint32_t neighbour = addFixture(6);
    const uint32_t g = addGroup({swapped, neighbour});
    const ShowState before = showState();
    MvrImport::ImportData data;
    data.swappedFixtures[swapped] = entry(5, {40, 40});
    data.swappedFixtures[swapped].groupId = g;
    ASSERT_TRUE(import(data));
    ASSERT_EQ(created.size(), 1);
    const auto group = committed<ShowObjects::Group>(ShowObjects::GROUP_ARRAY_ID, g);
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->fixtureIds.test(created[0]));
    EXPECT_TRUE(group->fixtureIds.test(neighbour));
    EXPECT_FALSE(group->fixtureIds.test(swapped));
    EXPECT_EQ(committed<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, created[0])->groupId, g);
    expectExactUndoRedo(before);
}

// A new fixture asking for the next free number keeps the number and id it got.
TEST_F(ImportMvrCommandTest, NextFreeNumbersOfNewAndUpdatedFixturesAreKeptThroughUndo)
{
    addFixture(1);
    addFixture(2);
    addFixture(4);
    const uint32_t renumbered = addFixture(7);
    const ShowState before = showState();
    MvrImport::ImportData data;
    data.fixtureUpdates[renumbered].updateNumber = true;
    data.fixtureUpdates[renumbered].number = MAX_DECIMAL;
    data.newFixtureData = {entry(MAX_DECIMAL), entry(MAX_DECIMAL, {100, 0}), entry(7, {200, 0})};
    ShowObjects::MvrPreferences prefs;
    prefs.mappingMode = 2;
    prefs.pixelPitchReference = 3.9;
    ASSERT_TRUE(import(data, prefs));
    EXPECT_EQ(committedNumber(renumbered), 3);
    ASSERT_EQ(created.size(), 3);
    EXPECT_EQ(committedNumber(created[0]), 7) << "entries are taken in number order";
    EXPECT_EQ(committedNumber(created[1]), 5) << "next free entries keep their order";
    EXPECT_EQ(committedNumber(created[2]), 6);
    EXPECT_EQ(committed<ShowObjects::MvrPreferences>(0, ShowObjects::MvrPreferencesId)->pixelPitchReference, 3.9);
    expectExactUndoRedo(before);
}

// Renumbering that hands one updated fixture the number another leaves (a file that shifts
// fixtures along by one): one import, undo, redo. Undo must take the changes back last first,
// else two fixtures that swapped numbers on the way keep the wrong ones, and redo finds the
// number of the fixture it puts back taken.
TEST_F(ImportMvrCommandTest, RenumberingIntoANumberAnotherUpdateFreesUndoesAndRedoesExactly)
{
    const struct {
        const char* name;
        double lower, higher;  // the numbers of the fixture of the lower id and of the higher
        double lowerAsked, higherAsked;
        double lowerGot, higherGot;
        double added;  // the number left free, given to a new fixture
    } cases[] = {
        // First: the show holds no other numbers, so the next free ones are 3, then 1.
        {"both ask for the next free number", 1, 2, MAX_DECIMAL, MAX_DECIMAL, 3, 1, 2},
        {"the higher id takes the number the lower leaves", 11, 12, 13, 11, 13, 11, 12},
        {"the lower id takes the number the higher leaves", 21, 22, 22, 23, 22, 23, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t lower = addFixture(c.lower);
        const uint32_t higher = addFixture(c.higher, {100, 0});
        ASSERT_LT(lower, higher);
        const ShowState before = showState();
        MvrImport::ImportData data;
        data.fixtureUpdates[lower].updateNumber = true;
        data.fixtureUpdates[lower].number = c.lowerAsked;
        data.fixtureUpdates[higher].updateNumber = true;
        data.fixtureUpdates[higher].number = c.higherAsked;
        data.newFixtureData = {entry(c.added, {200, 0})};
        ASSERT_TRUE(import(data));
        EXPECT_EQ(committedNumber(lower), c.lowerGot);
        EXPECT_EQ(committedNumber(higher), c.higherGot);
        ASSERT_EQ(created.size(), 1);
        EXPECT_EQ(committedNumber(created[0]), c.added);
        expectExactUndoRedo(before);
    }
}

// A new fixture's number is checked against the numbers the show holds once the import's
// removals and renumberings are made, the way the run makes them: a number one renumbered
// fixture leaves and another takes, or one a renumbering takes that no fixture held, is refused
// with its reason before anything changes; a number left free is given.
TEST_F(ImportMvrCommandTest, NewFixturesTakeOnlyNumbersFreeOnceTheRenumberingsAreMade)
{
    struct Renumbering {
        double lower, higher;  // asked by the fixture of the lower id and of the higher; 0: none
    };
    const struct {
        const char* name;
        double base;  // the two fixtures hold base + 1 and base + 2
        Renumbering asked;
        double added;
        QString refusal;  // empty: the import is taken
    } cases[] = {
        {"the next free number the higher takes", 0, {0, MAX_DECIMAL}, 3, "There is already a fixture number 3."},
        {"the number the lower leaves, which the higher takes", 10, {13, 11}, 11, "There is already a fixture number 11."},
        {"the number the higher leaves, which nothing takes", 20, {23, 21}, 22, ""},
        {"the higher's number, the higher exchanging with the lower", 30, {0, 31}, 32,
         "There is already a fixture number 32."},
        {"a number the lower takes that no fixture held", 40, {45, 0}, 45, "There is already a fixture number 45."},
        {"the number of a removed fixture the higher takes", 50, {-1, 51}, 51, "There is already a fixture number 51."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t lower = addFixture(c.base + 1);
        const uint32_t higher = addFixture(c.base + 2, {100, 0});
        ASSERT_LT(lower, higher);
        const ShowState before = showState();
        MvrImport::ImportData data;
        for (const auto& [id, asked] : {std::make_pair(lower, c.asked.lower), std::make_pair(higher, c.asked.higher)}) {
            if (asked < 0) {
                data.removedFixtures.set(id);
            } else if (asked > 0) {
                data.fixtureUpdates[id].updateNumber = true;
                data.fixtureUpdates[id].number = asked;
            }
        }
        data.newFixtureData = {entry(c.added, {200, 0})};
        const int steps = stack.count();
        const bool taken = import(data);
        if (!c.refusal.isEmpty()) {
            EXPECT_FALSE(taken);
            EXPECT_EQ(ArchiveCommands::lastRefusal().title.toStdString(), "Add Fixture Error");
            EXPECT_EQ(ArchiveCommands::lastRefusal().text.toStdString(), c.refusal.toStdString());
            EXPECT_EQ(showState(), before) << stateDifference(before, showState());
            EXPECT_EQ(stack.count(), steps);
            continue;
        }
        ASSERT_TRUE(taken) << qPrintable(ArchiveCommands::lastRefusal().text);
        ASSERT_EQ(created.size(), 1);
        EXPECT_EQ(committedNumber(created[0]), c.added);
        expectExactUndoRedo(before);
    }
}

TEST_F(ImportMvrCommandTest, PositionUpdatesUndoAndRedoExactly)
{
    const uint32_t moved = addFixture(1, {0.1, 0.2});
    addColourControl(ShowObjects::FIXTURE_ARRAY_ID, moved, 10);
    const ShowState before = showState();
    MvrImport::ImportData data;
    auto& update = data.fixtureUpdates[moved];
    update.updatePosition = true;
    update.layerPositions = {{0, QPointF(33.3, 44.4)}};
    update.layerRotations = {{0, int16_t(37)}};
    update.updatePatch = true;
    update.patch = entry(1, {}, true, 300).patch;
    update.patch.targetObject = int32_t(moved);
    ASSERT_TRUE(import(data));
    EXPECT_EQ(Archive::objectCount(ShowObjects::COLOUR_CONTROL_ARRAY_ID), 1u) << "the new patch replaces the old";
    // The offset the file gives is that of the new rotation: the turn does not move it.
    const auto fixture = committed<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, moved);
    ASSERT_TRUE(fixture);
    EXPECT_EQ(fixture->presetLayerOffset(0, 0, false), QPointF(33.3, 44.4));
    EXPECT_EQ(int16_t(fixture->presetLayerRotation(0, 0)), 37);
    expectExactUndoRedo(before);
}

TEST_F(ImportMvrCommandTest, RowsThatCannotBeAppliedRefuseTheWholeImport)
{
    const uint32_t plain = addFixture(1);
    const uint32_t locked = addFixture(2, {}, kPanelKey, true);
    const uint32_t removed = addFixture(3);
    const auto update = [](const FixtureOperations::LayerOffsets& positions, std::map<uint32_t, int16_t> rotations) {
        MvrImport::FixtureUpdate u;
        u.updatePosition = true;
        u.layerPositions = positions;
        u.layerRotations = std::move(rotations);
        return u;
    };
    const struct {
        const char* name;
        std::function<void(MvrImport::ImportData&)> fill;
        QString title;
        QString text;
    } cases[] = {
        {"two new fixtures asking for one number", [](MvrImport::ImportData& d) { d.newFixtureData = {entry(9), entry(9)}; },
         "Add Fixture Error", "Cannot add multiple fixtures with number 9."},
        {"a rotation of 181", [&](MvrImport::ImportData& d) { d.fixtureUpdates[plain] = update({}, {{0, 181}}); },
         "Rotate Fixture error", "Fixture rotation out of range"},
        {"moving a locked fixture", [&](MvrImport::ImportData& d) { d.fixtureUpdates[locked] = update({{0, {1, 1}}}, {}); },
         "Move Fixture error", "Cannot move locked fixtures."},
        {"a layer the fixture lacks", [&](MvrImport::ImportData& d) { d.fixtureUpdates[plain] = update({{3, {1, 1}}}, {}); },
         "Move Fixture error", "Fixture 0 has no layer 3."},
        {"an update of a missing fixture", [](MvrImport::ImportData& d) { d.fixtureUpdates[1500].updateNumber = true; },
         "Import Mvr Error", "The show has no fixture with id 1500."},
        {"a fixture removed and updated", [&](MvrImport::ImportData& d) {
             d.removedFixtures.set(removed);
             d.fixtureUpdates[removed].updateNumber = true;
         },
         "Import Mvr Error", "A fixture cannot be updated, swapped or removed more than once in one import."},
        {"a patch past the protocol's universes", [](MvrImport::ImportData& d) {
             d.newFixtureData = {entry(20, {}, true)};
             d.newFixtureData[0].patch.universe = 40000;
         },
         "Patch Fixture error", "New control has an invalid universe: Fixture 20, Art-Net 40000, address 1"},
        {"a record with more layers than its type", [](MvrImport::ImportData& d) {
             d.newFixtureData = {entry(21)};
             d.newFixtureData[0].createInfo.layers.append(d.newFixtureData[0].createInfo.layers[0]);
         },
         "Add Fixture Error", "LAYERS"},
        {"a patch at address 0", [](MvrImport::ImportData& d) { d.newFixtureData = {entry(20, {}, true, 0)}; },
         "Patch Fixture error", "New control has an invalid start address: Fixture 20, Art-Net 1, address 0"},
        {"an update patching an RGB control at 512, as an older show held it", [&](MvrImport::ImportData& d) {
             MvrImport::FixtureUpdate& u = d.fixtureUpdates[plain];
             u.updatePatch = true;
             u.patch = entry(1, {}, true, 512).patch;
             u.patch.targetObject = int32_t(plain);
         },
         "Patch Fixture error", "New control has an invalid start address: Fixture 1, Art-Net 1, address 512"},
        {"a swap into a group the show lacks", [&](MvrImport::ImportData& d) {
             d.swappedFixtures[plain] = entry(1);
             d.swappedFixtures[plain].groupId = 77;
         },
         "Import Mvr Error", "The show has no group with id 77."},
    };
    const ShowState start = showState();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MvrImport::ImportData data;
        c.fill(data);
        EXPECT_FALSE(import(data));
        EXPECT_EQ(ArchiveCommands::lastRefusal().title, c.title);
        if (c.text != "LAYERS") {
            EXPECT_EQ(ArchiveCommands::lastRefusal().text, c.text);
        } else {
            EXPECT_FALSE(ArchiveCommands::lastRefusal().text.isEmpty());
        }
        EXPECT_EQ(showState(), start);
    }
    EXPECT_EQ(stack.count(), 0);
}

TEST_F(ImportMvrCommandTest, PreferencesAloneSwapWithTheShow)
{
    ShowObjects::MvrPreferences prefs;
    prefs.scalingMode = 1;
    prefs.pixelPitchReference = 2.5;
    ASSERT_TRUE(ArchiveCommands::execute(new UpdateMvrPreferencesCommand(prefs)));
    EXPECT_EQ(stack.undoText(), "Update MVR Preferences");
    EXPECT_TRUE(*committed<ShowObjects::MvrPreferences>(0, ShowObjects::MvrPreferencesId) == prefs);
    ArchiveCommands::undo();
    EXPECT_TRUE(*committed<ShowObjects::MvrPreferences>(0, ShowObjects::MvrPreferencesId) == ShowObjects::MvrPreferences());
}

}  // namespace
