#include "operator_other_controllers.h"

#include "composed_program.h"
#include "operator_helpers.h"
#include "support/hang_deadline.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/show_life_cycle.h"
#include "network/network_namespaces.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace Operator {

const char kOtherControllerVariable[] = "KEL_OPERATOR_OTHER_CONTROLLER";

namespace {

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
        m_namespace.clear();
        return false;
    }
    const QString own = m_namespace;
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
        m_controllers.push_back(std::move(controller));
        const Controller &c = m_controllers.back();
        if (!ip({"-n", own, "link", "add", c.link, "mtu", "9000", "type", "veth", "peer", "name", c.peerLink, "mtu",
                 "9000", "netns", peer},
                why)
            || !ip({"-n", peer, "link", "set", c.peerLink, "master", m_bridge, "up"}, why)
            || !ip({"-n", own, "link", "set", c.link, "up"}, why)) {
            tearDown();
            return false;
        }
        const KelTest::CommandResult shown =
            KelTest::runCommand(QStringLiteral("ip"), {"-n", own, "-br", "link", "show", "dev", c.link});
        m_controllers.back().mac = shown.output.simplified().section(QLatin1Char(' '), 2, 2).toLower();
    }
    return true;
}

QStringList OtherControllers::emulatorArguments() const
{
    return {QStringLiteral("--interface"), m_bridge};
}

QString OtherControllers::mac(int n) const
{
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
    kill(n);
    c.home = std::make_unique<QTemporaryDir>();
    c.process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kSecondStartVariable), QStringLiteral("1"));
    environment.insert(QString::fromLatin1(kKeptHomeVariable), c.home->path());
    environment.insert(QString::fromLatin1(kStarterNetworkVariable), m_namespace + QLatin1Char(' ') + c.link);
    environment.insert(QString::fromLatin1(kOtherControllerVariable), QStringLiteral("1"));
    c.process->setProcessEnvironment(environment);
    c.process->setProcessChannelMode(QProcess::MergedChannels);
    c.process->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=OperatorOtherControllerProgram.DriveTheShow")});
    if (!c.process->waitForStarted(KelTest::kHangDeadlineMs))
        return ::testing::AssertionFailure() << "the other controller did not start";
    QByteArray output;
    waitFor([&] {
        output += c.process->readAll();
        return output.contains("report: driving") || c.process->state() == QProcess::NotRunning;
    }, 5 * KelTest::kHangDeadlineMs);
    if (output.contains("report: driving"))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the other controller did not open its show:\n" << output.toStdString();
}

void OtherControllers::kill(int n)
{
    if (n < 0 || size_t(n) >= m_controllers.size())
        return;
    Controller &c = m_controllers[size_t(n)];
    if (c.process) {
        c.process->kill(); // this process, by its own id
        c.process->waitForFinished(KelTest::kHangDeadlineMs);
        c.process.reset();
    }
}

void OtherControllers::tearDown()
{
    for (size_t n = 0; n < m_controllers.size(); ++n)
        kill(int(n));
    KelTest::NetworkNamespaces *net = program().network();
    if (!net)
        return;
    QString ignored;
    m_controllers.clear();
    if (!m_namespace.isEmpty())
        ip({"netns", "del", m_namespace}, &ignored); // the links' pairs go with it
    m_namespace.clear();
    if (!m_bridge.isEmpty())
        ip({"-n", net->peerNamespace(), "link", "del", m_bridge}, &ignored); // the program's link stays
    m_bridge.clear();
}

// Run in another controller that a case starts on an adapter of its own: the show its start
// opened drives what it takes, until the case kills it.
TEST(OperatorOtherControllerProgram, DriveTheShow)
{
    if (!qEnvironmentVariableIsSet(kOtherControllerVariable))
        GTEST_SKIP() << "run by the cases that start another controller only";
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ASSERT_TRUE(program().application() && program().application()->showLifeCycle()->hasShow());
    std::printf("report: driving\n");
    std::fflush(stdout);
    waitFor([] { return false; }, 24 * 3600 * 1000);
}

} // namespace Operator
