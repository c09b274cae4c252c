// The wall through faults of its device network, judged at the emulated devices: the adapter
// that goes away during output and comes back (a re-plugged adapter) brings pixels and curves
// back and the operator is told both; a brightness change made while the devices cannot take it
// (a link outage, a unit restarting) reaches them once they answer again; a second copy of
// the program started on the same adapter leaves the devices alone and says why, whatever
// another user left where the adapter's lock file used to go; a unit that lost what it was sent,
// and then what it was sent again, holds the show's state once it takes writes; and devices
// another controller holds are named with that controller and taken over only when the
// operator asks.

#include "composed_program.h"
#include "operator_device_cells.h"
#include "operator_device_waits.h"
#include "operator_helpers.h"
#include "operator_wall_curves.h"
#include "operator_window_parts.h"
#include "support/hang_deadline.h"

#include "kel_app/widgets/device_setup/held_devices_notice.h"
#include "kel_app/widgets/device_setup/panel_settings_widget.h"
#include "widgets/blankable_spinbox.h"

#include "kel_app/main/kel_application.h"
#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "prompt/prompt.h"
#include "support/scripted_prompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QStatusBar>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <optional>
#include <vector>

namespace Operator {
namespace NetworkFaults {
namespace {

class OperatorNetworkFaultsTest : public OperatorTest
{
protected:
    void SetUp() override
    {
        OperatorTest::SetUp();
        m_messages = QObject::connect(window()->statusBar(), &QStatusBar::messageChanged, window()->statusBar(),
                             [this](const QString &text) {
                                 if (!text.isEmpty())
                                     m_shown << text;
                             });
    }
    void TearDown() override
    {
        QObject::disconnect(m_messages);
        // The link back as the network built it, whatever the case left.
        if (KelTest::NetworkNamespaces *net = program().network()) {
            ipIn(net->peerNamespace(), {"link", "set", net->controllerLink(), "netns", net->controllerNamespace()});
            ipIn(net->controllerNamespace(), {"addr", "add", net->controllerIp() + "/24", "dev", net->controllerLink()});
            ipIn(net->controllerNamespace(), {"link", "set", net->controllerLink(), "up"});
        }
        OperatorTest::TearDown();
    }

    // `ip -n <space> <args>`; empty when it ran, else the command and its output.
    static QString ipIn(const QString &space, const QStringList &args)
    {
        const KelTest::CommandResult done = KelTest::runCommand(QStringLiteral("ip"), QStringList{"-n", space} + args,
                                                                10000, [] { QCoreApplication::processEvents(); });
        return done.code == 0 ? QString() : QStringLiteral("ip -n %1 %2: %3").arg(space, args.join(' '), done.output);
    }

    PanelSettingsInternalWidget *globalSettings() const
    {
        auto *panel = window()->findChild<PanelSettingsWidget *>();
        return panel ? panel->content() : nullptr;
    }

    // The status bar's messages since the case began that contain `text`.
    QStringList shown(const QString &text) const { return m_shown.filter(text); }

    // A second copy (another home, its own copy of the show) started on the adapter this one
    // drives the wall through: it opens nothing, so the devices receive no poll of its own, no
    // join and no unjoin, and it says which program holds the adapter: this one, by its process.
    void expectACopyOnTheAdapterStandsDown(EmulatedDevices &devices)
    {
        KelTest::NetworkNamespaces *net = program().network();
        const int from = devices.peer().lineCount();
        QTemporaryDir home;
        QProcess copy;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kSecondStartVariable), QStringLiteral("1"));
        environment.insert(QString::fromLatin1(kKeptHomeVariable), home.path());
        environment.insert(QString::fromLatin1(kStarterNetworkVariable),
                           net->controllerNamespace() + QLatin1Char(' ') + net->controllerLink());
        copy.setProcessEnvironment(environment);
        copy.setProcessChannelMode(QProcess::MergedChannels);
        copy.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=OperatorCopyOnTheSameAdapter.ReportTheDeviceNetwork")});
        ASSERT_TRUE(copy.waitForStarted(KelTest::kHangDeadlineMs));
        QByteArray output;
        const bool ended = waitFor([&] {
            output += copy.readAll();
            return copy.state() == QProcess::NotRunning;
        }, 5 * KelTest::kHangDeadlineMs);
        output += copy.readAll();
        if (!ended) {
            copy.kill();
            copy.waitForFinished(KelTest::kHangDeadlineMs);
        }
        QString opened, said;
        for (const QByteArray &line : output.split('\n')) {
            if (line.startsWith("report: opened "))
                opened = QString::fromUtf8(line.mid(15));
            else if (line.startsWith("report: said "))
                said = QString::fromUtf8(line.mid(13));
        }
        ASSERT_TRUE(ended && output.contains("report: end")) << "the copy did not report:\n" << output.toStdString();
        EXPECT_EQ(opened.toStdString(), "0") << "the copy opened the adapter";
        EXPECT_TRUE(said.contains(net->controllerLink())
                    && said.contains(QStringLiteral("process %1,").arg(QCoreApplication::applicationPid())))
            << "the copy said: " << qPrintable(said);
        EXPECT_FALSE(devices.waitForLine(QStringLiteral("^rx (Unjoin|Join) "), from, 0)) << "the copy reached the devices";
        EXPECT_TRUE(allDevicesAt(devices, 65535)) << "the devices lost their curves";
    }

