// Preset, colour, gamma, show settings and thermal commands: what they refuse, what they
// change, and that undo restores exactly what was there.
#include "small_show.h"

#include "archive_commands/archive_command_functions.h"
#include "archive_commands/archive_commands.h"
#include "archive_commands/colour_target_services.h"
#include "archive_commands/fixture_placement_commands.h"
#include "archive_commands/flexible_fixture_commands.h"
#include "archive_commands/gamma_setting_commands.h"
#include "archive_commands/group_property_commands.h"
#include "archive_commands/import_mvr_commands.h"
#include "archive_commands/motion_control_commands.h"
#include "archive_commands/multi_command.h"
#include "archive_commands/preset_commands.h"
#include "archive_commands/show_settings_commands.h"
#include "archive_commands/thermal_settings_commands.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour/colour_targets.h"
#include "show_objects/objects/gamma/gamma_setting.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "pylon_core/archive/archive.h"

#include <functional>

using namespace ShowObjects;
using namespace SmallShow;

namespace {

// Commands run through ArchiveCommands on a seeded show, and the tests compare the committed
// objects and whole ShowState snapshots around execute, undo and redo. Preset 0 is the working
// preset that recalls write into and saves read from, while ActivePresetInfo names the stored
// preset each part was last taken from, with kNone for no preset. Seeding goes straight through an
// Archive::ChangeContext and leaves no step in the history; the same route plays a console's live
// change between a step and its undo. Tests that loop over cases clear the stack first, so step
// counts and undo loops concern that case alone.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Commands carrying equal panel keys count as one continuing edit and may merge into a single
// step. The sequence number tells one run of edits on the panel from the next.
MergeKey panel(int sequence) { return MergeKey{MergeKey::ScreenSettingsPanel, sequence}; }

class SettingsCommandsTest : public SmallShowTest
{
protected:
    // Preset 0 and the active preset info are used by the tests but not added here, so the base
    // SetUp has to run first.
    void SetUp() override
    {
        SmallShowTest::SetUp();
        // The context is opened before the add and modify calls and committed once at the end, so
        // the whole seed arrives as one change.
        Archive::ChangeContext context;
        Archive::addObject(SINGLETON_ARRAY_ID, UserThermalSettingsId, Archive::ObjectPtr(std::make_unique<UserThermalSettings>()));
        Archive::addObject(SINGLETON_ARRAY_ID, ColourTargetLookupId, Archive::ObjectPtr(std::make_unique<ColourTargetLookup>()));
        // The edit preset has a global part; preset 3 only video, preset 4 only global, 5 all but feature.
        GlobalScreenProperties global;
        // These three values are the baseline for the tests below: asking for 6500 again, or for
        // brightness 80 on curve 1, changes nothing and is refused, and an undo is expected to
        // come back to them.
        global.gammaCurve = 1;
        global.maxBrightness = 80;
        global.colourTemp = 6500;
        modifyPreset(0)->setGlobalProperties(global);
        modifyPreset(0)->setVideoProperties(VideoCaptureProperties());
        // The fade times become 300, 400 and 500, all different, so a fade time found in the
        // working preset tells which preset it was recalled from.
        for (uint32_t id = 3; id <= 5; ++id) {
            auto preset = std::make_unique<CapturePreset>();
            preset->setName(QStringLiteral("Preset %1").arg(id));
            preset->setFadeTime(int32_t(id * 100));
            Archive::addObject(CAPTURE_PRESET_ARRAY_ID, id, Archive::ObjectPtr(std::move(preset)));
        }
        VideoCaptureProperties video;
        modifyPreset(3)->setVideoProperties(video);
        // In order: gamma curve, maximum brightness, colour temperature. Curve 7 is not among the
        // two curves added below; a stored preset may name a curve the show lacks, and recalling
        // it still copies the number.
        GlobalScreenProperties stored{7, 50, 5000};
        modifyPreset(4)->setGlobalProperties(stored);
        modifyPreset(5)->setGlobalProperties(stored);
        modifyPreset(5)->setVideoProperties(video);
        modifyPreset(5)->setSetupProperties(SetupCaptureProperties());
        // With -1 the archive picks the id. The two curves get ids 0 and 1, so the number in a
        // name is one above the id, and the working preset's curve 1 is the one named "Gamma Curve
        // 2".
        for (const char *name : {"Gamma Curve 1", "Gamma Curve 2"}) {
            auto setting = std::make_unique<GammaSetting>();
            setting->userName = QString::fromLatin1(name);
            Archive::addObject(GAMMA_ARRAY_ID, -1, Archive::ObjectPtr(std::move(setting)));
        }
        context.commit();
    }

    // Gives a writable preset and belongs inside an open ChangeContext; what is set through it
    // counts once that context is committed.
    static Archive::TypedObjectPtr<CapturePreset> modifyPreset(uint32_t id)
    {
        return Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, id));
    }
    // Writes all three indications at once, so a part not meant to show a preset has to be passed
    // as kNone. It makes no undo step.
    void setActiveIds(uint32_t global, uint32_t video, uint32_t setup)
    {
        Archive::ChangeContext context;
        auto info = Archive::objectCast<ActivePresetInfo>(Archive::modifyObject(SINGLETON_ARRAY_ID, ActivePresetInfoId));
        info->globalPropsPresetId = global;
        info->videoPropsPresetId = video;
        info->setupPropsPresetId = setup;
        context.commit();
    }
    // Hands the writable project to the callable and commits afterwards, outside the history: a
    // later undo does not take this change back.
    template <typename F>
    void changeProject(F change)
    {
        Archive::ChangeContext context;
        change(*Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId)));
        context.commit();
    }
    // These three readers fetch the committed object at the time of the call. After an execute,
    // undo or redo they have to be called again, as the tests do, instead of keeping an earlier
    // result.
    Archive::TypedObjectPtr<CapturePreset> preset(uint32_t id) const { return committed<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, id); }
    Archive::TypedObjectPtr<ActivePresetInfo> active() const { return committed<ActivePresetInfo>(SINGLETON_ARRAY_ID, ActivePresetInfoId); }
    Archive::TypedObjectPtr<ProjectProperties> project() const { return committed<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId); }

    // Runs the command, checks that undo gives back the show it started from and that redo
    // repeats the first run; leaves the command done.
    void expectExactUndo(ArchiveCommand *command)
    {
        // Snapshots are taken around the command alone, so whatever the test seeded before the
        // call belongs to the state undo has to return to.
        const ShowState before = showState();
        // A refused command ends this helper only, since a gtest ASSERT returns from the function
        // it stands in; the calling test carries on with its next line.
        ASSERT_TRUE(ArchiveCommands::execute(command));
        const ShowState after = showState();
        ArchiveCommands::undo();
        // Comparing inside EXPECT_TRUE keeps gtest from printing two whole snapshots;
        // stateDifference supplies the readable part.
        EXPECT_TRUE(showState() == before) << "undo:" << stateDifference(before, showState());
        ArchiveCommands::redo();
        EXPECT_TRUE(showState() == after) << "redo:" << stateDifference(after, showState());
    }
};

