/*
 * Puts further copies of this test program on the emulated network as other controllers and steers
 * them from a test case. A bridge in the peer namespace joins the program's link, the emulator and
 * one veth pair per controller, so build() has to succeed before start() has an adapter to use.
 * start() launches this same executable filtered to the DriveTheShow test, which reads requests as
 * lines on its standard input and prints "report: ..." lines in return. The request methods write
 * one line and wait for the matching report, so they need a started process. tearDown() undoes it
 * all and also runs from the destructor.
 */
#include "operator_other_controllers.h"

#include "composed_program.h"
#include "operator_helpers.h"
#include "support/hang_deadline.h"

#include "operator_window_parts.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/show_life_cycle.h"
#include "kel_app/widgets/device_setup/device_actions.h"
#include "kel_app/widgets/device_setup/held_devices_notice.h"
#include "network/network_namespaces.h"
#include "network_comms/codec/device_messages.h"
#include "network_comms/controller/node_controller.h"
#include "prompt/prompt.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace Operator {

// Set only in the environment of a started copy; DriveTheShow skips itself without it, so an
// ordinary run of the whole suite does not sit in its day-long wait.
const char kOtherControllerVariable[] = "KEL_OPERATOR_OTHER_CONTROLLER";

namespace {

// Writes to why only on failure, so calls can be chained with || and why then holds the first
// command that failed with its output.
bool ip(const QStringList &args, QString *why)
{
    const KelTest::CommandResult result = KelTest::runCommand(QStringLiteral("ip"), args);
    if (result.code == 0)
        return true;
    *why = QStringLiteral("ip %1: %2").arg(args.join(QLatin1Char(' ')), result.output.trimmed());
    return false;
}

} // namespace

OtherControllers::~OtherControllers()
{
    tearDown();
}

// Names carry the process id so that concurrent runs do not collide. With pid 4321 the namespace
// is keo4321, the bridge keb4321 and the first adapter pair ke0o4321 and ke0b4321. Linux allows 15
// characters for an interface name, which leaves little room for longer prefixes.
bool OtherControllers::build(int count, QString *why)
{
    KelTest::NetworkNamespaces *net = program().network();
    if (!net) {
        *why = program().networkSkipReason();
        return false;
    }
    const QString pid = QString::number(::getpid());
    const QString peer = net->peerNamespace();
    m_namespace = QStringLiteral("keo") + pid;
    if (!ip({"netns", "add", m_namespace}, why)) {
        // Cleared so that a later tearDown() does not delete a namespace this object failed to
        // create.
        m_namespace.clear();
        return false;
    }
    const QString own = m_namespace;
    // Set before the bridge exists; if creating it fails, tearDown() tries to delete it and
    // ignores the error.
    m_bridge = QStringLiteral("keb") + pid;
    // Jumbo frames as on the program's own link: pixel data crosses the bridge whole.
    if (!ip({"-n", peer, "link", "add", m_bridge, "mtu", "9000", "type", "bridge"}, why)
        || !ip({"-n", peer, "link", "set", net->peerLink(), "master", m_bridge}, why)
        // Frames for the emulated units' MACs reach the emulator on the bridge itself.
        || !ip({"-n", peer, "link", "set", m_bridge, "promisc", "on", "up"}, why)) {
        tearDown();
        return false;
    }
    for (int n = 0; n < count; ++n) {
        Controller controller;
        controller.link = QStringLiteral("ke%1o").arg(n) + pid;
        controller.peerLink = QStringLiteral("ke%1b").arg(n) + pid;
        // Two hexadecimal digits counted from one: n = 0 ends in cc:01 and n = 9 in cc:0a. The two
        // digits last up to n = 254.
        controller.mac = QStringLiteral("02:00:00:00:cc:%1").arg(n + 1, 2, 16, QLatin1Char('0'));
        m_controllers.push_back(std::move(controller));
        const Controller &c = m_controllers.back();
        // The pair is created with one end already in the peer namespace. That end joins the
        // bridge, while the other stays in the controllers' namespace as the adapter its process
        // opens.
        if (!ip({"-n", own, "link", "add", c.link, "mtu", "9000", "address", c.mac, "type", "veth", "peer", "name",
                 c.peerLink, "mtu", "9000", "netns", peer},
                why)
            || !ip({"-n", peer, "link", "set", c.peerLink, "master", m_bridge, "up"}, why)
            || !ip({"-n", own, "link", "set", c.link, "up"}, why)) {
            tearDown();
            return false;
        }
    }
    return true;
}