    QStringList m_shown;
    QMetaObject::Connection m_messages;
};

// The device adapter leaves the program's network namespace during output and comes back with
// its name, MAC and address, as a re-plugged USB adapter does: the status bar says once that the
// output stopped and why, and once that it runs again; pixels reach the devices again, and so
// does a brightness typed afterwards.
TEST_F(OperatorNetworkFaultsTest, AnAdapterThatGoesAndComesBackBringsTheWallBack)
{
    OPERATOR_REQUIRE_NETWORK();
    KelTest::NetworkNamespaces *net = program().network();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits())) << qPrintable(devices.error());
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
    ASSERT_TRUE(allDevicesAt(devices, 65535));
    ASSERT_TRUE(devices.waitForLine(QStringLiteral("^rx PixelData"), 0, KelTest::kHangDeadlineMs)) << "no output at all";

    const QString link = net->controllerLink();
    const QString out = ipIn(net->controllerNamespace(), {"link", "set", link, "netns", net->peerNamespace()});
    if (!out.isEmpty())
        GTEST_SKIP() << "the adapter cannot be moved: " << qPrintable(out);
    EXPECT_TRUE(waitFor([&] { return !shown(QStringLiteral("Output to the devices stopped")).isEmpty(); }, 5000))
        << "the operator was not told: " << qPrintable(m_shown.join(" | "));
    // The adapter stays away over a tick of the program's adapter watch (one a second) after
    // the stop was said: the stop must not be said again, and nothing is opened meanwhile.
    settle(1500);

    ASSERT_EQ(ipIn(net->peerNamespace(), {"link", "set", link, "netns", net->controllerNamespace()}), QString());
    ASSERT_EQ(ipIn(net->controllerNamespace(), {"addr", "add", net->controllerIp() + "/24", "dev", link}), QString());
    const int from = devices.peer().lineCount();
    ASSERT_EQ(ipIn(net->controllerNamespace(), {"link", "set", link, "up"}), QString());
    EXPECT_TRUE(waitFor([&] { return !shown(QStringLiteral("Output to the devices runs again")).isEmpty(); }, 5000))
        << "the operator was not told: " << qPrintable(m_shown.join(" | "));
    EXPECT_TRUE(devices.waitForLine(QStringLiteral("^rx Poll "), from, KelTest::kHangDeadlineMs)) << "no poll after";
    EXPECT_TRUE(devices.waitForLine(QStringLiteral("^rx PixelData"), from, KelTest::kHangDeadlineMs))
        << "no pixels after the adapter came back";

    PanelSettingsInternalWidget *settings = globalSettings();
    ASSERT_TRUE(settings);
    DeviceCells::typeOver(settings->brightnessSpinBox(), QStringLiteral("40"));
    EXPECT_TRUE(allDevicesAt(devices, 65535 * 40 / 100));

    const QStringList stopped = shown(QStringLiteral("Output to the devices stopped"));
    ASSERT_EQ(stopped.size(), 1) << qPrintable(m_shown.join(" | "));
    EXPECT_TRUE(stopped[0].contains(link)) << qPrintable(stopped[0]);
    EXPECT_EQ(shown(QStringLiteral("Output to the devices runs again")).size(), 1) << qPrintable(m_shown.join(" | "));
}