// A step that would change nothing is refused and leaves the redo history as it was.
TEST_F(SettingsCommandsTest, CommandsThatWouldChangeNothingAreRefused)
{
    // The project is given the values that the cases below ask for again, so that those commands
    // have nothing left to change.
    changeProject([](ProjectProperties &p) {
        p.displayMode = 2;
        p.backgroundImageName = "plan.png";
        p.setMotionControlInput(Control::DMX);
        p.setMotionControlUniverse(0);
    });
    const ThermalKey endLevel{1, kPanelKey};
    const uint32_t group = addGroup({addFixture(1)});
    const uint32_t unmirrored = addFixture(2);
    // The control has to be on the same input as the project. The case that sets DMX universe 0
    // again is refused only when neither the project nor a control would change.
    addMotionControl(FIXTURE_ARRAY_ID, unmirrored, Control::DMX);
    const Archive::RGBColour colour{10, 20, 30, 255};
    const QPointF anchor(4, 6);
    {
        Archive::ChangeContext context;
        auto thermal = Archive::objectCast<UserThermalSettings>(Archive::modifyObject(SINGLETON_ARRAY_ID, UserThermalSettingsId));
        // From here to the commit, the seeds are values that cases request a second time: the sync
        // partner, group 1 switched on, an end level of 40, the group's colour, its rotation
        // anchor and the MVR scaling mode. Without its seed such a case would be a real change and
        // be accepted.
        thermal->addSyncAddress(0x0A000001);
        thermal->setGroupFlag(1, true);
        thermal->setProperty(ThermalPropertyParams::EndLevel, endLevel, 40, FixtureLibrary::instance());
        Archive::objectCast<Group>(Archive::modifyObject(GROUP_ARRAY_ID, group))->colour = colour;
        GroupTransformation placed;
        placed.rotationAnchor = anchor;
        modifyPreset(0)->setGroupTransformation(group, placed);
        auto mvr = Archive::objectCast<MvrPreferences>(Archive::modifyObject(SINGLETON_ARRAY_ID, MvrPreferencesId));
        mvr->scalingMode = 1;
        context.commit();
    }
    MvrPreferences mvrHeld;
    mvrHeld.scalingMode = 1;
    // Differs from the stored preferences in this one field, which is enough to turn the refusal
    // into an accepted step.
    MvrPreferences mvrOther = mvrHeld;
    mvrOther.pixelPitchReference = 3.5;
    const ShowObjects::BackgroundImageScale scale;
    struct Case
    {
        const char *name;
        // A factory instead of a finished command, so that the command is built inside the loop,
        // when its own case runs.
        std::function<ArchiveCommand *()> make;
        bool accepted;
    };
    // SetGlobalGammaAndBrightnessCommand takes the brightness first and the curve second, the
    // reverse of GlobalScreenProperties. Curves 0 and 1 exist, so (80, 0) is accepted and (80, 2)
    // refused. A list counts as a change as soon as one entry would change: groups {1, 2} are
    // accepted because only 1 is on. The fade time of 1 << 40 is beyond the 32 bits a preset
    // stores.
    const Case cases[] = {
        {"the display mode already set", [] { return new SetDisplayModeCommand(2); }, false},
        {"the live display mode already set", [] { return new SetLiveDisplayModeCommand(0); }, false},
        {"the same background image", [&] { return new SetBackgroundImageSettingsCommand("plan.png", {}, 0.5, scale); }, false},
        {"the same image, other opacity", [&] { return new SetBackgroundImageSettingsCommand("plan.png", {}, 0.7, scale); }, true},
        {"the same name, other bytes", [&] { return new SetBackgroundImageSettingsCommand("plan.png", "x", 0.5, scale); }, true},
        {"a lock of a preset that does not exist", [] { return new SetPresetLockedCommand(40, 1, true); }, false},
        {"a known partner added", [] { return new AddThermalSyncIpAddressCommand(0x0A000001); }, false},
        {"an unknown partner removed", [] { return new RemoveThermalSyncIpAddressCommand(0x0A000002); }, false},
        {"the colour temperature already set", [] { return new SetGlobalColourTempCommand(6500, MergeKey{}); }, false},
        {"curve and brightness already set", [] { return new SetGlobalGammaAndBrightnessCommand(80, 1, MergeKey{}); }, false},
        {"another curve the show has", [] { return new SetGlobalGammaAndBrightnessCommand(80, 0, MergeKey{}); }, true},
        {"a curve the show does not have", [] { return new SetGlobalGammaAndBrightnessCommand(80, 2, MergeKey{}); }, false},
        {"no curve, with a brightness", [] { return new SetGlobalGammaAndBrightnessCommand(60, -1, MergeKey{}); }, false},
        {"a save into the working state",
         [] { return new SavePresetCommand(0, QStringLiteral("W"), 0, CapturePreset::Global, Pylon::bitvector(8192)); }, false},
        {"a negative fade time", [] { return new SetCaptureFadeCommand(3, -1); }, false},
        {"a fade time of 0", [] { return new SetCaptureFadeCommand(3, 0); }, true},
        {"a fade time the preset cannot hold", [] { return new SetCaptureFadeCommand(3, int64_t(1) << 40); }, false},
        {"a recall of a preset without parts", [] { return new RecallPresetCommand(2); }, false},
        {"an edit without parts", [] { return new ConfigureEditPresetCommand({}, {}, {}, {}, 0, MergeKey{}); }, false},
        {"the thermal mode already set", [] { return new SetThermalModeCommand(UserThermalSettings::GlobalThrottling); }, false},
        {"Turn On on a group that is on", [] { return new SetThermalGroupEnabledCommand({1}, true); }, false},
        {"Turn On on a group that is on and one that is off", [] { return new SetThermalGroupEnabledCommand({1, 2}, true); }, true},
        {"All to Default at the defaults", [] { return new SetThermalGroupSettingsToDefaultsCommand(2); }, false},
        {"a thermal value set again", [&] { return new SetThermalPropertyCommand(endLevel, ThermalPropertyParams::EndLevel, 40); }, false},
        {"a thermal cell left at the type's own value",
         [] { return new SetThermalPropertyCommand({2, kPanelKey}, ThermalPropertyParams::EndLevel, 0); }, false},
        {"a thermal value changed", [&] { return new SetThermalPropertyCommand(endLevel, ThermalPropertyParams::EndLevel, 41); }, true},
        {"a group's own colour chosen again", [&] { return new SetGroupColourCommand(ids(100, {group}), colour); }, false},
        {"a group's rotation point where it is", [&] { return new SetGroupRotationPointCommand({{group, anchor}}, -1, 1); }, false},
        {"MVR preferences the show holds", [&] { return new UpdateMvrPreferencesCommand(mvrHeld); }, false},
        {"other MVR preferences", [&] { return new UpdateMvrPreferencesCommand(mvrOther); }, true},
        {"a layer left unmirrored", [&] { return new MirrorFixtureCommand({{unmirrored, {{0, 0}}}}, -1); }, false},
        {"a layer mirrored", [&] { return new MirrorFixtureCommand({{unmirrored, {{0, 1}}}}, -1); }, true},
        {"a flip of a panel, which has no flexible pixels",
         [&] { return new FlipFlexiFixPixelsCommand(ids(MAX_N_FIXTURE_OBJECTS, {unmirrored}), 0); }, false},
        {"the motion input the project and its controls have",
         [] { return new EditMotionControlInputCommand(Control::DMX, 0); }, false},
        {"another motion input", [] { return new EditMotionControlInputCommand(Control::ArtNet, 3); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stack.clear();
        // A step undone, for the refusal to keep.
        ASSERT_TRUE(ArchiveCommands::execute(new SetCaptureNameCommand(5, QStringLiteral("Redo me"))));
        // This leaves the stack with one step that can be redone, which is what a refused command
        // must not disturb.
        ArchiveCommands::undo();
        const ShowState before = showState();
        EXPECT_EQ(ArchiveCommands::execute(c.make()), c.accepted);
        // The count is 1 either way: after a refusal it is the undone rename, after an accepted
        // command the new step that replaced it. Only canRedo tells the two apart.
        EXPECT_EQ(stack.count(), 1);
        EXPECT_EQ(stack.canRedo(), !c.accepted) << "the redo history";
        // Takes an accepted case back, so that the next one starts from the same show; after a
        // refusal there is nothing to undo.
        while (stack.canUndo())
            ArchiveCommands::undo();
        EXPECT_TRUE(showState() == before) << stateDifference(before, showState());
    }
    EXPECT_TRUE(prompts->messages().empty()) << "these refusals are silent";
}

// Removing the background image takes the plans off the modes that show it in the same step:
// undo gives back the image and the modes together, redo takes both again.
TEST_F(SettingsCommandsTest, RemovingTheBackgroundImageMovesThePlansOffItInTheSameStep)
{
    // Setup mode 1 falls back to 0, and live modes 5 and 6 both fall back to 1. The other modes in
    // the table do not show the image and stay as they are, so a row can change one plan and leave
    // the other.
    const struct {
        const char *name;
        uint8_t setupBefore, liveBefore;
        uint8_t setupAfter, liveAfter;
    } rows[] = {
        {"setup plan on the image", 1, 0, 0, 0},
        {"live plan on the image, live", 2, 5, 2, 1},
        {"live plan on the image, offline", 0, 6, 0, 1},
        {"neither on the image", 2, 3, 2, 3},
    };
    const ShowObjects::BackgroundImageScale scale;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        stack.clear();
        // The previous row ends redone, with the image gone, so image and modes are seeded again
        // for each row.
        changeProject([&](ProjectProperties &p) {
            p.backgroundImageName = "plan.png";
            p.backgroundImage = "png bytes";
            p.displayMode = row.setupBefore;
            p.liveDisplayMode = row.liveBefore;
        });
        const ShowState before = showState();
        // An empty name with empty bytes is the request to remove the image.
        ASSERT_TRUE(ArchiveCommands::execute(new SetBackgroundImageSettingsCommand(QString(), {}, 0.5, scale)));
        EXPECT_EQ(stack.count(), 1) << "one step";
        EXPECT_EQ(project()->displayMode, row.setupAfter);
        EXPECT_EQ(project()->liveDisplayMode, row.liveAfter);
        const ShowState removed = showState();
        ArchiveCommands::undo();
        EXPECT_TRUE(showState() == before) << stateDifference(before, showState());
        ArchiveCommands::redo();
        EXPECT_TRUE(showState() == removed) << stateDifference(removed, showState());
    }
}

TEST_F(SettingsCommandsTest, RecallTakesOnlyThePresetsPartsAndUndoRemovesWhatTheEditPresetLacked)
{
    // The video indication starts at preset 2, so the 3 expected after the recall can only have
    // come from the command.
    setActiveIds(kNone, 2, kNone);
    expectExactUndo(new RecallPresetCommand(3));
    // The fade time travels with a recall whichever parts the preset has: 3 * 100 = 300.
    EXPECT_EQ(preset(0)->fadeTime(), 300);
    EXPECT_EQ(active()->videoPropsPresetId, 3u);
    EXPECT_EQ(preset(0)->getGlobalProperties()->gammaCurve, 1u) << "a part preset 3 lacks stays";
    // The set-up part is cleared outside the history next, so the first recall is dropped from the
    // stack and cannot be undone across that change.
    stack.clear();

    // The edit preset has no set-up part to begin with... after preset 5's recall it has; undo removes it.
    {
        Archive::ChangeContext context;
        modifyPreset(0)->clearSetupProperties();
        context.commit();
    }
    expectExactUndo(new RecallPresetCommand(5));
    // expectExactUndo leaves the recall done, so one more undo is needed to look at the state
    // before it. The set-up part has to be absent again, not present with default values.
    ArchiveCommands::undo();
    EXPECT_FALSE(preset(0)->getSetupProperties());
}

TEST_F(SettingsCommandsTest, RecallingTwiceKeepsTheFirstRecallsValuesAndEachUndoStepsBack)
{
    const ShowState start = showState();
    ASSERT_TRUE(ArchiveCommands::execute(new RecallPresetCommand(4)));
    const ShowState afterFirst = showState();
    // The working values already equal preset 4's, yet the second recall is accepted and makes a
    // step of its own.
    ASSERT_TRUE(ArchiveCommands::execute(new RecallPresetCommand(4)));
    EXPECT_EQ(*preset(0)->getGlobalProperties(), *preset(4)->getGlobalProperties());
    EXPECT_EQ(stack.count(), 2);
    // Undoing the second recall must lead to the state after the first, not past it to the start.
    ArchiveCommands::undo();
    EXPECT_TRUE(showState() == afterFirst) << stateDifference(afterFirst, showState());
    ArchiveCommands::undo();
    EXPECT_TRUE(showState() == start) << stateDifference(start, showState());
}

TEST_F(SettingsCommandsTest, EditsOfTheEditPresetMergeOverTheSamePartsOnly)
{
    const GlobalScreenProperties a{2, 90, 6000}, b{3, 70, 5500};
    const ShowState start = showState();
    ASSERT_TRUE(ArchiveCommands::execute(new ConfigureEditPresetCommand(a, {}, {}, {}, 10, panel(4))));
    // Same key and same set of parts, so this edit joins the step before it and the count stays at
    // 1.
    ASSERT_TRUE(ArchiveCommands::execute(new ConfigureEditPresetCommand(b, {}, {}, {}, 20, panel(4))));
    EXPECT_EQ(stack.count(), 1);
    // The key is still the same but a video part has been added. A merged step could not describe
    // both edits with one set of parts.
    ASSERT_TRUE(ArchiveCommands::execute(new ConfigureEditPresetCommand(a, VideoCaptureProperties(), {}, {}, 30, panel(4))));
    EXPECT_EQ(stack.count(), 2) << "another set of parts is a step of its own";
    // Two undos have to reach the start, which works only if the merged step kept the values from
    // before its first edit (curve 1, brightness 80) and not those of edit a.
    while (stack.canUndo())
        ArchiveCommands::undo();
    EXPECT_TRUE(showState() == start) << stateDifference(start, showState());
}

TEST_F(SettingsCommandsTest, SavingPartsIntoAPresetClearsTheOthersAndUndoRestoresIt)
{
    // Preset 5 is shown as the source of the set-up part. The save below takes that part out of
    // it, so the indication has to go as well.
    setActiveIds(kNone, kNone, 5);
    // Part mask 3 combines global (1) and video (2). Preset 5 held set-up as well, and since the
    // mask leaves it out the save clears it.
    expectExactUndo(new SavePresetCommand(5, "Saved", 250, 3, Pylon::bitvector(8192)));
    EXPECT_EQ(preset(5)->name(), "Saved");
    EXPECT_EQ(preset(5)->fadeTime(), 250);
    EXPECT_EQ(*preset(5)->getGlobalProperties(), *preset(0)->getGlobalProperties());
    EXPECT_FALSE(preset(5)->getSetupProperties());
    EXPECT_EQ(active()->globalPropsPresetId, 5u);
    EXPECT_EQ(active()->videoPropsPresetId, 5u);
    EXPECT_EQ(active()->setupPropsPresetId, kNone);
    // The helper finished with a redo; this undo returns to the old preset so that its name and
    // the indication can be checked by value.
    ArchiveCommands::undo();
    EXPECT_EQ(preset(5)->name(), "Preset 5");
    EXPECT_EQ(active()->setupPropsPresetId, 5u);
}

TEST_F(SettingsCommandsTest, SavingALockedPresetLocksItAgainAndUndoRevertsBoth)
{
    // Preset 4 starts locked for video although it holds only a global part; the save with mask 2
    // then gives it a video part.
    changeProject([](ProjectProperties &p) { p.lockedVideoPreset = 4; });
    expectExactUndo(new SavePresetCommand(4, "Locked", 0, 2, Pylon::bitvector(8192)));
    EXPECT_EQ(project()->lockedVideoPreset, 4u);
    EXPECT_EQ(active()->videoPropsPresetId, 4u);
}

// Genlock and the internal rate are set outside the history: a lock's first run takes the
// preset's, as a recall does, and no undo or redo of a lock, or of a Record on a locked
// preset, changes them afterwards.
TEST_F(SettingsCommandsTest, LockAndRecordUndoLeaveGenlockAndRateAlone)
{
    // Reads the video part, changes genlock and rate, and writes it back in one context, leaving
    // the other video fields alone. The parameter named preset hides the fixture's reader of that
    // name, hence modifyPreset for the reading too.
    const auto setGenlock = [](uint32_t preset, GenlockSource genlock, double rate) {
        Archive::ChangeContext context;
        VideoCaptureProperties video = *modifyPreset(preset)->getVideoProperties();
        video.genlock = genlock;
        video.frameRate.nominal = rate;
        modifyPreset(preset)->setVideoProperties(video);
        context.commit();
    };
    const auto workingGenlock = [this] {
        const VideoCaptureProperties &video = *preset(0)->getVideoProperties();
        return std::make_pair(video.genlock, video.frameRate.nominal);
    };
    // The three pairs have rates of 60, 50 and 30, so a failing check shows at once whether the
    // value came from the working preset, the locked preset or the later choice.
    const std::pair<GenlockSource, double> before{{1, 0}, 60.0}, locked{{2, 1}, 50.0}, later{{0, 0}, 30.0};
    struct Case
    {
        const char *name;
        uint32_t lockedBefore;
        std::function<ArchiveCommand *()> make;
        std::pair<GenlockSource, double> afterFirstRun;
    };
    // The two cases differ in direction. A lock copies preset 3 into the working preset and so
    // brings its rate of 50; a Record copies the working preset into preset 3 and leaves the
    // working rate at 60.
    const Case cases[] = {
        {"a preset lock", kNone, [] { return new SetPresetLockedCommand(3, 2, true); }, locked},
        {"a Record on a locked preset", 3,
         [] { return new SavePresetCommand(3, QStringLiteral("Locked"), 0, 2, Pylon::bitvector(8192)); }, before},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stack.clear();
        // The case before ends redone and may have left preset 3 locked, so the lock is set
        // explicitly for each case, together with both genlock values.
        changeProject([&](ProjectProperties &p) { p.lockedVideoPreset = c.lockedBefore; });
        setGenlock(0, before.first, before.second);
        setGenlock(3, locked.first, locked.second);
        ASSERT_TRUE(ArchiveCommands::execute(c.make()));
        EXPECT_EQ(workingGenlock(), c.afterFirstRun) << "the first run";
        // The operator's genlock choice, written as the genlock section writes it.
        setGenlock(0, later.first, later.second);
        ArchiveCommands::undo();
        EXPECT_EQ(workingGenlock(), later) << "undo";
        ArchiveCommands::redo();
        EXPECT_EQ(workingGenlock(), later) << "redo";
    }
}

TEST_F(SettingsCommandsTest, PresetLockUndoGivesEachKindItsPreviousLock)
{
    // Another preset already holds the global lock, so undo has a real earlier value to return to
    // and not just "unlocked".
    changeProject([](ProjectProperties &p) { p.lockedGlobalPreset = 3; });
    // Kind 1 is the global lock. Taking it for preset 4 replaces preset 3 and recalls preset 4's
    // curve 7 in the same step.
    expectExactUndo(new SetPresetLockedCommand(4, 1, true));
    EXPECT_EQ(project()->lockedGlobalPreset, 4u);
    EXPECT_EQ(preset(0)->getGlobalProperties()->gammaCurve, 7u) << "locking recalls the preset";
    ArchiveCommands::undo();
    EXPECT_EQ(project()->lockedGlobalPreset, 3u);
    EXPECT_EQ(preset(0)->getGlobalProperties()->gammaCurve, 1u);

    stack.clear();
    changeProject([](ProjectProperties &p) { p.lockedVideoPreset = 5; p.lockedSetupPreset = 5; });
    // Kind 2 names only the video lock, yet the set-up lock on the same preset is released along
    // with it.
    expectExactUndo(new SetPresetLockedCommand(5, 2, false));
    EXPECT_EQ(project()->lockedVideoPreset, kNone);
    EXPECT_EQ(project()->lockedSetupPreset, kNone) << "every kind the preset was locked for";
}

TEST_F(SettingsCommandsTest, GlobalColourEditsMergeAndLeaveTheCurveAlone)
{
    // The working global part is shown as coming from preset 4. Changing its colour by hand makes
    // that untrue, so the first edit drops the indication to kNone and undo has to restore it.
    setActiveIds(4, kNone, kNone);
    ASSERT_TRUE(ArchiveCommands::execute(new SetGlobalColourTempCommand(5000, panel(8))));
    EXPECT_EQ(active()->globalPropsPresetId, kNone);
    ASSERT_TRUE(ArchiveCommands::execute(new SetGlobalColourTempCommand(4000, panel(8))));
    EXPECT_EQ(stack.count(), 1);
    // One undo covers both merged edits: it returns to 6500 and skips the 5000 in between.
    ArchiveCommands::undo();
    EXPECT_EQ(preset(0)->getGlobalProperties()->colourTemp, 6500);
    EXPECT_EQ(active()->globalPropsPresetId, 4u);

    // Brightness moves from 80 to 60 while curve 1 is passed again, so only one of the two fields
    // changes.
    expectExactUndo(new SetGlobalGammaAndBrightnessCommand(60, 1, MergeKey{}));
    EXPECT_EQ(preset(0)->getGlobalProperties()->gammaCurve, 1u);
    EXPECT_EQ(preset(0)->getGlobalProperties()->maxBrightness, 60);

    // Without a global part nothing is written, by the edit or by its undo.
    {
        Archive::ChangeContext context;
        modifyPreset(0)->clearGlobalProperties();
        context.commit();
    }
    // The command is accepted even so and becomes a step, and it must not create a global part
    // just to hold the temperature.
    expectExactUndo(new SetGlobalColourTempCommand(3000, MergeKey{}));
    EXPECT_FALSE(preset(0)->getGlobalProperties());
}

// Live input (a console's recall or colour temperature, outside the history) changes values
// between the operator's step and its undo: undo sets the fields the step changed as they were
// before it, redo as the step set them, not the console's; a field the step did not change (the
// other part, another field of the same part) keeps the console's value. A recall's undo and
// redo leave the genlock choice and the internal rate as they are.
TEST_F(SettingsCommandsTest, UndoAndRedoSetTheirOwnValuesWhateverAConsoleSetBetween)
{
    using Global = GlobalScreenProperties;
    // The values the cases look at: the global part, two fields of the video part and the
    // recalled presets of both.
    struct Working
    {
        Global global;
        uint16_t contrast;
        QRect area;
        uint32_t globalId;
        uint32_t videoId;
    };
    struct Case
    {
        const char *name;
        std::function<ArchiveCommand *()> step;
        Global console;    // the console's global part; its video part is the same in every case
        Working afterUndo; // the step's fields from before it, the rest the console's
        Working afterRedo; // the step's fields as it set them, the rest the console's
    };
    const QRect small(0, 0, 512, 384);
    const QRect large(0, 0, 768, 576);
    const uint16_t typed = 0x3333; // 20 %
    // In the first row the step takes brightness from 60 to 50 and the console then sets 100: undo
    // gives 60 and redo 50, never 100. Contrast 0, the large area and video indication 5 are the
    // console's and stay both times. The global indication is the step's own, so it goes to 3 on
    // undo and to kNone on redo.
    const Case cases[] = {
        {"brightness 50 over 60, the console's 100", [] { return new SetGlobalGammaAndBrightnessCommand(50, 1, panel(1)); },
         {1, 100, 6500}, {{1, 60, 6500}, 0, large, 3, 5}, {{1, 50, 6500}, 0, large, kNone, 5}},
        {"brightness 80 over 60 on the same curve, the console's curve 3 at 100",
         [] { return new SetGlobalGammaAndBrightnessCommand(80, 1, panel(1)); }, {3, 100, 6500},
         {{3, 60, 6500}, 0, large, 3, 5}, {{3, 80, 6500}, 0, large, kNone, 5}},
        {"colour 5000 over 6500, the console's 3000", [] { return new SetGlobalColourTempCommand(5000, panel(2)); },
         {1, 60, 3000}, {{1, 60, 6500}, 0, large, 3, 5}, {{1, 60, 5000}, 0, large, kNone, 5}},
        {"preset 4 recalled, the console's 100 %", [] { return new RecallPresetCommand(4); },
         {7, 100, 5000}, {{1, 60, 6500}, 0, large, 3, 5}, {{7, 50, 5000}, 0, large, 4, 5}},
        {"preset 4 locked, the console's 100 %", [] { return new SetPresetLockedCommand(4, CapturePreset::Global, true); },
         {7, 100, 5000}, {{1, 60, 6500}, 0, large, 3, 5}, {{7, 50, 5000}, 0, large, 4, 5}},
        {"Video Input contrast 20 %, the console's 0 % at 768x576",
         [typed] {
             // Starts from a copy of the working video part and alters contrast alone. The active
             // area passed along is therefore unchanged by the step, which is why the console's
             // larger area has to survive undo and redo.
             VideoCaptureProperties video = *Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0)->getVideoProperties();
             video.contrast = typed;
             return new ConfigureEditPresetCommand(std::nullopt, video, std::nullopt, std::nullopt, 0,
                                                   MergeKey{MergeKey::VideoInputControls, 1});
         },
         {7, 100, 5000}, {{7, 100, 5000}, 0x8000, large, 5, 3}, {{7, 100, 5000}, typed, large, 5, kNone}},
        {"global part recorded into preset 4, the console's recall of 5",
         [] { return new SavePresetCommand(4, QStringLiteral("P"), 0, CapturePreset::Global, Pylon::bitvector(8192)); },
         {7, 100, 5000}, {{7, 100, 5000}, 0, large, 3, 5}, {{7, 100, 5000}, 0, large, 4, 5}},
        {"global part recorded into the recalled preset 3, clearing its video indication",
         [] { return new SavePresetCommand(3, QStringLiteral("P"), 0, CapturePreset::Global, Pylon::bitvector(8192)); },
         {7, 100, 5000}, {{7, 100, 5000}, 0, large, 5, 3}, {{7, 100, 5000}, 0, large, 5, kNone}},
        {"a gamma curve created, the console's recall of 5 with curve 7", [] { return new CreateGammaSettingCommand(); },
         {7, 100, 5000}, {{1, 100, 5000}, 0, large, 3, 5}, {{2, 100, 5000}, 0, large, kNone, 5}},
    };
    // Writes the working values outside the history. One id serves both indications, so 3 in both
    // means the starting state and 5 in both means the console's.
    const auto setWorking = [](const Global &global, uint16_t contrast, const QRect &area, uint32_t id) {
        Archive::ChangeContext context;
        modifyPreset(0)->setGlobalProperties(global);
        VideoCaptureProperties video = *modifyPreset(0)->getVideoProperties();
        video.contrast = contrast;
        video.activeArea = area;
        modifyPreset(0)->setVideoProperties(video);
        auto info = Archive::objectCast<ActivePresetInfo>(Archive::modifyObject(SINGLETON_ARRAY_ID, ActivePresetInfoId));
        info->globalPropsPresetId = id;
        info->videoPropsPresetId = id;
        context.commit();
    };
    const auto expectWorking = [this](const Working &want, const char *when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(*preset(0)->getGlobalProperties(), want.global);
        EXPECT_EQ(preset(0)->getVideoProperties()->contrast, want.contrast);
        EXPECT_EQ(preset(0)->getVideoProperties()->activeArea, want.area);
        EXPECT_EQ(active()->globalPropsPresetId, want.globalId);
        EXPECT_EQ(active()->videoPropsPresetId, want.videoId);
    };
    // The show is not reset between cases, so their order matters. Recording into preset 4
    // replaces its stored {7, 50, 5000}, which the recall and lock cases expect to find, so those
    // two come earlier in the table.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stack.clear();
        // The lock case ends redone with preset 4 locked; later cases must not inherit that lock.
        changeProject([](ProjectProperties &p) { p.lockedGlobalPreset = kNone; });
        // The common start: brightness 60 on curve 1, contrast 0x8000, the small area and both
        // indications at 3. The afterUndo columns return to these values only for the fields the
        // step changed.
        setWorking(Global{1, 60, 6500}, 0x8000, small, 3);
        ASSERT_TRUE(ArchiveCommands::execute(c.step()));
        setWorking(c.console, 0, large, 5); // the console's live change
        ArchiveCommands::undo();
        expectWorking(c.afterUndo, "undo");
        ArchiveCommands::redo();
        expectWorking(c.afterRedo, "redo brought back the console's value or took back its change");
    }

    // A recall whose video part differs: its undo and redo keep the genlock the operator chose.
    stack.clear();
    {
        Archive::ChangeContext context;
        VideoCaptureProperties video;
        video.activeArea = QRect(0, 0, 32, 16);
        video.frameRate = FrameRate{50.0, false};
        // The table recorded only a global part into preset 3, so it is given a video part again
        // before it is recalled.
        modifyPreset(3)->setVideoProperties(video);
        context.commit();
    }
    const QRect areaBefore = preset(0)->getVideoProperties()->activeArea;
    ASSERT_TRUE(ArchiveCommands::execute(new RecallPresetCommand(3)));
    EXPECT_EQ(preset(0)->getVideoProperties()->frameRate.nominal, 50.0) << "a recall takes the stored rate";
    {
        Archive::ChangeContext context;
        // The console changes the area and the rate together. They are treated differently
        // afterwards: the area belongs to the recall and follows its undo and redo, while the rate
        // of 30 stays through both.
        VideoCaptureProperties console = *modifyPreset(0)->getVideoProperties();
        console.activeArea = QRect(0, 0, 64, 32);
        console.frameRate = FrameRate{30.0, false};
        modifyPreset(0)->setVideoProperties(console);
        context.commit();
    }
    ArchiveCommands::undo();
    EXPECT_EQ(preset(0)->getVideoProperties()->activeArea, areaBefore);
    EXPECT_EQ(preset(0)->getVideoProperties()->frameRate.nominal, 30.0) << "undo swapped the rate back";
    ArchiveCommands::redo();
    EXPECT_EQ(preset(0)->getVideoProperties()->activeArea, QRect(0, 0, 32, 16)) << "redo brought back the console's area";
    EXPECT_EQ(preset(0)->getVideoProperties()->frameRate.nominal, 30.0) << "redo swapped the rate back";
}

