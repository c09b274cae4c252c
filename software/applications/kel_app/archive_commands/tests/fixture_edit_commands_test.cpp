// Fixture edit commands: what each refuses, what one undo step covers, and that undo gives
// back exactly what was there.
#include "small_show.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/fixture_placement_commands.h"
#include "archive_commands/fixture_property_commands.h"
#include "archive_commands/group_property_commands.h"
#include "archive_commands/flexible_fixture_commands.h"
#include "archive_commands/selection_services.h"

#include "show_support/test_templates.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "pylon_core/archive/archive.h"

#include <cmath>
#include <functional>
#include <vector>

using namespace ShowObjects;
using namespace SmallShow;

namespace {

// SetUp registers the strip template under this key and addStrip looks it up by the same key, so
// the two must stay in step.
const FixtureTypeKey kStripKey{0x5A4C, 7, 1, 0};

// Stands in for the selection services for as long as it lives: the constructor installs it and
// the destructor installs null, so a command run after the test body cannot reach a destroyed
// recorder. It does not put back a service that was installed before it. Declare it ahead of the
// commands whose selection calls are to be recorded.
class RecordedSelection : public SelectionServices
{
public:
    RecordedSelection() { install(this); }
    ~RecordedSelection() override { install(nullptr); }
    // Keeps how many fixtures were selected, not which ones, so expected lists compare counts,
    // flags and the order of the calls.
    void selectFixtures(const Pylon::bitvector &fixtures, int flags) override { calls.push_back({"fixtures", fixtures.count(), flags}); }
    void selectLayers(const Pylon::bitvector &layers, int flags) override { calls.push_back({"layers", layers.count(), flags}); }

    struct Call
    {
        std::string what;
        uint64_t count;
        int flags;
        // Lets EXPECT_EQ compare whole vectors of calls in one go, order included.
        bool operator==(const Call &o) const { return what == o.what && count == o.count && flags == o.flags; }
    };
    std::vector<Call> calls;
};

// Shared ground for the edit command tests. Fixtures are built straight in the archive, a command
// is then pushed through execute(), and the result is read back from committed objects by
// numberOf, placement, fixture or a full showState snapshot. Since the set-up bypasses the
// commands, the undo stack holds only the steps a test pushes itself, and the tests rely on that
// when they check stack.count(). Undo is mostly judged by comparing snapshots of the whole show,
// which also catches side effects outside the edited field.
class FixtureEditCommandsTest : public SmallShowTest
{
protected:
    // The base set-up runs first, then the show's fixture types go into the library singleton, and
    // last the strip. addTwoLayer and addStrip dereference the result of findTemplate without a
    // test, so their templates must be registered here before a test body runs.
    void SetUp() override
    {
        SmallShowTest::SetUp();
        ShowObjectsTest::installShowFixtureTypes(FixtureLibrary::instance());
        FixtureTemplate strip;
        strip.typeKey = kStripKey;
        strip.name = "Strip";
        FixtureTemplate::Layer layer;
        // The flexible shape is what makes the strip usable for the pixel layout commands; the
        // single pixel here is only the template's, as addStrip gives each fixture its own custom
        // pixels.
        layer.shape = FixtureTemplate::Shape_FLEXIBLE;
        layer.horizontalPixels = 1;
        layer.verticalPixels = 1;
        layer.horizontalPixelPitch = 10;
        layer.verticalPixelPitch = 10;
        strip.layers.push_back(layer);
        FixtureLibrary::instance().addShowTemplate(strip, CURRENT_SHOW_VERSION);
    }

    // Adds a fixture through FixtureOperations inside its own change context instead of through a
    // command, so no undo step results and undoAll cannot remove the fixture. The directory and
    // the template cache are opened for change in the same context, and the commit comes before
    // the return because the tests read committed objects.
    uint32_t addCreated(const FixtureCreateInfo &record)
    {
        Archive::ChangeContext context;
        const auto created = FixtureOperations::addFixture(
            record, FixtureLibrary::instance().templates(),
            *Archive::objectCast<FixtureDirectory>(Archive::modifyObject(SINGLETON_ARRAY_ID, FixtureDirectoryId)),
            *Archive::objectCast<FixtureTemplateCache>(Archive::modifyObject(SINGLETON_ARRAY_ID, FixtureTemplateCacheId)));
        context.commit();
        return created.fixtureId;
    }

    // Gives layer 1 a place, rotation, scale and mirroring that are set apart from layer 0, so a
    // command that mixes up the layers or restores one from the other shows in the comparisons.
    // With split false the same values are stored, but the fixture moves and turns as one.
    uint32_t addTwoLayer(double number, bool split)
    {
        FixtureCreateInfo record =
            FixtureCreateInfo::fromTemplate(*FixtureLibrary::instance().findTemplate(ShowObjectsTest::kTwoLayerKey));
        record.fixtureNumber = number;
        record.split = split;
        record.layers[0].offset = QPointF(10, 10);
        record.layers[1].offset = QPointF(200, 10);
        record.layers[1].rotation = 45;
        record.layers[1].scaleFactor = 2.0;
        record.layers[1].mirrored = 1;
        return addCreated(record);
    }

    // A custom strip of count pixels 10 apart, the spacing given.
    uint32_t addStrip(double number, int count, double spacing)
    {
        FixtureCreateInfo record = FixtureCreateInfo::fromTemplate(*FixtureLibrary::instance().findTemplate(kStripKey));
        record.fixtureNumber = number;
        record.flexible.isCustom = true;
        record.flexible.pixelSpacing = spacing;
        // The x of pixel i is i * 10 and its y cycles through 0, 1 and 2. With a count of 10 the
        // last pixel is at (90, 0), because 9 % 3 is 0; the growing test computes its expected
        // positions from there.
        for (int i = 0; i < count; ++i)
            record.flexible.customPixels.push_back({i * 10.0, double(i % 3), true});
        const uint32_t id = addCreated(record);
        // The running pixel total is raised by hand here, to match the pixels just added. The
        // layout test then looks at how far each command moves the total from this starting point.
        totalPixelCount() += uint64_t(count);
        return id;
    }

