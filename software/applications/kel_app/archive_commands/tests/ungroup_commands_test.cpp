// Ungrouping and deleting groups: which groups and controls go, locks, plan positions and
// the group list order after undo; every command that changes a fixture's group keeps each
// layer where the plan draws it.
#include "small_show.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/fixture_creation_commands.h"
#include "archive_commands/group_commands.h"
#include "archive_commands/ungroup_commands.h"

#include "main/fixture_geometry.h"

#include "show_support/test_templates.h"

#include "show_objects/fixture_library/fixture_library.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "pylon_core/archive/archive.h"

#include <functional>

using namespace SmallShow;
using ShowObjects::Fixture;
using ShowObjects::FixtureCreateInfo;
using ShowObjects::Group;

namespace {

// Shared helpers for the tests below. The class and test name spaces are split over several
// blocks, but the later test classes derive from this one and inherit its helpers.
class UngroupCommandsTest : public SmallShowTest
{
protected:
    // Gives the group the same transformation in presets 0 and 1, so that a member's place inside
    // the group differs from its place on the plan. Without it, a command that forgot to convert
    // between the two could still leave the fixtures where they were.
    void turnGroup(uint32_t group)
    {
        Archive::ChangeContext context;
        for (const uint32_t preset : {0u, 1u})
            Archive::objectCast<ShowObjects::CapturePreset>(Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, preset))
                ->setGroupTransformation(group, {{3.3, 1.1}, {40, 40}, 45});
        context.commit();
    }
    QVector<uint32_t> groupList() const { return committed<ShowObjects::GroupList>(0, ShowObjects::GroupListId)->list; }
    // Returns a copy, a snapshot that later commands do not change. The lookup is dereferenced
    // unchecked, so the fixture has to exist.
    Fixture fixture(uint32_t id) const { return *committed<Fixture>(ShowObjects::FIXTURE_ARRAY_ID, id); }
};

TEST_F(UngroupCommandsTest, UngroupingEveryMemberDeletesTheGroupAndItsControlsOnly)
{
    // Fixture a starts locked and b does not, while their group is locked. After ungrouping, the
    // lock on b can therefore only come from the group.
    const uint32_t a = addFixture(1, {10, 10}, kPanelKey, true);
    const uint32_t b = addFixture(2, {90, 10});
    // The pair is created between two other groups, so it leaves a gap in the middle of the list:
    // first, g, last becomes first, last. An undo that merely appended g would give first, last,
    // g.
    const uint32_t first = addGroup({addFixture(3)}, "First");
    const uint32_t g = addGroup({a, b}, "Pair", true);
    const uint32_t last = addGroup({addFixture(4)}, "Last");
    turnGroup(g);
    addColourControl(ShowObjects::GROUP_ARRAY_ID, g);
    addMotionControl(ShowObjects::GROUP_ARRAY_ID, g);
    // This control targets the fixture, not the group. It shares the array with the group's motion
    // control, which shows that removal goes by target and not by type.
    const uint32_t memberControl = addMotionControl(ShowObjects::FIXTURE_ARRAY_ID, a);
    // Measured while a is still in the turned group, as the reference for its place once it stands
    // alone.
    const QRectF aBefore = planRect(a, 0);
    const ShowState start = showState();

    ASSERT_TRUE(ArchiveCommands::execute(new UngroupFixturesCommand(ids(2000, {a, b}))));
    EXPECT_EQ(stack.undoText(), "Ungroup Fixtures");
    EXPECT_FALSE(committed<Group>(ShowObjects::GROUP_ARRAY_ID, g));
    EXPECT_EQ(groupList(), (QVector<uint32_t>{first, last}));
    EXPECT_EQ(Archive::objectCount(ShowObjects::COLOUR_CONTROL_ARRAY_ID), 0u);
    EXPECT_TRUE(committed<ShowObjects::MotionControl>(ShowObjects::MOTION_CONTROL_ARRAY_ID, memberControl))
        << "a control of the member itself stays";
    EXPECT_EQ(fixture(a).groupId, ShowObjects::NO_OBJECT_ID);
    EXPECT_TRUE(fixture(b).locked) << "members take the group's lock";
    const QRectF aAfter = planRect(a, 0);
    // Ungrouping recalculates the placement through the group's transformation, so the coordinates
    // are compared with a small tolerance for rounding and not for equality.
    EXPECT_NEAR(aAfter.x(), aBefore.x(), 1e-9);
    EXPECT_NEAR(aAfter.y(), aBefore.y(), 1e-9);
    // Kept because redo takes another path than the first run: it applies the placements stored
    // then instead of converting them again. Both paths have to end in the same show.
    const ShowState after = showState();

    ArchiveCommands::undo();
    EXPECT_EQ(showState(), start) << stateDifference(start, showState());
    EXPECT_TRUE(fixture(a).locked) << "each fixture gets its own lock back";
    ArchiveCommands::redo();
    EXPECT_EQ(showState(), after) << stateDifference(after, showState());
}