QStringList OtherControllers::emulatorArguments() const
{
    // Meaningful only after build(), since the bridge name is empty before it and after
    // tearDown().
    return {QStringLiteral("--interface"), m_bridge};
}

QString OtherControllers::mac(int n) const
{
    // The negative check has to come before the cast, which would turn -1 into a huge index.
    if (n < 0 || size_t(n) >= m_controllers.size())
        return QString();
    return m_controllers[size_t(n)].mac;
}

::testing::AssertionResult OtherControllers::start(int n)
{
    KelTest::NetworkNamespaces *net = program().network();
    if (!net || n < 0 || size_t(n) >= m_controllers.size())
        return ::testing::AssertionFailure() << "no adapter " << n;
    Controller &c = m_controllers[size_t(n)];
    // Makes start() usable as a restart: the earlier process has ended before its home directory
    // is replaced by a fresh, empty one.
    kill(n);
    c.home = std::make_unique<QTemporaryDir>();
    c.process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kSecondStartVariable), QStringLiteral("1"));
    environment.insert(QString::fromLatin1(kKeptHomeVariable), c.home->path());
    // One value holds both names, separated by a space, as in "keo4321 ke0o4321".
    environment.insert(QString::fromLatin1(kStarterNetworkVariable), m_namespace + QLatin1Char(' ') + c.link);
    environment.insert(QString::fromLatin1(kOtherControllerVariable), QStringLiteral("1"));
    c.process->setProcessEnvironment(environment);
    // Error output lands in the same buffer as the reports, so the failure messages below show it
    // too.
    c.process->setProcessChannelMode(QProcess::MergedChannels);
    c.process->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=OperatorOtherControllerProgram.DriveTheShow")});
    if (!c.process->waitForStarted(KelTest::kHangDeadlineMs))
        return ::testing::AssertionFailure() << "the other controller did not start";
    if (waitForReport(c, "report: driving"))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the other controller did not open its show:\n" << c.output.toStdString();
}

// Consumes the output up to and including the reported line, so the next request cannot be
// satisfied by an old report. With "noise\nreport: took\nmore" the match is at 6, 19 bytes are
// removed and "more" stays. Without a match the output is kept for the failure message.
bool OtherControllers::waitForReport(Controller &c, const QByteArray &line)
{
    bool found = false;
    const auto look = [&] {
        c.output += c.process->readAll();
        const int at = c.output.indexOf(line + '\n');
        if (at >= 0) {
            c.output.remove(0, at + line.size() + 1);
            found = true;
        }
        return found;
    };
    // Stops early when the process ends. The last look() then catches a report written between the
    // previous read and the exit.
    waitFor([&] { return look() || c.process->state() == QProcess::NotRunning; }, 5 * KelTest::kHangDeadlineMs);
    return found || look();
}

::testing::AssertionResult OtherControllers::switchLightAll(int n)
{
    if (n < 0 || size_t(n) >= m_controllers.size() || !m_controllers[size_t(n)].process)
        return ::testing::AssertionFailure() << "no controller " << n;
    Controller &c = m_controllers[size_t(n)];
    c.process->write("light-all\n");
    // Only the success line is awaited. A "light-all not offered" report does not end the wait,
    // but it shows in the failure text.
    if (waitForReport(c, "report: light-all switched"))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "controller " << n << " did not switch Light All:\n"
                                         << c.output.toStdString();
}

