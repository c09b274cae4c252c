// What a lighting desk sends on the show's global-control universe (Art-Net from the test
// network's peer) and the remote-control actions, as far as the show, the pages and the log:
// the global control's values, motion positions, preset recalls through the preset locks, and
// the program's own handlers of the remote-control actions.

#include "composed_program.h"
#include "operator_helpers.h"
#include "support/hang_deadline.h"

#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/archive_commands/show_settings_commands.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/widgets/device_setup/device_actions.h"
#include "api/remote_control_action.h"
#include "api/video.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "kel_app/main/services/preferences_manager.h"
#include "show_objects/objects/project/project_properties.h"

#include <QTest>
#include <QUndoStack>

namespace Operator {
namespace {

using namespace ShowObjects;

// Art-Net universe 2 is port-address 1; the show's global control starts at channel 1: mode,
// preset, colour high, colour low.
constexpr int kGlobalUniverse = 2;
constexpr uint16_t kPortAddress = kGlobalUniverse - 1;

uint8_t brightness()
{
    const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    return preset && preset->getGlobalProperties() ? preset->getGlobalProperties()->maxBrightness : 0;
}

// Preset value band of a slot: 51 to 54 is preset 1, 55 to 58 preset 2.
char presetValue(int slot)
{
    return char(47 + 4 * slot + 1);
}

class OperatorRemoteTest : public OperatorTest
{
protected:
    void SetUp() override
    {
        OperatorTest::SetUp();
        if (HasFatalFailure())
            return;
        WallShow wall;
        wall.globalArtNetUniverse = kGlobalUniverse;
        QString error;
        const QString path = program().writeShow(wall, &error);
        ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
        ASSERT_TRUE(program().openShow(path));
    }

    // Presets 1 and 2 hold the global part at 30 % and 60 %; the edit preset is at 80 %.
    void storeBrightnessPresets()
    {
        int sequence = 100;
        for (const auto &[slot, level] : {std::pair<uint32_t, uint8_t>{1, 30}, {2, 60}}) {
            ASSERT_TRUE(ArchiveCommands::setGlobalGammaAndBrightnessFromPreset(level, ++sequence));
            ASSERT_TRUE(ArchiveCommands::savePreset(slot, QStringLiteral("Level %1").arg(level), 0,
                                                    CapturePreset::Global, Pylon::bitvector()));
        }
        ASSERT_TRUE(ArchiveCommands::setGlobalGammaAndBrightnessFromPreset(80, ++sequence));
        ASSERT_EQ(brightness(), 80);
    }

