// Group placement, name, colour and lock commands: preset 0 only, merges by edit sequence,
// the anchor change that keeps a rotated group in place, and exact undo of every lock.
#include "small_show.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/group_property_commands.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "pylon_core/archive/archive.h"

#include <QTransform>

using namespace SmallShow;
using ShowObjects::CapturePreset;
using ShowObjects::Fixture;
using ShowObjects::Group;
using ShowObjects::GroupTransformation;

namespace {

// Fixture with shorthands for reading committed objects and for writing some directly. The writers
// open a ChangeContext, modify the object and commit, without going through
// ArchiveCommands::execute, so they leave no undo step. Tests use them to set a starting state
// before the snapshot, or to play an outside edit between two commands.
class GroupPropertyCommandsTest : public SmallShowTest
{
protected:
    GroupTransformation placement(uint32_t preset, uint32_t group) const
    {
        return committed<CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, preset)->groupTransformation(group);
    }
    void place(uint32_t group, const GroupTransformation& t)
    {
        Archive::ChangeContext context;
        Archive::objectCast<CapturePreset>(Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0))
            ->setGroupTransformation(group, t);
        context.commit();
    }
    void setActivePreset(uint32_t id)
    {
        // The context is opened before modifyObject and committed last; activePreset() reads the
        // committed object, so it sees the new id after that.
        Archive::ChangeContext context;
        Archive::objectCast<ShowObjects::ActivePresetInfo>(Archive::modifyObject(0, ShowObjects::ActivePresetInfoId))
            ->setupPropsPresetId = id;
        context.commit();
    }
    uint32_t activePreset() const
    {
        return committed<ShowObjects::ActivePresetInfo>(0, ShowObjects::ActivePresetInfoId)->setupPropsPresetId;
    }
    // Returns a copy, so a value taken here doesn't follow later commands; call it again after
    // every execute, undo or redo.
    Group group(uint32_t id) const { return *committed<Group>(ShowObjects::GROUP_ARRAY_ID, id); }
    bool fixtureLocked(uint32_t id) const { return committed<Fixture>(ShowObjects::FIXTURE_ARRAY_ID, id)->locked; }
};

// Turns a point about p, giving where a placement's offset ends up once its rotation is applied.
// QTransform applies the last call first: the point is moved so that p is the origin, turned, then
// moved back. With p (1, 0) and 90 degrees, (2, 0) becomes (1, 0), then (0, 1), then (1, 1).
QTransform rotationAbout(const QPointF& p, double degrees)
{
    QTransform t;
    t.translate(p.x(), p.y());
    t.rotate(degrees);
    t.translate(-p.x(), -p.y());
    return t;
}

TEST_F(GroupPropertyCommandsTest, MoveChangesPresetZeroOnlyAndClearsTheRecalledPreset)
{
    const uint32_t g = addGroup({addFixture(1)});
    place(g, {{5, 5}, {20, 10}, 0});
    setActivePreset(3);
    // Taken after the setup writes, so undo has to return to the placed group and not to a fresh
    // one.
    const ShowState before = showState();

    // The point is the new offset itself, not a distance. Going from (5, 5) to (15, 5) is a shift
    // of (10, 0), and the anchor has to take the same shift, from (20, 10) to (30, 10), or a later
    // rotation would turn the group about a point it has left behind.
    ASSERT_TRUE(ArchiveCommands::execute(new MoveGroupCommand({{g, QPointF(15, 5)}}, -1)));
    EXPECT_EQ(placement(0, g), (GroupTransformation{{15, 5}, {30, 10}, 0}));
    EXPECT_EQ(placement(1, g), GroupTransformation{});
    EXPECT_EQ(activePreset(), 0xFFFFFFFFu);
    ArchiveCommands::undo();
    EXPECT_EQ(showState(), before) << stateDifference(before, showState());
    ArchiveCommands::redo();
    EXPECT_EQ(placement(0, g).offset, QPointF(15, 5));
    EXPECT_EQ(activePreset(), 0xFFFFFFFFu);
}