    // Reads the number from the fixture directory, not from the Fixture object.
    double numberOf(uint32_t fixtureId) const
    {
        return FixtureDirectoryOps::numberOf(*committed<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId),
                                             fixtureId);
    }
    // Placements and parameter levels live per layer in capture preset 0, apart from the Fixture
    // object. The split flag is readable from both, which is why the unsplit test checks each of
    // them.
    LayerTransformations placement(uint32_t fixtureId) const
    {
        return committed<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0)->fixtureTransformations(fixtureId);
    }
    Archive::TypedObjectPtr<Fixture> fixture(uint32_t id) const { return committed<Fixture>(FIXTURE_ARRAY_ID, id); }
    // Returns false when the command is refused. Tests pass a freshly made command and neither use
    // nor delete the pointer afterwards.
    static bool execute(ArchiveCommand *command) { return ArchiveCommands::execute(command); }
    // Works only while each undo is accepted. A refused undo leaves its step where it was, so
    // canUndo() would stay true and the loop would not end; the locked-fixture test calls undo()
    // directly for that reason.
    void undoAll()
    {
        while (stack.canUndo())
            ArchiveCommands::undo();
    }
};

// The check tells the page what to ask before it makes the command; the command itself opens
// no box and runs only the exchange the operator agreed to (no box expected: none scripted).
TEST_F(FixtureEditCommandsTest, RenumberingChecksItsNumberAndExchangesOnlyWithTheHolderAgreedTo)
{
    // Numbers 1, 2 and 3. The third fixture exists to be the wrong partner: agreeing to an
    // exchange with it must not permit one with the real holder of number 2.
    const uint32_t f = addFixture(1);
    const uint32_t g = addFixture(2);
    const uint32_t h = addFixture(3);
    struct Case
    {
        const char *name;
        double number;
        FixtureNumberCheck::Outcome outcome;
        // Passed on to the command as the holder the operator agreed to swap with; -1 means no
        // exchange was agreed. The check itself is not given it.
        int64_t exchangeWith;
        QString title; // of the check's question or refusal, and of the command's refusal
        bool accepted;
        double fNumber, gNumber;
    };
    // The limit is tried from both sides: 65535 is taken and 65535.5 refused. NaN has a row of its
    // own because every ordering comparison with it is false, so a bare "greater than the maximum"
    // test would let it through. The fixture's own number is turned down with an empty title,
    // leaving the false result as the only sign.
    const Case cases[] = {
        {"the highest number", 65535, FixtureNumberCheck::Free, -1, "", true, 65535, 2},
        {"above it", 65535.5, FixtureNumberCheck::Refused, -1, "Invalid Fixture Number", false, 1, 2},
        {"its own number", 1, FixtureNumberCheck::OwnNumber, -1, "", false, 1, 2},
        {"not a number", std::nan(""), FixtureNumberCheck::Refused, -1, "Invalid Fixture Number", false, 1, 2},
        {"another's number, not agreed", 2, FixtureNumberCheck::Taken, -1, "Fixture Number Conflict", false, 1, 2},
        {"another's number, agreed with another holder", 2, FixtureNumberCheck::Taken, int64_t(h),
         "Fixture Number Conflict", false, 1, 2},
        {"another's number, exchanged", 2, FixtureNumberCheck::Taken, int64_t(g), "Fixture Number Conflict", true, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Asked before the command runs, so it sees the untouched numbering 1, 2, 3.
        const FixtureNumberCheck check = SetFixtureNumberCommand::check(f, c.number);
        EXPECT_EQ(check.outcome, c.outcome);
        EXPECT_EQ(check.title, c.title);
        // The holder is g in all three Taken rows, even in the one that names h as the agreed
        // partner, since the check reports who really has the number.
        if (c.outcome == FixtureNumberCheck::Taken) {
            EXPECT_EQ(check.holder, int64_t(g));
            EXPECT_EQ(check.text, "There is already a fixture number 2. Fixture numbers will be exchanged.\nWould you "
                                  "like to continue?");
        }
        EXPECT_EQ(execute(new SetFixtureNumberCommand(f, c.number, -1, c.exchangeWith)), c.accepted);
        EXPECT_EQ(numberOf(f), c.fNumber);
        EXPECT_EQ(numberOf(g), c.gNumber);
        EXPECT_EQ(numberOf(h), 3);
        // An accepted command must leave no refusal behind, so a title left over from the previous
        // row would fail here.
        EXPECT_EQ(ArchiveCommands::lastRefusal().title, c.accepted ? QString() : c.title);
        // Brings the numbers back to 1 and 2 for the next row. After a refused row there is
        // nothing to undo and the loop ends at once.
        undoAll();
        EXPECT_EQ(numberOf(f), 1);
        EXPECT_EQ(numberOf(g), 2);
    }
    EXPECT_EQ(SetFixtureNumberCommand::check(f, 65535.5).text, "Fixture number 65535.5 is higher than the max allowed: 65535");
    // Leaving out the last argument behaves like passing -1: no exchange was agreed, so the
    // command refuses. Its text only states the conflict, without the question that the check's
    // text carries.
    EXPECT_FALSE(execute(new SetFixtureNumberCommand(f, 2, -1)));
    EXPECT_EQ(ArchiveCommands::lastRefusal().text, "There is already a fixture number 2.");
}

TEST_F(FixtureEditCommandsTest, RenumberingsMergeUnlessTheyExchangedNumbers)
{
    const uint32_t f = addFixture(1);
    const uint32_t g = addFixture(2);
    // Both renumberings carry the same third argument, 7, and fold into one step: 1 to 5 to 6 is
    // undone as 6 to 1.
    ASSERT_TRUE(execute(new SetFixtureNumberCommand(f, 5, 7)));
    ASSERT_TRUE(execute(new SetFixtureNumberCommand(f, 6, 7)));
    EXPECT_EQ(stack.count(), 1);
    // The exchange also carries 7, yet must not join the earlier step. At this moment f has number
    // 6, so g receives 6 and not f's original 1.
    ASSERT_TRUE(execute(new SetFixtureNumberCommand(f, 2, 7, g)));
    EXPECT_EQ(stack.count(), 2) << "an exchange is a step of its own";
    EXPECT_EQ(numberOf(g), 6);
    ArchiveCommands::undo();
    EXPECT_EQ(numberOf(f), 6);
    EXPECT_EQ(numberOf(g), 2);
    // Undoing the merged step goes straight to 1. Ending at 5 would mean the second edit had
    // replaced the old value saved by the first.
    ArchiveCommands::undo();
    EXPECT_EQ(numberOf(f), 1);
}

TEST_F(FixtureEditCommandsTest, ParameterEditsMergeOverTheSameParameterAndLayersOnly)
{
    const uint32_t a = addTwoLayer(1, true);
    const QList<FixtureParameterSelection> layer0{FixtureParameterSelection(int(a), 0)};
    // A snapshot of the whole show before the first edit; both undo checks below must come back to
    // exactly this.
    const ShowState start = showState();

    ASSERT_TRUE(execute(new SetFixtureParameterCommand(layer0, 1, 100, 3)));
    ASSERT_TRUE(execute(new SetFixtureParameterCommand(layer0, 1, 200, 3)));
    EXPECT_EQ(stack.count(), 1);
    ArchiveCommands::undo();
    EXPECT_TRUE(showState() == start) << stateDifference(start, showState());
    ArchiveCommands::redo();
    // Redo of the merged step applies 200 directly. Parameter index 1 is the one read back as red.
    EXPECT_EQ(placement(a).layers[0].red, 200) << "the last of the merged values";

    // Another parameter in the same burst: its own step, and undo restores it.
    ASSERT_TRUE(execute(new SetFixtureParameterCommand(layer0, 2, 300, 3)));
    // The sequence is still 3, so only the different parameter index keeps the edits apart. Each
    // of the two steps then has to restore its own parameter for the snapshot to match.
    EXPECT_EQ(stack.count(), 2);
    undoAll();
    EXPECT_TRUE(showState() == start) << stateDifference(start, showState());
}

TEST_F(FixtureEditCommandsTest, LockUndoGivesEachFixtureItsOwnLock)
{
    // One fixture that is already locked, one that is not, and one in a group: the three ways a
    // lock request can meet a fixture.
    const uint32_t locked = addFixture(1, {}, kPanelKey, true);
    const uint32_t unlocked = addFixture(2);
    const uint32_t grouped = addFixture(3);
    addGroup({grouped});

    EXPECT_FALSE(execute(new SetFixtureLockCommand(ids(2000, {locked}), true))) << "nothing would change";
    EXPECT_FALSE(execute(new SetFixtureLockCommand(ids(2000, {grouped}), true))) << "grouped fixtures keep their lock";
    // A mixed list is accepted because one fixture can still change. The grouped fixture is passed
    // over without making the whole command fail.
    ASSERT_TRUE(execute(new SetFixtureLockCommand(ids(2000, {locked, unlocked, grouped}), true)));
    EXPECT_TRUE(fixture(unlocked)->locked);
    EXPECT_FALSE(fixture(grouped)->locked);
    ArchiveCommands::undo();
    // This fixture was locked before the step. An undo that simply set the opposite value on the
    // whole list would unlock it.
    EXPECT_TRUE(fixture(locked)->locked);
    EXPECT_FALSE(fixture(unlocked)->locked);
    ArchiveCommands::redo();
    EXPECT_TRUE(fixture(unlocked)->locked);
}

TEST_F(FixtureEditCommandsTest, TogglingTheLastUnlockedFixtureOfAGroupLocksItsAnchor)
{
    const uint32_t a = addFixture(1, {}, kPanelKey, true);
    const uint32_t b = addFixture(2);
    const uint32_t group = addGroup({a, b});
    // One member is already locked, so toggling b makes both members locked and the group's anchor
    // follows. The undo has to restore the lock of b and the anchor together.
    ASSERT_TRUE(execute(new ToggleFixtureLockCommand(ids(2000, {b}))));
    EXPECT_TRUE(committed<Group>(GROUP_ARRAY_ID, group)->anchorLocked);
    ArchiveCommands::undo();
    EXPECT_FALSE(committed<Group>(GROUP_ARRAY_ID, group)->anchorLocked);
    EXPECT_FALSE(fixture(b)->locked);
    ArchiveCommands::redo();
    // After the redo both members are locked again; toggling a unlocks one of them, which is
    // enough to release the anchor.
    ASSERT_TRUE(execute(new ToggleFixtureLockCommand(ids(2000, {a}))));
    EXPECT_FALSE(committed<Group>(GROUP_ARRAY_ID, group)->anchorLocked) << "one unlocked member clears it";
}

TEST_F(FixtureEditCommandsTest, FlexibleLayoutEditsUndoExactly)
{
    struct Case
    {
        const char *name;
        // A factory instead of a ready command, because the strip's id is known only after the
        // table is written and each command should be made just before it runs.
        std::function<ArchiveCommand *(uint32_t)> make;
        // Change against the strip's ten pixels: shrinking to 4 gives -6, growing to 12 gives 2,
        // and replacing all of them with one custom pixel gives -9.
        int64_t pixelsAdded;
    };
    const Case cases[] = {
        {"spacing with decimals comes back whole", [](uint32_t id) { return new SetFlexiFixPixelSpacingCommand(id, 20, -1); }, 0},
        {"shrinking keeps the dropped pixels", [](uint32_t id) { return new SetFlexiFixPixelCountCommand(id, 4, -1); }, -6},
        {"growing a custom layout", [](uint32_t id) { return new SetFlexiFixPixelCountCommand(id, 12, -1); }, 2},
        {"custom positions", [](uint32_t id) { return new SetFlexiFixCustomPixelsCommand(id, {{1, 1, true}}, -1); }, -9},
        {"vertical flip", [](uint32_t id) { return new FlipFlexiFixPixelsCommand(ids(2000, {id}), 1); }, 0},
        {"one dot", [](uint32_t id) { return new ToggleDotEnabledCommand(id, 3); }, 0},
    };
    // The spacing 12.7 is deliberately not whole. If a step kept the old spacing as an integer,
    // undo would return 12 and the snapshot comparison would fail.
    const uint32_t strip = addStrip(1, 10, 12.7);
    const ShowState start = showState();
    const uint64_t startPixels = totalPixelCount();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(execute(c.make(strip)));
        const ShowState changed = showState();
        // The subtraction is unsigned and wraps when the total falls; the cast turns it back into
        // a signed difference, so six fewer pixels reads as -6.
        EXPECT_EQ(int64_t(totalPixelCount() - startPixels), c.pixelsAdded);
        // The strip's own pixel list and the running total must move by the same amount.
        EXPECT_EQ(int64_t(fixture(strip)->flexiFixInfo.pixels.size()), 10 + c.pixelsAdded);
        ArchiveCommands::undo();
        EXPECT_TRUE(showState() == start) << stateDifference(start, showState());
        EXPECT_EQ(totalPixelCount(), startPixels);
        ArchiveCommands::redo();
        EXPECT_TRUE(showState() == changed) << "redo repeats the first run";
        // Leaves the strip as it started, since each row's expectations are measured from the same
        // ten pixels and the same snapshot.
        ArchiveCommands::undo();
    }
    EXPECT_EQ(fixture(strip)->flexiFixInfo.maxPixelSpacing, 12.7);
}

