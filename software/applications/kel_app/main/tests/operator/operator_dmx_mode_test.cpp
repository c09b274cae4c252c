// Fixtures in DMX mode while the operator reshapes the show around them: a fixture driven by a
// light control of its own keeps its DMX data and its override at the device through an
// Ungroup and its Undo. A spare bar that takes a bar's number gets what the bar got.

#include "composed_program.h"
#include "operator_device_cells.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"
#include "support/hang_deadline.h"

#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/archive_commands/show_settings_commands.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/widgets/dialogs/project_options_dialog.h"
#include "kel_app/widgets/thermal/thermal_throttling_page.h"
#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "support/scripted_prompts.h"

#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QFile>
#include <QTemporaryDir>

namespace Operator {
namespace {

using namespace DeviceCells;

// A bar with one DMX mode whose type lists its override feature (52), so that the controller
// reads and writes it.
const char kOverrideBarFile[] = "override_bar.xml";
const char kOverrideBarType[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<T6Model xmlns="fixtures.kel-wall.local" ManufacturerId="2" SeriesId="3" ProductId="12">
  <Name>Override Bar</Name>
  <Checksum>85bc39c3 34b79235 b29c5f63 9b772e6f 963e2a5f</Checksum>
  <PhysicalProperties>
    <Dimensions>
      <HorizontalPixels>12</HorizontalPixels>
      <VerticalPixels>1</VerticalPixels>
      <HorizontalPixelPitch>20</HorizontalPixelPitch>
      <VerticalPixelPitch>20</VerticalPixelPitch>
    </Dimensions>
  </PhysicalProperties>
  <ConfigurationOptions>
    <Feature FeatureName="DMX Mode" FeatureId="51" FeatureType="Discrete">
      <EncodeBytes>1</EncodeBytes>
      <EnumMap>
        <Enum EnumVal="1" EnumLabel="Basic"/>
      </EnumMap>
    </Feature>
    <Feature FeatureName="DMX Override" FeatureId="52" FeatureType="Discrete">
      <EncodeBytes>1</EncodeBytes>
    </Feature>
  </ConfigurationOptions>
  <DMXModes ModeFeatureId="51" OverrideFeatureId="52">
    <DMXMode Value="1">
      <Channel Name="Dimmer"/>
      <Channel Name="Strobe" BitDepth="8"/>
    </DMXMode>
  </DMXModes>
</T6Model>
)";
constexpr int kOverrideFeature = 52;

// Devices 1 to 3 of one unit, of that type, numbered as fixtures 1 to 3 of the show.
QByteArray overrideBars()
{
    QList<QByteArray> devices;
    for (int number = 1; number <= 3; ++number)
        devices << QStringLiteral(R"({"typeKey": [2, 3, 12], "flags": 3, "features": {"0": "%1", "51": "01", "52": "00"}})")
                       .arg(number, 4, 16, QLatin1Char('0'))
                       .toLatin1();
    return unitOf(devices);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A wall of three of those bars, its type in the user library as the library dialog leaves it.
class OperatorDmxModeTest : public OperatorTest
{
protected:
    void SetUp() override
    {
        OperatorTest::SetUp();
        ASSERT_TRUE(m_files.isValid());
        ASSERT_TRUE(QDir().mkpath(AppPaths::userLibraryFolder()));
        ASSERT_TRUE(writeFile(QDir(AppPaths::userLibraryFolder()).filePath(kOverrideBarFile), kOverrideBarType));
        QStringList errors;
        FixtureLibrary::instance().load(AppPaths::userLibraryFolder(), errors);
        ASSERT_TRUE(FixtureLibrary::instance().findTemplate(FixtureTypeKey{2, 3, 12, 0})) << qPrintable(errors.join('\n'));
        // plan_tool writes the wall from a library folder holding the same file.
        WallShow wall;
        wall.library = toolLibraryWith(m_files.path(), QDir(AppPaths::userLibraryFolder()).filePath(kOverrideBarFile));
        ASSERT_FALSE(wall.library.isEmpty());
        wall.type = QStringLiteral("2.3.12");
        wall.grid = QStringLiteral("3x1");
        QString error;
        const QString path = program().writeShow(wall, &error);
        ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
        ASSERT_TRUE(program().openShow(path));
    }

    void TearDown() override
    {
        // The show first: its types leave the library with it.
        program().closeShow();
        QFile::remove(QDir(AppPaths::userLibraryFolder()).filePath(kOverrideBarFile));
        QStringList errors;
        FixtureLibrary::instance().load(AppPaths::userLibraryFolder(), errors);
        OperatorTest::TearDown();
    }

    QTemporaryDir m_files;
};

// Fixture 1 has a light control of its own in the type's DMX mode and Remote Control is off,
// so the controller holds its override and sends it DMX data blocks (extended output is on).
// All three are grouped (the group has no control), ungrouped, and the Ungroup undone: after
// each step fixture 1 still gets its data blocks and its override, and fixtures 2 and 3, which
// no fixture-DMX control drives, get no data blocks.
TEST_F(OperatorDmxModeTest, AFixtureWithItsOwnDmxControlStaysInDmxModeThroughUngroupAndUndo)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(overrideBars())) << qPrintable(devices.error());
    ASSERT_TRUE(devices.waitForLine(QStringLiteral("^rx PixelData"), 0, KelTest::kHangDeadlineMs))
        << "no pixel data reached the devices";

