// Group creation from fixtures, the paste of copied groups with new fixtures, and adding
// fixtures to a group: names, placement in every preset, locks, limits, exact undo and
// redo under the same ids.
#include "small_show.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/group_commands.h"
#include "archive_commands/operations/fixture_operations.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "pylon_core/archive/archive.h"

using namespace SmallShow;
using ShowObjects::CapturePreset;
using ShowObjects::Fixture;
using ShowObjects::Group;

namespace {

// Tests the commands that create groups, paste them and add fixtures to them, against a small
// committed show. Most tests follow one path: build the show directly, take a snapshot with
// showState, run a command through ArchiveCommands, then compare the whole show with that snapshot
// after undo and with a second one after redo. Direct edits go through a ChangeContext of their
// own and not through the undo stack, so they have to be finished before the first snapshot.
// Refusals are checked through lastRefusal and an unchanged show.
class GroupCommandsTest : public SmallShowTest
{
protected:
    // Returns a copy, so the result stays as it was when later steps change the show. The id must
    // name a committed group, since the pointer is dereferenced unchecked.
    Group group(int id) const { return *committed<Group>(ShowObjects::GROUP_ARRAY_ID, uint32_t(id)); }
    Fixture fixture(uint32_t id) const { return *committed<Fixture>(ShowObjects::FIXTURE_ARRAY_ID, id); }
    QVector<uint32_t> groupList() const
    {
        return committed<ShowObjects::GroupList>(0, ShowObjects::GroupListId)->list;
    }
    // Reads the stored transformation first and changes only its offset, so the other parts of the
    // fixture's placement in that preset are kept.
    void placeInPreset(uint32_t preset, uint32_t fixtureId, const QPointF& offset)
    {
        Archive::ChangeContext context;
        const auto p = Archive::objectCast<CapturePreset>(Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, preset));
        auto t = p->fixtureTransformations(fixtureId);
        t.setOffset(offset, 0);
        p->setFixtureTransformation(fixtureId, t);
        context.commit();
    }
    // Gives an empty list when the command is refused. The command may be asked for its ids only
    // after success, because execute frees a refused one.
    QList<int> createGroup(std::initializer_list<uint32_t> members)
    {
        GroupCreateInfo info;
        info.fixtureIds = ids(2000, members);
        auto* command = new CreateGroupsCommand({info});
        if (!ArchiveCommands::execute(command))
            return {};
        return command->createdGroupIds();
    }
};

TEST_F(GroupCommandsTest, NewGroupTakesTheFirstNumberNoNameEndsIn)
{
    // The second case shows that the number at the end of any name counts, not only after "Group":
    // 1 and 2 are taken, so 3 follows. The third shows that the lowest free number is used and not
    // the highest plus one.
    const struct {
        const char* name;
        QStringList existing;
        QString expected;
    } cases[] = {
        {"no groups", {}, "Group 1"},
        {"Group 1 and Stage 2", {"Group 1", "Stage 2"}, "Group 3"},
        {"only Group 2", {"Group 2"}, "Group 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stack.clear();
        QList<uint32_t> existing;
        for (const QString& name : c.existing)
            existing.append(addGroup({addFixture(100 + existing.size() + 10 * stack.count())}, name));
        // Fixtures of earlier cases are not removed, so the growing object count gives the new
        // member a different number in each case.
        const uint32_t member = addFixture(1000 + uint32_t(Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID)));
        const QList<int> created = createGroup({member});
        ASSERT_EQ(created.size(), 1);
        EXPECT_EQ(group(created[0]).name, c.expected);
        EXPECT_EQ(groupList().back(), uint32_t(created[0]));
        // Takes back the group made by the command; the groups added directly are unknown to the
        // stack and have to be removed by hand.
        ArchiveCommands::undo();
        // Clear the groups of this case.
        Archive::ChangeContext context;
        for (const uint32_t id : existing)
            Archive::removeObject(ShowObjects::GROUP_ARRAY_ID, Archive::getObject(ShowObjects::GROUP_ARRAY_ID, id));
        // The list refers to groups by id, so it is emptied in the same context that removes them.
        // Otherwise a commit would leave it naming groups that are gone.
        Archive::objectCast<ShowObjects::GroupList>(Archive::modifyObject(0, ShowObjects::GroupListId))->list.clear();
        context.commit();
    }
}