::testing::AssertionResult OtherControllers::takeOver(int n)
{
    if (n < 0 || size_t(n) >= m_controllers.size() || !m_controllers[size_t(n)].process)
        return ::testing::AssertionFailure() << "no controller " << n;
    Controller &c = m_controllers[size_t(n)];
    c.process->write("take\n");
    if (waitForReport(c, "report: took"))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "controller " << n << " took nothing over:\n" << c.output.toStdString();
}

::testing::AssertionResult OtherControllers::nameUnit(int n, const QString &unit)
{
    if (n < 0 || size_t(n) >= m_controllers.size() || !m_controllers[size_t(n)].process)
        return ::testing::AssertionFailure() << "no controller " << n;
    Controller &c = m_controllers[size_t(n)];
    c.process->write(QStringLiteral("name %1\n").arg(unit).toLatin1());
    // The unit is part of the awaited line, so a report for another unit does not count.
    const QByteArray named = QStringLiteral("report: named %1").arg(unit).toLatin1();
    if (waitForReport(c, named))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "controller " << n << " did not name " << unit.toStdString() << ":\n"
                                         << c.output.toStdString();
}

void OtherControllers::kill(int n)
{
    if (n < 0 || size_t(n) >= m_controllers.size())
        return;
    Controller &c = m_controllers[size_t(n)];
    if (c.process) {
        c.process->kill(); // this process, by its own id
        c.process->waitForFinished(KelTest::kHangDeadlineMs);
        // A null process is what the request methods test for, so after this they answer "no
        // controller" until the next start().
        c.process.reset();
    }
}

void OtherControllers::tearDown()
{
    // Processes go first, while their namespace and home directories still exist.
    for (size_t n = 0; n < m_controllers.size(); ++n)
        kill(int(n));
    KelTest::NetworkNamespaces *net = program().network();
    if (!net)
        return;
    QString ignored;
    m_controllers.clear();
    if (!m_namespace.isEmpty())
        ip({"netns", "del", m_namespace}, &ignored); // the links' pairs go with it
    // Emptied names make a second call harmless, as when the destructor follows a failed build().
    m_namespace.clear();
    if (!m_bridge.isEmpty())
        ip({"-n", net->peerNamespace(), "link", "del", m_bridge}, &ignored); // the program's link stays
    m_bridge.clear();
}