TEST_F(FixtureEditCommandsTest, GrowingACustomStripAddsPixelsInARowAtTheSpacing)
{
    // The existing pixels are 10 apart but the spacing is 15, so the result tells which of the two
    // is used. From the last pixel at x = 90 the new ones land at 105 and 120; the old step would
    // have given 100 and 110.
    const uint32_t strip = addStrip(1, 10, 15);
    ASSERT_TRUE(execute(new SetFlexiFixPixelCountCommand(strip, 12, -1)));
    const auto pixels = fixture(strip)->flexiFixInfo.pixels;
    ASSERT_EQ(pixels.size(), 12);
    EXPECT_EQ(pixels[10], (PixelData{105, 0, true}));
    EXPECT_EQ(pixels[11], (PixelData{120, 0, true}));
}

TEST_F(FixtureEditCommandsTest, UnsplitTakesLayerZerosPlacementAndUndoRestoresEachLayer)
{
    const uint32_t twoLayers = addTwoLayer(1, true);
    const uint32_t oneLayer = addFixture(2);
    // Must be installed before the first command, because the list checked at the end covers the
    // whole test.
    RecordedSelection selection;
    const LayerTransformations before = placement(twoLayers);
    ASSERT_TRUE(execute(new SplitLayersCommand(ids(2000, {twoLayers, oneLayer}), false)));
    const LayerTransformations unsplit = placement(twoLayers);
    EXPECT_FALSE(unsplit.split);
    EXPECT_FALSE(fixture(twoLayers)->split);
    // Layer 1 started at (200, 10) with scale 2.0. After the unsplit it must have layer 0's place
    // and scale 1.0.
    for (const LayerTransformation &layer : unsplit.layers) {
        EXPECT_EQ(layer.offset, before.layers[0].offset);
        EXPECT_EQ(layer.scaleFactor, 1.0);
    }
    ArchiveCommands::undo();
    EXPECT_EQ(placement(twoLayers), before);
    EXPECT_TRUE(fixture(twoLayers)->split);
    ArchiveCommands::redo();
    // Compared with the state the first run left, so redo must reproduce the unsplit placement
    // although undo has just given the layers back their own.
    EXPECT_EQ(placement(twoLayers), unsplit);

    ASSERT_TRUE(execute(new SplitLayersCommand(ids(2000, {oneLayer}), true)));
    // Two pushes, one undo and one redo lie behind this list, yet only two pairs of calls are
    // expected. An extra selection from any of them would fail the comparison, as would layers
    // reported before fixtures.
    const std::vector<RecordedSelection::Call> expected{
        {"fixtures", 1, 5}, {"layers", 1, 5}, {"fixtures", 1, 5}, {"layers", 0, 5}};
    EXPECT_EQ(selection.calls, expected);
}

