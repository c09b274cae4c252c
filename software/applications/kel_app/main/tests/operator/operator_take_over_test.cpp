// Two controllers on one device network, the other one played by the emulated units (the owner
// each device names) and by polls sent from that controller's MAC: the held-devices notice and
// Take Over concern only the devices this show's fixtures would drive, name them by number, unit
// and address with the holder seen now, and say whether that holder still answers; Yes takes
// exactly what the question named, and what it takes stays joined. Sixty held devices are named
// in a notice read whole within the status bar's height, which stays as it was.

#include "composed_program.h"
#include "operator_device_waits.h"
#include "operator_helpers.h"
#include "operator_other_controllers.h"
#include "operator_read_lines.h"
#include "operator_window_parts.h"
#include "operator_wall_curves.h"
#include "support/hang_deadline.h"

#include "kel_app/widgets/device_setup/held_devices_notice.h"
#include "network_comms/codec/device_messages.h"
#include "network_comms/codec/node_address.h"
#include "network_comms/controller/node_text.h"
#include "network_comms/controller/node_controller.h"
#include "prompt/prompt.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QApplication>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>

#include <algorithm>
#include <vector>

namespace Operator {
namespace TakeOver {
namespace {

const char kUnit1[] = "02:00:00:00:0a:01";
const char kUnit3[] = "02:00:00:00:0a:03";
const char kUnit4[] = "02:00:00:00:0a:04";

struct Held
{
    const char *unit;
    int device; // its place on the unit
};

QString ownerOf(EmulatedDevices &devices, const Held &held)
{
    QStringList lines;
    devices.command(QStringLiteral("state %1 %2").arg(QLatin1String(held.unit)).arg(held.device), &lines);
    const QRegularExpressionMatch owner =
        QRegularExpression(QStringLiteral(" owner=(\\S+)")).match(lines.filter(QStringLiteral("state ")).join(' '));
    return owner.hasMatch() ? owner.captured(1) : QString();
}

bool setOwner(EmulatedDevices &devices, const std::vector<Held> &held, const char *owner)
{
    for (const Held &h : held)
        if (!devices.command(QStringLiteral("owner %1 %2 %3").arg(QLatin1String(h.unit)).arg(h.device).arg(QLatin1String(owner))))
            return false;
    return true;
}

std::vector<NodeAddress> addressesOf(const std::vector<Held> &held)
{
    std::vector<NodeAddress> addresses;
    for (const Held &h : held)
        addresses.push_back(deviceAddress(h.unit, h.device));
    return addresses;
}

// The messages since line `from` (polls, frame syncs and, without a type, reads aside) addressed to a
// device of `held`.
QStringList sentTo(EmulatedDevices &devices, const std::vector<Held> &held, int from, const QString &type = {})
{
    static const QRegularExpression addressed(
        QStringLiteral("^rx (\\w+) .* dst=([0-9a-f:]+) range=(\\d+)-(\\d+) "));
    QStringList sent;
    const QStringList &lines = devices.peer().lines();
    for (int n = from; n < lines.size(); ++n) {
        const QRegularExpressionMatch m = addressed.match(lines.at(n));
        // A read changes nothing at a device: one that changed hands is read as it is now.
        if (!m.hasMatch() || m.captured(1) == QLatin1String("Poll") || m.captured(1) == QLatin1String("FrameSync")
            || (type.isEmpty() && m.captured(1) == QLatin1String("FeatureReadRequest"))
            || (!type.isEmpty() && m.captured(1) != type))
            continue;
        for (const Held &h : held) {
            const bool toUnit = m.captured(2) == QLatin1String(h.unit) || m.captured(2) == QLatin1String("ff:ff:ff:ff:ff:ff");
            if (toUnit && m.captured(3).toInt() <= h.device && m.captured(4).toInt() >= h.device) {
                sent << lines.at(n);
                break;
            }
        }
    }
    return sent;
}

struct TakeOverRow
{
    const char *name;
    int units;                 // "Tile 500" units of four, numbered 1.. (the show has fixtures 1-8)
    std::vector<Held> held;    // taken by the first holder once the wall runs
    const char *firstHolder;
    bool holderPolls;          // the holder still drives its devices: its polls are heard
    const char *thenHolder;    // the devices pass on to this one before Take Over (null: they do not)
    std::vector<Held> passWhileAsked; // pass to kLateHolder while the question is open
    bool offered;              // the notice shows and Take Over asks
    const char *notice;        // what it says, when offered
    const char *holderFact;    // what the question says of the holder
    std::vector<Held> taken;   // this controller's after Yes (joined, not let go)
};

const char kLateHolder[] = "02:00:00:00:dd:01";

void PrintTo(const TakeOverRow &row, std::ostream *out)
{
    *out << row.name;
}

const TakeOverRow kRows[] = {
    // Another wall numbered 9-16 on the same network, driven by its own controller: not the
    // show's, so nothing is offered and nothing is sent to it.
    {"AnotherWallDriven", 4,
     {{kUnit3, 1}, {kUnit3, 2}, {kUnit3, 3}, {kUnit3, 4}, {kUnit4, 1}, {kUnit4, 2}, {kUnit4, 3}, {kUnit4, 4}},
     "02:00:00:00:bb:01", true, nullptr, {}, false, nullptr, nullptr, {}},
    // The show's own devices 1 and 2 taken by a controller that still runs (a backup that took
    // the wall while this one restarted): offered, the question says it still answers, and
    // what Yes takes stays joined.
    {"OwnDevicesHeldByARunningController", 2, {{kUnit1, 1}, {kUnit1, 2}}, "02:00:00:00:bb:01", true, nullptr, {},
     true,
     "Devices 1, 2 (addresses 1, 2 of unit 02:00:00:00:0a:01) are held by the controller at 02:00:00:00:bb:01",
     "The controller at 02:00:00:00:bb:01 still answers", {{kUnit1, 1}, {kUnit1, 2}}},
    // Held by a controller gone quiet, then by a third: the notice and the question name the
    // third; device 2 passes to yet another while the question is open and is left to it.
    {"OwnerPassesToAThird", 2, {{kUnit1, 1}, {kUnit1, 2}}, "02:00:00:00:aa:01", false, "02:00:00:00:cc:01",
     {{kUnit1, 2}}, true,
     "Devices 1, 2 (addresses 1, 2 of unit 02:00:00:00:0a:01) are held by the controller at 02:00:00:00:cc:01",
     "The controller at 02:00:00:00:cc:01 does not answer", {{kUnit1, 1}}},
};

class OperatorTakeOverTableTest : public OperatorTest, public ::testing::WithParamInterface<TakeOverRow>
{
};

TEST_P(OperatorTakeOverTableTest, NoticeAndTakeOverConcernTheShowsDevicesAndTheHolderSeenNow)
{
    OPERATOR_REQUIRE_NETWORK();
    const TakeOverRow &row = GetParam();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(row.units))) << qPrintable(devices.error());
    ASSERT_TRUE(allDevicesAt(devices, 65535));
    const QString ours = ownerOf(devices, {kUnit1, 3});
    ASSERT_FALSE(ours.isEmpty() || ours == QLatin1String("00:00:00:00:00:00")) << "device 3 is not joined";
    ASSERT_TRUE(setOwner(devices, row.held, row.firstHolder));
    if (row.holderPolls)
        ASSERT_TRUE(pollFrom(devices, row.firstHolder));
    HeldDevicesNotice *notice = window()->heldDevicesNotice();
    ASSERT_TRUE(notice);