TEST_F(GroupCommandsTest, GroupSpaceKeepsPlanPositionsInEveryPreset)
{
    const uint32_t a = addFixture(1, {10, 20});
    const uint32_t b = addFixture(2, {300, 40});
    const uint32_t c = addFixture(3, {50, 500});
    // Gives preset 1 a layout of its own. A command that worked out the group's frame once and
    // used it for both presets would fail below.
    placeInPreset(1, a, {-100, 7});
    // The rectangles have to be read before the group exists, as they are the reference for the
    // positions afterwards.
    const std::map<uint32_t, QRectF> before0 = {{a, planRect(a, 0)}, {b, planRect(b, 0)}, {c, planRect(c, 0)}};
    const std::map<uint32_t, QRectF> before1 = {{a, planRect(a, 1)}, {b, planRect(b, 1)}, {c, planRect(c, 1)}};
    const ShowState start = showState();

    const QList<int> created = createGroup({a, b, c});
    ASSERT_EQ(created.size(), 1);
    const int g = created[0];
    for (const uint32_t preset : {0u, 1u}) {
        SCOPED_TRACE(preset);
        const auto& before = preset == 0 ? before0 : before1;
        QRectF bounds;
        for (const auto& entry : before)
            bounds = bounds.isNull() ? entry.second : bounds.united(entry.second);
        const auto t = committed<CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, preset)->groupTransformation(uint32_t(g));
        // The group's frame starts at the top left corner of the rectangle around all members and
        // turns about its centre, worked out separately for each preset.
        EXPECT_EQ(t.offset, bounds.topLeft());
        EXPECT_EQ(t.rotationAnchor, bounds.center());
        for (const auto& entry : before) {
            const QRectF now = planRect(entry.first, preset);
            // Members are now placed relative to the group, so their plan position is the result
            // of floating point sums and may differ in the last digits.
            EXPECT_NEAR(now.x(), entry.second.x(), 1e-9);
            EXPECT_NEAR(now.y(), entry.second.y(), 1e-9);
        }
    }
    // Creating a group must not turn a preset that is not set up into one that is.
    EXPECT_FALSE(committed<CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 2)->getSetupProperties());
    const ShowState after = showState();
    ArchiveCommands::undo();
    // No tolerance is given here, unlike for the plan positions: undo has to bring back the stored
    // values themselves, not recompute them from the group's frame.
    EXPECT_EQ(showState(), start) << stateDifference(start, showState());
    ArchiveCommands::redo();
    EXPECT_EQ(showState(), after) << stateDifference(after, showState());
}

// A later redo sets the members' locks as the first run did; undo gives each its own back.
TEST_F(GroupCommandsTest, GroupOfMostlyLockedFixturesIsLockedAndUndoGivesEachFixtureItsLock)
{
    const uint32_t a = addFixture(1, {}, kPanelKey, true);
    const uint32_t b = addFixture(2, {}, kPanelKey, true);
    // Two of the three members are locked, which is enough for the group to take the lock. The
    // members then lose their own.
    const uint32_t c = addFixture(3);
    const ShowState start = showState();
    const QList<int> created = createGroup({a, b, c});
    ASSERT_EQ(created.size(), 1);
    EXPECT_TRUE(group(created[0]).locked);
    for (const uint32_t id : {a, b, c})
        EXPECT_FALSE(fixture(id).locked);
    const ShowState after = showState();
    // The second round undoes a redo instead of the first run, which catches a command that gives
    // up its saved locks the first time it uses them.
    for (int round = 0; round < 2; ++round) {
        ArchiveCommands::undo();
        EXPECT_EQ(showState(), start) << stateDifference(start, showState());
        ArchiveCommands::redo();
        EXPECT_EQ(showState(), after) << stateDifference(after, showState());
    }
}

