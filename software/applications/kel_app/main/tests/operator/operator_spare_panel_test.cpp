// A show of seven panels on two units of four: the second unit carries a spare panel that no
// fixture takes. Every panel of the show gets its input and gamma curves as the show starts and
// after a Brightness change, read where they end, at the emulated units; the operator's Reset
// of that unit's bridge in Device Properties reaches the unit. The same where the spare heads the
// chain and takes no curves.

#include "composed_program.h"
#include "operator_device_cells.h"
#include "support/hang_deadline.h"

#include "kel_app/widgets/device_setup/panel_settings_widget.h"
#include "kel_app/widgets/devices/device_properties_widget.h"
#include "network_comms/controller/node_controller.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <vector>

namespace Operator {
namespace SparePanel {
namespace {

const char kFullUnit[] = "02:00:00:00:0a:01";
const char kUnitWithSpare[] = "02:00:00:00:0a:02";
// The curve selectors the devices keep their input and linked gamma curves under.
constexpr int kInput = 7;
constexpr int kLinkedGamma = 56;

// The show's panels of a unit: devices first..last.
struct ShowPanels
{
    const char *unit;
    int first;
    int last;
};
// Seven panels: a full unit, and the spare last on the second.
const std::vector<ShowPanels> kSevenPanels{{kFullUnit, 1, 4}, {kUnitWithSpare, 1, 3}};

// The input and linked gamma curves each panel of the show holds, "unit/device input=... gamma=..."
// with a curve as "first/middle/last" and "-" where there is none.
QStringList showPanelCurves(EmulatedDevices &devices, const std::vector<ShowPanels> &show)
{
    QStringList panels;
    for (const auto &[unit, firstDevice, lastDevice] : show) {
        QStringList lines;
        if (!devices.command(QStringLiteral("state %1 all").arg(QLatin1String(unit)), &lines))
            return {QStringLiteral("no state")};
        for (int device = firstDevice; device <= lastDevice; ++device) {
            QString held = QStringLiteral("%1/%2 none").arg(QLatin1String(unit)).arg(device);
            for (const QString &line : lines) {
                if (!line.startsWith(QStringLiteral("state %1 %2 ").arg(QLatin1String(unit)).arg(device)))
                    continue;
                const auto curve = [&line](int selector) {
                    const QRegularExpressionMatch m =
                        QRegularExpression(QStringLiteral("curves=(?:\\S*,)?%1:(\\d+/\\d+/\\d+)").arg(selector)).match(line);
                    return m.hasMatch() ? m.captured(1) : QStringLiteral("-");
                };
                held = QStringLiteral("%1/%2 input=%3 gamma=%4")
                           .arg(QLatin1String(unit))
                           .arg(device)
                           .arg(curve(kInput), curve(kLinkedGamma));
            }
            panels << held;
        }
    }
    return panels;
}

// Every panel of the show holds an input curve and a linked gamma curve ending at `level`.
::testing::AssertionResult showPanelsAt(EmulatedDevices &devices, int level,
                                        const std::vector<ShowPanels> &show = kSevenPanels)
{
    QStringList seen;
    int count = 0;
    for (const ShowPanels &unit : show)
        count += unit.last - unit.first + 1;
    const QRegularExpression wanted(QStringLiteral("input=\\d+/\\d+/\\d+ gamma=\\d+/\\d+/%1$").arg(level));
    const bool held = waitFor([&] {
        seen = showPanelCurves(devices, show);
        return seen.size() == count && std::all_of(seen.begin(), seen.end(), [&](const QString &panel) {
                   return wanted.match(panel).hasMatch();
               });
    });
    if (held)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not every panel of the show holds its curves at " << level << ":\n"
                                         << qPrintable(seen.join(QLatin1Char('\n')));
}

int resetsOfBridge(EmulatedDevices &devices, const char *unit)
{
    QStringList lines;
    if (!devices.command(QStringLiteral("state %1 0").arg(QLatin1String(unit)), &lines))
        return -1;
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(" resets=(\\d+)")).match(line);
        if (m.hasMatch())
            return m.captured(1).toInt();
    }
    return -1;
}

using OperatorSparePanelTest = OperatorTest;

TEST_F(OperatorSparePanelTest, TheShowsPanelsBesideASpareGetTheirCurvesAndTheBridgeResets)
{
    OPERATOR_REQUIRE_NETWORK();
    WallShow seven;
    seven.grid = QStringLiteral("7x1");
    QString error;
    const QString path = program().writeShow(seven, &error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(program().openShow(path));
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
    // Panels numbered 1..8: the eighth, on the second unit, is the spare.
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits())) << qPrintable(devices.error());
    EXPECT_TRUE(showPanelsAt(devices, 65535)) << "as the show starts";

