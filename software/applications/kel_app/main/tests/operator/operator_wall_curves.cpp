/*
 * Asks both emulated units for their state and checks the linked gamma curve of each panel. Every
 * poll reads the curves afresh as text, then turns them into numbers for the caller's predicate.
 * The wait succeeds once all eight panels pass in one poll; at the deadline the last curves read
 * go into the failure message.
 */
#include "operator_wall_curves.h"

#include "support/hang_deadline.h"

#include <QLatin1Char>
#include <QRegularExpression>

namespace Operator {
namespace {

// The selector under which the devices keep the linked gamma curve.
constexpr int kLinkedGamma = 56;

CurvePoints pointsOf(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    // "-" and "no state" have no slashes, so they give -1/-1/-1, which matches no level from 0 up.
    if (parts.size() != 3)
        return {};
    return {parts.at(0).toInt(), parts.at(1).toInt(), parts.at(2).toInt()};
}

} // namespace

QStringList linkedGammaCurves(EmulatedDevices &devices)
{
    QStringList curves;
    // Other entries may come first, but must end in a comma, so "156:" is not taken for "56:".
    // "curves=3:0/1/2,56:0/100/200" yields "0/100/200".
    const QRegularExpression linked(QStringLiteral("curves=(?:[^ ]*,)?%1:(\\d+/\\d+/\\d+)").arg(kLinkedGamma));
    for (const char *unit : {"02:00:00:00:0a:01", "02:00:00:00:0a:02"}) {
        QStringList lines;
        // Drops curves already read from the first unit; the single entry fails the count of
        // eight, so allDevicesHold polls again.
        if (!devices.command(QStringLiteral("state %1 all").arg(QLatin1String(unit)), &lines))
            return {QStringLiteral("no state")};
        for (const QString &line : lines) {
            // The bridge (device 0) drives no pixels and gets no curves.
            if (!line.startsWith(QLatin1String("state ")) || line.section(QLatin1Char(' '), 2, 2) == QLatin1String("0"))
                continue;
            const QRegularExpressionMatch curve = linked.match(line);
            curves << (curve.hasMatch() ? curve.captured(1) : QStringLiteral("-"));
        }
    }
    return curves;
}

::testing::AssertionResult allDevicesHold(EmulatedDevices &devices, const std::function<bool(const CurvePoints &)> &holds,
                                          const QString &wanted)
{
    QStringList seen;
    const auto allHold = [&] {
        seen = linkedGammaCurves(devices);
        // Without this count an empty or partial list would pass the loop below.
        if (seen.size() != 8)
            return false;
        for (const QString &curve : seen) {
            if (!holds(pointsOf(curve)))
                return false;
        }
        return true;
    };
    if (waitFor(allHold, KelTest::kHangDeadlineMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the devices' gamma curves are " << qPrintable(seen.join(QLatin1Char(' ')))
                                         << ", not " << qPrintable(wanted);
}

::testing::AssertionResult allDevicesAt(EmulatedDevices &devices, int level)
{
    return allDevicesHold(devices, [level](const CurvePoints &curve) { return curve.last == level; },
                          QStringLiteral("ending at %1").arg(level));
}

} // namespace Operator
