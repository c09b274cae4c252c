// Two walls on one device network, each numbering its runs 1-8: this program changes only the
// devices it holds. A moment's dropout of its own wall takes nothing of the other wall and ends
// with its own devices back; a backup takes the wall its main let go; closing this program lets
// go of its own wall alone; a restart of a unit no controller holds is sent nothing, and one of
// its own wall is sent its state, each send logged.

#include "operator_two_walls.h"
#include "operator_helpers.h"

#include <QRegularExpression>

namespace Operator {
namespace TwoWalls {
namespace {

// How long this program's own units stay silent: past the three poll rounds after which a
// silent device is gone, and back before as long again has passed.
constexpr int kDropoutMs = 22000;
// The controller of wall B where this program is the backup of wall A's main.
const char kWallBController[] = "02:00:00:00:bb:02";

void ownUnitSilentWithTheOtherWallUnheld(TwoWallsTest &t)
{
    ASSERT_TRUE(waitFor([&] { return t.wallNames(kWallA, t.ours()); })) << t.owners(kWallA).toStdString();
    ASSERT_TRUE(waitFor([&] { return bool(t.showOnlineOnWallA()); })) << t.showOnlineOnWallA().message();
    // Wall B's controller closes: its devices are held by no one.
    ASSERT_TRUE(t.setOwner(kWallB, QString::fromLatin1(kNoOwner)));
    settle(6000); // a round of polls sees them let go
    const int from = t.linesNow();
    for (const char *unit : kWallA)
        ASSERT_TRUE(t.devices().command(QStringLiteral("silence %1 on").arg(QLatin1String(unit))));
    settle(kDropoutMs);
    const int back = t.linesNow();
    for (const char *unit : kWallA)
        ASSERT_TRUE(t.devices().command(QStringLiteral("silence %1 off").arg(QLatin1String(unit))));
    EXPECT_TRUE(waitFor([&] { return t.showOnlineOnWallA() && t.wallNames(kWallA, t.ours()); }, 20000))
        << "own devices not taken back: " << t.owners(kWallA).toStdString() << "; "
        << t.showOnlineOnWallA().message();
    settle(6000); // a round of polls more: nothing lets them go again
    EXPECT_TRUE(t.wallNames(kWallA, t.ours())) << t.owners(kWallA).toStdString();
    const QStringList unjoined = t.changesTo(kWallA, back).filter(QRegularExpression(QStringLiteral("^rx Unjoin ")));
    EXPECT_TRUE(unjoined.isEmpty()) << "own devices let go on their return: " << firstLines(unjoined);
    const QStringList crossed = t.changesTo(kWallB, from);
    EXPECT_TRUE(crossed.isEmpty()) << "sent to the other wall: " << firstLines(crossed);
    EXPECT_TRUE(t.wallNames(kWallB, QString::fromLatin1(kNoOwner))) << t.owners(kWallB).toStdString();
}

void mainClosedTheBackupTakesTheWall(TwoWallsTest &t)
{
    settle(6000); // rounds of polls go by: the main's wall is not taken
    ASSERT_TRUE(t.wallNames(kWallA, QString::fromLatin1(kOtherController))) << t.owners(kWallA).toStdString();
    // The main closes: it lets its wall go.
    ASSERT_TRUE(t.setOwner(kWallA, QString::fromLatin1(kNoOwner)));
    EXPECT_TRUE(waitFor([&] { return t.wallNames(kWallA, t.ours()) && t.showOnlineOnWallA(); }, 20000))
        << "the backup did not take the wall: " << t.owners(kWallA).toStdString() << "; "
        << t.showOnlineOnWallA().message();
}

void closingLetsGoOfItsOwnWallAlone(TwoWallsTest &t)
{
    ASSERT_TRUE(waitFor([&] { return t.wallNames(kWallA, t.ours()); })) << t.owners(kWallA).toStdString();
    const int from = t.linesNow();
    program().closeShow();
    settle(1000);
    EXPECT_TRUE(t.wallNames(kWallA, QString::fromLatin1(kNoOwner))) << "own wall kept: " << t.owners(kWallA).toStdString();
    const QStringList crossed = t.changesTo(kWallB, from);
    EXPECT_TRUE(crossed.isEmpty()) << "sent to the other wall: " << firstLines(crossed);
    EXPECT_TRUE(t.wallNames(kWallB, QString::fromLatin1(kOtherController))) << t.owners(kWallB).toStdString();
}

void aUnitNoOneHoldsRestarts(TwoWallsTest &t)
{
    ASSERT_TRUE(waitFor([&] { return bool(t.showOnlineOnWallA()); })) << t.showOnlineOnWallA().message();
    RecordedLines log;
    const int from = t.linesNow();
    ASSERT_TRUE(t.devices().command(QStringLiteral("restart-numbering %1 0").arg(QLatin1String(kWallB[0]))));
    ASSERT_TRUE(waitFor([&] {
        return !log.lines().filter(QLatin1String(kWallB[0])).filter(QStringLiteral("from the start again")).isEmpty();
    }, 15000)) << "the restart was not seen:\n" << qPrintable(log.lines().join('\n'));
    settle(6000);
    const QStringList crossed = t.changesTo(kWallB, from);
    EXPECT_TRUE(crossed.isEmpty()) << "sent to the other wall: " << firstLines(crossed);
    EXPECT_TRUE(t.wallNames(kWallB, QString::fromLatin1(kNoOwner))) << t.owners(kWallB).toStdString();
    const auto statesSent = [&] { return log.lines().filter(QStringLiteral("sent its state again")); };
    EXPECT_TRUE(statesSent().isEmpty()) << qPrintable(statesSent().join('\n'));
    // A unit of this program's own wall restarting is sent its state, each device's send logged.
    ASSERT_TRUE(t.devices().command(QStringLiteral("restart-numbering %1 0").arg(QLatin1String(kWallA[0]))));
    EXPECT_TRUE(waitFor([&] { return statesSent().size() == 4; }, 15000))
        << "logged: " << qPrintable(log.lines().join('\n'));
}

TEST_P(TwoWallsTest, OneControllerChangesOnlyTheDevicesItHolds)
{
    ASSERT_NO_FATAL_FAILURE(GetParam().run(*this));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TwoWallsTest,
    ::testing::Values(TwoWallsRow{"OwnUnitSilentWithTheOtherWallUnheld", Walls{}, ownUnitSilentWithTheOtherWallUnheld},
                      TwoWallsRow{"MainClosedTheBackupTakesTheWall",
                                  Walls{QString::fromLatin1(kOtherController), QString::fromLatin1(kWallBController), 0},
                                  mainClosedTheBackupTakesTheWall},
                      TwoWallsRow{"ClosingLetsGoOfItsOwnWallAlone", Walls{}, closingLetsGoOfItsOwnWallAlone},
                      TwoWallsRow{"AUnitNoOneHoldsRestarts", Walls{QString(), QString(), 40}, aUnitNoOneHoldsRestarts}),
    [](const ::testing::TestParamInfo<TwoWallsRow> &info) { return std::string(info.param.name); });

} // namespace
} // namespace TwoWalls
} // namespace Operator