// The step that removes a group removes the thermal settings keyed by it, so that a group made
// later under the same id starts from the defaults; its undo puts them back.
TEST_F(UngroupCommandsTest, RemovingAGroupTakesItsThermalSettingsAlong)
{
    using ShowObjects::UserThermalSettings;
    {
        // The settings object has to be in the archive before the cases run, since they modify it
        // and do not add it.
        Archive::ChangeContext context;
        Archive::addObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::UserThermalSettingsId,
                           Archive::ObjectPtr(std::make_unique<UserThermalSettings>()));
        context.commit();
    }
    // Reads the committed object anew on each call, so the same expression follows the show
    // through execute, undo and redo.
    const auto settings = [this] {
        return *committed<UserThermalSettings>(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::UserThermalSettingsId);
    };
    // Holds a factory and not a finished command, because the ids are known only once the case has
    // made its fixture and group. The delete command also collects members and controls in its
    // constructor, so it must be built after the setup.
    struct Case
    {
        const char *name;
        std::function<ArchiveCommand *(uint32_t group, uint32_t member)> make;
    };
    // Each entry uses only the id it needs. The fixture is the sole member of its group, so
    // ungrouping it empties the group and removes it just as deleting does.
    const Case cases[] = {
        {"Ungroup", [](uint32_t, uint32_t member) { return new UngroupFixturesCommand(ids(2000, {member})); }},
        {"Delete Group", [](uint32_t group, uint32_t) { return new DeleteGroupsCommand(ids(ShowObjects::MAX_N_GROUPS, {group})); }},
    };
    // Counts on over the cases: the first ends with its ungroup redone, which leaves fixture 1 in
    // the show, so the second case creates number 2.
    double number = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case leaves its redone command behind. Clearing it makes this case's
        // command the only step that undo and redo can reach.
        stack.clear();
        const uint32_t member = addFixture(number++);
        const uint32_t g = addGroup({member}, QString::fromLatin1(c.name));
        // The settings are kept per group and, within it, per fixture type, so the key pairs the
        // new group with the type its member has.
        const ShowObjects::ThermalKey key{g, kPanelKey};
        {
            // Sets both the group's flag and one property, so that the checks cover the enabled
            // state as well as the stored values.
            Archive::ChangeContext context;
            auto thermal = Archive::objectCast<UserThermalSettings>(
                Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::UserThermalSettingsId));
            thermal->setGroupFlag(g, true);
            thermal->setProperty(ShowObjects::ThermalPropertyParams::EndLevel, key, 10, FixtureLibrary::instance());
            context.commit();
        }
        // Taken after the thermal settings are written, so that comparing with it after undo
        // includes them.
        const ShowState start = showState();

        ASSERT_TRUE(ArchiveCommands::execute(c.make(g, member)));
        // Reading the settings under this id says something about a later group only if the
        // present one is really gone.
        ASSERT_FALSE(committed<Group>(ShowObjects::GROUP_ARRAY_ID, g));
        // What a group made under this id reads.
        EXPECT_FALSE(settings().groupEnabled(g)) << "the new group would be throttled from the start";
        EXPECT_TRUE(settings().groupSettings(g).empty());
        const ShowState after = showState();

        ArchiveCommands::undo();
        EXPECT_TRUE(settings().groupEnabled(g));
        EXPECT_EQ(settings().propertyFor(key, ShowObjects::ThermalPropertyParams::EndLevel), 10);
        EXPECT_EQ(showState(), start) << stateDifference(start, showState());
        ArchiveCommands::redo();
        EXPECT_EQ(showState(), after) << stateDifference(after, showState());
    }
}

