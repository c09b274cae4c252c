// Two walls on one device network, each numbering its runs 1-8: this program changes only the
// devices it holds. A moment's dropout of its own wall takes nothing of the other wall and ends
// with its own devices back; a backup takes the wall its main let go; closing this program lets
// go of its own wall alone; a restart of a unit no controller holds is sent nothing, and one of
// its own wall is sent its state, each send logged; a preset recalled writes its device settings
// to this wall's panels, not to the other wall's panels of the same numbers.

#include "operator_two_walls.h"
#include "operator_device_waits.h"
#include "operator_helpers.h"

#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/main/services/preferences_manager.h"
#include "network_comms/codec/node_address.h"
#include "network_comms/controller/node_text.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QRegularExpression>
#include <QTest>

namespace Operator {
namespace TwoWalls {
namespace {

// How long this program's own units may stay silent before it must have counted them gone
// (three rounds of polls of 5 s, from a round's start); they are back well before as long again.
constexpr int kDropoutMs = 22000;
// The controller of wall B where this program is the backup of wall A's main.
const char kWallBController[] = "02:00:00:00:bb:02";

void ownUnitSilentWithTheOtherWallUnheld(TwoWallsTest &t)
{
    ASSERT_TRUE(waitFor([&] { return t.wallNames(kWallA, t.ours()); })) << t.owners(kWallA).toStdString();
    ASSERT_TRUE(waitFor([&] { return bool(t.showOnlineOnWallA()); })) << t.showOnlineOnWallA().message();
    // Wall B's controller closes: its devices are held by no one.
    ASSERT_TRUE(t.setOwner(kWallB, QString::fromLatin1(kNoOwner)));
    ASSERT_TRUE(waitFor([&] { return t.programSeesOwner(kWallB, QString::fromLatin1(kNoOwner)); }, 15000))
        << "the program never saw the other wall let go";
    const int from = t.linesNow();
    for (const char *unit : kWallA)
        ASSERT_TRUE(t.devices().command(QStringLiteral("silence %1 on").arg(QLatin1String(unit))));
    ASSERT_TRUE(waitFor([&] { return t.programLost(kWallA); }, kDropoutMs)) << "own devices never counted gone";
    const int back = t.linesNow();
    for (const char *unit : kWallA)
        ASSERT_TRUE(t.devices().command(QStringLiteral("silence %1 off").arg(QLatin1String(unit))));
    EXPECT_TRUE(waitFor([&] { return t.showOnlineOnWallA() && t.wallNames(kWallA, t.ours()); }, 20000))
        << "own devices not taken back: " << t.owners(kWallA).toStdString() << "; "
        << t.showOnlineOnWallA().message();
    // A whole round of their statuses more: nothing lets them go again.
    EXPECT_TRUE(roundTakenSince(t.devices(), t.ours(), t.linesNow(), t.devicesOf(kWallA)))
        << "the program took no round of statuses";
    EXPECT_TRUE(t.wallNames(kWallA, t.ours())) << t.owners(kWallA).toStdString();
    const QStringList unjoined = t.changesTo(kWallA, back).filter(QRegularExpression(QStringLiteral("^rx Unjoin ")));
    EXPECT_TRUE(unjoined.isEmpty()) << "own devices let go on their return: " << firstLines(unjoined);
    const QStringList crossed = t.changesTo(kWallB, from);
    EXPECT_TRUE(crossed.isEmpty()) << "sent to the other wall: " << firstLines(crossed);
    EXPECT_TRUE(t.wallNames(kWallB, QString::fromLatin1(kNoOwner))) << t.owners(kWallB).toStdString();
}

void mainClosedTheBackupTakesTheWall(TwoWallsTest &t)
{
    // A whole round of the wall's statuses naming the main is taken: the wall is not taken.
    ASSERT_TRUE(roundTakenSince(t.devices(), t.ours(), t.linesNow(), t.devicesOf(kWallA)))
        << "the program took no round of statuses";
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
    EXPECT_TRUE(waitFor([&] { return t.wallNames(kWallA, QString::fromLatin1(kNoOwner)); }))
        << "own wall kept: " << t.owners(kWallA).toStdString();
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
    // A whole round of the other wall's statuses is taken: nothing is sent to the restarted unit.
    ASSERT_TRUE(roundTakenSince(t.devices(), t.ours(), t.linesNow(), t.devicesOf(kWallB)))
        << "the program took no round of statuses";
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

void aPresetRecallWritesThisWallAlone(TwoWallsTest &t)
{
    using namespace ShowObjects;
    ASSERT_TRUE(waitFor([&] { return t.showOnlineOnWallA() && t.wallNames(kWallA, t.ours()); }))
        << t.owners(kWallA).toStdString() << "; " << t.showOnlineOnWallA().message();
    // Wall B's controller closes: its panels are held by no one.
    ASSERT_TRUE(t.setOwner(kWallB, QString::fromLatin1(kNoOwner)));
    ASSERT_TRUE(waitFor([&] { return t.programSeesOwner(kWallB, QString::fromLatin1(kNoOwner)); }, 15000))
        << "the program never saw the other wall let go";
    // The preset keeps the settings wall A's panels report (their brightness among them).
    Pylon::bitvector stored(8192);
    const auto reported = [&] {
        stored = Pylon::bitvector(8192);
        int count = 0;
        for (Archive::ArrayIterator<Node> it(Archive::iterate(NODE_ARRAY_ID)); it.next();) {
            const QString unit = QString::fromLatin1(macText(NodeAddress(it.current()->address).mac()));
            if ((unit == QLatin1String(kWallA[0]) || unit == QLatin1String(kWallA[1]))
                && !it.current()->featureValue(6, false).isEmpty()) {
                stored.set(uint64_t(it.current()->objectId()));
                ++count;
            }
        }
        return count == 8;
    };
    ASSERT_TRUE(waitFor(reported)) << "wall A's panels did not report their brightness";
    ASSERT_TRUE(ArchiveCommands::savePreset(1, QStringLiteral("Wall A"), 0, CapturePreset::Feature, stored));

    PreferencesManager *preferences = PreferencesManager::instance();
    const QVariant shortcuts = preferences->value(PreferencesManager::EnablePresetShortcuts);
    preferences->setValue(PreferencesManager::EnablePresetShortcuts, true);
    program().mainWindow()->show();
    program().mainWindow()->activateWindow();
    const int from = t.linesNow();
    QTest::keyClick(program().mainWindow(), Qt::Key_F1); // recalls preset 1
    // The recall sends to every unit it writes at once: once both of wall A's have their
    // writes, whatever it sent the other wall has arrived too.
    for (const char *unit : kWallA)
        EXPECT_TRUE(t.devices().waitForLine(
            QStringLiteral("^rx FeatureWrite .*dst=%1 .*records=([^ ]*,)?6:8000").arg(QLatin1String(unit)), from,
            KelTest::kHangDeadlineMs))
            << unit << "'s panels were not sent the preset's settings";
    const QStringList crossed = t.changesTo(kWallB, from);
    EXPECT_TRUE(crossed.isEmpty()) << "sent to the other wall: " << firstLines(crossed);
    preferences->setValue(PreferencesManager::EnablePresetShortcuts, shortcuts);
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
                      TwoWallsRow{"AUnitNoOneHoldsRestarts", Walls{QString(), QString(), 40}, aUnitNoOneHoldsRestarts},
                      TwoWallsRow{"APresetRecallWritesThisWallAlone",
                                  Walls{QString(), QString::fromLatin1(kOtherController), 0, true},
                                  aPresetRecallWritesThisWallAlone}),
    [](const ::testing::TestParamInfo<TwoWallsRow> &info) { return std::string(info.param.name); });

} // namespace
} // namespace TwoWalls
} // namespace Operator