// Brightness typed while the devices cannot take it; the new curve is at every device once they
// answer again: after the program's link was down from just after a poll (two rounds
// of polls missed: the devices are let go at the third and come back at once), and after the
// units restarted within 2 s (the emulator ended and started again: owner, write numbering and
// curves gone).
TEST_F(OperatorNetworkFaultsTest, BrightnessTypedWhileTheDevicesCannotTakeItReachesThemAfterwards)
{
    OPERATOR_REQUIRE_NETWORK();
    KelTest::NetworkNamespaces *net = program().network();
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
    PanelSettingsInternalWidget *settings = globalSettings();
    ASSERT_TRUE(settings);

    {
        SCOPED_TRACE("a link outage over two rounds of polls");
        EmulatedDevices devices;
        ASSERT_TRUE(devices.start(tileUnits())) << qPrintable(devices.error());
        ASSERT_TRUE(allDevicesAt(devices, 65535));
        const QString link = net->controllerLink();
        const int from = devices.peer().lineCount();
        QString poll;
        ASSERT_TRUE(devices.waitForLine(QStringLiteral("^rx Poll .*dst=ff:ff:ff:ff:ff:ff"), from, KelTest::kHangDeadlineMs, &poll))
            << "no round of polls";
        const QString adapter = QRegularExpression(QStringLiteral(" src=(\\S+) ")).match(poll).captured(1);
        std::vector<NodeAddress> tiles;
        for (const char *unit : {"02:00:00:00:0a:01", "02:00:00:00:0a:02"})
            for (int device = 1; device <= 4; ++device)
                tiles.push_back(deviceAddress(unit, device));
        // The poll's statuses are back before the link goes.
        ASSERT_TRUE(roundTakenSince(devices, adapter, from, tiles)) << "the statuses of a poll were not taken";
        ASSERT_EQ(ipIn(net->controllerNamespace(), {"link", "set", link, "down"}), QString());
        settle(500);
        DeviceCells::typeOver(settings->brightnessSpinBox(), QStringLiteral("40"));
        // Down over the program's next two rounds of polls (one each 5 s), which never reach the
        // wire: each counts a miss against every device. Up before the third, at which the
        // devices are let go and found again at once.
        const auto missed = [&tiles](unsigned rounds) {
            for (const NodeAddress &address : tiles) {
                const std::optional<DiscoveredNode> known = program().nodeController()->discoveredNode(address);
                if (!known || known->missCount < rounds)
                    return false;
            }
            return true;
        };
        ASSERT_TRUE(waitFor([&] { return missed(2); }, 2 * 5000 + KelTest::kHangDeadlineMs)) << "the polls were not missed";
        ASSERT_EQ(ipIn(net->controllerNamespace(), {"link", "set", link, "up"}), QString());
        EXPECT_TRUE(allDevicesAt(devices, 65535 * 40 / 100));
        devices.command(QStringLiteral("quit"), nullptr, 200);
    }
    {
        SCOPED_TRACE("the units restarting within 2 s");
        auto devices = std::make_unique<EmulatedDevices>();
        ASSERT_TRUE(devices->start(tileUnits())) << qPrintable(devices->error());
        ASSERT_TRUE(allDevicesAt(*devices, 65535 * 40 / 100));
        devices->command(QStringLiteral("quit"), nullptr, 200);
        devices.reset();
        DeviceCells::typeOver(settings->brightnessSpinBox(), QStringLiteral("60"));
        // The restart is the case: the units stay away for a while after the brightness went
        // out to no one, and come back within a round of polls (5 s), before they are let go.
        settle(2000);
        devices = std::make_unique<EmulatedDevices>();
        ASSERT_TRUE(devices->start(tileUnits())) << qPrintable(devices->error());
        EXPECT_TRUE(allDevicesAt(*devices, 65535 * 60 / 100));
    }
}

// What device 1 of `unit` holds, as the emulator's state line reads, matched by `pattern` (its
// first group); "-" when it holds none.
QString heldPart(EmulatedDevices &devices, const char *unit, const QString &pattern)
{
    QStringList lines;
    devices.command(QStringLiteral("state %1 1").arg(QLatin1String(unit)), &lines);
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(lines.join(QLatin1Char(' ')));
    return match.hasMatch() ? match.captured(1) : QStringLiteral("-");
}

QString linkedCurve(EmulatedDevices &devices, const char *unit)
{
    return heldPart(devices, unit, QStringLiteral("curves=(?:\\S*,)?56:([\\d/]+)"));
}