// With a taken out of {a, b}, the group is touched but not emptied. It stays with b as its one
// member, yet its colour control goes, since controls are removed for each group that loses a
// fixture. The step text is singular because one fixture was passed.
TEST_F(UngroupCommandsTest, UngroupingPartOfAGroupKeepsItButDropsItsControls)
{
    const uint32_t a = addFixture(1);
    const uint32_t b = addFixture(2);
    const uint32_t g = addGroup({a, b});
    addColourControl(ShowObjects::GROUP_ARRAY_ID, g);
    const ShowState start = showState();
    ASSERT_TRUE(ArchiveCommands::execute(new UngroupFixturesCommand(ids(2000, {a}))));
    EXPECT_EQ(stack.undoText(), "Ungroup Fixture");
    ASSERT_TRUE(committed<Group>(ShowObjects::GROUP_ARRAY_ID, g));
    EXPECT_EQ(committed<Group>(ShowObjects::GROUP_ARRAY_ID, g)->fixtureIds.count(), 1u);
    EXPECT_EQ(Archive::objectCount(ShowObjects::COLOUR_CONTROL_ARRAY_ID), 0u);
    ArchiveCommands::undo();
    EXPECT_EQ(showState(), start) << stateDifference(start, showState());
}

// Two groups leave in one step from both sides of a third: g1, keep, g2 becomes keep. Undo has to
// put one back before it and one after it, so neither appending nor prepending both would do.
TEST_F(UngroupCommandsTest, UngroupingTwoGroupsRestoresTheListOrder)
{
    const uint32_t a = addFixture(1);
    const uint32_t b = addFixture(2);
    const uint32_t c = addFixture(3);
    const uint32_t g1 = addGroup({a});
    const uint32_t keep = addGroup({c});
    const uint32_t g2 = addGroup({b});
    const ShowState start = showState();
    ASSERT_TRUE(ArchiveCommands::execute(new UngroupFixturesCommand(ids(2000, {a, b}))));
    EXPECT_EQ(groupList(), (QVector<uint32_t>{keep}));
    ArchiveCommands::undo();
    EXPECT_EQ(groupList(), (QVector<uint32_t>{g1, keep, g2}));
    EXPECT_EQ(showState(), start) << stateDifference(start, showState());
}

// Deleting differs from ungrouping in that the members go too, and with them the controls that
// target a member directly. The fixture outside the group and its control show where the deletion
// has to stop.
TEST_F(UngroupCommandsTest, DeletingGroupsDeletesTheirFixturesAndEveryControlOfThem)
{
    const uint32_t a = addFixture(1);
    const uint32_t b = addFixture(2);
    const uint32_t outside = addFixture(3);
    const uint32_t g = addGroup({a, b}, "Gone");
    // A group without members contributes no fixtures or controls, but still has to be deleted
    // along with the other.
    const uint32_t plain = addGroup({}, "Empty");
    addColourControl(ShowObjects::GROUP_ARRAY_ID, g);
    addColourControl(ShowObjects::FIXTURE_ARRAY_ID, outside);
    addMotionControl(ShowObjects::FIXTURE_ARRAY_ID, b);
    const uint64_t pixels = ShowObjects::totalPixelCount();
    const ShowState start = showState();

    ASSERT_TRUE(ArchiveCommands::execute(new DeleteGroupsCommand(ids(100, {g, plain}))));
    EXPECT_EQ(stack.undoText(), "Delete Groups");
    EXPECT_EQ(Archive::objectCount(ShowObjects::GROUP_ARRAY_ID), 0u);
    EXPECT_EQ(Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID), 1u);
    // Two colour controls existed: the one on the group goes, the one on the outside fixture
    // stays.
    EXPECT_EQ(Archive::objectCount(ShowObjects::COLOUR_CONTROL_ARRAY_ID), 1u);
    // The only motion control targeted b, a member, so it goes although it was never attached to
    // the group.
    EXPECT_EQ(Archive::objectCount(ShowObjects::MOTION_CONTROL_ARRAY_ID), 0u);
    // The two deleted members account for 2 * 16 * 8 = 256 pixels. The total has to fall by that
    // much, so a cached count that missed the deletion would show here.
    EXPECT_EQ(ShowObjects::totalPixelCount(), pixels - 2 * 16 * 8);
    const ShowState after = showState();
    ArchiveCommands::undo();
    EXPECT_EQ(showState(), start) << stateDifference(start, showState());
    ArchiveCommands::redo();
    EXPECT_EQ(showState(), after) << stateDifference(after, showState());
    // The text is set in the constructor from the number of ids, so the command need not run. No
    // group is left at this point, which also shows that it can be built for an id without an
    // object.
    EXPECT_EQ(DeleteGroupsCommand(ids(100, {1})).text(), "Delete Group");
}

}  // namespace