    void sendGlobal(char mode, char preset, QByteArray extra = {})
    {
        QByteArray channels(4, '\0');
        channels[0] = mode;
        channels[1] = preset;
        channels += extra;
        QString error;
        if (!sendArtDmx(kPortAddress, channels, 12, &error))
            FAIL() << qPrintable(error);
    }
};

// The Live Values page's global row reads the global control's components.
TEST_F(OperatorRemoteTest, GlobalControlValuesReachTheShowsControl)
{
    OPERATOR_REQUIRE_NETWORK();
    QByteArray colour;
    colour += char(0x80);
    colour += char(0x01);
    QByteArray channels(2, '\0');
    channels[0] = char(140); // blackout
    channels += colour;
    QString error;
    ASSERT_TRUE(sendArtDmx(kPortAddress, channels, 12, &error)) << qPrintable(error);
    EXPECT_TRUE(waitFor([] { return Video::videoMode() == 2; }, KelTest::kHangDeadlineMs)) << "mode " << Video::videoMode();
    const auto component = [](int index) {
        const auto global = Archive::getObject<GlobalControl>(SINGLETON_ARRAY_ID, GlobalControlId);
        return global ? int(global->component(index)) : -1;
    };
    EXPECT_TRUE(waitFor([&] { return component(GlobalControl::ScreenMode) == 140; }, KelTest::kHangDeadlineMs))
        << "the global control reads " << component(GlobalControl::ScreenMode);
    EXPECT_EQ(component(GlobalControl::ColourTemperature), 0x8001);
}

// A motion control on the same universe: its position reaches the show's control, which the
// Live Values page and the plan read.
TEST_F(OperatorRemoteTest, MotionControlPositionsReachTheShowsControl)
{
    OPERATOR_REQUIRE_NETWORK();
    {
        auto control = std::make_unique<MotionControl>(int32_t(Control::ArtNet), uint16_t(5), FIXTURE_ARRAY_ID, 1);
        for (auto &axis : control->dmxAxes)
            axis = MotionControl::DmxAxis{0, 65535, 0, 1000};
        Archive::ChangeContext context;
        Archive::addObject(MOTION_CONTROL_ARRAY_ID, 0, Archive::ObjectPtr(std::move(control)));
        context.commit();
    }
    QByteArray motion(6, '\0');
    motion[0] = char(0xFF); // X high byte at channel 5
    motion[1] = char(0xFF);
    sendGlobal(0, 0, motion);
    const auto x = [] {
        const auto control = Archive::getObject<MotionControl>(MOTION_CONTROL_ARRAY_ID, 0);
        return control ? control->position(MotionControl::PositionX) : -1.0;
    };
    EXPECT_TRUE(waitFor([&] { return x() > 999.0; }, KelTest::kHangDeadlineMs)) << "X reads " << x();
}

TEST_F(OperatorRemoteTest, DmxPresetRecallGoesThroughThePresetManager)
{
    OPERATOR_REQUIRE_NETWORK();
    storeBrightnessPresets();
    const int undoBefore = window()->undoStack()->count();
    RecordedLines log;
    sendGlobal(0, presetValue(1));
    EXPECT_TRUE(waitFor([] { return brightness() == 30; }, KelTest::kHangDeadlineMs)) << "brightness " << int(brightness());
    EXPECT_TRUE(log.contains(QStringLiteral("Recalling preset Level 30"))) << qPrintable(log.lines().join('\n'));
    ASSERT_EQ(window()->undoStack()->count(), undoBefore + 1) << "the recall is one undoable step";
    ArchiveCommands::undo();
    EXPECT_EQ(brightness(), 80);
}

TEST_F(OperatorRemoteTest, DmxRecallOfAPresetAgainstTheLocksIsRefused)
{
    OPERATOR_REQUIRE_NETWORK();
    storeBrightnessPresets();
    // Locking pins the global part to preset 2.
    ASSERT_TRUE(ArchiveCommands::execute(new SetPresetLockedCommand(2, CapturePreset::Global, true)));
    ASSERT_EQ(brightness(), 60);
    RecordedLines log;
    sendGlobal(0, presetValue(1));
    settle(500);
    EXPECT_EQ(brightness(), 60) << "a preset of a locked part was recalled";
    EXPECT_FALSE(log.contains(QStringLiteral("Recalling preset"))) << qPrintable(log.lines().join('\n'));
    // The locked preset itself may be recalled.
    sendGlobal(0, presetValue(2));
    EXPECT_TRUE(waitFor([&] { return log.contains(QStringLiteral("Recalling preset Level 60")); }, KelTest::kHangDeadlineMs))
        << qPrintable(log.lines().join('\n'));
}

// A show saved with a locked preset opens with that preset applied.
TEST_F(OperatorRemoteTest, LockedPresetsAreAppliedWhenTheShowOpens)
{
    storeBrightnessPresets();
    ASSERT_TRUE(ArchiveCommands::execute(new SetPresetLockedCommand(1, CapturePreset::Global, true)));
    // The edit preset moves away from the locked one before the show is saved.
    ASSERT_TRUE(ArchiveCommands::setGlobalGammaAndBrightnessFromPreset(80, 200));
    ASSERT_TRUE(program().application()->saveShow());
    const QString path = program().application()->showPath();
    ASSERT_EQ(brightness(), 80);
    ASSERT_TRUE(program().openShow(path));
    EXPECT_TRUE(waitFor([] { return brightness() == 30; }, KelTest::kHangDeadlineMs)) << "brightness " << int(brightness());
}

// The device settings a preset keeps (the devices' writable feature values) go back to the
// devices when the operator recalls it (F1 recalls preset 1).
TEST_F(OperatorRemoteTest, RecalledPresetWritesItsDeviceSettingsToTheDevices)
{
    OPERATOR_REQUIRE_NETWORK();
    QByteArray units = tileUnits();
    units.replace("\"features\": {\"0\": \"", "\"features\": {\"6\": \"8000\", \"0\": \"");
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(units)) << qPrintable(devices.error());
    Pylon::bitvector stored(8192);
    const auto reported = [&] {
        stored = Pylon::bitvector(8192);
        int count = 0;
        for (Archive::ArrayIterator<Node> it(Archive::iterate(NODE_ARRAY_ID)); it.next();) {
            if (!it.current()->featureValue(6, false).isEmpty()) {
                stored.set(uint64_t(it.current()->objectId()));
                ++count;
            }
        }
        return count >= 8;
    };
    ASSERT_TRUE(waitFor(reported, KelTest::kHangDeadlineMs)) << "the devices' brightness was not reported";
    ASSERT_TRUE(ArchiveCommands::savePreset(1, QStringLiteral("Devices"), 0, CapturePreset::Feature, stored));

    PreferencesManager::instance()->setValue(PreferencesManager::EnablePresetShortcuts, true);
    window()->show();
    window()->activateWindow();
    const int from = devices.peer().lineCount();
    QTest::keyClick(window(), Qt::Key_F1);
    EXPECT_TRUE(devices.waitForLine(QStringLiteral("^rx FeatureWrite .*records=([^ ]*,)?6:8000"), from, KelTest::kHangDeadlineMs))
        << "no device was sent its stored brightness";
}

// The remote-control actions the program handles itself.
TEST_F(OperatorRemoteTest, LightAllAndGammaFromPresetActionsAreHandled)
{
    DeviceActions *actions = program().application()->deviceActions();
    ASSERT_TRUE(actions);
    QCoreApplication::postEvent(program().application(),
                                new RemoteControlAction(RemoteControlAction::LightAllDevices, true));
    EXPECT_TRUE(waitFor([&] { return actions->lightAllAction()->isChecked(); }, KelTest::kHangDeadlineMs));
    QCoreApplication::postEvent(program().application(),
                                new RemoteControlAction(RemoteControlAction::LightAllDevices, false));
    EXPECT_TRUE(waitFor([&] { return !actions->lightAllAction()->isChecked(); }, KelTest::kHangDeadlineMs));

    const int undoBefore = window()->undoStack()->count();
    QCoreApplication::postEvent(program().application(),
                                new RemoteControlAction(RemoteControlAction::GlobalGammaFromPreset, 42));
    EXPECT_TRUE(waitFor([] { return brightness() == 42; }, KelTest::kHangDeadlineMs)) << "brightness " << int(brightness());
    EXPECT_EQ(window()->undoStack()->count(), undoBefore + 1);
}

} // namespace
} // namespace Operator