QString colourTarget(EmulatedDevices &devices, const char *unit)
{
    return heldPart(devices, unit, QStringLiteral("targets=(?:\\S*,)?0:([\\d/]+)"));
}

QString heldFeature(EmulatedDevices &devices, const char *unit, int id)
{
    return heldPart(devices, unit, QStringLiteral("features=(?:\\S*,)?%1:([0-9a-f]+)").arg(id));
}

// Two Beam Bars, each alone on a unit. The first unit loses every write while a light control is
// imported for its bar (Pixel mode, pixel flip on), brightness is typed and the colour
// temperature changed, and loses the state it is sent again after that drop too. Once it takes
// writes again it is sent its state once more, unasked: its bar holds the curves and colour
// targets the other unit's bar got, and its control's DMX mode and pixel flip.
TEST_F(OperatorNetworkFaultsTest, AUnitThatDroppedItsStateTwiceHoldsTheShowsStateOnceItTakesWrites)
{
    OPERATOR_REQUIRE_NETWORK();
    WallShow bars;
    bars.type = QStringLiteral("2.3.7");
    bars.grid = QStringLiteral("2x1");
    QString error;
    const QString path = program().writeShow(bars, &error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(program().openShow(path));

    const char kDropping[] = "02:00:00:00:0a:01";
    const char kSteady[] = "02:00:00:00:0a:02";
    QByteArray units = "{\"units\": [";
    for (int bar = 1; bar <= 2; ++bar)
        units += QStringLiteral("%1{\"mac\": \"%2\", \"statusVersion\": \"1.0\", "
                                "\"bridge\": {\"typeKey\": [1, 1, 1], \"features\": {\"0\": \"0000\"}}, "
                                "\"devices\": [{\"typeKey\": [2, 3, 7], \"flags\": 3, \"layers\": 1, \"features\": "
                                "{\"0\": \"000%3\", \"50\": \"01\", \"51\": \"01\", \"52\": \"00\", \"53\": \"00\"}}]}")
                     .arg(QString::fromLatin1(bar == 1 ? "" : ", "), QString::fromLatin1(bar == 1 ? kDropping : kSteady))
                     .arg(bar)
                     .toLatin1();
    units += "]}";
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(units)) << qPrintable(devices.error());
    for (const char *unit : {kDropping, kSteady})
        ASSERT_TRUE(devices.command(
            QStringLiteral("colour %1 1 0 1500 313 329 640 330 300 600 150 60").arg(QLatin1String(unit))));
    const auto bothHold = [&](const QString &curve) {
        return linkedCurve(devices, kDropping).endsWith(curve) && linkedCurve(devices, kSteady).endsWith(curve)
            && colourTarget(devices, kDropping) != QLatin1String("-")
            && colourTarget(devices, kSteady) != QLatin1String("-");
    };
    ASSERT_TRUE(waitFor([&] { return bothHold(QStringLiteral("/65535")); }))
        << "the bars hold " << qPrintable(linkedCurve(devices, kDropping)) << " and "
        << qPrintable(linkedCurve(devices, kSteady));
    const QString targetBefore = colourTarget(devices, kSteady);

    RecordedLines log;
    ASSERT_TRUE(devices.command(QStringLiteral("drop-writes %1 all on").arg(QLatin1String(kDropping))));
    QTemporaryDir files;
    KelTest::ScriptedPrompts prompts;
    importControls(prompts, 0, "Name,Mode,Universe,Address,Pixel Flip\n1,Beam Bar - Pixel,Art-Net 3,1,On\n",
                   files.filePath(QStringLiteral("controls.csv")));
    ASSERT_EQ(Archive::objectCount(ShowObjects::COLOUR_CONTROL_ARRAY_ID), 1u) << "bar 1's control was not imported";
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
    PanelSettingsInternalWidget *settings = globalSettings();
    ASSERT_TRUE(settings);
    DeviceCells::typeOver(settings->brightnessSpinBox(), QStringLiteral("40"));
    DeviceCells::typeOver(settings->colourTemperatureSpinBox(), QStringLiteral("3200"));
    const QString curve40 = QStringLiteral("/%1").arg(65535 * 40 / 100);
    ASSERT_TRUE(waitFor([&] {
        return linkedCurve(devices, kSteady).endsWith(curve40) && colourTarget(devices, kSteady) != targetBefore;
    })) << "the steady bar holds " << qPrintable(linkedCurve(devices, kSteady)) << ", "
        << qPrintable(colourTarget(devices, kSteady));

    const auto drops = [&] {
        return log.lines().filter(QLatin1String(kDropping)).filter(QStringLiteral("writes dropped")).size();
    };
    // Six resends a few seconds apart before each drop.
    ASSERT_TRUE(waitFor([&] { return drops() >= 2; }, 150000)) << qPrintable(log.lines().join(QLatin1Char('\n')));
    ASSERT_FALSE(linkedCurve(devices, kDropping).endsWith(curve40)) << "the dropping unit took a write";
    ASSERT_TRUE(devices.command(QStringLiteral("drop-writes %1 all off").arg(QLatin1String(kDropping))));

    EXPECT_TRUE(waitFor([&] {
        return linkedCurve(devices, kDropping) == linkedCurve(devices, kSteady)
            && colourTarget(devices, kDropping) == colourTarget(devices, kSteady)
            && heldFeature(devices, kDropping, 51) == QLatin1String("02")
            && heldFeature(devices, kDropping, 53) == QLatin1String("01");
    }, 60000)) << "the bar holds curve " << qPrintable(linkedCurve(devices, kDropping)) << " (the show's "
               << qPrintable(linkedCurve(devices, kSteady)) << "), target "
               << qPrintable(colourTarget(devices, kDropping)) << " (the show's "
               << qPrintable(colourTarget(devices, kSteady)) << "), DMX mode "
               << qPrintable(heldFeature(devices, kDropping, 51)) << ", pixel flip "
               << qPrintable(heldFeature(devices, kDropping, 53));
}