    KelTest::ScriptedPrompts prompts;
    importControls(prompts, 0, "Name,Mode,Universe,Address,Pixel Flip\n1,Override Bar - Basic,Art-Net 4,1,Off\n",
                   m_files.filePath(QStringLiteral("controls.csv")));
    ASSERT_EQ(Archive::objectCount(ShowObjects::COLOUR_CONTROL_ARRAY_ID), 1u) << "fixture 1's control was not imported";
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Disable DMX & Motion Controls"))));
    QString held;
    ASSERT_TRUE(waitFor([&] { return (held = featureOf(devices, 1, kOverrideFeature)) == QLatin1String("01"); }))
        << "fixture 1's override holds " << qPrintable(held);

    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Setup"))));
    // The import's dialogs have closed: the window and its plan take the keys again.
    KelPlanView *plan = setupView(window());
    ASSERT_TRUE(plan);
    focus(plan);
    sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+A")));
    sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+G")));
    ASSERT_TRUE(waitFor([] { return Archive::objectCount(ShowObjects::GROUP_ARRAY_ID) == 1; })) << "the bars were not grouped";

    const struct
    {
        const char *step;
        const char *keys;
        uint32_t groups;
    } steps[] = {{"ungrouped", "Ctrl+U", 0}, {"ungroup undone", "Ctrl+Z", 1}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.step);
        sendKeys(window(), QKeySequence(QLatin1String(s.keys)));
        ASSERT_TRUE(waitFor([&] { return Archive::objectCount(ShowObjects::GROUP_ARRAY_ID) == s.groups; }));
        // Nothing selected: a selected fixture is overridden for its highlight alone.
        click(plan->viewport(), QPoint(2, 2));
        settle(300);
        // A question to the emulator reads all it printed before: what follows came after the step.
        featureOf(devices, 1, kOverrideFeature);
        const int from = devices.peer().lineCount();
        EXPECT_TRUE(devices.waitForLine(QStringLiteral("^rx DeviceDataBlock .*range=1-1 "), from, 3000))
            << "fixture 1 gets no DMX data blocks";
        EXPECT_EQ(featureOf(devices, 1, kOverrideFeature), QLatin1String("01")) << "fixture 1's override";
        EXPECT_FALSE(devices.waitForLine(QStringLiteral("^rx DeviceDataBlock .*range=[23]-[23] "), from, 0))
            << "a fixture without a fixture-DMX control gets DMX data blocks";
    }
}

// The bars of overrideBars() and, on a second unit, a spare bar numbered 9.
QByteArray barsAndASpare()
{
    QByteArray json = overrideBars();
    json.chop(2); // "]}" of the units
    return json + R"(, {"mac": "02:00:00:00:0c:02", "statusVersion": "1.0", )"
                  R"("bridge": {"typeKey": [1, 1, 1], "features": {"0": "0000"}}, "devices": [)"
                  R"({"typeKey": [2, 3, 12], "flags": 3, "features": {"0": "0009", "51": "01", "52": "00"}}]}]})";
}

// What the first device of `unit` holds: its line of the emulator's state.
QString stateOf(EmulatedDevices &devices, const char *unit)
{
    QStringList lines;
    devices.command(QStringLiteral("state %1 1").arg(QLatin1String(unit)), &lines);
    return lines.filter(QStringLiteral("state ")).join(QLatin1Char('|'));
}