TEST_F(GroupCommandsTest, MembersMustExistAndBeUngroupedAndTheGroupsFitTheArray)
{
    const uint32_t grouped = addFixture(1);
    const uint32_t free = addFixture(2);
    addGroup({grouped}, "Taken");
    // One bad member refuses the whole command, even next to a usable one. In the third case each
    // record would be fine alone; the conflict shows only when the records are checked against
    // each other.
    const struct {
        const char* name;
        QList<GroupCreateInfo> records;
    } cases[] = {
        {"a member of another group", {[&] { GroupCreateInfo i; i.fixtureIds = ids(2000, {grouped, free}); return i; }()}},
        {"a fixture that does not exist", {[&] { GroupCreateInfo i; i.fixtureIds = ids(2000, {free, 1500}); return i; }()}},
        {"one fixture in two records",
         {[&] { GroupCreateInfo i; i.fixtureIds = ids(2000, {free}); return i; }(),
          [&] { GroupCreateInfo i; i.fixtureIds = ids(2000, {free}); return i; }()}},
    };
    const ShowState start = showState();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ArchiveCommands::execute(new CreateGroupsCommand(c.records)));
        EXPECT_EQ(ArchiveCommands::lastRefusal().title, "Create Group Error");
        EXPECT_EQ(ArchiveCommands::lastRefusal().text, "Fixtures cannot belong to more than one group.");
        // Also covers records that were good in themselves: nothing of a refused command may stay
        // behind.
        EXPECT_EQ(showState(), start);
    }

    {
        Archive::ChangeContext context;
        // Starts from the current count because the group "Taken" already fills a place, and stops
        // at 100 objects.
        for (int i = Archive::objectCount(ShowObjects::GROUP_ARRAY_ID); i < 100; ++i)
            Archive::addObject(ShowObjects::GROUP_ARRAY_ID, -1, Archive::ObjectPtr(std::make_unique<Group>()));
        context.commit();
    }
    // The fixture is still ungrouped after the refusals above, so the limit is the only reason
    // left to refuse it.
    EXPECT_TRUE(createGroup({free}).isEmpty());
    EXPECT_EQ(ArchiveCommands::lastRefusal().text, "Group limit reached.");
}

// Several groups are taken back last to first: each must be the last of the group list.
TEST_F(GroupCommandsTest, SeveralGroupsUndoAndRedoInListOrder)
{
    const uint32_t a = addFixture(1);
    const uint32_t b = addFixture(2, {200, 0});
    const ShowState start = showState();
    GroupCreateInfo first;
    first.fixtureIds = ids(2000, {a});
    GroupCreateInfo second;
    second.fixtureIds = ids(2000, {b});
    // Both records are in one command, so a single undo has to take back both groups.
    auto* command = new CreateGroupsCommand({first, second});
    ASSERT_TRUE(ArchiveCommands::execute(command));
    const QList<int> created = command->createdGroupIds();
    // The group list follows the order of the records.
    EXPECT_EQ(groupList(), (QVector<uint32_t>{uint32_t(created[0]), uint32_t(created[1])}));
    const ShowState after = showState();
    ArchiveCommands::undo();
    EXPECT_EQ(showState(), start) << stateDifference(start, showState());
    ArchiveCommands::redo();
    EXPECT_EQ(showState(), after) << stateDifference(after, showState());
}