TEST_F(GroupPropertyCommandsTest, EditsOfOneSequenceBecomeOneUndoStep)
{
    const uint32_t g = addGroup({addFixture(1)});
    const uint32_t h = addGroup({addFixture(2)});
    // Every case runs its command twice, with step 1 and then step 2, and says how many undo steps
    // must remain. An id of -1 keeps moves and rotations apart, yet anchor edits sharing -1 do
    // merge. The two anchor drags get ids 11 and 12 and so stay separate. Merging also needs both
    // commands to cover the same groups.
    const struct {
        const char* name;
        // A factory rather than a finished command, since each case needs two separate commands
        // for a merge to be possible.
        std::function<ArchiveCommand*(int step)> make;
        int sequence;
        int steps;
    } cases[] = {
        {"moves of one drag", [&](int s) { return new MoveGroupCommand({{g, QPointF(s, 0)}}, 4); }, 4, 1},
        {"single moves", [&](int s) { return new MoveGroupCommand({{g, QPointF(s, 0)}}, -1); }, -1, 2},
        {"rotations of one drag", [&](int s) { return new RotateGroupsCommand({{g, uint16_t(s)}}, 8); }, 8, 1},
        {"single rotations", [&](int s) { return new RotateGroupsCommand({{g, uint16_t(s)}}, -1); }, -1, 2},
        {"anchor edits from the panel", [&](int s) { return new SetGroupRotationPointCommand({{g, QPointF(s, s)}}, -1, 1); }, -1, 1},
        {"two anchor drags", [&](int s) { return new SetGroupRotationPointCommand({{g, QPointF(s, s)}}, 10 + s, 1); }, 0, 2},
        // The older command holds no old value for the other group.
        {"anchor edits of two groups", [&](int s) { return new SetGroupRotationPointCommand({{s == 1 ? g : h, QPointF(s, s)}}, -1, 1); }, -1, 2},
        {"one drag over other groups", [&](int s) { return new MoveGroupCommand({{s == 1 ? g : h, QPointF(s, 0)}}, 4); }, 4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the stack so that the count below belongs to this case, and so that its first
        // command finds no command of the previous case to merge with.
        stack.clear();
        const ShowState before = showState();
        ASSERT_TRUE(ArchiveCommands::execute(c.make(1)));
        ASSERT_TRUE(ArchiveCommands::execute(c.make(2)));
        EXPECT_EQ(stack.count(), c.steps);
        // For a merged case a single undo must go back past both edits: after moves to (1, 0) and
        // (2, 0) it has to reach the offset from before the first, not (1, 0).
        for (int i = 0; i < c.steps; ++i)
            ArchiveCommands::undo();
        EXPECT_EQ(showState(), before) << stateDifference(before, showState());
    }
}

TEST_F(GroupPropertyCommandsTest, LockedGroupCannotMoveButCanRotate)
{
    const uint32_t g = addGroup({addFixture(1)}, "G", true);
    // The refusal is read straight after the failed execute, before another command can replace
    // it.
    EXPECT_FALSE(ArchiveCommands::execute(new MoveGroupCommand({{g, QPointF(1, 1)}}, -1)));
    EXPECT_EQ(ArchiveCommands::lastRefusal().title, "Move Group Error");
    EXPECT_EQ(ArchiveCommands::lastRefusal().text, "Cannot move locked groups.");
    EXPECT_TRUE(ArchiveCommands::execute(new RotateGroupsCommand({{g, uint16_t(90)}}, -1)));
    EXPECT_EQ(placement(0, g).rotation, 90);
}

// With old anchor a, new anchor b, offset o and rotation R, the group stays put if a + R(o - a)
// equals b + R(o' - b), which fixes the new offset o'. For a (10, 0), b (0, 0), o (0, 0) and 90
// degrees, the group's offset shows at (10, -10), so o' must be (-10, -10).
TEST_F(GroupPropertyCommandsTest, NewAnchorOfARotatedGroupKeepsItWhereItWas)
{
    const uint32_t turned = addGroup({addFixture(1)});
    const uint32_t straight = addGroup({addFixture(2)});
    // Uneven fractions and an angle of 37 degrees make rounding likely, so an undo that
    // recalculated the offset instead of restoring the stored one could be caught.
    const GroupTransformation start{{10.1, 20.3}, {30.7, 40.9}, 37};
    place(turned, start);
    place(straight, {{10, 20}, {30, 40}, 0});
    const ShowState before = showState();
    ASSERT_TRUE(ArchiveCommands::execute(
        new SetGroupRotationPointCommand({{turned, QPointF(0, 0)}, {straight, QPointF(1, 2)}}, -1, 1)));
    const GroupTransformation t = placement(0, turned);
    EXPECT_EQ(t.rotationAnchor, QPointF(0, 0));
    const QPointF was = rotationAbout(start.rotationAnchor, 37).map(start.offset);
    const QPointF now = rotationAbout(t.rotationAnchor, 37).map(t.offset);
    // The two positions come from different sums in floating point, so they are compared with a
    // tolerance.
    EXPECT_NEAR(was.x(), now.x(), 1e-9);
    EXPECT_NEAR(was.y(), now.y(), 1e-9);
    EXPECT_EQ(placement(0, straight), (GroupTransformation{{10, 20}, {1, 2}, 0})) << "without rotation only the anchor moves";
    EXPECT_EQ(stack.undoText(), "Change Groups' Rotation Point");
    const ShowState after = showState();
    // Exactly, although the offset was computed through two rotations.
    ArchiveCommands::undo();
    EXPECT_EQ(showState(), before) << stateDifference(before, showState());
    ArchiveCommands::redo();
    EXPECT_EQ(showState(), after) << stateDifference(after, showState());
}

// A group with no placement of its own gets an anchor; a console's recall then places it; a
// second anchor edit of the same drag moves its offset to keep it in place and merges. Undo
// sets back what the two parts changed, each as it was before the part that changed it (the
// offset as the console left it), and keeps the console's rotation and the placement.
TEST_F(GroupPropertyCommandsTest, MergedAnchorEditsUndoneOverAConsolesPlacementKeepIt)
{
    const uint32_t g = addGroup({addFixture(1)});
    {
        // Takes away any placement the group has, so that the first anchor edit starts from none.
        Archive::ChangeContext context;
        Archive::objectCast<CapturePreset>(Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0))
            ->removeGroupTransformation(g);
        context.commit();
    }
    // Sequence 5 is shared with the second edit below, which lets the two merge although the
    // placement is rewritten between them.
    ASSERT_TRUE(ArchiveCommands::execute(new SetGroupRotationPointCommand({{g, QPointF(4, 4)}}, 5, 1)));
    const GroupTransformation console{{121, -145}, {600, 50}, 30};
    place(g, console);
    ASSERT_TRUE(ArchiveCommands::execute(new SetGroupRotationPointCommand({{g, QPointF(1, 2)}}, 5, 1)));
    ASSERT_EQ(stack.count(), 1);
    const GroupTransformation moved = placement(0, g);
    // Guards the test itself: if the offset had not moved, finding the console's offset after undo
    // would prove nothing.
    ASSERT_NE(moved.offset, console.offset) << "the anchor edit of a turned group moves its offset";

    ArchiveCommands::undo();
    const auto preset = committed<CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
    EXPECT_TRUE(preset->hasGroupTransformation(g));
    // The parts are restored from different moments. The offset (121, -145) is what the second
    // edit found, the anchor (0, 0) is what the first edit found, and the rotation of 30 was
    // changed by neither, so it stays.
    EXPECT_EQ(preset->groupTransformation(g), (GroupTransformation{console.offset, {0, 0}, 30}));
    ArchiveCommands::redo();
    EXPECT_EQ(placement(0, g), moved);
}