// Run in the copy that the case below starts on this program's adapter: what its device network
// did and what it said.
TEST(OperatorCopyOnTheSameAdapter, ReportTheDeviceNetwork)
{
    if (!qEnvironmentVariableIsSet(kStarterNetworkVariable))
        GTEST_SKIP() << "run by the case that starts a copy on its adapter only";
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ASSERT_TRUE(program().application() && program().application()->showLifeCycle()->hasShow());
    // The copy stays up over the program's poll interval (5 s) and more: one that opened the
    // adapter, at once or at a later try of its adapter watch (each second), would have polled,
    // read the statuses and joined by then. A copy that stood down leaves no device line to mark
    // the time.
    settle(6000);
    std::printf("report: opened %d\n", int(program().nodeController()->openedAdapters().size()));
    std::printf("report: said %s\n", qPrintable(program().mainWindow()->statusBar()->currentMessage()));
    std::printf("report: end\n");
    std::fflush(stdout);
}

// A second copy (another home, its own copy of the show) started on the adapter this one drives
// the wall through: it opens nothing, so the devices receive no poll of its own, no join and no
// unjoin, and it says which program holds the adapter.
TEST_F(OperatorNetworkFaultsTest, ASecondCopyOnTheSameAdapterLeavesTheDevicesAloneAndSaysWhy)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits())) << qPrintable(devices.error());
    ASSERT_TRUE(allDevicesAt(devices, 65535));
    ASSERT_NO_FATAL_FAILURE(expectACopyOnTheAdapterStandsDown(devices));
}