// Builds a clipboard group with a fixed frame. The quarter turn makes sure that rotation takes
// part in the paste, and fixtureIds stays unset because pasted groups bring their own fixtures.
PlanClipboardGroup copied(const QString& name, uint32_t colour, QVector<ShowObjects::FixtureCreateInfo> fixtures)
{
    PlanClipboardGroup g;
    g.offset = {5, 5};
    g.rotationAnchor = {50, 50};
    g.rotation = 90;
    g.name = name;
    g.colour = colour;
    g.fixtures = std::move(fixtures);
    return g;
}

TEST_F(GroupCommandsTest, PasteMakesGroupsWithNewFixturesAndRedoKeepsTheirIds)
{
    addFixture(1);
    const uint64_t pixelsBefore = ShowObjects::totalPixelCount();
    const ShowState start = showState();
    // Two fixtures of one group share MAX_DECIMAL as their number and are still accepted, whereas
    // an ordinary number used twice is refused. The value therefore asks for a free number to be
    // assigned.
    auto* command = new CreateGroupsAndFixturesCommand(
        {copied("Left", 0x10203040, {createInfo(FixtureOperations::MAX_DECIMAL), createInfo(FixtureOperations::MAX_DECIMAL, {200, 0})}),
         copied("Right", 0xFF0000FF, {createInfo(7)})});
    ASSERT_TRUE(ArchiveCommands::execute(command));
    const QList<int> groups = command->createdGroupIds();
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(group(groups[0]).name, "Left");
    // The clipboard packs a colour with red in the highest byte and alpha in the lowest, so
    // 0x10203040 becomes 0x10, 0x20, 0x30 and 0x40.
    EXPECT_EQ(group(groups[0]).colour, (Archive::RGBColour{0x10, 0x20, 0x30, 0x40}));
    EXPECT_EQ(group(groups[1]).name, "Right");
    EXPECT_EQ(group(groups[0]).fixtureIds.count(), 2u);
    // Three fixtures of 16 by 8 pixels add 384 to the total. Undo has to subtract the same amount
    // and redo has to add it once more.
    EXPECT_EQ(ShowObjects::totalPixelCount(), pixelsBefore + 3 * 16 * 8);
    const QList<int> objects = command->createdObjectIds();
    // The two group ids come first in the list. Entries 2 and 3 are the fixtures of "Left" and
    // entry 4 is the one of "Right".
    for (int i = 2; i < objects.size(); ++i)
        EXPECT_EQ(fixture(uint32_t(objects[i])).groupId, uint32_t(i < 4 ? groups[0] : groups[1]));
    const ShowState after = showState();

    ArchiveCommands::undo();
    EXPECT_EQ(showState(), start) << stateDifference(start, showState());
    EXPECT_EQ(ShowObjects::totalPixelCount(), pixelsBefore);
    ArchiveCommands::redo();
    EXPECT_EQ(showState(), after) << "the same objects under the same ids" << stateDifference(after, showState());
    EXPECT_EQ(ShowObjects::totalPixelCount(), pixelsBefore + 3 * 16 * 8);
}

TEST_F(GroupCommandsTest, PasteRefusesClipboardDataThatCannotBeMade)
{
    const uint32_t existing = addFixture(1);
    PlanClipboardGroup holdsExisting = copied("X", 0, {createInfo(5)});
    holdsExisting.fixtureIds = ids(2000, {existing});
    // Numbers are checked against the show in the second case and across all pasted groups in the
    // third, where each group alone would pass.
    const struct {
        const char* name;
        QList<PlanClipboardGroup> groups;
        QString message;
    } cases[] = {
        {"members named in the clipboard", {holdsExisting}, "Pasted groups cannot hold fixtures of the show."},
        {"a number in use", {copied("A", 0, {createInfo(1)})}, "There is already a fixture number 1."},
        {"one number in two groups", {copied("A", 0, {createInfo(9)}), copied("B", 0, {createInfo(9)})},
         "Cannot add multiple fixtures with number 9."},
    };
    const ShowState start = showState();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ArchiveCommands::execute(new CreateGroupsAndFixturesCommand(c.groups)));
        EXPECT_EQ(ArchiveCommands::lastRefusal().title, "Create Group Error");
        EXPECT_EQ(ArchiveCommands::lastRefusal().text, c.message);
        EXPECT_EQ(showState(), start);
    }
}