TEST_F(FixtureEditCommandsTest, WhichPlacementEditsMerge)
{
    const uint32_t a = addTwoLayer(1, true);
    const uint32_t b = addFixture(2);
    using Rotations = FixtureOperations::RotationList;
    struct Case
    {
        const char *name;
        std::function<ArchiveCommand *()> first, second;
        // The number of undo steps expected after both commands: 1 when the second folds into the
        // first, 2 when it stays separate.
        int steps;
    };
    // The rules differ by command. Moves with sequence 4 merge over the same layers but those with
    // -1 do not, while rotations of the same layers merge even with -1. Scales with sequence 4
    // merge over the same layers, and mirrors stay separate even with a shared sequence. For
    // moves, rotations and scales alike, naming another layer starts a new step.
    const Case cases[] = {
        {"one drag", [&] { return new MoveFixtureCommand({{a, {{0, QPointF(1, 1)}}}}, 4, 1); },
         [&] { return new MoveFixtureCommand({{a, {{0, QPointF(2, 2)}}}}, 4, 1); }, 1},
        {"moves without a sequence", [&] { return new MoveFixtureCommand({{a, {{0, QPointF(1, 1)}}}}, -1, 1); },
         [&] { return new MoveFixtureCommand({{a, {{0, QPointF(2, 2)}}}}, -1, 1); }, 2},
        {"moves of other layers", [&] { return new MoveFixtureCommand({{a, {{0, QPointF(1, 1)}}}}, 4, 1); },
         [&] { return new MoveFixtureCommand({{a, {{1, QPointF(2, 2)}}}}, 4, 1); }, 2},
        {"rotations of the same layers", [&] { return new RotateFixtureCommand(Rotations{{a, {{0, 10}}}}, -1, 0); },
         [&] { return new RotateFixtureCommand(Rotations{{a, {{0, 20}}}}, -1, 0); }, 1},
        {"a rotation keeping the centre after one without", [&] { return new RotateFixtureCommand(Rotations{{a, {{0, 10}}}}, -1, 0); },
         [&] { return new RotateFixtureCommand(Rotations{{a, {{0, 100}}}}, -1, 1); }, 1},
        {"rotations of other layers", [&] { return new RotateFixtureCommand(Rotations{{a, {{0, 10}}}}, -1, 0); },
         [&] { return new RotateFixtureCommand(Rotations{{a, {{1, 20}}}}, -1, 0); }, 2},
        {"scales of other fixtures", [&] { return new ScaleFixtureCommand({{a, {{0, 2.0}}}}, 4); },
         [&] { return new ScaleFixtureCommand({{b, {{0, 3.0}}}}, 4); }, 2},
        {"scales of the same layers", [&] { return new ScaleFixtureCommand({{a, {{0, 2.0}}}}, 4); },
         [&] { return new ScaleFixtureCommand({{a, {{0, 3.0}}}}, 4); }, 1},
        {"scales of other layers", [&] { return new ScaleFixtureCommand({{a, {{0, 2.0}}}}, 4); },
         [&] { return new ScaleFixtureCommand({{a, {{1, 3.0}}}}, 4); }, 2},
        {"mirrors never", [&] { return new MirrorFixtureCommand({{a, {{0, 1}}}}, 4); },
         [&] { return new MirrorFixtureCommand({{a, {{0, 0}}}}, 4); }, 2},
    };
    const ShowState start = showState();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the undone steps of the previous row, so the count below covers this row alone and
        // its first command has nothing older to merge with.
        stack.clear();
        ASSERT_TRUE(execute(c.first()));
        // Built only after the first command has run, as it would be during a drag, so it meets
        // the state the first one left.
        ASSERT_TRUE(execute(c.second()));
        EXPECT_EQ(stack.count(), c.steps);
        undoAll();
        // Matters most for merged rows, where a single undo has to cover both commands and reach
        // the values from before the first.
        EXPECT_TRUE(showState() == start) << stateDifference(start, showState());
    }
}

