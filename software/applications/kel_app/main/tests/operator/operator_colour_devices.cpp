/*
 * Builds the wall and the emulated panels that colour tests share, then reads back what the panels
 * hold. start() rewrites the generic unit description and gives each device its measured colours;
 * the readers later query the same units and devices in the same order, so list positions match
 * between calls.
 */
#include "operator_colour_devices.h"

#include "operator_helpers.h"
#include "support/hang_deadline.h"

#include <QRegularExpression>

#include <iterator>

namespace Operator {
namespace ColourDevices {
namespace {

const char *const kUnits[] = {"02:00:00:00:0a:01", "02:00:00:00:0a:02"};
constexpr int kDevicesPerUnit = 4;

} // namespace

const char kSrgbPrimaries[] = "640 330 300 600 150 60";

QString writeCubeWall(QString *error, WallShow wall)
{
    // The same three numbers as the typeKey that start() gives the devices; change both together.
    wall.type = QStringLiteral("2.2.1");
    return program().writeShow(wall, error);
}

::testing::AssertionResult start(EmulatedDevices &devices, const char *primaries)
{
    QByteArray units = tileUnits(int(std::size(kUnits)), kDevicesPerUnit);
    // A replace that finds no match changes nothing and reports nothing, so both search texts must
    // match the output of tileUnits() exactly.
    units.replace("\"typeKey\": [1, 10, 1], \"flags\": 3,", "\"typeKey\": [2, 2, 1], \"flags\": 3, \"layers\": 1,");
    units.replace("\"features\": {\"0\": \"00", "\"features\": {\"41\": \"02\", \"0\": \"00");
    if (!devices.start(units))
        return ::testing::AssertionFailure() << qPrintable(devices.error());
    if (!primaries)
        return ::testing::AssertionSuccess();
    for (const char *unit : kUnits) {
        for (int device = 1; device <= kDevicesPerUnit; ++device) {
            if (!devices.command(QStringLiteral("colour %1 %2 0 1500 313 329 %3")
                                     .arg(QLatin1String(unit))
                                     .arg(device)
                                     .arg(QLatin1String(primaries))))
                return ::testing::AssertionFailure() << "the emulator took no colour data";
        }
    }
    return ::testing::AssertionSuccess();
}

QStringList heldTargets(EmulatedDevices &devices)
{
    QStringList held;
    for (const char *unit : kUnits) {
        for (int device = 1; device <= kDevicesPerUnit; ++device) {
            QStringList lines;
            devices.command(QStringLiteral("state %1 %2").arg(QLatin1String(unit)).arg(device), &lines);
            // The optional group lets layer 0 come first or after a comma:
            // "targets=1:700/313,0:1500/313" gives "1500/313", while "targets=10:700" gives no
            // match.
            const QRegularExpressionMatch target =
                QRegularExpression(QStringLiteral("targets=(?:\\S*,)?0:([\\d/]+)")).match(lines.join(QLatin1Char(' ')));
            held << (target.hasMatch() ? target.captured(1) : QStringLiteral("-"));
        }
    }
    return held;
}

QStringList heldLuminances(EmulatedDevices &devices)
{
    QStringList held = heldTargets(devices);
    // "1500/313/329" becomes "1500"; "-" has no slash and stays whole.
    for (QString &target : held)
        target = target.section(QLatin1Char('/'), 0, 0);
    return held;
}

bool everyDeviceHolds(EmulatedDevices &devices, uint32_t luminance)
{
    // Two units of four devices make eight equal entries, so one device that differs or holds "-"
    // keeps the wait going.
    QStringList expected;
    for (int i = 0; i < int(std::size(kUnits)) * kDevicesPerUnit; ++i)
        expected << QString::number(luminance);
    return waitFor([&] { return heldLuminances(devices) == expected; }, KelTest::kHangDeadlineMs);
}

} // namespace ColourDevices
} // namespace Operator