// Fixture 1's bar is linked and overridden (unpatched fixtures run without DMX). A spare bar
// takes number 1 and the bar is renumbered away: the spare, offered and taken over, is linked to
// fixture 1 in its place and gets the override.
TEST_F(OperatorDmxModeTest, ASpareThatTakesABarsNumberGetsItsOverride)
{
    OPERATOR_REQUIRE_NETWORK();
    const char bar[] = "02:00:00:00:0c:01";
    const char spare[] = "02:00:00:00:0c:02";
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(barsAndASpare())) << qPrintable(devices.error());
    ASSERT_TRUE(devices.waitForLine(QStringLiteral("^rx PixelData"), 0, KelTest::kHangDeadlineMs))
        << "no pixel data reached the devices";

    ProjectOptions options = ProjectOptions::fromShow();
    options.unpatchedDmxOverride = true;
    ASSERT_TRUE(ArchiveCommands::execute(new SetProjectOptionsCommand(
        options.k2MulticastAddress, options.dmxLossBehaviour, options.edidResolutions, options.unpatchedDmxOverride,
        options.universeBoundaryBehaviour)));
    QString held;
    ASSERT_TRUE(waitFor([&] { return (held = featureOf(devices, 1, kOverrideFeature)) == QLatin1String("01"); }))
        << "fixture 1's bar holds override " << qPrintable(held);
    ASSERT_TRUE(stateOf(devices, spare).contains(QStringLiteral("52:00"))) << qPrintable(stateOf(devices, spare));

    const int spareNode = nodeIdOf(unitMac(2), 1);
    ASSERT_GE(spareNode, 0) << "the spare is not known";
    ASSERT_TRUE(spareTakesFixture1(devices, bar, 1, spare, spareNode));
    QString state;
    EXPECT_TRUE(waitFor([&] {
        state = stateOf(devices, spare);
        return state.contains(QRegularExpression(QStringLiteral("features=(\\S*,)?52:01")));
    })) << "the spare's override: " << qPrintable(state);
}

// A wall of tiles throttled globally, and a spare tile numbered 9 on a unit of its own. The
// spare takes number 1 and fixture 1's tile is renumbered away: the spare, offered and taken
// over, is linked to fixture 1 in its place, gets the linked gamma curve and, once it is hot, a throttled level.
TEST_F(OperatorDmxModeTest, ASpareThatTakesATilesNumberGetsItsCurvesAndThrottling)
{
    OPERATOR_REQUIRE_NETWORK();
    const char tile[] = "02:00:00:00:0a:01";
    const char spare[] = "02:00:00:00:0a:03";
    QByteArray units = tileUnits();
    units.chop(2);
    units += R"(, {"mac": "02:00:00:00:0a:03", "statusVersion": "1.0", )"
             R"("bridge": {"typeKey": [1, 1, 1], "features": {"0": "0000"}}, "devices": [)"
             R"({"typeKey": [1, 10, 1], "flags": 3, "features": {"0": "0009"}}]}]})";
    ASSERT_TRUE(program().openFreshShow());
    const QString dump = m_files.filePath(QStringLiteral("pixels.txt"));
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(units, dump)) << qPrintable(devices.error());
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::ThermalThrottling)));
    auto *page = window()->page(MainWindow::ThermalPage)->findChild<Thermal::ThermalThrottlingPage *>();
    ASSERT_TRUE(page);
    QTest::mouseClick(page->button(Thermal::ThermalThrottlingPage::GlobalThrottling), Qt::LeftButton);
    QTest::mouseClick(page->button(Thermal::ThermalThrottlingPage::TurnOn), Qt::LeftButton);
    const QRegularExpression linkedCurve(QStringLiteral("curves=(\\S*,)?56:"));
    ASSERT_TRUE(waitFor([&] { return stateOf(devices, tile).contains(linkedCurve); }))
        << "fixture 1's tile holds no linked gamma curve: " << qPrintable(stateOf(devices, tile));
    const QString full = scalesAt(devices, dump, tile);
    ASSERT_FALSE(full.isEmpty()) << "no pixel data at fixture 1's tile";
    ASSERT_FALSE(stateOf(devices, spare).contains(linkedCurve)) << "the unlinked spare holds a curve";

    const int spareNode = program().nodeController()
        ? program().nodeController()->nodeObjectId(NodeAddress(MacAddress{0x02, 0, 0, 0, 0x0a, 3}, 1, 1)) : -1;
    ASSERT_GE(spareNode, 0) << "the spare is not known";
    ASSERT_TRUE(spareTakesFixture1(devices, tile, 1, spare, spareNode));
    QString state;
    EXPECT_TRUE(waitFor([&] { return (state = stateOf(devices, spare)).contains(linkedCurve); }))
        << "the spare holds no linked gamma curve: " << qPrintable(state);
    EXPECT_EQ(scalesAt(devices, dump, spare), full) << "the cool spare is not at full intensity";
    ASSERT_TRUE(devices.command(QStringLiteral("temperature %1 all 90").arg(QLatin1String(spare))));
    QString scales;
    EXPECT_TRUE(waitFor([&] { return !(scales = scalesAt(devices, dump, spare)).isEmpty() && scales != full; },
                        2 * KelTest::kHangDeadlineMs))
        << "the spare at 90 C is not throttled: scales " << qPrintable(scales) << ", full " << qPrintable(full);
}

} // namespace
} // namespace Operator