TEST_F(FixtureEditCommandsTest, PlacementEditsClearTheRecalledSetupPresetUntilUndone)
{
    const uint32_t a = addFixture(1);
    {
        Archive::ChangeContext context;
        // Written straight into the archive, outside the history, so bringing back the 3 is
        // entirely up to the move's own undo.
        Archive::objectCast<ActivePresetInfo>(Archive::modifyObject(SINGLETON_ARRAY_ID, ActivePresetInfoId))
            ->setupPropsPresetId = 3;
        context.commit();
    }
    const auto recalled = [&] { return committed<ActivePresetInfo>(SINGLETON_ARRAY_ID, ActivePresetInfoId)->setupPropsPresetId; };
    ASSERT_TRUE(execute(new MoveFixtureCommand({{a, {{0, QPointF(5, 5)}}}}, -1, 0)));
    // All bits set is the value for no recalled preset; the move must write it, and redo must
    // write it again after undo has restored 3.
    EXPECT_EQ(recalled(), 0xFFFFFFFFu);
    ArchiveCommands::undo();
    EXPECT_EQ(recalled(), 3u);
    ArchiveCommands::redo();
    EXPECT_EQ(recalled(), 0xFFFFFFFFu);
}

// A console changes the placements (a recalled preset's set-up part, live input outside the
// history) between the operator's step and its undo: undo sets the values the step changed as
// they were before it and redo as the step set them, whatever the console set; what the step
// did not change (a split fixture's other layer, another field of the same layer or group) keeps
// the console's value. The recalled-preset indication follows the same rule.
TEST_F(FixtureEditCommandsTest, UndoAndRedoOfAMoveSetTheirOwnPlacesWhateverAConsoleSetBetween)
{
    using Values = std::vector<double>;
    using Read = std::function<Values(const LayerTransformations &, const GroupTransformation &)>;
    const auto offsets = [](std::initializer_list<int> layers) {
        return Read([layers](const LayerTransformations &t, const GroupTransformation &) {
            Values v;
            for (const int n : layers)
                v.insert(v.end(), {t.layers[n].offset.x(), t.layers[n].offset.y()});
            return v;
        });
    };
    // Readers turn fields of different types into one list of doubles, so a single comparison
    // serves every row whatever fields it looks at.
    const Read rotations = [](const LayerTransformations &t, const GroupTransformation &) {
        return Values{double(t.layers[0].rotation), double(t.layers[1].rotation)};
    };
    const Read scalesAndMirrors = [](const LayerTransformations &t, const GroupTransformation &) {
        return Values{t.layers[0].scaleFactor, t.layers[1].scaleFactor, double(t.layers[0].mirrored),
                      double(t.layers[1].mirrored)};
    };
    // Joins the values of two readers into one list. Calls can be nested to cover three or more,
    // as the unsplit and red rows do.
    const auto both = [](Read a, Read b) {
        return Read([a, b](const LayerTransformations &t, const GroupTransformation &g) {
            Values v = a(t, g);
            const Values w = b(t, g);
            v.insert(v.end(), w.begin(), w.end());
            return v;
        });
    };
    // Moving a group is expected to carry its rotation point along, so the move row treats the
    // anchor as part of its own change.
    const Read groupOffsetAndAnchor = [](const LayerTransformations &, const GroupTransformation &g) {
        return Values{g.offset.x(), g.offset.y(), g.rotationAnchor.x(), g.rotationAnchor.y()};
    };
    const Read groupRotation = [](const LayerTransformations &, const GroupTransformation &g) {
        return Values{double(g.rotation)};
    };
    const Read groupOffsetAndRotation = [](const LayerTransformations &, const GroupTransformation &g) {
        return Values{g.offset.x(), g.offset.y(), double(g.rotation)};
    };
    const Read groupAnchor = [](const LayerTransformations &, const GroupTransformation &g) {
        return Values{g.rotationAnchor.x(), g.rotationAnchor.y()};
    };
    struct Case
    {
        const char *name;
        bool split;
        // Receives both ids although a row uses just one of them; fixture rows ignore the group
        // and group rows ignore the fixture.
        std::function<ArchiveCommand *(uint32_t fixture, uint32_t group)> step;
        Read own;   // what the step changes
        Read other; // what the console changes and the step does not
        bool clearsRecalled = true; // whether the step clears the recalled set-up preset
    };
    // Takes a pointer to member, with auto because the fields have different types, and reads that
    // one field of one layer.
    const auto layerField = [](int layer, auto field) {
        return Read([layer, field](const LayerTransformations &t, const GroupTransformation &) {
            return Values{double(t.layers[layer].*field)};
        });
    };
    // What a step owns can be wider than what its list names. With split false, a move naming
    // layer 0 also shifts layer 1, and a turn to 90 changes the rotation of both layers and the
    // place of layer 1. With split true the same move owns layer 0 only. When a command starts to
    // change a further field, that field has to go from the row's other reader to its own reader.
    const Case cases[] = {
        {"move, moving as one", false,
         [](uint32_t f, uint32_t) { return new MoveFixtureCommand({{f, {{0, QPointF(100, 10)}}}}, -1, 0); },
         offsets({0, 1}), rotations},
        {"move, split: layer 1 keeps the console's place", true,
         [](uint32_t f, uint32_t) { return new MoveFixtureCommand({{f, {{0, QPointF(100, 10)}}}}, -1, 0); },
         offsets({0}), offsets({1})},
        {"rotate to 90, turning as one", false,
         [](uint32_t f, uint32_t) { return new RotateFixtureCommand({{f, {{0, int16_t(90)}}}}, -1, 0); },
         both(rotations, offsets({1})), scalesAndMirrors},
        {"scale layer 1", true,
         [](uint32_t f, uint32_t) { return new ScaleFixtureCommand({{f, {{1, 3.0}}}}, -1); },
         [](const LayerTransformations &t, const GroupTransformation &) { return Values{t.layers[1].scaleFactor}; },
         both(offsets({1}), rotations)},
        {"mirror layer 0", true,
         [](uint32_t f, uint32_t) { return new MirrorFixtureCommand({{f, {{0, uint8_t(1)}}}}, -1); },
         [](const LayerTransformations &t, const GroupTransformation &) { return Values{double(t.layers[0].mirrored)}; },
         both(offsets({0}), rotations)},
        {"move group", false, [](uint32_t, uint32_t g) { return new MoveGroupCommand({{g, QPointF(15, 5)}}, -1); },
         groupOffsetAndAnchor, groupRotation},
        {"rotate groups", false, [](uint32_t, uint32_t g) { return new RotateGroupsCommand({{g, uint16_t(30)}}, -1); },
         groupRotation, groupOffsetAndAnchor},
        {"rotation point", false,
         [](uint32_t, uint32_t g) { return new SetGroupRotationPointCommand({{g, QPointF(40, 40)}}, -1, 0); },
         groupAnchor, groupOffsetAndRotation},
        {"red of layer 0: its green and layer 1 keep the console's levels", true,
         [](uint32_t f, uint32_t) { return new SetFixtureParameterCommand({FixtureParameterSelection(int(f), 0)}, 1, 100, -1); },
         layerField(0, &LayerTransformation::red),
         both(layerField(0, &LayerTransformation::green), both(layerField(1, &LayerTransformation::red), offsets({0, 1})))},
        {"unsplit: layer 1 and the split flag, layer 0 keeps the console's place", true,
         [](uint32_t f, uint32_t) { return new SplitLayersCommand(ids(2000, {f}), false); },
         both(both(offsets({1}), layerField(1, &LayerTransformation::scaleFactor)),
              [](const LayerTransformations &t, const GroupTransformation &) { return Values{double(t.split)}; }),
         both(offsets({0}), layerField(0, &LayerTransformation::scaleFactor)), false},
    };
    const auto recalled = [this] {
        return committed<ActivePresetInfo>(SINGLETON_ARRAY_ID, ActivePresetInfoId)->setupPropsPresetId;
    };
    // Each row adds new fixtures that stay in the show, so their numbers must not repeat. The
    // counter rises twice per row: the first row uses 1 and 102, the second 3 and 104.
    double number = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Steps of the previous row belong to other fixtures; clearing them leaves this row's
        // command as the only one to undo.
        stack.clear();
        const uint32_t f = addTwoLayer(number++, c.split);
        const uint32_t g = addGroup({addFixture(100 + number++)});
        const auto read = [&](const Read &which) {
            return which(placement(f), committed<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0)->groupTransformation(g));
        };
        {
            // Gives the group a known placement and marks preset 3 as recalled before the step,
            // without a history entry.
            Archive::ChangeContext context;
            const auto edit = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
            edit->setGroupTransformation(g, GroupTransformation{{5, 5}, {20, 10}, 10});
            Archive::objectCast<ActivePresetInfo>(Archive::modifyObject(SINGLETON_ARRAY_ID, ActivePresetInfoId))
                ->setupPropsPresetId = 3;
            context.commit();
        }
        const Values ownBefore = read(c.own);
        ASSERT_TRUE(execute(c.step(f, g)));
        const Values ownAfter = read(c.own);
        // Guards against an empty test: if the step changed nothing, the undo and redo comparisons
        // below would say little about it.
        ASSERT_NE(ownAfter, ownBefore) << "the step changed nothing";
        {
            // The console's recall: every field of the fixture and the group changes.
            Archive::ChangeContext context;
            // The new values come in part from the current ones, so the console moves on from
            // where the step ended. In the split move row layer 0 goes from (10, 10) to (100, 10),
            // and the console then takes it to (64, 15). Undo must set (10, 10); subtracting the
            // step's distance of 90 instead would give (-26, 15).
            const auto edit = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
            LayerTransformations console = edit->fixtureTransformations(f);
            for (auto &layer : console.layers) {
                layer.offset += QPointF(-36, 5);
                layer.rotation = 17;
                layer.mirrored = uint8_t(!layer.mirrored);
                layer.scaleFactor = 1.5;
                layer.intensity = 0x1111;
                layer.red = 0x2222;
                layer.green = 0x3333;
                layer.blue = 0x4444;
            }
            edit->setFixtureTransformation(f, console);
            GroupTransformation group = edit->groupTransformation(g);
            group.offset += QPointF(7, 7);
            group.rotationAnchor += QPointF(3, 3);
            group.rotation = 11;
            edit->setGroupTransformation(g, group);
            // A third value, different from both the 3 before the step and the cleared value after
            // it, so the checks below can tell who wrote last.
            Archive::objectCast<ActivePresetInfo>(Archive::modifyObject(SINGLETON_ARRAY_ID, ActivePresetInfoId))
                ->setupPropsPresetId = 7;
            context.commit();
        }
        // Read after the console's commit. Neither undo nor redo may alter these values.
        const Values consoles = read(c.other);
        ASSERT_NE(read(c.own), ownAfter) << "the console left the step's values";
        ArchiveCommands::undo();
        EXPECT_EQ(read(c.own), ownBefore) << "undo";
        EXPECT_EQ(read(c.other), consoles) << "undo took back the console's change";
        // A step that cleared the indication brings back 3 on undo, over the console's 7. The
        // unsplit step never touched it, so 7 must remain through undo and redo.
        EXPECT_EQ(recalled(), c.clearsRecalled ? 3u : 7u) << "undo";
        ArchiveCommands::redo();
        EXPECT_EQ(read(c.own), ownAfter) << "redo brought back the console's value";
        EXPECT_EQ(read(c.other), consoles) << "redo took back the console's change";
        EXPECT_EQ(recalled(), c.clearsRecalled ? 0xFFFFFFFFu : 7u) << "redo";
    }
}