    if (!row.offered) {
        // A whole round of the other wall's statuses naming their holder is taken, the holder
        // polling on: nothing is offered or sent.
        const int from = devices.peer().lineCount();
        ASSERT_TRUE(roundTakenSince(devices, ours, from, addressesOf(row.held)))
            << "the program took no round of statuses";
        ASSERT_TRUE(pollFrom(devices, row.firstHolder));
        EXPECT_TRUE(notice->isHidden()) << "the window says \"" << qPrintable(notice->text()) << "\"";
        EXPECT_FALSE(notice->takeOverButton()->isVisible()) << "Take Over is offered";
        for (const Held &h : row.held)
            EXPECT_EQ(ownerOf(devices, h), QLatin1String(row.firstHolder)) << h.unit << " device " << h.device;
        const QStringList sent = sentTo(devices, row.held, from);
        EXPECT_TRUE(sent.isEmpty()) << "sent to the other wall:\n" << qPrintable(sent.join('\n'));
        return;
    }

    const QString said = QString::fromLatin1(row.notice);
    if (row.thenHolder) {
        const QString first = QString::fromLatin1(row.notice).replace(QLatin1String(row.thenHolder),
                                                                      QLatin1String(row.firstHolder));
        ASSERT_TRUE(waitFor([&] { return !notice->isHidden() && notice->text() == first; }))
            << "the window says \"" << qPrintable(notice->text()) << "\"";
        ASSERT_TRUE(setOwner(devices, row.held, row.thenHolder));
    }
    EXPECT_TRUE(waitFor([&] { return !notice->isHidden() && notice->text() == said; }))
        << "the window says \"" << qPrintable(notice->text()) << "\"";
    if (row.holderPolls)
        ASSERT_TRUE(pollFrom(devices, row.firstHolder));