namespace {

// A preset that held no placement of a removed group gets none back on undo.
TEST_F(UngroupCommandsTest, UndoRestoresOnlyTheGroupPlacementsThatExisted)
{
    // Preset 1 loses its placement of the group while preset 0 is left alone. Undo therefore has
    // to treat the presets separately: writing a placement into both would add one that the
    // starting state did not have.
    const uint32_t a = addFixture(1);
    const uint32_t g = addGroup({a});
    {
        Archive::ChangeContext context;
        Archive::objectCast<ShowObjects::CapturePreset>(Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 1))
            ->removeGroupTransformation(g);
        context.commit();
    }
    const ShowState start = showState();
    ASSERT_TRUE(ArchiveCommands::execute(new UngroupFixturesCommand(ids(2000, {a}))));
    ArchiveCommands::undo();
    EXPECT_EQ(showState(), start) << stateDifference(start, showState());
}

}  // namespace

namespace {

// Adds a check of whole layer outlines. A bounding rectangle of a fixture could stay the same
// while layers inside it moved.
class GroupLayersTest : public UngroupCommandsTest
{
protected:
    // The base has to set up the show first. The types installed afterwards include the two-layer
    // one, which layerPlaces looks up and dereferences without a check.
    void SetUp() override
    {
        UngroupCommandsTest::SetUp();
        ShowObjectsTest::installShowFixtureTypes(FixtureLibrary::instance());
    }
    // Every layer of every fixture on the plan of a preset.
    static std::vector<QPolygonF> layerPlaces(const QList<uint32_t>& fixtures, uint32_t preset)
    {
        // The order is by fixture as listed, then by layer. Two results can be compared by index
        // only if both calls used the same list.
        std::vector<QPolygonF> places;
        for (const uint32_t id : fixtures) {
            // The handle is kept in a variable so that the object outlives the reference taken
            // from it on the next line.
            const auto f = committedObject(ShowObjects::FIXTURE_ARRAY_ID, id);
            const auto& fixture = static_cast<const Fixture&>(*f);
            const FixtureTemplate* type = FixtureLibrary::instance().findTemplate(fixture.fixTypeKey);
            for (int n = 0; n < type->numLayers(); ++n)
                places.push_back(fixtureLayerPolygon(fixture, n, preset, *type, true, true, false));
        }
        return places;
    }
    static void expectSamePlaces(const std::vector<QPolygonF>& expected, const std::vector<QPolygonF>& actual)
    {
        // A failed assertion leaves only this helper, not the calling test. It still has to come
        // first, because the loop below uses one index for both lists.
        ASSERT_EQ(expected.size(), actual.size());
        for (size_t layer = 0; layer < expected.size(); ++layer)
            for (int corner = 0; corner < expected[layer].size(); ++corner) {
                // Corners are compared one by one in order, so a layer that was turned or mirrored
                // onto the same area also fails.
                EXPECT_NEAR(actual[layer][corner].x(), expected[layer][corner].x(), 1e-6) << "layer " << layer;
                EXPECT_NEAR(actual[layer][corner].y(), expected[layer][corner].y(), 1e-6) << "layer " << layer;
            }
    }
};

// Multi-layer fixtures whose layers are not split, created in a group as the Layout Wizard
// creates them, in a turned group: ungrouping, its undo and redo, and grouping them again keep
// every layer where it was on the plan of every set-up preset.
TEST_F(GroupLayersTest, EveryLayerKeepsItsPlaceThroughUngroupUndoRedoAndGroup)
{
    QVector<FixtureCreateInfo> records;
    for (int i = 0; i < 2; ++i) {
        FixtureCreateInfo record = createInfo(1 + i, {}, ShowObjectsTest::kTwoLayerKey);
        record.split = false;
        // Every layer of a record gets the same offset, with a fraction so that rounding to whole
        // pixels would show. The x values are 5027.34375 for the first fixture and 5527.34375 for
        // the second.
        for (auto& layer : record.layers)
            layer.offset = QPointF(5000 + 500 * i + 27.34375, 27.34375);
        records.append(record);
    }
    ASSERT_TRUE(ArchiveCommands::execute(new CreateFixturesCommand(records, true)));
    QList<uint32_t> fixtures;
    // The command assigns the ids itself, so they are read back from the archive. The assertions
    // below also establish that it put the first fixture into a group.
    auto it = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID);
    while (it.next())
        fixtures.append(uint32_t(it.current()->objectId()));
    ASSERT_EQ(fixtures.size(), 2);
    const uint32_t groupId = fixture(fixtures[0]).groupId;
    ASSERT_NE(groupId, ShowObjects::NO_OBJECT_ID);
    turnGroup(groupId);
    // The index of this array is the preset, so grouped[1] holds the places in preset 1. It is
    // filled after the group is turned, which makes the turned places the reference for all that
    // follows.
    const std::vector<QPolygonF> grouped[] = {layerPlaces(fixtures, 0), layerPlaces(fixtures, 1)};