// A move listing one fixture twice (two drags gathered into one list) ends at the last place
// and undoes to where the fixture was before, not to the place between.
TEST_F(FixtureEditCommandsTest, AMoveListingAFixtureTwiceUndoesToItsFirstPlace)
{
    const uint32_t a = addTwoLayer(1, true);
    const ShowState start = showState();
    ASSERT_TRUE(execute(new MoveFixtureCommand({{a, {{0, QPointF(10, 10)}}}, {a, {{0, QPointF(20, 20)}}}}, -1, 0)));
    // Taken after the first run so that redo can be held to the same result, the whole show
    // included.
    const ShowState moved = showState();
    ArchiveCommands::undo();
    EXPECT_TRUE(showState() == start) << stateDifference(start, showState());
    ArchiveCommands::redo();
    EXPECT_TRUE(showState() == moved) << stateDifference(moved, showState());
}

// A parameter edit naming a fixture's layer twice (the selection of a fixture and of its layers
// gathered into one list) ends at the value and undoes to the value from before, not to its own.
TEST_F(FixtureEditCommandsTest, AParameterEditListingALayerTwiceUndoesToItsFirstValue)
{
    const uint32_t a = addTwoLayer(1, true);
    // One selection naming layers 0 and 1. The third row adds a separate entry for layer 1, so the
    // repeat is spread over two entries of different shape.
    FixtureParameterSelection both(int(a), 0);
    both.layers.push_back(1);
    const struct {
        const char *name;
        QList<FixtureParameterSelection> selections;
    } rows[] = {
        {"one fixture once", {FixtureParameterSelection(int(a), 0)}},
        {"the same layer twice", {FixtureParameterSelection(int(a), 0), FixtureParameterSelection(int(a), 0)}},
        {"the fixture, then one of its layers", {both, FixtureParameterSelection(int(a), 1)}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const ShowState start = showState();
        ASSERT_TRUE(execute(new SetFixtureParameterCommand(row.selections, 1, 123, -1)));
        const ShowState changed = showState();
        EXPECT_EQ(placement(a).layers[0].red, 123);
        // Two rounds, because a redo that saved the old values anew could go wrong only at the
        // second undo, by returning 123 in place of the earlier level.
        for (int round = 0; round < 2; ++round) {
            ArchiveCommands::undo();
            EXPECT_TRUE(showState() == start) << stateDifference(start, showState());
            ArchiveCommands::redo();
            EXPECT_TRUE(showState() == changed) << stateDifference(changed, showState());
        }
        // Without this last undo red would already be 123 when the next row takes its starting
        // snapshot, and that row could no longer show a change.
        ArchiveCommands::undo();
        stack.clear();
    }
}

// A fixture locked after its move keeps its place through Undo and Redo until it is unlocked;
// the refused step stays where it was, and the refusal says why without a box.
TEST_F(FixtureEditCommandsTest, AMoveOfAFixtureLockedSinceWaitsForTheUnlock)
{
    const uint32_t a = addFixture(1);
    // Sets the lock directly in the archive. A lock command would add a step of its own on top of
    // the move and spoil the index checks.
    const auto setLocked = [&](bool locked) {
        Archive::ChangeContext context;
        Archive::objectCast<Fixture>(Archive::modifyObject(FIXTURE_ARRAY_ID, a))->locked = locked;
        context.commit();
    };
    const ShowState start = showState();
    ASSERT_TRUE(execute(new MoveFixtureCommand({{a, {{0, QPointF(5, 5)}}}}, -1, 0)));
    const ShowState moved = showState();

    setLocked(true);
    // Taken after locking, because the lock is itself part of the state; the refused undo is
    // compared with this and not with the state after the move.
    ShowState locked = showState();
    EXPECT_EQ(ArchiveCommands::undo(), QStringLiteral("\"Move Fixture\" was not undone. Cannot move locked fixtures."));
    EXPECT_TRUE(showState() == locked) << stateDifference(locked, showState());
    // The index is still 1, so the move remains the next step to undo and the same call succeeds
    // once the fixture is unlocked.
    EXPECT_EQ(stack.index(), 1);
    setLocked(false);
    // An empty string from undo() or redo() means the step went through; otherwise the string
    // holds the reason.
    EXPECT_TRUE(ArchiveCommands::undo().isEmpty());
    EXPECT_TRUE(showState() == start) << stateDifference(start, showState());

    setLocked(true);
    locked = showState();
    EXPECT_FALSE(ArchiveCommands::redo().isEmpty());
    EXPECT_TRUE(showState() == locked) << stateDifference(locked, showState());
    // The mirror image for redo: the index stays at 0 and the step waits to be redone.
    EXPECT_EQ(stack.index(), 0);
    setLocked(false);
    EXPECT_TRUE(ArchiveCommands::redo().isEmpty());
    EXPECT_TRUE(showState() == moved) << stateDifference(moved, showState());
    EXPECT_TRUE(prompts->messages().empty());
}

TEST_F(FixtureEditCommandsTest, RefusedMovesAndRotationsHandTheirReasonBackAndLeaveNoStep)
{
    const uint32_t locked = addFixture(1, {}, kPanelKey, true);
    const uint32_t free = addFixture(2);
    EXPECT_FALSE(execute(new MoveFixtureCommand({{locked, {{0, QPointF(5, 5)}}}}, -1, 0)));
    EXPECT_EQ(ArchiveCommands::lastRefusal().title, "Move Fixture Error");
    EXPECT_EQ(ArchiveCommands::lastRefusal().text, "Cannot move locked fixtures.");
    // The fixture is unlocked, so the angle of 181 is what gets this refused; other tests here
    // turn fixtures to 90 and 100 with success.
    EXPECT_FALSE(execute(new RotateFixtureCommand({{free, {{0, 181}}}}, -1, 0)));
    EXPECT_EQ(ArchiveCommands::lastRefusal().title, "Rotate Fixture Error");
    EXPECT_TRUE(execute(new MoveFixtureCommand({{free, {{0, QPointF(5, 5)}}}}, -1, 0)));
    EXPECT_TRUE(ArchiveCommands::lastRefusal().isEmpty()) << "a push that is taken clears the last refusal";
    // Three commands were pushed and only the accepted move counts as a step.
    EXPECT_EQ(stack.count(), 1);
}

} // namespace