    // The box the operator meets, read and answered with a click on Yes once anything meant to
    // change hands meanwhile has, and the program has seen it.
    Pylon::QtPromptHandler real;
    const Pylon::Prompt::ScopedHandler showing(&real);
    QString title, text;
    bool hadYes = false;
    const auto answered = whenShown<QMessageBox>([&](QMessageBox *box) {
        title = box->windowTitle();
        text = box->text();
        if (!row.passWhileAsked.empty()) {
            setOwner(devices, row.passWhileAsked, kLateHolder);
            waitFor([&] { return notice->text().contains(QLatin1String(kLateHolder)); });
        }
        QTest::qWait(400); // the operator reads before the click
        QAbstractButton *yes = box->button(QMessageBox::Yes);
        hadYes = yes != nullptr;
        if (yes)
            QTest::mouseClick(yes, Qt::LeftButton, Qt::NoModifier, yes->rect().center(), 120);
        else
            box->reject();
    });
    const int from = devices.peer().lineCount();
    QTest::mouseClick(notice->takeOverButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&answered] { return *answered; })) << "Take Over asked nothing";
    ASSERT_TRUE(waitFor([] { return !QApplication::activeModalWidget(); })) << "the box is still open";
    EXPECT_EQ(title, QStringLiteral("Take Over Devices"));
    EXPECT_TRUE(text.startsWith(said + QLatin1Char('.'))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QLatin1String(row.holderFact))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("no longer drives"))) << qPrintable(text);
    ASSERT_TRUE(hadYes) << "the box offers no Yes";
    if (!row.passWhileAsked.empty())
        EXPECT_TRUE(window()->statusBar()->currentMessage().contains(QStringLiteral("Not taken over")))
            << "the window says \"" << qPrintable(window()->statusBar()->currentMessage()) << "\"";

    for (const Held &h : row.taken)
        EXPECT_TRUE(waitFor([&] { return ownerOf(devices, h) == ours; }))
            << h.unit << " device " << h.device << "'s owner after Yes: " << qPrintable(ownerOf(devices, h));
    EXPECT_TRUE(devices.waitForLine(QStringLiteral("^rx PixelData .* dst=%1 ").arg(QLatin1String(kUnit1)), from,
                                    KelTest::kHangDeadlineMs))
        << "no pixel data reaches the unit";
    // A whole round of statuses of what was taken is taken: it is not let go.
    ASSERT_TRUE(roundTakenSince(devices, ours, devices.peer().lineCount(), addressesOf(row.taken)))
        << "the program took no round of statuses";
    for (const Held &h : row.taken)
        EXPECT_EQ(ownerOf(devices, h), ours) << h.unit << " device " << h.device << " was let go";
    const QStringList unjoined = sentTo(devices, row.taken, from, QStringLiteral("Unjoin"));
    EXPECT_TRUE(unjoined.isEmpty()) << "what was taken was let go:\n" << qPrintable(unjoined.join('\n'));

    for (const Held &h : row.passWhileAsked) {
        EXPECT_EQ(ownerOf(devices, h), QLatin1String(kLateHolder)) << h.unit << " device " << h.device << " was taken";
        const QStringList joins = sentTo(devices, {h}, from, QStringLiteral("Join"));
        EXPECT_TRUE(joins.isEmpty()) << "a join reached a device the question did not name with its holder:\n"
                                     << qPrintable(joins.join('\n'));
    }
    if (row.passWhileAsked.empty()) {
        EXPECT_TRUE(waitFor([&] { return notice->isHidden(); })) << "the notice stays: " << qPrintable(notice->text());
    } else {
        EXPECT_TRUE(notice->text().contains(QLatin1String(kLateHolder))) << qPrintable(notice->text());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, OperatorTakeOverTableTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<TakeOverRow> &info) { return std::string(info.param.name); });

