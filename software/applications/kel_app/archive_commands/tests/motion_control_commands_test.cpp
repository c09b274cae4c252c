// Motion controls: creation limits and conflicts, the start-address check, the common
// input switch with its exact undo, and the default ranges of a new control.
#include "small_show.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/motion_control_commands.h"

#include "main/show_values.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"

using namespace SmallShow;
using ShowObjects::MotionControl;
using ShowObjects::FIXTURE_ARRAY_ID;
using ShowObjects::GROUP_ARRAY_ID;
using ShowObjects::MOTION_CONTROL_ARRAY_ID;

namespace {

// Runs the motion control commands against a small show and reads the committed objects back from
// the archive. A test seeds fixtures, groups and controls through the base class, passes a new
// command to ArchiveCommands::execute and checks the result, the refusal text or the stored
// fields. Undo and redo are judged by whole ShowState snapshots, so the first snapshot has to
// follow the seeding and precede the command. The last test calls defaultMotionControlSettings
// directly, without a command.
class MotionControlCommandsTest : public SmallShowTest
{
};

MotionControlSpecification spec(uint32_t array, uint32_t object)
{
    MotionControlSpecification s;
    s.targetArray = array;
    s.targetObject = object;
    s.startAddress = 7;
    return s;
}

QList<MotionControlSpecification> fixtureSpecs(int count, uint32_t firstFixture)
{
    QList<MotionControlSpecification> list;
    for (int i = 0; i < count; ++i)
        list.append(spec(FIXTURE_ARRAY_ID, firstFixture + uint32_t(i)));
    return list;
}

TEST_F(MotionControlCommandsTest, CreationStopsAtTheArrayCapacity)
{
    // 48 controls leave room for two more under the limit of 50. Their targets, 100 to 147, stay
    // clear of the ids from 300 used below, so a refusal cannot come from a target conflict.
    for (uint32_t i = 0; i < 48; ++i)
        addMotionControl(FIXTURE_ARRAY_ID, 100 + i);
    // 48 + 3 is one too many, and the request is refused as a whole: the count stays 48 instead of
    // being topped up to 50.
    EXPECT_FALSE(ArchiveCommands::execute(new CreateMotionControlsCommand(2, 1, fixtureSpecs(3, 300))));
    EXPECT_EQ(ArchiveCommands::lastRefusal().title, "Create Controls");
    EXPECT_EQ(ArchiveCommands::lastRefusal().text,
              "Cannot create remote controls.  Maximum number of motion controls in project reached: 50");
    EXPECT_EQ(Archive::objectCount(MOTION_CONTROL_ARRAY_ID), 48u);

    // 48 + 2 reaches 50 exactly, which is still allowed.
    EXPECT_TRUE(ArchiveCommands::execute(new CreateMotionControlsCommand(2, 1, fixtureSpecs(2, 300))));
    EXPECT_EQ(Archive::objectCount(MOTION_CONTROL_ARRAY_ID), 50u);
}

TEST_F(MotionControlCommandsTest, ATargetAlreadyMovedThroughItsGroupOrAMemberIsRefused)
{
    const uint32_t a = addFixture(1);
    const uint32_t b = addFixture(2);
    const uint32_t c = addFixture(3);
    const uint32_t d = addFixture(4);
    // Both directions of the conflict: a is already moved by its group's control, and the second
    // group is already moved in part by the control on its member b. c has a control of its own, d
    // has none.
    const uint32_t groupWithControl = addGroup({a});
    const uint32_t groupWithControlledMember = addGroup({b});
    addMotionControl(GROUP_ARRAY_ID, groupWithControl);
    addMotionControl(FIXTURE_ARRAY_ID, b);
    addMotionControl(FIXTURE_ARRAY_ID, c);

    struct Case {
        const char* name;
        uint32_t array;
        uint32_t object;
        bool accepted;
    } cases[] = {
        {"fixture whose group has a control", FIXTURE_ARRAY_ID, a, false},
        {"group one of whose fixtures has a control", GROUP_ARRAY_ID, groupWithControlledMember, false},
        {"the same target", FIXTURE_ARRAY_ID, c, false},
        {"a free fixture", FIXTURE_ARRAY_ID, d, true},
    };
    // The accepted case stands last, so the control it adds cannot disturb the refused ones.
    // Inside the loop c is the case and hides the fixture id c used in the table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArchiveCommands::execute(new CreateMotionControlsCommand(2, 1, {spec(c.array, c.object)})), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(ArchiveCommands::lastRefusal().text,
                      "Cannot create remote controls. One or more fixtures or groups already has an associated control");
        }
    }
}

TEST_F(MotionControlCommandsTest, NoInputChosenIsRefusedSilentlyUnlessNothingIsCreated)
{
    EXPECT_FALSE(ArchiveCommands::execute(new CreateMotionControlsCommand(-1, 0, fixtureSpecs(1, 5))));
    EXPECT_TRUE(ArchiveCommands::execute(new CreateMotionControlsCommand(-1, 0, {})));
}