TEST_F(GroupCommandsTest, AddingFixturesToAGroupJoinsThemAndUndoIsExact)
{
    const uint32_t member = addFixture(1);
    // Offsets such as 123.4 and 0.1 have no exact binary form. Together with the group's 30 degree
    // turn they would expose an undo that calculates its way back instead of restoring what was
    // saved.
    const uint32_t joining = addFixture(2, {123.4, 0.1});
    const uint32_t g = addGroup({member});
    {
        Archive::ChangeContext context;
        Archive::objectCast<CapturePreset>(Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0))
            ->setGroupTransformation(g, {{0.3, 0.7}, {10, 10}, 30});
        context.commit();
    }
    const ShowState start = showState();
    // Refused because no fixture is left that could join. The next call is refused because there
    // is no group 99.
    EXPECT_FALSE(ArchiveCommands::execute(new AddFixturesToGroupCommand(int(g), ids(2000, {member}))))
        << "already in the target group";
    EXPECT_FALSE(ArchiveCommands::execute(new AddFixturesToGroupCommand(99, ids(2000, {joining}))));
    // The missing fixture 1700 is passed over because another one can still join. Creating a group
    // is stricter and refuses a missing member.
    ASSERT_TRUE(ArchiveCommands::execute(new AddFixturesToGroupCommand(int(g), ids(2000, {joining, 1700}))));
    EXPECT_EQ(fixture(joining).groupId, g);
    EXPECT_EQ(group(int(g)).fixtureIds.count(), 2u) << "a fixture that does not exist does not join";
    const ShowState after = showState();
    ArchiveCommands::undo();
    EXPECT_EQ(showState(), start) << stateDifference(start, showState());
    ArchiveCommands::redo();
    EXPECT_EQ(showState(), after) << stateDifference(after, showState());
}

}  // namespace

namespace {

// Colours come from a 15-bit generator of our own: the same seed gives the same colours on
// every platform, each component drawn as (b, a) with a dark and a bright half.
TEST_F(GroupCommandsTest, GroupColoursFollowTheSeededFifteenBitGenerator)
{
    seedGroupColours(12345);
    int low = 32767;
    int high = 0;
    // The seed is fixed, so these draws are the same on each run and the bounds below cannot fail
    // by chance.
    for (int i = 0; i < 10000; ++i) {
        const int v = nextGroupColourValue();
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_GE(low, 0);
    EXPECT_LE(high, 32767);
    EXPECT_GT(high, 32000) << "all fifteen bits are used";

    seedGroupColours(99);
    uint8_t expected[3];
    for (uint8_t& component : expected) {
        // The order of the two draws matters: the first picks the half and the second the value
        // within it. Swapping them would give other colours from the same seed.
        const int b = nextGroupColourValue();
        const int a = nextGroupColourValue();
        // A first draw up to 16383 scales the second to 0 to 127, a larger one to 127 to 382. The
        // mask below keeps only the low byte, so a second draw of 32767 in the upper half gives
        // 382 and ends as 126.
        const double value = b <= 16383 ? a / 32767.0 * 127 : a / 32767.0 * 255 + 127;
        component = uint8_t(int(value) & 0xFF);
    }
    // Seeding again makes the command draw the same six values that were used for the expected
    // colour. Any other draw in between would shift them.
    seedGroupColours(99);
    const QList<int> created = createGroup({addFixture(1)});
    ASSERT_EQ(created.size(), 1);
    // Alpha is fixed at 255 and takes no draw.
    EXPECT_EQ(group(created[0]).colour, (Archive::RGBColour{expected[0], expected[1], expected[2], 255}));
}

}  // namespace
