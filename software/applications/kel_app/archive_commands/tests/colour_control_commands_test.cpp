// Colour controls and the global control: the creation check, patch fit, input and
// universe moves (wide arithmetic), pixel flip, deletion with the global control, and the
// commands that configure or delete every control at once.
#include "small_show.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/colour_control_commands.h"
#include "archive_commands/global_control_commands.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"

using namespace SmallShow;
using ShowObjects::ColourControl;
using ShowObjects::COLOUR_CONTROL_ARRAY_ID;
using ShowObjects::FIXTURE_ARRAY_ID;
using ShowObjects::GROUP_ARRAY_ID;
using ShowObjects::MOTION_CONTROL_ARRAY_ID;
namespace Mode = ShowObjects::Control::Colour;
namespace Input = ShowObjects::Control;

namespace {

// Runs commands against a small show and compares the committed archive with what each test
// expects. Set-up adds objects through the helpers or writes fields directly inside a change
// context, and the step under test then goes through ArchiveCommands, which accepts or refuses it.
// Accepted steps are read back field by field or as a whole ShowState taken before and after, so
// undo and redo can be held to an exact match. The creation check is also called on its own,
// without a command.
class ColourControlCommandsTest : public SmallShowTest
{
protected:
    // Returns a copy, so a value taken before a command still holds the old fields when compared
    // after an undo. The committed object is dereferenced unchecked, so the id must belong to an
    // existing control.
    ColourControl control(uint32_t id) const { return *committed<ColourControl>(COLOUR_CONTROL_ARRAY_ID, id); }
    // Writes fields without running a command, so the commands' checks do not apply to the values
    // set. The context is opened before modifyObject and committed once the change is made, the
    // order the other direct edits here follow as well.
    void edit(uint32_t id, const std::function<void(ColourControl&)>& change)
    {
        Archive::ChangeContext context;
        change(*Archive::objectCast<ColourControl>(Archive::modifyObject(COLOUR_CONTROL_ARRAY_ID, id)));
        context.commit();
    }
    // The project properties are a single object looked up under array 0 and a fixed id. The copy
    // returned does not follow later commits, so it is fetched again after each step.
    ShowObjects::ProjectProperties project() const
    {
        return *committed<ShowObjects::ProjectProperties>(0, ShowObjects::ProjectPropertiesId);
    }
    // Reads the committed value on each call; 0 is what the deletions below expect to find once
    // the global control is gone.
    uint16_t globalStart() const
    {
        return committed<ShowObjects::GlobalControl>(0, ShowObjects::GlobalControlId)->startAddress;
    }
};

// The base row is RGB on Art-Net universe 1, which takes three channels, so 510 is the last start
// that fits (510 to 512). The object is signed so that a row can pass -1 for a target with no id
// yet.
ColourControlCreateInfo info(int32_t array, int32_t object, int32_t start = 1)
{
    ColourControlCreateInfo i;
    i.targetArray = array;
    i.targetObject = object;
    i.inputProtocol = Input::ArtNet;
    i.universe = 1;
    i.startAddress = start;
    i.modeKind = Mode::Rgb;
    return i;
}

// Two segments a fixture on Art-Net universe 1.
ColourControlCreateInfo segmented(int32_t fixture, uint8_t kind, int32_t start)
{
    // With pixelMapMode true the value counts segments. In Pixel Map mode two segments of three
    // channels make six, so a start at 510 reaches channel 515 and has to run on into the next
    // universe.
    ColourControlCreateInfo i = info(FIXTURE_ARRAY_ID, fixture, start);
    i.modeKind = kind;
    i.pixelMapMode = true;
    i.pixelMapValue = 2;
    return i;
}

// Two pixels a segment of a fixture of `pixels` the same command adds (an MVR import's new one).
ColourControlCreateInfo perSegmentOfAdded(uint8_t kind, int32_t protocol, int32_t start, uint64_t pixels)
{
    // The target is -1 because the fixture has no id before the command runs, so its size comes
    // from addedTargetPixels instead. With pixelMapMode false the value is pixels per segment: 8
    // pixels at 2 each give 4 segments, or 12 channels in Pixel Map mode. DMX takes universe 0,
    // the network protocols start at 1.
    ColourControlCreateInfo i = info(FIXTURE_ARRAY_ID, -1, start);
    i.inputProtocol = protocol;
    i.universe = protocol == Input::DMX ? 0 : 1;
    i.modeKind = kind;
    i.pixelMapMode = false;
    i.pixelMapValue = 2;
    i.addedTargetPixels = pixels;
    return i;
}

TEST_F(ColourControlCommandsTest, CreationCheckRefusesWhatCannotBeControlled)
{
    // The four fixtures cover the ways a target can be taken: inGroup only through its group,
    // member by a control of its own inside a group without one, replaced by a control about to be
    // removed, and free not at all.
    const uint32_t inGroup = addFixture(1);
    const uint32_t member = addFixture(2);
    const uint32_t free = addFixture(3);
    const uint32_t replaced = addFixture(4);
    const uint32_t controlledGroup = addGroup({inGroup});
    const uint32_t groupWithControlledMember = addGroup({member});
    addColourControl(GROUP_ARRAY_ID, controlledGroup);
    const uint32_t memberControl = addColourControl(FIXTURE_ARRAY_ID, member);
    const uint32_t replacedControl = addColourControl(FIXTURE_ARRAY_ID, replaced);

    Pylon::bitvector none(2000);
    // Both controls are in the set, so the two cases using it differ only in their target: the
    // fixture is free again, while the group is refused although its member's control is being
    // removed too.
    const Pylon::bitvector removing = ids(2000, {replacedControl, memberControl});
    // The address cases sit on either side of a limit. RGB from 511 would need channel 513. Four
    // Pixel Map segments from 501 end exactly at 512 on DMX and from 502 at 513, and DMX has no
    // next universe to run on into. The Hybrid patch of the same fixture is longer than the 12
    // channels of Pixel Map, so it already overruns from 499.
    const struct {
        const char* name;
        ColourControlCreateInfo info;
        const Pylon::bitvector* removing;
        QString message;
    } cases[] = {
        {"free fixture", info(FIXTURE_ARRAY_ID, int32_t(free)), &none, {}},
        {"fixture of a controlled group", info(FIXTURE_ARRAY_ID, int32_t(inGroup)), &none,
         "Cannot create controls for fixture that is already controlled"},
        {"controlled group", info(GROUP_ARRAY_ID, int32_t(controlledGroup)), &none,
         "Cannot create controls for group that is already controlled"},
        {"group with a controlled member", info(GROUP_ARRAY_ID, int32_t(groupWithControlledMember)), &none,
         "Cannot create controls for a group containing a fixture that is already controlled"},
        {"replaced control no longer counts for its fixture", info(FIXTURE_ARRAY_ID, int32_t(replaced)), &removing, {}},
        {"replaced control still counts for a group's member", info(GROUP_ARRAY_ID, int32_t(groupWithControlledMember)),
         &removing, "Cannot create controls for a group containing a fixture that is already controlled"},
        {"another array", info(5, 0), &none, "Cannot create controls for a an invalid object type"},
        {"start address 0", info(FIXTURE_ARRAY_ID, int32_t(free), 0), &none, "New control has an invalid start address"},
        {"start address 513", info(FIXTURE_ARRAY_ID, int32_t(free), 513), &none, "New control has an invalid start address"},
        {"RGB ends at 512", info(FIXTURE_ARRAY_ID, int32_t(free), 510), &none, {}},
        {"RGB at 511 runs past the universe", info(FIXTURE_ARRAY_ID, int32_t(free), 511), &none,
         "New control has an invalid start address"},
        {"Hybrid on Art-Net runs on at 509", segmented(int32_t(free), Mode::Hybrid, 509), &none, {}},
        {"Hybrid at 510 has no footprint", segmented(int32_t(free), Mode::Hybrid, 510), &none,
         "New control has an invalid start address"},
        {"Pixel Map on Art-Net runs on at 510", segmented(int32_t(free), Mode::PixelMap, 510), &none, {}},
        {"Pixel Map per segment of an added fixture", perSegmentOfAdded(Mode::PixelMap, Input::ArtNet, 100, 8), &none, {}},
        {"Hybrid per segment of an added fixture", perSegmentOfAdded(Mode::Hybrid, Input::ArtNet, 100, 8), &none, {}},
        {"Pixel Map per segment of an added fixture ends at 512", perSegmentOfAdded(Mode::PixelMap, Input::DMX, 501, 8),
         &none, {}},
        {"Pixel Map per segment of an added fixture overruns DMX", perSegmentOfAdded(Mode::PixelMap, Input::DMX, 502, 8),
         &none, "New control has an invalid start address"},
        {"Hybrid per segment of an added fixture overruns DMX", perSegmentOfAdded(Mode::Hybrid, Input::DMX, 499, 8), &none,
         "New control has an invalid start address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ControlCheck check = checkColourControlCreation({c.info}, *c.removing);
        // An empty expected message stands for acceptance, so the table needs no separate flag.
        EXPECT_EQ(check.ok, c.message.isEmpty());
        // The check gives the bare reason; the target, input and address are added only in the box
        // of the create command.
        EXPECT_EQ(check.message, c.message);
    }
}

TEST_F(ColourControlCommandsTest, CreationStopsAtTheArrayCapacityWithABox)
{
    {
        Archive::ChangeContext context;
        // Fills the array to one short of its 2000 places, so that a request for two controls
        // fails and a request for one still fits.
        for (int i = 0; i < 1999; ++i)
            Archive::addObject(COLOUR_CONTROL_ARRAY_ID, -1,
                               Archive::ObjectPtr(std::make_unique<ColourControl>(2, 1, 1, 1, 1, 1, 0, 0, 0, false)));
        context.commit();
    }
    // 1999 + 2 is 2001, so the whole request is refused although its first control would have had
    // a place.
    EXPECT_FALSE(ArchiveCommands::execute(new CreateColourControlsCommand({info(1, 1500), info(1, 1501)})));
    EXPECT_EQ(ArchiveCommands::lastRefusal().title, "Create Controls");
    EXPECT_EQ(ArchiveCommands::lastRefusal().text, "Maximum number of colour controls in project reached: 2000");
    // 1999 + 1 reaches 2000 exactly, which is allowed. This also shows that the refused request
    // left no control behind, as one left over would have filled the last place.
    EXPECT_TRUE(ArchiveCommands::execute(new CreateColourControlsCommand({info(1, 1500)})));
}

// A refusal names the row it refuses: the box of a create step names the control's target,
// input and address, not only what is wrong.
TEST_F(ColourControlCommandsTest, ARefusedControlIsNamedInTheBox)
{
    // The first row fits, 510 to 512, and only the second overruns from 512, so the box has to
    // name the row that failed and not simply the first of the request.
    const uint32_t fits = addFixture(4);
    const uint32_t overruns = addFixture(7);
    EXPECT_FALSE(ArchiveCommands::execute(new CreateColourControlsCommand(
        {info(FIXTURE_ARRAY_ID, int32_t(fits), 510), info(FIXTURE_ARRAY_ID, int32_t(overruns), 512)})));
    ASSERT_FALSE(ArchiveCommands::lastRefusal().isEmpty());
    EXPECT_EQ(ArchiveCommands::lastRefusal().text,
              "New control has an invalid start address: Fixture 7, Art-Net 1, address 512");
}

TEST_F(ColourControlCommandsTest, CreatedControlsComeBackUnderTheirIdsAfterUndo)
{
    const ShowState before = showState();
    auto* command = new CreateColourControlsCommand({info(1, 7), info(1, 8, 100)});
    ASSERT_TRUE(ArchiveCommands::execute(command));
    // The ids are copied after the command was accepted and before the undo, so they can be used
    // to look the controls up again after the redo.
    const QList<uint32_t> created = command->createdControlIds();
    const ShowState after = showState();
    ArchiveCommands::undo();
    EXPECT_EQ(showState(), before) << stateDifference(before, showState());
    ArchiveCommands::redo();
    EXPECT_EQ(showState(), after) << stateDifference(after, showState());
    // The second row was the one with start 100. Finding it under its old id shows that redo puts
    // each control back in its own place.
    EXPECT_EQ(control(created[1]).startAddress, 100);
}

TEST_F(ColourControlCommandsTest, StartAddressFitsThePatch)
{
    const uint32_t fixture = addFixture(1);
    const uint32_t rgb = addColourControl(FIXTURE_ARRAY_ID, fixture, 1, Mode::Rgb, Input::DMX, 0);
    const uint32_t pixelMap = addColourControl(FIXTURE_ARRAY_ID, addFixture(2), 1, Mode::PixelMap, Input::ArtNet, 1);
    const uint32_t hybrid = addColourControl(FIXTURE_ARRAY_ID, addFixture(3), 1, Mode::Hybrid, Input::ArtNet, 1);
    // The length of a segmented patch depends on these two fields, so they are set before any
    // start address is tried.
    for (const uint32_t segmented : {pixelMap, hybrid})
        edit(segmented, [](ColourControl& c) {
            c.segmentRule = 1;
            c.segmentValue = 2;
        });
    // A patch may run on into the next Art-Net universe, but its first part must fit whole. From
    // 510 the first three-channel Pixel Map segment fills 510 to 512 and the rest runs on; from
    // 511 that segment would be split, so it is refused. Hybrid needs one channel more at the
    // start, which makes 509 its last address.
    const struct {
        const char* name;
        uint32_t control;
        unsigned short start;
        bool accepted;
    } cases[] = {
        {"RGB at 510", rgb, 510, true},
        {"RGB at 511", rgb, 511, false},
        {"pixel map on Art-Net runs on at 510", pixelMap, 510, true},
        {"pixel map on Art-Net at 511", pixelMap, 511, false},
        {"past the universe", rgb, 513, false},
        {"hybrid on Art-Net runs on at 509", hybrid, 509, true},
        {"hybrid at 510 has no footprint", hybrid, 510, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted start stays in place for the next case; the outcomes do not depend on it,
        // since each case sets its own address.
        EXPECT_EQ(ArchiveCommands::execute(new SetColourControlStartAddressCommand(c.control, c.start)), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(control(c.control).startAddress, c.start);
        }
    }
}

TEST_F(ColourControlCommandsTest, InputAndUniverseMoveKeepsThePatchInsideTheRange)
{
    const uint32_t spanning = addColourControl(FIXTURE_ARRAY_ID, addFixture(1), 510, Mode::PixelMap, Input::ArtNet, 1);
    edit(spanning, [](ColourControl& c) {
        c.segmentRule = 1;
        c.segmentValue = 2;
    });
    // Without a patch over two universes the range cases below would no longer differ from those
    // of a single-universe control.
    ASSERT_EQ(control(spanning).lastUniverse(), 2u) << "the fixture's patch must run into universe 2";
    const uint32_t single = addColourControl(FIXTURE_ARRAY_ID, addFixture(2), 1, Mode::Rgb, Input::ArtNet, 5);

    // The last universe is what must stay in range, worked out as old last + new first - old
    // first. For the patch on 1 and 2, a move to 32768 gives 2 + 32768 - 1 = 32769 and is refused,
    // while 32767 ends at 32768 and passes. DMX has only universe 0, so a patch over two universes
    // cannot move there at all.
    const struct {
        const char* name;
        uint32_t control;
        int32_t protocol;
        uint16_t universe;
        bool accepted;
    } cases[] = {
        {"spanning patch to 32768", spanning, Input::ArtNet, 32768, false},
        {"spanning patch to 32767", spanning, Input::ArtNet, 32767, true},
        // In 16 bits 2 + 65535 - 1 wraps to 0 and would pass.
        {"spanning patch to 65535", spanning, Input::sACN, 65535, false},
        {"Art-Net universe 0", single, Input::ArtNet, 0, false},
        {"single universe to DMX universe 1", single, Input::DMX, 1, false},
        {"single universe to DMX universe 0", single, Input::DMX, 0, true},
        {"spanning patch to DMX", spanning, Input::DMX, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ColourControl before = control(c.control);
        EXPECT_EQ(ArchiveCommands::execute(new SetColourControlInputUniverseCommand(c.control, c.protocol, c.universe)),
                  c.accepted);
        if (!c.accepted)
            continue;
        EXPECT_EQ(control(c.control).inputUniverse, c.universe);
        // Undoing each accepted move puts the patch back on its first universes, which the sums of
        // the later cases start from.
        ArchiveCommands::undo();
        EXPECT_TRUE(control(c.control) == before);
    }
}

TEST_F(ColourControlCommandsTest, PixelFlipNeedsASegmentedMode)
{
    // RGB has no segments whose order could be flipped, so the command is refused for it and
    // accepted for Hybrid.
    const uint32_t rgb = addColourControl(FIXTURE_ARRAY_ID, addFixture(1), 1, Mode::Rgb);
    const uint32_t hybrid = addColourControl(FIXTURE_ARRAY_ID, addFixture(2), 1, Mode::Hybrid);
    EXPECT_FALSE(ArchiveCommands::execute(new SetPixelFlipCommand(rgb, true)));
    EXPECT_TRUE(ArchiveCommands::execute(new SetPixelFlipCommand(hybrid, true)));
    EXPECT_TRUE(control(hybrid).pixelFlip);
    EXPECT_EQ(stack.undoText(), "Set colour control pixel flip");
    ArchiveCommands::undo();
    EXPECT_FALSE(control(hybrid).pixelFlip);
}

TEST_F(ColourControlCommandsTest, ModeChangeChecksTypeAndPatchAndSwapsBack)
{
    // Control a sits near the end of its universe, where the channel count of the new mode
    // decides, while b at 1 has room for any of the modes tried.
    const uint32_t a = addColourControl(FIXTURE_ARRAY_ID, addFixture(1), 510, Mode::Intensity);
    const uint32_t b = addColourControl(FIXTURE_ARRAY_ID, addFixture(2), 1, Mode::Intensity);
    // Five channels from 510 would reach 514. Control b would fit, but one control that does not
    // is enough to refuse the whole selection.
    EXPECT_FALSE(ArchiveCommands::execute(new SetColourControlModeCommand(ids(2000, {a, b}), Mode::ExactMode::of(Mode::Basic))))
        << "five channels from 510 do not fit";
    EXPECT_FALSE(ArchiveCommands::execute(new SetColourControlModeCommand(ids(2000, {b}), Mode::ExactMode::of(Mode::FixtureDmxMode))))
        << "a fixture DMX mode needs its mode value";
    // An empty selection is refused instead of becoming an undo step that changes nothing.
    EXPECT_FALSE(ArchiveCommands::execute(new SetColourControlModeCommand(Pylon::bitvector(2000), Mode::ExactMode::of(Mode::Rgb))));
    // RGB needs only 510 to 512, so a fits this time and both controls change in one step, which
    // the single undo below takes back.
    ASSERT_TRUE(ArchiveCommands::execute(new SetColourControlModeCommand(ids(2000, {a, b}), Mode::ExactMode::of(Mode::Rgb))));
    EXPECT_EQ(control(a).modeKind, Mode::Rgb);
    EXPECT_EQ(control(b).modeKind, Mode::Rgb);
    ArchiveCommands::undo();
    EXPECT_EQ(control(a).modeKind, Mode::Intensity);
    EXPECT_EQ(control(b).modeKind, Mode::Intensity);
}

TEST_F(ColourControlCommandsTest, DeletionWithTheGlobalControlRestoresBoth)
{
    {
        // A start address other than 0 makes the clearing visible and gives the undo something to
        // restore.
        Archive::ChangeContext context;
        Archive::objectCast<ShowObjects::GlobalControl>(Archive::modifyObject(0, ShowObjects::GlobalControlId))->startAddress = 20;
        context.commit();
    }
    const uint32_t a = addColourControl(FIXTURE_ARRAY_ID, 1);
    const uint32_t b = addColourControl(FIXTURE_ARRAY_ID, 2);
    const uint32_t kept = addColourControl(FIXTURE_ARRAY_ID, 3);
    const ShowState before = showState();
    // The flag takes the global control along in the same step, so one undo has to bring back both
    // kinds.
    ASSERT_TRUE(ArchiveCommands::execute(new DeleteColourControlsCommand(ids(2000, {a, b}), true)));
    EXPECT_EQ(Archive::objectCount(COLOUR_CONTROL_ARRAY_ID), 1u);
    EXPECT_TRUE(committed<ColourControl>(COLOUR_CONTROL_ARRAY_ID, kept));
    EXPECT_EQ(globalStart(), 0);
    ArchiveCommands::undo();
    EXPECT_EQ(showState(), before) << stateDifference(before, showState());
}

TEST_F(ColourControlCommandsTest, GlobalControlStartAddressLeavesRoomForFourChannels)
{
    // Four channels from 509 end at 512; from 510 they would reach 513.
    const struct {
        uint16_t start;
        bool accepted;
    } cases[] = {{509, true}, {510, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        // Taken anew for each case, because the accepted configuration of the first is still in
        // place when the second is refused.
        const ShowState before = showState();
        EXPECT_EQ(ArchiveCommands::execute(new ConfigureGlobalControlCommand(Input::ArtNet, 7, c.start)), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(showState(), before) << "a refused configuration changes nothing";
            continue;
        }
        EXPECT_EQ(globalStart(), c.start);
        EXPECT_EQ(project().globalControl, Input::Universe::artNet(7));
        EXPECT_EQ(stack.undoText(), "Configure Global Control");
    }
}

TEST_F(ColourControlCommandsTest, GlobalInputSwitchCarriesTheMotionControlsAlong)
{
    const uint32_t motion = addMotionControl(FIXTURE_ARRAY_ID, 1, Input::ArtNet, 40);
    {
        // The global and motion inputs start out equal on Art-Net 3, the state in which a switch
        // of the global input is expected to move both.
        Archive::ChangeContext context;
        auto p = Archive::objectCast<ShowObjects::ProjectProperties>(Archive::modifyObject(0, ShowObjects::ProjectPropertiesId));
        p->globalControl = Input::Universe::artNet(3);
        p->motionControl = Input::Universe::artNet(3);
        context.commit();
    }
    // Looks the control up on each call, since a value read once would not show the later commits.
    const auto motionProtocol = [&] {
        return committed<ShowObjects::MotionControl>(MOTION_CONTROL_ARRAY_ID, motion)->inputProtocol;
    };
    ASSERT_TRUE(ArchiveCommands::execute(new SetGlobalControlInputUniverseCommand(Input::sACN, 9)));
    EXPECT_EQ(project().globalControl, Input::Universe::sacn(9));
    EXPECT_EQ(project().motionControl, Input::Universe::sacn(9));
    EXPECT_EQ(motionProtocol(), int32_t(Input::sACN));
    // The switch changes the protocol of the motion control but leaves its own address alone.
    EXPECT_EQ(committed<ShowObjects::MotionControl>(MOTION_CONTROL_ARRAY_ID, motion)->address, 40);

    // Undoing a switch to DMX gives the old universe back too.
    const ShowState beforeDmx = showState();
    // Only the protocol is checked after the switch; the universe matters once the undo has to
    // return to sACN 9.
    ASSERT_TRUE(ArchiveCommands::execute(new SetGlobalControlInputUniverseCommand(Input::DMX, 5)));
    EXPECT_EQ(project().globalControl.protocol, uint32_t(Input::DMX));
    ArchiveCommands::undo();
    EXPECT_EQ(showState(), beforeDmx) << stateDifference(beforeDmx, showState());
    EXPECT_EQ(project().globalControl, Input::Universe::sacn(9));

    // Motion controls on K2 keep K2.
    {
        // K2 is set both on the project and on the motion control, so that the two agree before
        // the switch, as they did for the other protocols.
        Archive::ChangeContext context;
        Archive::objectCast<ShowObjects::ProjectProperties>(Archive::modifyObject(0, ShowObjects::ProjectPropertiesId))
            ->motionControl = Input::Universe::k2();
        Archive::objectCast<ShowObjects::MotionControl>(Archive::modifyObject(MOTION_CONTROL_ARRAY_ID, motion))->inputProtocol =
            Input::K2;
        context.commit();
    }
    ASSERT_TRUE(ArchiveCommands::execute(new SetGlobalControlInputUniverseCommand(Input::ArtNet, 2)));
    EXPECT_EQ(project().motionControl.protocol, uint32_t(Input::K2));
    EXPECT_EQ(motionProtocol(), int32_t(Input::K2));
}

TEST_F(ColourControlCommandsTest, DeleteAllControlsTakesEveryControlAndUndoBringsThemBack)
{
    {
        // Starts the global control at 9, so that the 0 expected after the deletion is a real
        // change.
        Archive::ChangeContext context;
        Archive::objectCast<ShowObjects::GlobalControl>(Archive::modifyObject(0, ShowObjects::GlobalControlId))->startAddress = 9;
        context.commit();
    }
    addColourControl(FIXTURE_ARRAY_ID, 1);
    addColourControl(GROUP_ARRAY_ID, 2);
    addMotionControl(FIXTURE_ARRAY_ID, 3);
    const ShowState before = showState();
    ASSERT_TRUE(ArchiveCommands::execute(new DeleteAllControlsCommand()));
    EXPECT_EQ(Archive::objectCount(COLOUR_CONTROL_ARRAY_ID), 0u);
    EXPECT_EQ(Archive::objectCount(MOTION_CONTROL_ARRAY_ID), 0u);
    EXPECT_EQ(globalStart(), 0);
    // Taken before the undo, so the redo can be compared with what the first run left and not only
    // with empty arrays.
    const ShowState after = showState();
    ArchiveCommands::undo();
    EXPECT_EQ(showState(), before) << stateDifference(before, showState());
    ArchiveCommands::redo();
    EXPECT_EQ(showState(), after) << stateDifference(after, showState());
}

}  // namespace