TEST_F(MotionControlCommandsTest, UndoAndRedoOfACreationKeepIdsAndTheCommonInput)
{
    addMotionControl(FIXTURE_ARRAY_ID, 40);
    const ShowState before = showState();
    // The pointer is read again after execute for the created ids, so this relies on an accepted
    // command staying alive.
    auto* command = new CreateMotionControlsCommand(ShowObjects::Control::sACN, 9, fixtureSpecs(2, 41));
    ASSERT_TRUE(ArchiveCommands::execute(command));
    const QList<uint32_t> created = command->createdControlIds();
    ASSERT_EQ(created.size(), 2);
    const ShowState after = showState();
    // Creating the controls also moves the project's common input to the one given, so undo has to
    // put back more than the controls.
    const auto project = committed<ShowObjects::ProjectProperties>(0, ShowObjects::ProjectPropertiesId);
    EXPECT_EQ(project->motionControl, ShowObjects::Control::Universe::sacn(9));

    ArchiveCommands::undo();
    EXPECT_EQ(showState(), before) << stateDifference(before, showState());
    ArchiveCommands::redo();
    EXPECT_EQ(showState(), after) << stateDifference(after, showState());
    // Read after the redo under the id noted at the first run: the second control must be back
    // under it, aimed at fixture 41 + 1 = 42.
    EXPECT_EQ(committed<MotionControl>(MOTION_CONTROL_ARRAY_ID, created[1])->controlledObject, 42u);
}

TEST_F(MotionControlCommandsTest, StartAddressMustLeaveRoomForSixChannels)
{
    const uint32_t id = addMotionControl(FIXTURE_ARRAY_ID, 3);
    // Six channels from 507 end at 512, the last of a DMX universe; from 508 they would need
    // channel 513.
    const struct {
        uint16_t address;
        bool accepted;
    } cases[] = {{507, true}, {508, false}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(ArchiveCommands::execute(new SetMotionControlStartAddressCommand(id, c.address)), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(committed<MotionControl>(MOTION_CONTROL_ARRAY_ID, id)->address, c.address);
        }
    }
}

TEST_F(MotionControlCommandsTest, InputSwitchAdaptsEveryControlAndUndoGivesEachBackExactly)
{
    ShowValues::setCurrentPixelPitch(100);
    const uint32_t wide = addFixture(1, {}, kWidePanelKey);
    const uint32_t control = addMotionControl(FIXTURE_ARRAY_ID, wide, ShowObjects::Control::ArtNet, 33);
    const ShowState start = showState();
    const auto current = [&] { return committed<MotionControl>(MOTION_CONTROL_ARRAY_ID, control); };

    // The kept range {10, 20, -3, 3} differs from this target's default of {0, 65535, -12, 12}, so
    // a reset would show up here.
    ASSERT_TRUE(ArchiveCommands::execute(new EditMotionControlInputCommand(ShowObjects::Control::sACN, 4)));
    EXPECT_EQ(current()->address, 33) << "a switch within the DMX family keeps the patch";
    EXPECT_EQ(current()->dmxAxes[0], (MotionControl::DmxAxis{10, 20, -3, 3}));
    EXPECT_EQ(current()->inputProtocol, int32_t(ShowObjects::Control::sACN));

    // Leaving the DMX family drops the patch: the address falls from 33 to 1.
    ASSERT_TRUE(ArchiveCommands::execute(new EditMotionControlInputCommand(ShowObjects::Control::K2, 0)));
    EXPECT_EQ(current()->address, 1);
    EXPECT_EQ(current()->k2Axes[0].axis, 0);
    EXPECT_EQ(current()->k2Axes[1].axis, 5);
    EXPECT_EQ(current()->k2Axes[2].axis, 3);

    // Coming back to DMX does not revive the old patch; the axes get the target's default ranges
    // instead.
    ASSERT_TRUE(ArchiveCommands::execute(new EditMotionControlInputCommand(ShowObjects::Control::ArtNet, 2)));
    EXPECT_EQ(current()->address, 1);
    EXPECT_EQ(current()->dmxAxes[0], (MotionControl::DmxAxis{0, 65535, -12, 12}));
    EXPECT_EQ(current()->dmxAxes[1], (MotionControl::DmxAxis{0, 65535, -8, 8}));
    EXPECT_EQ(current()->dmxAxes[2], (MotionControl::DmxAxis{0, 65535, -180, 180}));

    // The three undos must bring back address 33 and the first range, although later switches
    // overwrote them.
    for (int i = 0; i < 3; ++i)
        ArchiveCommands::undo();
    EXPECT_EQ(showState(), start) << stateDifference(start, showState());
}

TEST_F(MotionControlCommandsTest, DefaultRangesSpanTheTargetInPixelsRoundedHalfUp)
{
    // The wide panel is 1240 x 750 at pitch 10: 12.4 x 7.5 pixels of 100.
    ShowValues::setCurrentPixelPitch(100);
    const uint32_t wide = addFixture(1, {}, kWidePanelKey);
    // The ids are signed so that -1 can stand for no target. Without a fixture to measure, the
    // range falls back to 1 pixel.
    const struct {
        const char* name;
        int64_t array;
        int64_t object;
        int16_t x;
        int16_t y;
    } cases[] = {
        {"fixture of 12.4 x 7.5 pixels", FIXTURE_ARRAY_ID, wide, 12, 8},
        {"missing fixture", FIXTURE_ARRAY_ID, 1999, 1, 1},
        {"no target", -1, -1, 1, 1},
        {"another array", ShowObjects::COLOUR_CONTROL_ARRAY_ID, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = defaultMotionControlSettings(c.array, c.object);
        // The full size goes to either side of zero, not half of it: a width of 12.4 gives -12 to
        // 12.
        EXPECT_EQ(s.minPositions[0], -c.x);
        EXPECT_EQ(s.maxPositions[0], c.x);
        EXPECT_EQ(s.minPositions[1], -c.y);
        EXPECT_EQ(s.maxPositions[1], c.y);
        EXPECT_EQ(s.maxValues[2], 65535);
    }
}

}  // namespace