using OperatorTakeOverTest = OperatorTest;

// A wall of sixty panels, every one held by another controller that still polls: the notice
// names all sixty, with their units and holder, and the operator reads it whole in a window of
// 1280 pixels before Take Over, scrolling where it needs more than the bar's height; the bar
// keeps its height, and its own lines keep their room beside the notice.
TEST_F(OperatorTakeOverTest, SixtyHeldDevicesAreReadWholeInABarThatKeepsItsHeight)
{
    OPERATOR_REQUIRE_NETWORK();
    constexpr int kUnits = 15;
    constexpr int kPanels = kUnits * 4;
    WallShow wall;
    wall.grid = QStringLiteral("10x6");
    wall.canvas = QStringLiteral("4096x2160");
    wall.origin = QStringLiteral("0,0");
    QString error;
    const QString written = program().writeShow(wall, &error);
    ASSERT_FALSE(written.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(program().openShow(written));
    window()->showNormal();
    window()->resize(1280, 800);
    QApplication::setActiveWindow(window());
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(kUnits))) << qPrintable(devices.error());
    ASSERT_TRUE(waitFor([] { return Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) == kPanels; },
                        3 * KelTest::kHangDeadlineMs))
        << Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) << " of the show's fixtures took their panel";
    settle(200);
    const QRect bar = window()->statusBar()->geometry();

    const char kHolder[] = "02:00:00:00:bb:01";
    std::vector<Held> held;
    std::vector<QByteArray> units;
    for (int unit = 1; unit <= kUnits; ++unit)
        units.push_back(QStringLiteral("02:00:00:00:0a:%1").arg(unit, 2, 16, QLatin1Char('0')).toLatin1());
    for (const QByteArray &unit : units)
        for (int device = 1; device <= 4; ++device)
            held.push_back({unit.constData(), device});
    ASSERT_TRUE(setOwner(devices, held, kHolder));
    ASSERT_TRUE(pollFrom(devices, kHolder));
    HeldDevicesNotice *notice = window()->heldDevicesNotice();
    ASSERT_TRUE(notice);
    const QString last = QStringLiteral("Devices 57, 58, 59, 60 (addresses 1, 2, 3, 4 of unit 02:00:00:00:0a:0f) are "
                                        "held by the controller at %1")
                             .arg(QLatin1String(kHolder));
    ASSERT_TRUE(waitFor([&] {
        return !notice->isHidden() && notice->text().count(QLatin1String("are held by")) == kUnits
            && notice->text().contains(last);
    }, 3 * KelTest::kHangDeadlineMs))
        << "the window says \"" << qPrintable(notice->text()) << "\"";
    settle(200); // the bar's layout follows the notice

    EXPECT_TRUE(readableWhole(notice->findChild<QPlainTextEdit *>())) << "the held devices' notice";
    EXPECT_EQ(window()->statusBar()->geometry(), bar) << "the status bar moved or changed its height";
    QPlainTextEdit *lines = statusLinesView(window());
    ASSERT_TRUE(lines);
    const int room = lines->fontMetrics().averageCharWidth() * 40;
    EXPECT_GE(lines->width(), room) << "the status bar's own lines are left " << lines->width() << " px";
    EXPECT_TRUE(notice->takeOverButton()->isVisible()) << "Take Over is not in sight";
    devices.peer().command(QStringLiteral("quit"), nullptr, 200);
}