    ASSERT_TRUE(ArchiveCommands::execute(new UngroupFixturesCommand(ids(2000, {fixtures[0], fixtures[1]}))));
    ASSERT_EQ(fixture(fixtures[1]).groupId, ShowObjects::NO_OBJECT_ID);
    // Each pass starts and ends with the fixtures ungrouped: it checks that state, undoes and
    // checks the grouped state, then redoes and checks again. The second pass can therefore repeat
    // the same steps for the other preset.
    for (const uint32_t preset : {0u, 1u}) {
        SCOPED_TRACE(preset);
        expectSamePlaces(grouped[preset], layerPlaces(fixtures, preset));
        ArchiveCommands::undo();
        expectSamePlaces(grouped[preset], layerPlaces(fixtures, preset));
        ArchiveCommands::redo();
        expectSamePlaces(grouped[preset], layerPlaces(fixtures, preset));
    }
    // The new group does not take over the transformation of the old one. Only the places on the
    // plan have to match, so the members' own placements may come out different.
    GroupCreateInfo again;
    again.fixtureIds = ids(2000, {fixtures[0], fixtures[1]});
    ASSERT_TRUE(ArchiveCommands::execute(new CreateGroupsCommand({again})));
    expectSamePlaces(grouped[0], layerPlaces(fixtures, 0));
    expectSamePlaces(grouped[1], layerPlaces(fixtures, 1));
}

}  // namespace