    auto *panel = window()->findChild<PanelSettingsWidget *>();
    ASSERT_TRUE(panel && panel->content());
    DeviceCells::typeOver(panel->content()->brightnessSpinBox(), QStringLiteral("50"));
    EXPECT_TRUE(showPanelsAt(devices, 65535 * 50 / 100)) << "after Brightness 50";

    // The operator selects the second unit's bridge in the device tree and presses Reset.
    const int bridge = program().nodeController()->nodeObjectId(NodeAddress::bridge(MacAddress{2, 0, 0, 0, 0x0a, 2}));
    ASSERT_GE(bridge, 0) << "the bridge is not known";
    const int before = resetsOfBridge(devices, kUnitWithSpare);
    ASSERT_GE(before, 0);
    DevicePropertiesWidget *properties = DeviceCells::propertiesOf({bridge});
    ASSERT_TRUE(properties && properties->resetButton()->isEnabled());
    QTest::mouseClick(properties->resetButton(), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return resetsOfBridge(devices, kUnitWithSpare) > before; }))
        << "the Reset did not reach the unit";
}

// The default wall of eight panels; the second unit's chain starts with a spare whose status says
// it takes no curves (numbered 101: no fixture takes it), the show's panels 5 to 8 behind it.
// Every panel of the show gets its curves as the show starts and after a Brightness change.
TEST_F(OperatorSparePanelTest, TheShowsPanelsBehindASpareThatTakesNoCurvesGetTheirCurves)
{
    OPERATOR_REQUIRE_NETWORK();
    QByteArray units = "{\"units\": [";
    int number = 1;
    for (const char *unit : {kFullUnit, kUnitWithSpare}) {
        units += QByteArray(unit == kFullUnit ? "" : ", ") + "{\"mac\": \"" + unit
            + "\", \"statusVersion\": \"1.0\", \"bridge\": {\"typeKey\": [1, 1, 1], \"features\": {\"0\": \"0000\"}}, "
              "\"devices\": [";
        if (unit == kUnitWithSpare)
            units += "{\"typeKey\": [1, 10, 1], \"flags\": 2, \"features\": {\"0\": \"0065\"}}, ";
        for (int device = 0; device < 4; ++device, ++number)
            units += QStringLiteral("%1{\"typeKey\": [1, 10, 1], \"flags\": 3, \"features\": {\"0\": \"%2\"}}")
                         .arg(device ? QStringLiteral(", ") : QString())
                         .arg(number, 4, 16, QLatin1Char('0'))
                         .toLatin1();
        units += "]}";
    }
    units += "]}";
    const std::vector<ShowPanels> show{{kFullUnit, 1, 4}, {kUnitWithSpare, 2, 5}};
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(units)) << qPrintable(devices.error());
    EXPECT_TRUE(showPanelsAt(devices, 65535, show)) << "as the show starts";

    auto *panel = window()->findChild<PanelSettingsWidget *>();
    ASSERT_TRUE(panel && panel->content());
    DeviceCells::typeOver(panel->content()->brightnessSpinBox(), QStringLiteral("50"));
    EXPECT_TRUE(showPanelsAt(devices, 65535 * 50 / 100, show)) << "after Brightness 50";
    devices.peer().command(QStringLiteral("quit"), nullptr, 200);
}

} // namespace
} // namespace SparePanel
} // namespace Operator