// A unit of "Tile 500" panels carrying the given numbers, in place order.
QByteArray numberedUnit(const char *mac, std::initializer_list<int> numbers)
{
    QByteArray json = QStringLiteral("{\"mac\": \"%1\", \"statusVersion\": \"1.0\", "
                                     "\"bridge\": {\"typeKey\": [1, 1, 1], \"features\": {\"0\": \"0000\"}}, \"devices\": [")
                          .arg(QLatin1String(mac))
                          .toLatin1();
    bool first = true;
    for (int number : numbers) {
        json += (first ? "" : ", ")
            + QStringLiteral("{\"typeKey\": [1, 10, 1], \"flags\": 3, \"features\": {\"0\": \"%1\"}}")
                  .arg(number, 4, 16, QLatin1Char('0'))
                  .toLatin1();
        first = false;
    }
    return json + "]}";
}

// The buttons of a box, whatever order the style lays them out in, as one line.
std::string sortedText(QStringList buttons)
{
    buttons.sort();
    return buttons.join(QStringLiteral(" | ")).toStdString();
}

// The device that drives the fixture of the number, as "unit/place"; empty while it is offline.
QString drivingDevice(uint32_t number)
{
    const auto online = Archive::getObject<ShowObjects::OnlineFixture>(ShowObjects::ONLINE_FIXTURE_ARRAY_ID,
                                                                       objectIdOfFixtureNumber(number));
    const auto node = online ? Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, int32_t(online->nodeId))
                             : Archive::TypedObjectPtr<ShowObjects::Node>();
    if (!node)
        return QString();
    const NodeAddress address(node->address);
    return QStringLiteral("%1/%2").arg(QString::fromLatin1(macText(address.mac()))).arg(address.firstIndex());
}