namespace {

// Fixtures a preset holds no placement for, or a placement for their first layer only (a
// recalled preset without them, a split set on a fixture the preset lacked), are drawn from
// default records in the space of the group they are in. Whatever command changes their group,
// every layer stays where the plan of each set-up preset draws it; undo takes the records it
// needed away again and redo gives the same show as the first run.
struct RegroupCase {
    const char* name;
    // Says which fixtures share a group before the command runs. Here a and t are the fixtures
    // handed to the command, and other is a third one that it is never given.
    enum { Loose, Grouped, GroupedWithOther, OtherGrouped } start;
    // The command for the fixtures without placements; group is the group of the start.
    std::function<ArchiveCommand*(uint32_t group, const Pylon::bitvector& fixtures)> command;
};

// GoogleTest finds this overload through the namespace of the type, so the two have to stay
// together. Without it a failure would print the raw bytes of the case.
void PrintTo(const RegroupCase& c, std::ostream* out) { *out << c.name; }

class RegroupLayersTest : public GroupLayersTest, public ::testing::WithParamInterface<RegroupCase>
{
};

// The two presets cover different gaps. Preset 0 has no record for a and only layer 0 of t; preset
// 1 has a record for a and none for t. Each command thus meets missing, partial and present
// records in one run.
TEST_P(RegroupLayersTest, FixturesWithoutAPlacementKeepTheirPlace)
{
    const RegroupCase& c = GetParam();
    const uint32_t a = addFixture(1, {10, 10});
    const uint32_t t = addFixture(2, {300, 40}, ShowObjectsTest::kTwoLayerKey); // a record of layer 0 only
    // Its places are compared too, so a command that shifts a bystander, or the rest of the group,
    // also fails.
    const uint32_t other = addFixture(3, {150, 150});
    uint32_t group = ShowObjects::NO_OBJECT_ID;
    switch (c.start) {
    case RegroupCase::Loose: break;
    case RegroupCase::Grouped: group = addGroup({a, t}); break;
    case RegroupCase::GroupedWithOther: group = addGroup({a, t, other}); break;
    case RegroupCase::OtherGrouped: group = addGroup({other}); break;
    }
    // In the loose case there is no group to turn.
    if (group != ShowObjects::NO_OBJECT_ID)
        turnGroup(group);
    {
        // The records are taken away after grouping and turning, so that the gaps are the last
        // change before the command and nothing in the setup can fill them again.
        Archive::ChangeContext context;
        const auto presetOf = [](uint32_t preset) {
            return Archive::objectCast<ShowObjects::CapturePreset>(Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, preset));
        };
        presetOf(0)->removeFixtureTransformation(a);
        presetOf(1)->removeFixtureTransformation(t);
        context.commit();
    }
    const QList<uint32_t> fixtures{a, t, other};
    const std::vector<QPolygonF> places[] = {layerPlaces(fixtures, 0), layerPlaces(fixtures, 1)};
    // Is the null id when a starts loose. The comparison after the command proves that the group
    // really changed; a command that did nothing would otherwise pass the check on places.
    const uint32_t groupBefore = fixture(a).groupId;
    const ShowState start = showState();

    ASSERT_TRUE(ArchiveCommands::execute(c.command(group, ids(2000, {a, t}))));
    ASSERT_NE(fixture(a).groupId, groupBefore);
    ASSERT_EQ(fixture(t).groupId, fixture(a).groupId);
    for (const uint32_t preset : {0u, 1u}) {
        SCOPED_TRACE(preset);
        expectSamePlaces(places[preset], layerPlaces(fixtures, preset));
    }
    const ShowState after = showState();
    ArchiveCommands::undo();
    EXPECT_EQ(showState(), start) << stateDifference(start, showState());
    ArchiveCommands::redo();
    EXPECT_EQ(showState(), after) << stateDifference(after, showState());
}

// The rotation makes the space of the new group differ from that of the plan, so the command has
// to convert the members' placements.
GroupCreateInfo turnedGroupOf(const Pylon::bitvector& fixtures)
{
    GroupCreateInfo info;
    info.fixtureIds = fixtures;
    info.rotation = 30;
    return info;
}

// Each start has to suit its command, or the test's check for a changed group fails. The last two
// cases run the same command on {a, t}: in the first the group is emptied and removed, in the
// second it survives with the third fixture. The names become part of the test names, so they must
// be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryCommandThatChangesAGroup, RegroupLayersTest,
    ::testing::Values(
        RegroupCase{"CreateGroup", RegroupCase::Loose,
                    [](uint32_t, const Pylon::bitvector& f) -> ArchiveCommand* { return new CreateGroupsCommand({turnedGroupOf(f)}); }},
        RegroupCase{"AddFixturesToGroup", RegroupCase::OtherGrouped,
                    [](uint32_t g, const Pylon::bitvector& f) -> ArchiveCommand* { return new AddFixturesToGroupCommand(int(g), f); }},
        RegroupCase{"UngroupWholeGroup", RegroupCase::Grouped,
                    [](uint32_t, const Pylon::bitvector& f) -> ArchiveCommand* { return new UngroupFixturesCommand(f); }},
        RegroupCase{"RemoveFromGroup", RegroupCase::GroupedWithOther,
                    [](uint32_t, const Pylon::bitvector& f) -> ArchiveCommand* { return new UngroupFixturesCommand(f); }}),
    [](const ::testing::TestParamInfo<RegroupCase>& info) { return std::string(info.param.name); });

}  // namespace