// Another user made a FIFO where the adapter's lock file used to go, before a show opens: the
// show opens through Showfiles with the window answering throughout, the program drives the
// devices, and a second copy started on the adapter still stands down and names this program.
TEST_F(OperatorNetworkFaultsTest, AFifoPlantedWhereTheAdapterLockWentNeitherFreezesNorLetsASecondCopyIn)
{
    OPERATOR_REQUIRE_NETWORK();
    KelTest::NetworkNamespaces *net = program().network();
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody to plant the FIFO";
    char space[64] = {};
    ASSERT_GT(::readlink("/proc/self/ns/net", space, sizeof space - 1), 0);
    const QString number = QString::fromLatin1(space).remove(QRegularExpression(QStringLiteral("[^0-9]")));
    const QByteArray planted =
        QStringLiteral("/run/lock/kel-device-adapter-%1-%2.lock").arg(number, net->controllerLink()).toLocal8Bit();
    struct Unplant
    {
        QByteArray path;
        ~Unplant() { ::unlink(path.constData()); }
    } unplant{planted};
    ::unlink(planted.constData());
    ASSERT_EQ(::mkfifo(planted.constData(), 0600), 0) << std::strerror(errno);
    ASSERT_EQ(::chown(planted.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(planted.constData(), 0644), 0);

    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits())) << qPrintable(devices.error());
    QString error;
    const QString show = program().writeShow(WallShow{}, &error);
    ASSERT_FALSE(show.isEmpty()) << qPrintable(error);
    KelTest::ScriptedPrompts prompts;
    prompts.choose(show);
    // The window's own timer keeps firing while the show opens and the adapter is claimed.
    int ticks = 0;
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        if (sinceTick.isValid())
            longestGap = std::max(longestGap, sinceTick.elapsed());
        sinceTick.start();
        ++ticks;
    });
    beat.start(20);
    const int from = devices.peer().lineCount();
    ASSERT_TRUE(openThroughShowfiles(window()));
    ASSERT_TRUE(waitFor([&] { return program().application()->showPath() == show; })) << "the show did not open";
    const int ticksAtOpen = ticks;
    settle(500);
    EXPECT_GT(ticks, ticksAtOpen) << "the window stopped answering once the show was open";
    EXPECT_LT(longestGap, KelTest::kHangDeadlineMs / 2) << "the window stood still while the show opened";
    EXPECT_TRUE(devices.waitForLine(QStringLiteral("^rx Poll "), from, KelTest::kHangDeadlineMs))
        << "the program does not drive the devices";
    ASSERT_TRUE(allDevicesAt(devices, 65535));
    ASSERT_NO_FATAL_FAILURE(expectACopyOnTheAdapterStandsDown(devices));
}

// The emulator's line count once it has printed every frame it took until now: a command's
// answer comes after them.
int linesNow(EmulatedDevices &devices)
{
    devices.command(QStringLiteral("state 02:00:00:00:0a:01 1"));
    return devices.peer().lineCount();
}

// The owner a device of the first tile unit names, as the emulator holds it.
QString ownerOf(EmulatedDevices &devices, int device)
{
    QStringList lines;
    devices.command(QStringLiteral("state 02:00:00:00:0a:01 %1").arg(device), &lines);
    const QRegularExpressionMatch owner =
        QRegularExpression(QStringLiteral(" owner=(\\S+)")).match(lines.filter(QStringLiteral("state ")).join(' '));
    return owner.hasMatch() ? owner.captured(1) : QString();
}

// What the controller sent since line `from` that reaches device 1 or 2 of the first tile unit:
// every message addressed to the unit (or to all) whose device range takes either in, aside from
// the polls and frame syncs every controller sends everyone.
QStringList sentToHeldDevices(EmulatedDevices &devices, int from)
{
    static const QRegularExpression addressed(
        QStringLiteral("^rx (\\w+) .* dst=(02:00:00:00:0a:01|ff:ff:ff:ff:ff:ff) range=(\\d+)-(\\d+) "));
    QStringList sent;
    const QStringList &lines = devices.peer().lines();
    for (int n = from; n < lines.size(); ++n) {
        const QRegularExpressionMatch m = addressed.match(lines.at(n));
        if (m.hasMatch() && m.captured(1) != QLatin1String("Poll") && m.captured(1) != QLatin1String("FrameSync") && m.captured(3).toInt() <= 2
            && m.captured(4).toInt() >= 1)
            sent << lines.at(n);
    }
    return sent;
}

struct TakeOverAnswer
{
    const char *name;
    QMessageBox::StandardButton button; // clicked in the question box
    bool takenOver;
};

void PrintTo(const TakeOverAnswer &row, std::ostream *out)
{
    *out << row.name;
}

class OperatorTakeOverTest : public OperatorNetworkFaultsTest, public ::testing::WithParamInterface<TakeOverAnswer>
{
};

