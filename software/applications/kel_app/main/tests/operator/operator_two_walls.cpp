/*
 * Sets up two emulated walls whose devices carry the same numbers, and answers questions about who
 * holds them. SetUp writes and opens the show, then starts the emulator with a unit file built
 * here as JSON text. After that a case can ask two sides: the emulator, through its "state" and
 * "owner" commands and its printed lines, and this program, through its node controller and show
 * archive. The queries sample the present state without waiting, so a case that expects a change
 * has to repeat them until it shows.
 */
#include "operator_two_walls.h"
#include "operator_device_waits.h"

#include "network_comms/codec/node_address.h"
#include "network_comms/controller/node_controller.h"
#include "network_comms/controller/node_text.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

#include <QNetworkInterface>
#include <QRegularExpression>

#include <algorithm>

namespace Operator {
namespace TwoWalls {

// These addresses are compared as plain text with the emulator's dst= field and with macText's
// output, so their case and separators must match both.
const char *const kWallA[2] = {"02:00:00:00:0a:01", "02:00:00:00:0a:02"};
const char *const kWallB[2] = {"02:00:00:00:0b:01", "02:00:00:00:0b:02"};
const char kOtherController[] = "02:00:00:00:bb:01";
// Pass this to wallNames to ask for unheld devices, not an empty string: ownerOf returns an empty
// string when it finds no owner in the answer.
const char kNoOwner[] = "00:00:00:00:00:00";

namespace {

// Numbering and the device loops both rest on this: devices 1 to 4 on each unit, so eight to a
// wall.
constexpr int kRunsPerUnit = 4;

// What this program knows now of device `device` of `unit`.
std::optional<DiscoveredNode> knownDevice(const char *unit, int device)
{
    // An empty result means the controller does not know the device now, which programLost counts
    // as gone and programSeesOwner as a mismatch.
    return program().nodeController()->discoveredNode(deviceAddress(unit, device));
}

// One unit of four "Strip 100" runs numbered from `first`, each `count` pixels long (or four
// "Tile 500" panels), held by `owner` ("" for no one).
QByteArray stripUnit(const char *mac, int first, int count, const QString &owner, int sequence, bool tiles)
{
    QByteArray json = QByteArray("{\"mac\": \"") + mac + "\", \"statusVersion\": \"1.0\", \"sequence\": "
                      + QByteArray::number(sequence)
                      + ", \"bridge\": {\"typeKey\": [1, 1, 1], \"features\": {\"0\": \"0000\"}}, \"devices\": [";
    for (int run = 0; run < kRunsPerUnit; ++run) {
        const QString kind = tiles ? QStringLiteral("[1, 10, 1]") : QStringLiteral("[1, 20, 1]");
        // The pixel count goes in as four hex digits: 100 becomes "0064" and 50 becomes "0032".
        // Tiles ignore `count`.
        const QString features = tiles ? QStringLiteral("\"5\": \"00\", \"6\": \"8000\"")
                                       : QStringLiteral("\"20\": \"%1\", \"21\": \"0a\"").arg(count, 4, 16, QLatin1Char('0'));
        // The three-string arg call fills %1 to %3 in one pass, then the number and the features
        // follow in order. With `first` 5, run 2 is written as "0007".
        json += QStringLiteral("%1{\"typeKey\": %2, \"flags\": 3, %3\"features\": {\"0\": \"%4\", %5}}")
                    .arg(QLatin1String(run ? ", " : ""), kind,
                         owner.isEmpty() ? QString() : QStringLiteral("\"owner\": \"%1\", ").arg(owner))
                    .arg(first + run, 4, 16, QLatin1Char('0'))
                    .arg(features)
                    .toLatin1();
    }
    return json + "]}";
}

} // namespace

QByteArray twoWallUnits(const Walls &walls)
{
    QByteArray json = "{\"units\": [";
    // Wall B's units answer first: where the program picks the first device of a number, it
    // meets the other wall's.
    for (int unit = 0; unit < 2; ++unit) {
        // Unit 0 numbers its runs from 1 and unit 1 from 5, on both walls, so each number from 1
        // to 8 occurs once per wall.
        json += stripUnit(kWallB[unit], 1 + unit * kRunsPerUnit, 50, walls.bOwner, walls.bSequence, walls.tiles) + ", ";
        json += stripUnit(kWallA[unit], 1 + unit * kRunsPerUnit, 100, walls.aOwner, 0, walls.tiles);
        json += unit ? "" : ", ";
    }
    return json + "]}";
}

std::string firstLines(const QStringList &lines)
{
    // Eight lines of at most 200 characters keep a failure message readable however much traffic
    // was recorded.
    constexpr int kShown = 8;
    QString text = QStringLiteral("%1 messages").arg(lines.size());
    for (int n = 0; n < std::min<int>(kShown, lines.size()); ++n)
        text += QLatin1Char('\n') + lines.at(n).left(200);
    return text.toStdString();
}

void TwoWallsTest::SetUp()
{
    OperatorTest::SetUp();
    OPERATOR_REQUIRE_NETWORK();
    WallShow runs;
    // The show's type is the dotted form of the typeKey that stripUnit writes, so the two must
    // change together.
    runs.type = GetParam().walls.tiles ? QStringLiteral("1.10.1") : QStringLiteral("1.20.1");
    QString error;
    m_showPath = program().writeShow(runs, &error);
    ASSERT_FALSE(m_showPath.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(program().openShow(m_showPath));
    // Lower case, because owners are compared as text.
    m_ours = QNetworkInterface::interfaceFromName(program().network()->controllerLink()).hardwareAddress().toLower();
    ASSERT_FALSE(m_ours.isEmpty());
    QStringList emulatorArguments;
    // The other controllers come before the emulator because its start arguments are taken from
    // them. If they cannot be built, the case is skipped, not failed.
    if (GetParam().walls.otherControllers > 0) {
        QString why;
        if (!m_others.build(GetParam().walls.otherControllers, &why))
            GTEST_SKIP() << qPrintable(why);
        emulatorArguments = m_others.emulatorArguments();
    }
    ASSERT_TRUE(m_devices.start(twoWallUnits(GetParam().walls), QString(), emulatorArguments))
        << qPrintable(m_devices.error());
}

QString TwoWallsTest::ownerOf(const char *unit, int device)
{
    // The command's result is not checked; without a matching "state" line the search finds
    // nothing and the owner comes back empty.
    QStringList lines;
    m_devices.command(QStringLiteral("state %1 %2").arg(QLatin1String(unit)).arg(device), &lines);
    const QRegularExpressionMatch owner =
        QRegularExpression(QStringLiteral(" owner=(\\S+)")).match(lines.filter(QStringLiteral("state ")).join(' '));
    return owner.hasMatch() ? owner.captured(1) : QString();
}

bool TwoWallsTest::wallNames(const char *const wall[2], const QString &owner)
{
    for (int unit = 0; unit < 2; ++unit)
        for (int device = 1; device <= kRunsPerUnit; ++device)
            if (ownerOf(wall[unit], device) != owner)
                return false;
    return true;
}

QString TwoWallsTest::owners(const char *const wall[2])
{
    QStringList named;
    for (int unit = 0; unit < 2; ++unit)
        for (int device = 1; device <= kRunsPerUnit; ++device)
            named << QStringLiteral("%1/%2=%3").arg(QLatin1String(wall[unit])).arg(device).arg(ownerOf(wall[unit], device));
    return named.join(QLatin1Char(' '));
}

bool TwoWallsTest::programSeesOwner(const char *const wall[2], const QString &owner)
{
    for (int unit = 0; unit < 2; ++unit)
        for (int device = 1; device <= kRunsPerUnit; ++device) {
            const std::optional<DiscoveredNode> known = knownDevice(wall[unit], device);
            if (!known || QString::fromLatin1(macText(known->ownerMac)) != owner)
                return false;
        }
    return true;
}

std::vector<NodeAddress> TwoWallsTest::devicesOf(const char *const wall[2])
{
    std::vector<NodeAddress> addresses;
    for (int unit = 0; unit < 2; ++unit)
        for (int device = 1; device <= kRunsPerUnit; ++device)
            addresses.push_back(deviceAddress(wall[unit], device));
    return addresses;
}

bool TwoWallsTest::programLost(const char *const wall[2])
{
    // One device still known is enough for false. It is also true before any device has been
    // discovered, so it shows a loss only after the wall was seen.
    for (int unit = 0; unit < 2; ++unit)
        for (int device = 1; device <= kRunsPerUnit; ++device)
            if (knownDevice(wall[unit], device))
                return false;
    return true;
}

bool TwoWallsTest::setOwner(const char *const wall[2], const QString &owner)
{
    // If the first unit's command fails, the second is not sent.
    return m_devices.command(QStringLiteral("owner %1 all %2").arg(QLatin1String(wall[0]), owner))
        && m_devices.command(QStringLiteral("owner %1 all %2").arg(QLatin1String(wall[1]), owner));
}

int TwoWallsTest::linesNow()
{
    // A command's answer comes after the lines of every frame the emulator took before it.
    m_devices.command(QStringLiteral("state %1 1").arg(QLatin1String(kWallA[0])));
    // Take this count before an action and pass it to changesTo as `from`, so earlier traffic is
    // left out.
    return m_devices.peer().lineCount();
}

QStringList TwoWallsTest::changesTo(const char *const wall[2], int from)
{
    // Captures the message kind and the destination: "rx Poll ... dst=02:00:00:00:0a:01 " gives
    // Poll and that address.
    static const QRegularExpression addressed(QStringLiteral("^rx (\\w+) .* dst=(\\S+) "));
    // A kind not named here counts as a change, so a new read request sent to the units must be
    // added.
    static const QStringList harmless = {QStringLiteral("Poll"), QStringLiteral("FrameSync"),
                                         QStringLiteral("FeatureReadRequest"), QStringLiteral("ColourTargetReadRequest")};
    // Called for its wait, not its count: the lines are read only after the emulator has printed
    // what it took.
    linesNow();
    QStringList changes;
    const QStringList &lines = m_devices.peer().lines();
    for (int n = from; n < lines.size(); ++n) {
        const QRegularExpressionMatch m = addressed.match(lines.at(n));
        if (m.hasMatch() && !harmless.contains(m.captured(1))
            && (m.captured(2) == QLatin1String(wall[0]) || m.captured(2) == QLatin1String(wall[1])))
            changes << lines.at(n);
    }
    return changes;
}

::testing::AssertionResult TwoWallsTest::showOnlineOnWallA()
{
    QStringList wrong;
    int online = 0;
    Archive::ArrayIterator<ShowObjects::OnlineFixture> links(Archive::iterate(ShowObjects::ONLINE_FIXTURE_ARRAY_ID));
    while (links.next()) {
        ++online;
        const auto node = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, links.current()->nodeId);
        // A link whose node is not found leaves this empty, matches neither unit and is reported
        // as wrong.
        const QString unit = node ? QString::fromLatin1(macText(NodeAddress(node->address).mac())) : QString();
        if (unit != QLatin1String(kWallA[0]) && unit != QLatin1String(kWallA[1]))
            wrong << QStringLiteral("run %1 on %2").arg(links.current()->objectId()).arg(unit);
    }
    // The count matters too: with no run online nothing is wrong, yet 0 is not 8 and the check
    // fails.
    if (online == 2 * kRunsPerUnit && wrong.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << online << " runs online; " << qPrintable(wrong.join(QStringLiteral(", ")));
}

} // namespace TwoWalls
} // namespace Operator