namespace {

// This unnamed namespace is the same one as above within the translation unit, so the test class
// and its helpers are in reach.
TEST_F(FixtureEditCommandsTest, EditsOfAFixtureTheEditPresetHoldsNoPlacementForAddNone)
{
    // A recalled preset may lack a fixture; its edits must not leave an empty placement behind.
    const uint32_t a = addTwoLayer(1, true);
    {
        Archive::ChangeContext context;
        // Removes the placement from preset 0 while the Fixture object stays, which leaves the
        // commands a valid fixture with no stored layers to edit.
        Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0))->removeFixtureTransformation(a);
        context.commit();
    }
    const std::function<ArchiveCommand *()> makers[] = {
        [&] { return new MoveFixtureCommand({{a, {{0, QPointF(5, 5)}}}}, -1, 0); },
        [&] { return new RotateFixtureCommand({{a, {{0, 90}}}}, -1, 1); },
        [&] { return new ScaleFixtureCommand({{a, {{1, 2.0}}}}, -1); },
        [&] { return new SetFixtureParameterCommand({FixtureParameterSelection(int(a), 0)}, 0, 7, -1); },
        [&] { return new SplitLayersCommand(ids(2000, {a}), false); },
    };
    for (const auto &make : makers) {
        const ShowState before = showState();
        // The commands must be accepted, not refused, even though there is no placement to change.
        ASSERT_TRUE(execute(make()));
        // Asks for presence directly, because reading the placement would not show whether an
        // entry is stored. The check comes before the undo, which might otherwise remove an entry
        // the command had added.
        EXPECT_FALSE(committed<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0)->hasFixtureTransformation(a));
        ArchiveCommands::undo();
        EXPECT_TRUE(showState() == before) << stateDifference(before, showState());
    }
}

} // namespace