// Devices 1 and 2 were taken by another controller (at 02:00:00:00:aa:01), which was then
// killed: they still name it as their owner. The window names both devices and that controller,
// and takes nothing on its own. Take Over... asks in the program's own box, which names them
// again; Yes clicked there makes this controller their owner, they are driven again (curves and
// pixel data reach them) and the notice goes; No leaves them to their owner, sends them
// nothing, and the notice stays.
TEST_P(OperatorTakeOverTest, DevicesHeldByAnotherControllerAreNamedAndTakenOverOnlyWhenAsked)
{
    OPERATOR_REQUIRE_NETWORK();
    const TakeOverAnswer &row = GetParam();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits())) << qPrintable(devices.error());
    ASSERT_TRUE(allDevicesAt(devices, 65535));
    const QString ours = ownerOf(devices, 3);
    ASSERT_FALSE(ours.isEmpty() || ours == QLatin1String("00:00:00:00:00:00")) << "device 3 is not joined";
    const QString gone = QStringLiteral("02:00:00:00:aa:01");
    const int held[] = {1, 2};
    for (int device : held)
        ASSERT_TRUE(devices.command(QStringLiteral("owner 02:00:00:00:0a:01 %1 %2").arg(device).arg(gone)));

    HeldDevicesNotice *notice = window()->heldDevicesNotice();
    ASSERT_TRUE(notice);
    const QString said = QStringLiteral("Devices 1, 2 (addresses 1, 2 of unit 02:00:00:00:0a:01) are held by the "
                                        "controller at ") + gone;
    EXPECT_TRUE(waitFor([&] { return !notice->isHidden() && notice->text() == said; }, KelTest::kHangDeadlineMs))
        << "the window says \"" << qPrintable(notice->text()) << "\"";
    // A whole round of statuses is taken after the notice: nothing is taken on its own.
    const std::vector<NodeAddress> heldAddresses = {deviceAddress("02:00:00:00:0a:01", 1),
                                                    deviceAddress("02:00:00:00:0a:01", 2)};
    ASSERT_TRUE(roundTakenSince(devices, ours, linesNow(devices), heldAddresses)) << "no round of statuses taken";
    for (int device : held)
        EXPECT_EQ(ownerOf(devices, device), gone) << "device " << device << " was taken over silently";

    // The box the operator meets, answered with a click on its button.
    Pylon::QtPromptHandler real;
    const Pylon::Prompt::ScopedHandler showing(&real);
    QString title, text;
    bool hadButton = false;
    const auto answered = whenShown<QMessageBox>([&](QMessageBox *box) {
        title = box->windowTitle();
        text = box->text();
        QAbstractButton *button = box->button(row.button);
        hadButton = button != nullptr;
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        else
            box->reject();
    });
    const int from = devices.peer().lineCount();
    QTest::mouseClick(notice->takeOverButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&answered] { return *answered; })) << "Take Over asked nothing";
    EXPECT_EQ(title, QStringLiteral("Take Over Devices"));
    EXPECT_TRUE(text.contains(said)) << qPrintable(text);
    ASSERT_TRUE(hadButton) << "the box offers no " << row.name;
    ASSERT_TRUE(waitFor([] { return !QApplication::activeModalWidget(); })) << "the box is still open";

    if (row.takenOver) {
        for (int device : held)
            EXPECT_TRUE(waitFor([&] { return ownerOf(devices, device) == ours; }, KelTest::kHangDeadlineMs))
                << "device " << device << "'s owner after Take Over: " << qPrintable(ownerOf(devices, device));
        // The unit's devices take their curves as one group.
        EXPECT_TRUE(devices.waitForLine(QStringLiteral("^rx Curve .* dst=02:00:00:00:0a:01 "), from,
                                        KelTest::kHangDeadlineMs))
            << "the devices taken over are not sent their curves";
        EXPECT_TRUE(devices.waitForLine(QStringLiteral("^rx PixelData .* dst=02:00:00:00:0a:01 "), from,
                                        KelTest::kHangDeadlineMs))
            << "no pixel data reaches the unit";
        EXPECT_TRUE(waitFor([&] { return notice->isHidden(); }, KelTest::kHangDeadlineMs))
            << "the notice stays: " << qPrintable(notice->text());
    } else {
        // A whole round of statuses is taken after No: nothing is taken.
        ASSERT_TRUE(roundTakenSince(devices, ours, linesNow(devices), heldAddresses)) << "no round of statuses taken";
        for (int device : held)
            EXPECT_EQ(ownerOf(devices, device), gone) << "device " << device << " was taken over after No";
        const QStringList sent = sentToHeldDevices(devices, from);
        EXPECT_TRUE(sent.isEmpty()) << "sent to the held devices after No:\n" << qPrintable(sent.join('\n'));
        EXPECT_FALSE(notice->isHidden()) << "the notice went, the devices still held";
        EXPECT_EQ(notice->text(), said);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, OperatorTakeOverTest,
                         ::testing::Values(TakeOverAnswer{"Yes", QMessageBox::Yes, true},
                                           TakeOverAnswer{"No", QMessageBox::No, false}),
                         [](const ::testing::TestParamInfo<TakeOverAnswer> &info) { return std::string(info.param.name); });

} // namespace
} // namespace NetworkFaults
} // namespace Operator