TEST_F(GroupPropertyCommandsTest, NamesStayDistinct)
{
    const uint32_t a = addGroup({addFixture(1)}, "Front");
    const uint32_t b = addGroup({addFixture(2)}, "Back");
    // The order matters: the rename to "Rear" comes last, so the single undo after the loop takes
    // back that one. "Sides" is free but still refused, because both groups would receive it.
    const struct {
        const char* name;
        Pylon::bitvector groups;
        QString newName;
        bool accepted;
    } cases[] = {
        {"another group's name", ids(100, {a}), "Back", false},
        {"two groups at once", ids(100, {a, b}), "Sides", false},
        {"its own name", ids(100, {a}), "Front", true},
        {"a new name", ids(100, {b}), "Rear", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArchiveCommands::execute(new SetGroupNameCommand(c.groups, c.newName)), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(ArchiveCommands::lastRefusal().text,
                      "Two groups cannot have the same name, as thermal throttling relies on distinct group names");
        }
    }
    EXPECT_EQ(group(b).name, "Rear");
    ArchiveCommands::undo();
    EXPECT_EQ(group(b).name, "Back");
}

// The commands are built but never executed, so the text must be ready after construction, and ids
// 1 and 2 need no groups in the show. Move and the two lock commands keep the singular even for
// two groups.
TEST_F(GroupPropertyCommandsTest, UndoTextsNameOneOrSeveralGroups)
{
    const Pylon::bitvector one = ids(100, {1});
    const Pylon::bitvector two = ids(100, {1, 2});
    const struct {
        // Owned here because these commands are not handed to execute.
        std::unique_ptr<QUndoCommand> command;
        QString text;
    } cases[] = {
        {std::make_unique<SetGroupColourCommand>(one, Archive::RGBColour{1, 2, 3, 255}), "Change Group Colour"},
        {std::make_unique<SetGroupColourCommand>(two, Archive::RGBColour{1, 2, 3, 255}), "Change Groups' Colour"},
        {std::make_unique<SetGroupNameCommand>(one, "x"), "Change Group Name"},
        {std::make_unique<SetGroupNameCommand>(two, "x"), "Change Groups' Name"},
        {std::make_unique<RotateGroupsCommand>(std::map<uint32_t, uint16_t>{{1, 0}}, -1), "Rotate Group"},
        {std::make_unique<RotateGroupsCommand>(std::map<uint32_t, uint16_t>{{1, 0}, {2, 0}}, -1), "Rotate Groups"},
        {std::make_unique<SetGroupRotationPointCommand>(std::map<uint32_t, QPointF>{{1, {}}}, -1, 1), "Change Group Rotation Point"},
        {std::make_unique<MoveGroupCommand>(std::map<uint32_t, QPointF>{{1, {}}, {2, {}}}, -1), "Move Group"},
        {std::make_unique<SetGroupLockCommand>(two, true), "Set Group Lock"},
        {std::make_unique<ToggleGroupLockCommand>(two), "Toggle Group Lock"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.command->text(), c.text);
}

// The groups start with different colours, so an undo that gave both the same old colour would
// fail.
TEST_F(GroupPropertyCommandsTest, RecolourUndoGivesEachGroupItsOwnColour)
{
    const uint32_t a = addGroup({addFixture(1)});
    const uint32_t b = addGroup({addFixture(2)});
    {
        Archive::ChangeContext context;
        const auto first = Archive::objectCast<Group>(Archive::modifyObject(ShowObjects::GROUP_ARRAY_ID, a));
        first->colour = Archive::RGBColour{10, 0, 0, 255};
        const auto second = Archive::objectCast<Group>(Archive::modifyObject(ShowObjects::GROUP_ARRAY_ID, b));
        second->colour = Archive::RGBColour{0, 20, 0, 255};
        context.commit();
    }
    const ShowState before = showState();
    ASSERT_TRUE(ArchiveCommands::execute(new SetGroupColourCommand(ids(100, {a, b}), {1, 2, 3, 255})));
    EXPECT_EQ(group(a).colour, (Archive::RGBColour{1, 2, 3, 255}));
    EXPECT_EQ(group(b).colour, (Archive::RGBColour{1, 2, 3, 255}));
    ArchiveCommands::undo();
    EXPECT_EQ(showState(), before) << stateDifference(before, showState());
}

// Undo of a lock edit gives every group and every member its own lock back, whatever
// each had; inverting the value instead would unlock what was locked before.
TEST_F(GroupPropertyCommandsTest, LockUndoRestoresEveryGroupAndFixtureLock)
{
    const uint32_t lockedMember = addFixture(1, {}, kPanelKey, true);
    const uint32_t freeMember = addFixture(2);
    const uint32_t other = addFixture(3);
    const uint32_t lockedGroup = addGroup({lockedMember}, "L", true);
    const uint32_t openGroup = addGroup({freeMember, other}, "O", false);
    // One snapshot serves both cases, since each case ends with an undo that returns the show to
    // it.
    const ShowState before = showState();

    const struct {
        const char* name;
        std::function<ArchiveCommand*()> make;
        // Expected lock of the group and of its members alike. Toggle inverts each group's own
        // lock, so the locked group opens while the open one locks; it does not set one common
        // value.
        bool lockedGroupAfter;
        bool openGroupAfter;
    } cases[] = {
        {"set lock", [&] { return new SetGroupLockCommand(ids(100, {lockedGroup, openGroup}), true); }, true, true},
        {"toggle", [&] { return new ToggleGroupLockCommand(ids(100, {lockedGroup, openGroup})); }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ArchiveCommands::execute(c.make()));
        EXPECT_EQ(group(lockedGroup).locked, c.lockedGroupAfter);
        EXPECT_EQ(group(openGroup).locked, c.openGroupAfter);
        EXPECT_EQ(fixtureLocked(lockedMember), c.lockedGroupAfter);
        // Checks the second member of the open group, so a command that reached just the first
        // member would fail.
        EXPECT_EQ(fixtureLocked(other), c.openGroupAfter);
        ArchiveCommands::undo();
        EXPECT_EQ(showState(), before) << stateDifference(before, showState());
        ArchiveCommands::redo();
        EXPECT_EQ(group(openGroup).locked, c.openGroupAfter);
        // Takes back the redo, so the next case starts from the snapshot; otherwise toggle would
        // begin with both groups locked.
        ArchiveCommands::undo();
    }
}

}  // namespace