// Only the continuing edit of one control merges: equal numbers drawn by two controls, or
// steps of no control, stay steps of their own, each taken back by its own undo.
TEST_F(SettingsCommandsTest, OnlyTheContinuingEditOfOneControlMerges)
{
    // The two video parts differ only in brightness, so both edits have the same set of parts and
    // the merge key alone decides whether they become one step.
    VideoCaptureProperties gated, wizard;
    gated.brightness = 100;
    wizard.brightness = 200;
    // The number is the same 3 that panel(3) uses, with another source. Comparing numbers alone
    // would merge the two edits.
    const MergeKey curveEditor{MergeKey::GammaCurveEditor, 3};
    const MergeKey inputGate{MergeKey::VideoInputControls, 0};
    struct Case
    {
        const char *name;
        std::function<ArchiveCommand *()> first, second;
        int steps;
    };
    // An empty MergeKey marks a step of no control. Two of them compare alike and still must not
    // merge, as the two colour temperatures show.
    const Case cases[] = {
        {"the panel's brightness, then a curve chosen in the Gamma Curve Editor under the same number",
         [] { return new SetGlobalGammaAndBrightnessCommand(70, 1, panel(3)); },
         [&] { return new SetGlobalGammaAndBrightnessCommand(70, 0, curveEditor); }, 2},
        {"the input gate's first edit, then the Video Input Wizard's OK",
         [&] { return new ConfigureEditPresetCommand({}, gated, {}, {}, 0, inputGate); },
         [&] { return new ConfigureEditPresetCommand({}, wizard, {}, {}, 0, MergeKey{}); }, 2},
        {"two colour temperatures of no control", [] { return new SetGlobalColourTempCommand(5000, MergeKey{}); },
         [] { return new SetGlobalColourTempCommand(4000, MergeKey{}); }, 2},
        {"one continuing edit of the panel's brightness",
         [] { return new SetGlobalGammaAndBrightnessCommand(70, 1, panel(3)); },
         [] { return new SetGlobalGammaAndBrightnessCommand(60, 1, panel(3)); }, 1},
        {"one continuing edit of the input gate", [&] { return new ConfigureEditPresetCommand({}, gated, {}, {}, 0, inputGate); },
         [&] { return new ConfigureEditPresetCommand({}, wizard, {}, {}, 0, inputGate); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stack.clear();
        const ShowState before = showState();
        ASSERT_TRUE(ArchiveCommands::execute(c.first()));
        ASSERT_TRUE(ArchiveCommands::execute(c.second()));
        EXPECT_EQ(stack.count(), c.steps);
        // With two steps, a single undo has to leave the first edit in place. A merged pair has no
        // such middle state, so the check is skipped for it.
        if (c.steps == 2) {
            const ShowState afterFirst = [&] {
                ArchiveCommands::undo();
                return showState();
            }();
            EXPECT_FALSE(afterFirst == before) << "one undo took back both";
        }
        // Undoes whatever remains, one step in either kind of case, and so brings the show back
        // for the next case as well.
        while (stack.canUndo())
            ArchiveCommands::undo();
        EXPECT_TRUE(showState() == before) << stateDifference(before, showState());
    }
}

// Every step has a name: the Undo and Redo actions and a refusal quote it.
TEST_F(SettingsCommandsTest, PresetAndColourStepsHaveTheirNames)
{
    const std::pair<const char *, std::function<ArchiveCommand *()>> steps[] = {
        {"Record Preset", [] { return new SavePresetCommand(3, QStringLiteral("P"), 0, 2, Pylon::bitvector(8192)); }},
        {"Set Colour Targets", [] { return new SaveColourTargetsCommand(); }},
        {"Set Preset Fade Time", [] { return new SetCaptureFadeCommand(3, 10); }},
        {"Rename Preset", [] { return new SetCaptureNameCommand(3, QStringLiteral("P")); }},
        {"Set Colour Temperature", [] { return new SetGlobalColourTempCommand(5000, MergeKey{}); }},
        {"Set Brightness and Gamma", [] { return new SetGlobalGammaAndBrightnessCommand(50, 1, MergeKey{}); }},
    };
    for (const auto &[name, make] : steps) {
        // The command is never passed to execute, so the unique_ptr owns and frees it. The name
        // has to be there before a first run, since a refused command is quoted by it too.
        const std::unique_ptr<ArchiveCommand> command(make());
        EXPECT_EQ(command->text(), QString::fromLatin1(name));
    }
}

TEST_F(SettingsCommandsTest, SavedColourTargetsHaveNoWhitePointAndUndoBringsTheOldOnesBack)
{
    // Stands in for the source of the current targets and reports one gamut with a white point and
    // a red primary, so the test can tell which of the two the save drops.
    struct Targets : ColourTargetServices
    {
        std::map<ColourTargetKey, ColourGamut> currentTargets() const override
        {
            ColourGamut gamut;
            gamut.luminance = 800;
            gamut.whiteX = 0.31;
            gamut.whiteY = 0.33;
            gamut.redX = 0.68;
            return {{ColourTargetKey{42, 1}, gamut}};
        }
    } targets;
    ColourTargetServices::install(&targets);
    expectExactUndo(new SaveColourTargetsCommand());
    const auto lookup = committed<ColourTargetLookup>(SINGLETON_ARRAY_ID, ColourTargetLookupId);
    ASSERT_EQ(lookup->targets.size(), 1u);
    // The white point reported as 0.31 and 0.33 is stored as 0, while the red primary keeps its
    // 0.68.
    EXPECT_EQ(lookup->targets.begin()->second.whiteX, 0);
    EXPECT_EQ(lookup->targets.begin()->second.whiteY, 0);
    EXPECT_EQ(lookup->targets.begin()->second.redX, 0.68);
    // The installed pointer refers to a local object, so it has to be withdrawn before the test
    // returns.
    ColourTargetServices::install(nullptr);
}

TEST_F(SettingsCommandsTest, GammaCurvesAreCreatedDeletedAndEditedUndoably)
{
    setActiveIds(4, kNone, kNone);
    expectExactUndo(new CreateGammaSettingCommand());
    // Creating a curve also selects it in the working preset, which is how the test learns the new
    // id.
    const uint32_t created = preset(0)->getGlobalProperties()->gammaCurve;
    EXPECT_EQ(committed<GammaSetting>(GAMMA_ARRAY_ID, created)->userName, "Gamma Curve 3");
    // Selecting the new curve changes the working global part, so it no longer matches preset 4
    // and the indication is dropped.
    EXPECT_EQ(active()->globalPropsPresetId, kNone);
    ArchiveCommands::undo();
    EXPECT_EQ(active()->globalPropsPresetId, 4u);
    ArchiveCommands::redo();
    EXPECT_TRUE(committed<GammaSetting>(GAMMA_ARRAY_ID, created)) << "back under the same id";

    // The deleted curve is the selected one, so the working preset falls back to curve 0.
    expectExactUndo(new DeleteGammaSettingCommand(created));
    EXPECT_EQ(preset(0)->getGlobalProperties()->gammaCurve, 0u);
    expectExactUndo(new DeleteGammaSettingCommand(0)) ; // not the current curve
    EXPECT_EQ(preset(0)->getGlobalProperties()->gammaCurve, 0u);

    {
        Archive::ChangeContext context;
        // Makes the curve a non-simple one outside the history. The edit below turns it into a
        // simple one, so undo has to restore the kind as well as the numbers.
        Archive::objectCast<GammaSetting>(Archive::modifyObject(GAMMA_ARRAY_ID, 1))->isSimple = false;
        context.commit();
    }
    expectExactUndo(new SetGammaSettingCommand(1, false, 1.8, 2.0, 2.2));
    EXPECT_TRUE(committed<GammaSetting>(GAMMA_ARRAY_ID, 1)->isSimple);
    ArchiveCommands::undo();
    EXPECT_FALSE(committed<GammaSetting>(GAMMA_ARRAY_ID, 1)->isSimple) << "a curve gets its own kind back";
    expectExactUndo(new SetGammaSettingNameCommand(1, "Gamma Curve 2"));
}

// A curve made while the working preset had no global part set no curve; a console's recall that
// adds one meanwhile keeps its curve through the step's undo and redo (never the "no curve" id).
TEST_F(SettingsCommandsTest, ACurveMadeWithoutAGlobalPartLeavesTheConsolesCurve)
{
    {
        Archive::ChangeContext context;
        modifyPreset(0)->clearGlobalProperties();
        context.commit();
    }
    ASSERT_TRUE(ArchiveCommands::execute(new CreateGammaSettingCommand()));
    // The curve itself was created, but no global part was made up to select it in.
    ASSERT_EQ(preset(0)->getGlobalProperties(), nullptr);
    {
        Archive::ChangeContext context; // the console's recall
        modifyPreset(0)->setGlobalProperties({1, 100, 5000});
        context.commit();
    }
    // The step recorded no earlier curve for the working preset. Undo and redo therefore have
    // nothing to write there, and the console's curve 1 stays both times although the new curve
    // goes and comes back.
    ArchiveCommands::undo();
    EXPECT_EQ(preset(0)->getGlobalProperties()->gammaCurve, 1u);
    ArchiveCommands::redo();
    EXPECT_EQ(preset(0)->getGlobalProperties()->gammaCurve, 1u);
}

// A deleted curve whose id a new curve took meanwhile comes back under it once the new one is
// undone, and so does the new one on redo: no step of the history jams.
TEST_F(SettingsCommandsTest, ADeletedCurveComesBackUnderAnIdANewCurveUsedMeanwhile)
{
    // Every id up to the last one in use: a new curve takes the one freed last.
    {
        Archive::ChangeContext context;
        // Ids 0 and 1 are taken by SetUp, so the names 3 to 100 fill ids 2 to 99 and leave no gap
        // a new curve could use.
        for (int n = 3; n <= 100; ++n) {
            auto setting = std::make_unique<GammaSetting>();
            setting->userName = QStringLiteral("Gamma Curve %1").arg(n);
            Archive::addObject(GAMMA_ARRAY_ID, -1, Archive::ObjectPtr(std::move(setting)));
        }
        context.commit();
    }
    ASSERT_EQ(committed<GammaSetting>(GAMMA_ARRAY_ID, 99)->userName, "Gamma Curve 100");
    const ShowState start = showState();
    // Id 99 becomes the only gap, and the creation that follows takes it. The history now holds
    // two steps that both concern id 99.
    ASSERT_TRUE(ArchiveCommands::execute(new DeleteGammaSettingCommand(99)));
    ASSERT_TRUE(ArchiveCommands::execute(new CreateGammaSettingCommand()));
    ASSERT_EQ(preset(0)->getGlobalProperties()->gammaCurve, 99u) << "the new curve did not take the freed id";
    const ShowState created = showState();

    // An empty string means the undo went through. The new curve has to leave id 99 first; only
    // then can the next undo put "Gamma Curve 100" back there.
    EXPECT_EQ(ArchiveCommands::undo(), QString());
    EXPECT_FALSE(committed<GammaSetting>(GAMMA_ARRAY_ID, 99));
    EXPECT_EQ(ArchiveCommands::undo(), QString());
    EXPECT_EQ(committed<GammaSetting>(GAMMA_ARRAY_ID, 99)->userName, "Gamma Curve 100");
    EXPECT_TRUE(showState() == start) << stateDifference(start, showState());
    EXPECT_EQ(stack.index(), 0);

    // Redo runs the other way round: the old curve is deleted again, which frees id 99 for the new
    // one.
    EXPECT_EQ(ArchiveCommands::redo(), QString());
    EXPECT_EQ(ArchiveCommands::redo(), QString());
    EXPECT_TRUE(showState() == created) << stateDifference(created, showState());
}

// Deleting a curve moves every preset naming it, stored ones as well as the edit preset, to
// curve 0; presets naming another curve keep theirs, and undo names the curve again in each.
TEST_F(SettingsCommandsTest, DeletingACurveMovesEveryPresetNamingItToCurveZero)
{
    {
        Archive::ChangeContext context;
        // Preset 4 is switched from curve 7 to curve 1, so the working preset and a stored one
        // both name the curve about to be deleted.
        modifyPreset(4)->setGlobalProperties(GlobalScreenProperties{1, 50, 5000});
        context.commit();
    }
    setActiveIds(4, kNone, kNone);
    expectExactUndo(new DeleteGammaSettingCommand(1));
    EXPECT_EQ(preset(0)->getGlobalProperties()->gammaCurve, 0u);
    EXPECT_EQ(*preset(4)->getGlobalProperties(), (GlobalScreenProperties{0, 50, 5000})) << "only the curve changes";
    EXPECT_EQ(preset(5)->getGlobalProperties()->gammaCurve, 7u) << "a preset naming another curve keeps it";
    // A preset without a global part must not gain one just to be given curve 0.
    EXPECT_FALSE(preset(3)->getGlobalProperties());
    EXPECT_EQ(active()->globalPropsPresetId, kNone);

    ArchiveCommands::undo();
    EXPECT_EQ(preset(0)->getGlobalProperties()->gammaCurve, 1u);
    EXPECT_EQ(preset(4)->getGlobalProperties()->gammaCurve, 1u);
    EXPECT_EQ(active()->globalPropsPresetId, 4u);
}

TEST_F(SettingsCommandsTest, ThermalEditsUndoExactly)
{
    const ThermalKey key{3, kPanelKey};
    {
        Archive::ChangeContext context;
        auto settings = Archive::objectCast<UserThermalSettings>(Archive::modifyObject(SINGLETON_ARRAY_ID, UserThermalSettingsId));
        // Group 1 is on and group 2 is off before the command that switches both on. This is what
        // tells an exact undo from one that simply switches every listed group off.
        settings->setGroupFlag(1, true);
        settings->setProperty(ThermalPropertyParams::EndLevel, key, 40, FixtureLibrary::instance());
        context.commit();
    }
    const auto settings = [&] { return committed<UserThermalSettings>(SINGLETON_ARRAY_ID, UserThermalSettingsId); };
    expectExactUndo(new SetThermalGroupEnabledCommand({1, 2}, true));
    ArchiveCommands::undo();
    EXPECT_TRUE(settings()->groupEnabled(1)) << "only what was disabled before is disabled again";
    EXPECT_FALSE(settings()->groupEnabled(2));
    expectExactUndo(new SetThermalGroupSettingsToDefaultsCommand(3));
    // Going back to defaults removes the group's own settings and does not write default values
    // into it, so the stored set is empty.
    EXPECT_TRUE(settings()->groupSettings(3).empty());
    ArchiveCommands::undo();
    EXPECT_EQ(settings()->propertyFor(key, ThermalPropertyParams::EndLevel), 40);
    // The level is 40 again after the undo above, so 200 is a real change and is not refused as a
    // repeat.
    expectExactUndo(new SetThermalPropertyCommand(key, ThermalPropertyParams::EndLevel, 200));
    expectExactUndo(new SetThermalModeCommand(UserThermalSettings::GroupThrottling));
    expectExactUndo(new AddThermalSyncIpAddressCommand(0x0A000005));
    // The partner was added by the line before and is still there, as the helper ends with a redo;
    // removing an unknown one would be refused.
    expectExactUndo(new RemoveThermalSyncIpAddressCommand(0x0A000005));
}

// Edits made before the passcode was set stay as they are until the unlock, whether undone or
// redone; the step waits on the stack, and the refusal says why.
TEST_F(SettingsCommandsTest, TheThermalLockHoldsAgainstUndoAndRedo)
{
    const ThermalKey key{3, kPanelKey};
    struct Case
    {
        const char *name;
        std::function<ArchiveCommand *()> make;
    };
    const Case cases[] = {
        {"a group switched on", [] { return new SetThermalGroupEnabledCommand({1}, true); }},
        {"a throttling level", [&] { return new SetThermalPropertyCommand(key, ThermalPropertyParams::EndLevel, 50); }},
        {"the throttling mode", [] { return new SetThermalModeCommand(UserThermalSettings::GroupThrottling); }},
        {"a partner added", [] { return new AddThermalSyncIpAddressCommand(0x0A000009); }},
        {"a thermal edit among others",
         [] {
             // Only the second of these commands is thermal, yet the lock has to hold the whole
             // step: undoing the display mode alone would leave it half done.
             return new MultiCommand(QStringLiteral("Both"), {new SetDisplayModeCommand(2),
                                                              new SetThermalGroupEnabledCommand({2}, true)});
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stack.clear();
        // Cases build on each other, because each ends with its step redone. The snapshot is
        // therefore taken anew, and the last case switches on group 2, since group 1 is on from
        // the first.
        const ShowState before = showState();
        ASSERT_TRUE(ArchiveCommands::execute(c.make()));
        const ShowState after = showState();
        // Setting the passcode makes no step of its own: the edit is still the one undo would take
        // back, which the index of 1 below confirms.
        ASSERT_TRUE(ArchiveCommands::setThermalPasscode(QStringLiteral("1234")));

        // Taken with the passcode already set, so the comparison shows only what the refused undo
        // did.
        ShowState locked = showState();
        // Undo reports a refusal through its returned text, and an empty text means it went
        // through.
        EXPECT_TRUE(ArchiveCommands::undo().contains(QStringLiteral("locked")));
        EXPECT_TRUE(showState() == locked) << stateDifference(locked, showState());
        EXPECT_EQ(stack.index(), 1) << "the step stays for after the unlock";

        // An empty passcode lifts the lock, and the step that was held can then be undone as
        // usual.
        ASSERT_TRUE(ArchiveCommands::setThermalPasscode(QString()));
        EXPECT_TRUE(ArchiveCommands::undo().isEmpty());
        EXPECT_TRUE(showState() == before) << stateDifference(before, showState());

        ASSERT_TRUE(ArchiveCommands::setThermalPasscode(QStringLiteral("1234")));
        // Taken again because the step is now undone; the refused redo must leave this state and
        // the index of 0 alone.
        locked = showState();
        EXPECT_TRUE(ArchiveCommands::redo().contains(QStringLiteral("locked")));
        EXPECT_TRUE(showState() == locked) << stateDifference(locked, showState());
        EXPECT_EQ(stack.index(), 0);

        ASSERT_TRUE(ArchiveCommands::setThermalPasscode(QString()));
        EXPECT_TRUE(ArchiveCommands::redo().isEmpty());
        EXPECT_TRUE(showState() == after) << stateDifference(after, showState());
    }
    EXPECT_TRUE(prompts->messages().empty()) << "the refusals are told to the caller, not in a box";
}

} // namespace
