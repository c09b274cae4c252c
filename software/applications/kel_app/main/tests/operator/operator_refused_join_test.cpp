// Panel 2 of the default wall forgets its controller and from then on takes no Join: its statuses
// go on naming no controller while it answers every poll. Over five poll rounds the program sends
// it the Join again at a bounded rate, keeps it and its fixture online, and says it once.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_recorded_lines.h"
#include "support/hang_deadline.h"

#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace Operator {
namespace RefusedJoin {
namespace {

const char kUnit[] = "02:00:00:00:0a:01";
const NodeAddress kPanel2(MacAddress{0x02, 0, 0, 0, 0x0a, 0x01}, 2, 2);

int drivenFixture()
{
    NodeController *nodes = program().nodeController();
    AssociationController *associations = AssociationController::instance();
    const int node = nodes ? nodes->nodeObjectId(kPanel2) : -1;
    return node >= 0 && associations ? associations->fixtureForNode(node) : -1;
}

// Lines the emulator printed since `from` that match `pattern`.
int linesSince(EmulatedDevices &devices, int from, const QString &pattern)
{
    const QRegularExpression wanted(pattern);
    const QStringList lines = devices.peer().lines();
    int count = 0;
    for (int i = from; i < lines.size(); ++i)
        count += wanted.match(lines.at(i)).hasMatch();
    return count;
}

using OperatorRefusedJoinTest = OperatorTest;

TEST_F(OperatorRefusedJoinTest, APanelThatTakesNoJoinIsAskedAtABoundedRateStaysOnlineAndIsSaidOnce)
{
    OPERATOR_REQUIRE_NETWORK();
    const RecordedLines log;
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(2, 4))) << qPrintable(devices.error());
    const int fixture = fixtureNumbered(2);
    ASSERT_GE(fixture, 0);
    ASSERT_TRUE(waitFor([&] {
        const auto record = program().nodeController()->discoveredNode(kPanel2);
        return record && record->joined && record->ownerMac != MacAddress{} && drivenFixture() == fixture;
    })) << "panel 2 did not take its fixture";

    ASSERT_TRUE(devices.command(QStringLiteral("refuse-join %1 2 on").arg(QLatin1String(kUnit))));
    const int from = devices.peer().lineCount();
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(devices.command(QStringLiteral("owner %1 2 00:00:00:00:00:00").arg(QLatin1String(kUnit))));
    // Four of the program's poll rounds: past the three after which a silent device is offline.
    const QString polls = QStringLiteral("^rx Poll .*dst=ff:ff:ff:ff:ff:ff");
    const QString joinsToPanel = QStringLiteral("^rx Join .*dst=%1 range=2-2 ").arg(QLatin1String(kUnit));
    int at = from;
    const auto nextLine = [&devices, &at](const QString &pattern) {
        QString found;
        if (!devices.waitForLine(pattern, at, KelTest::kHangDeadlineMs, &found))
            return false;
        at = int(devices.peer().lines().indexOf(found, at)) + 1;
        return true;
    };
    for (int round = 0; round < 4; ++round)
        ASSERT_TRUE(nextLine(polls)) << "the program did not poll";
    const auto saidLines = [&log] {
        int said = 0;
        for (const QString &line : log.lines())
            said += line.contains(QStringLiteral("does not take the Join"))
                && line.contains(QStringLiteral("(device 2 of unit %1").arg(QLatin1String(kUnit)));
        return said;
    };
    // Said at the fourth Join not taken, sent as the status answering a poll is read: on a busy
    // machine that may be after the emulator printed the fourth poll.
    EXPECT_TRUE(waitFor([&saidLines] { return saidLines() >= 1; }))
        << "never said; Joins sent: " << linesSince(devices, from, joinsToPanel) << "\n"
        << qPrintable(log.lines().join(QLatin1Char('\n')));
    // One more round: a Join sent after its poll shows that the program read the status, and
    // still it is said only once.
    ASSERT_TRUE(nextLine(polls)) << "the program did not poll";
    ASSERT_TRUE(nextLine(joinsToPanel)) << "the Join was not sent again after the said round";
    const int joins = linesSince(devices, from, joinsToPanel);
    const qint64 seconds = elapsed.elapsed() / 1000;
    EXPECT_GE(joins, 1) << "the Join was not sent again";
    EXPECT_LE(joins, seconds + 2) << "Joins in " << seconds << " s";
    EXPECT_EQ(drivenFixture(), fixture) << "panel 2 left its fixture while it answers";
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("went offline"))) << qPrintable(line);
    EXPECT_EQ(saidLines(), 1) << qPrintable(log.lines().join(QLatin1Char('\n')));
    devices.peer().command(QStringLiteral("quit"), nullptr, 200);
}

} // namespace
} // namespace RefusedJoin
} // namespace Operator