// Every device of one unit carries fixture 5's number (a layout that numbered them alike, a panel
// swapped in under a neighbour's number), while fixtures 6 and 7 each fit a device on two other
// units: Take Over's question offers each of the one unit's devices by its place and each other
// unit once, and the device the operator clicks is the one fixture 5 takes; a unit clicked after
// takes fixtures 6 and 7 there.
TEST_F(OperatorTakeOverTest, AFixtureWhoseDevicesShareOneUnitTakesTheDeviceNamed)
{
    OPERATOR_REQUIRE_NETWORK();
    const char kUnit2[] = "02:00:00:00:0a:02";
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start("{\"units\": [" + numberedUnit(kUnit1, {1, 2, 3, 4}) + ", "
                              + numberedUnit(kUnit2, {5, 5, 5, 5}) + ", " + numberedUnit(kUnit3, {6, 7}) + ", "
                              + numberedUnit(kUnit4, {6, 7}) + "]}"))
        << qPrintable(devices.error());
    HeldDevicesNotice *notice = window()->heldDevicesNotice();
    ASSERT_TRUE(notice);
    const QString others = QStringLiteral("Fixtures 6, 7 wait: free devices on units %1, %2 fit each alike")
                               .arg(QLatin1String(kUnit3), QLatin1String(kUnit4));
    const QString said = QStringLiteral("Fixture 5 waits: free devices on unit %1 fit it alike; ")
                             .arg(QLatin1String(kUnit2))
        + others;
    EXPECT_TRUE(waitFor([&] { return !notice->isHidden() && notice->text() == said; }, KelTest::kHangDeadlineMs))
        << "the window says \"" << qPrintable(notice->isHidden() ? QString() : notice->text()) << "\"";
    ASSERT_TRUE(waitFor([] { return !drivingDevice(4).isEmpty(); }, KelTest::kHangDeadlineMs))
        << "fixture 4 did not take its device";
    for (uint32_t number : {5u, 6u, 7u})
        EXPECT_TRUE(drivingDevice(number).isEmpty()) << "fixture " << number << " took " << qPrintable(drivingDevice(number))
                                                     << " unasked";

    // The operator reads the question and clicks the third device of the shared unit.
    QStringList offered;
    const QString third = QStringLiteral("Device 3 of unit %1").arg(QLatin1String(kUnit2));
    const QString asked = takeOverAnswering(third, &offered);
    EXPECT_TRUE(asked.startsWith(said + QLatin1Char('.'))) << qPrintable(asked);
    EXPECT_TRUE(asked.endsWith(QStringLiteral("name the device to take."))) << qPrintable(asked);
    const QStringList expected = {QStringLiteral("Device 1 of unit %1").arg(QLatin1String(kUnit2)),
                                  QStringLiteral("Device 2 of unit %1").arg(QLatin1String(kUnit2)),
                                  third,
                                  QStringLiteral("Device 4 of unit %1").arg(QLatin1String(kUnit2)),
                                  QStringLiteral("Unit %1").arg(QLatin1String(kUnit3)),
                                  QStringLiteral("Unit %1").arg(QLatin1String(kUnit4)),
                                  QStringLiteral("Cancel")};
    EXPECT_EQ(sortedText(offered), sortedText(expected));

    const QString ours =
        QNetworkInterface::interfaceFromName(program().network()->controllerLink()).hardwareAddress().toLower();
    EXPECT_TRUE(waitFor([] { return !drivingDevice(5).isEmpty(); }, KelTest::kHangDeadlineMs))
        << "clicking a device took nothing";
    EXPECT_EQ(drivingDevice(5), QStringLiteral("%1/3").arg(QLatin1String(kUnit2)));
    EXPECT_TRUE(waitFor([&] { return ownerOf(devices, {kUnit2, 3}) == ours; }, KelTest::kHangDeadlineMs))
        << "device 3's owner: " << qPrintable(ownerOf(devices, {kUnit2, 3}));
    for (int place : {1, 2, 4})
        EXPECT_NE(ownerOf(devices, {kUnit2, place}), ours) << "device " << place << " of the shared unit was taken";
    EXPECT_TRUE(waitFor([&] { return notice->text() == others; }, KelTest::kHangDeadlineMs))
        << "the window says \"" << qPrintable(notice->text()) << "\"";

    // The other units are still offered once each; one clicked takes both fixtures there.
    offered.clear();
    takeOverAnswering(QStringLiteral("Unit %1").arg(QLatin1String(kUnit4)), &offered);
    EXPECT_EQ(sortedText(offered), sortedText({QStringLiteral("Unit %1").arg(QLatin1String(kUnit3)),
                                               QStringLiteral("Unit %1").arg(QLatin1String(kUnit4)),
                                               QStringLiteral("Cancel")}));
    EXPECT_TRUE(waitFor([] { return !drivingDevice(6).isEmpty() && !drivingDevice(7).isEmpty(); },
                        KelTest::kHangDeadlineMs));
    EXPECT_EQ(drivingDevice(6), QStringLiteral("%1/1").arg(QLatin1String(kUnit4)));
    EXPECT_EQ(drivingDevice(7), QStringLiteral("%1/2").arg(QLatin1String(kUnit4)));
    EXPECT_TRUE(waitFor([&] { return notice->isHidden(); })) << "the notice stays: " << qPrintable(notice->text());
}

} // namespace
} // namespace TakeOver
} // namespace Operator