// Returns the text of the question, or an empty string if no box appeared. When no button has the
// label the box is rejected and the text is still returned, so a caller that must know whether its
// answer was offered has to look at buttons.
QString takeOverAnswering(const QString &label, QStringList *buttons)
{
    HeldDevicesNotice *notice = program().mainWindow()->heldDevicesNotice();
    Pylon::QtPromptHandler real;
    const Pylon::Prompt::ScopedHandler showing(&real);
    QString text;
    // Armed before the click below, because a modal box can keep that click from returning until
    // it is answered.
    const auto answered = whenShown<QMessageBox>([&](QMessageBox *box) {
        text = box->text();
        QTest::qWait(300); // the operator reads before the click
        // The labels are collected before any click, since the click closes the box. The '&'
        // mnemonic marks are dropped, so "&Yes" compares equal to "Yes".
        for (QAbstractButton *button : box->buttons()) {
            if (buttons)
                *buttons << button->text().remove(QLatin1Char('&'));
        }
        for (QAbstractButton *button : box->buttons()) {
            if (button->text().remove(QLatin1Char('&')) == label) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        box->reject();
    });
    QTest::mouseClick(notice->takeOverButton(), Qt::LeftButton);
    waitFor([&answered] { return *answered; });
    waitFor([] { return !QApplication::activeModalWidget(); });
    return text;
}

// Run in another controller that a case starts on an adapter of its own: the show its start
// opened drives what it takes, until the case kills it. Its operator acts on the lines the
// case writes to it: "name <unit>" answers Take Over's question with that unit; "take" answers
// it Yes; "light-all" switches Light All.
TEST(OperatorOtherControllerProgram, DriveTheShow)
{
    if (!qEnvironmentVariableIsSet(kOtherControllerVariable))
        GTEST_SKIP() << "run by the cases that start another controller only";
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ASSERT_TRUE(program().application() && program().application()->showLifeCycle()->hasShow());
    QByteArray typed;
    QStringList asked;
    // Lets requests arrive through the event loop while the show keeps running, where a blocking
    // read would stall it.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char bytes[256];
        const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (n <= 0) {
            // At end of input the descriptor stays readable, so an enabled notifier would fire
            // without end.
            input.setEnabled(false);
            return;
        }
        typed.append(bytes, int(n));
        // A read may hold several lines or part of one. From "take\nname 1" only "take" is queued,
        // and "name 1" waits in typed for its newline.
        for (int end = typed.indexOf('\n'); end >= 0; end = typed.indexOf('\n')) {
            asked << QString::fromLatin1(typed.left(end));
            typed.remove(0, end + 1);
        }
    });
    std::printf("report: driving\n");
    // Standard output is a pipe here and therefore buffered; unflushed, the report would not reach
    // the waiting case in time.
    std::fflush(stdout);
    // Carrying out a line waits in turn, so this keeps a second line from starting before the
    // first is done, should the condition be evaluated again meanwhile.
    bool acting = false;
    waitFor([&] {
        if (acting || asked.isEmpty())
            return false;
        acting = true;
        const QString line = asked.takeFirst();
        if (line == QLatin1String("light-all")) {
            // Light All as its operator switches it, once the program offers it.
            QAction *lightAll = program().application()->deviceActions()->lightAllAction();
            const bool offered = waitFor([&] { return lightAll->isEnabled(); });
            if (offered)
                lightAll->trigger();
            std::printf("report: %s\n", offered ? "light-all switched" : "light-all not offered");
            std::fflush(stdout);
        } else if (line == QLatin1String("take")) {
            // Take Over answered Yes, as its operator clicks it.
            const QString asked = takeOverAnswering(QStringLiteral("Yes"));
            // Here asked is the box's text, hiding the queue of the same name; it is empty when no
            // question came up.
            std::printf("report: %s\n", asked.isEmpty() ? "nothing to take" : "took");
            std::fflush(stdout);
        } else if (line.startsWith(QLatin1String("name "))) {
            // Skips the five characters of "name ", so "name 2" looks for the button "Unit 2".
            const QString unit = line.mid(5);
            QStringList buttons;
            takeOverAnswering(QStringLiteral("Unit %1").arg(unit), &buttons);
            std::printf("report: %s %s\n", buttons.contains(QStringLiteral("Unit %1").arg(unit)) ? "named" : "not offered",
                        qPrintable(unit));
            std::fflush(stdout);
        }
        // The condition stays false even after a request, so the show is driven until the process
        // is killed or the day-long limit runs out.
        acting = false;
        return false;
    }, 24 * 3600 * 1000);
}

// Makes a controller known without starting a process: the emulator sends a broadcast poll under
// the given MAC, and the result is true once the program's node controller counts that MAC as
// answering.
bool pollFrom(EmulatedDevices &devices, const char *controller)
{
    const NodeMessageBytes poll = makePoll();
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(poll.data()), int(poll.size())).toHex();
    if (!devices.command(QStringLiteral("send ff:ff:ff:ff:ff:ff %1 0x891c %2")
                             .arg(QLatin1String(controller), QString::fromLatin1(hex))))
        return false;
    MacAddress mac{};
    const QByteArray bytes = QByteArray::fromHex(QByteArray(controller).replace(':', ""));
    // Copies at most six bytes; a shorter address leaves the rest zero.
    std::copy(bytes.begin(), bytes.begin() + std::min<int>(bytes.size(), 6), mac.begin());
    return waitFor([&] { return program().nodeController()->controllerAnswers(mac); });
}

} // namespace Operator
