#include "network/network_namespaces.h"
#include "support/hang_deadline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace KelTest {

CommandResult runCommand(const QString& program, const QStringList& args, int timeoutMs,
                         const std::function<void()>& whileWaiting)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(KelTest::kHangDeadlineMs))
        return {-1, program + " did not start"};
    QElapsedTimer timer;
    timer.start();
    while (p.state() != QProcess::NotRunning) {
        p.waitForFinished(whileWaiting ? 5 : 50);
        if (whileWaiting)
            whileWaiting();
        if (timer.elapsed() > timeoutMs) {
            p.kill();
            p.waitForFinished(1000);
            return {-1, program + " timed out: " + QString::fromLocal8Bit(p.readAll())};
        }
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAll())};
}

NetworkNamespaces::NetworkNamespaces() : NetworkNamespaces(Options()) {}

NetworkNamespaces::NetworkNamespaces(const Options& options) : m_options(options)
{
    const QString pid = QString::number(::getpid());
    m_controllerNs = m_options.prefix + "c" + pid;
    m_peerNs = m_options.prefix + "p" + pid;
    // Interface names hold at most 15 characters.
    m_controllerLink = (m_options.prefix.left(3) + "c" + pid).left(15);
    m_peerLink = (m_options.prefix.left(3) + "p" + pid).left(15);
}

NetworkNamespaces::~NetworkNamespaces() { tearDown(); }

QString NetworkNamespaces::controllerIp() const { return m_options.controllerAddress.section('/', 0, 0); }
QString NetworkNamespaces::peerIp() const { return m_options.peerAddress.section('/', 0, 0); }

bool NetworkNamespaces::fail(const QString& command, const QString& output)
{
    m_skipReason = QString("test network not available: `%1` failed: %2").arg(command, output.trimmed());
    return false;
}

bool NetworkNamespaces::setUp()
{
    if (::geteuid() != 0)
        return fail("geteuid", "network namespaces need root");
    if (QStandardPaths::findExecutable("ip").isEmpty())
        return fail("ip", "not installed");
    // A namespace left by an earlier run with the same process id goes first.
    for (const QString& ns : {m_controllerNs, m_peerNs})
        if (QFile::exists("/var/run/netns/" + ns))
            runCommand("ip", {"netns", "del", ns});

    const QString mtu = QString::number(m_options.mtu);
    const QList<QStringList> commands = {
        {"netns", "add", m_controllerNs},
        {"netns", "add", m_peerNs},
        {"link", "add", m_controllerLink, "type", "veth", "peer", "name", m_peerLink},
        {"link", "set", m_controllerLink, "netns", m_controllerNs},
        {"link", "set", m_peerLink, "netns", m_peerNs},
        {"-n", m_controllerNs, "link", "set", m_controllerLink, "mtu", mtu},
        {"-n", m_peerNs, "link", "set", m_peerLink, "mtu", mtu},
        {"-n", m_controllerNs, "addr", "add", m_options.controllerAddress, "brd", "+", "dev", m_controllerLink},
        {"-n", m_peerNs, "addr", "add", m_options.peerAddress, "brd", "+", "dev", m_peerLink},
        {"-n", m_controllerNs, "link", "set", "lo", "up"},
        {"-n", m_peerNs, "link", "set", "lo", "up"},
        {"-n", m_controllerNs, "link", "set", m_controllerLink, "up"},
        {"-n", m_peerNs, "link", "set", m_peerLink, "up"},
    };
    for (const QStringList& c : commands) {
        const CommandResult r = runCommand("ip", c);
        if (c[0] == "netns" && c[1] == "add" && r.code == 0)
            m_created = true;
        if (r.code != 0) {
            tearDown();
            return fail("ip " + c.join(' '), r.output);
        }
    }
    return true;
}

bool NetworkNamespaces::enterNamespace(const QString& name)
{
    const int fd = ::open(("/var/run/netns/" + name).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return ok;
}

bool NetworkNamespaces::enterController()
{
    if (m_originalNs < 0)
        m_originalNs = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_originalNs < 0 || !enterNamespace(m_controllerNs)) {
        m_skipReason = "test network not available: `setns` into " + m_controllerNs + " failed";
        return false;
    }
    return true;
}

QProcess* NetworkNamespaces::startInPeer(const QString& program, const QStringList& args,
                                         QProcess::ProcessChannelMode mode)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(mode);
    // `ip netns exec` replaces itself with the program, so the process id is the program's.
    p->start("ip", QStringList{"netns", "exec", m_peerNs, program} + args);
    if (!p->waitForStarted(KelTest::kHangDeadlineMs))
        return nullptr;
    m_processes.push_back(std::move(p));
    return m_processes.back().get();
}

bool NetworkNamespaces::waitForPeerListener(QProcess* process, quint16 port, int timeoutMs)
{
    if (!process)
        return false;
    // ss names the listening socket's owner as users:(("name",pid=N,fd=M)).
    const QString owner = QStringLiteral("pid=%1,").arg(process->processId());
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        const CommandResult r = runCommand("ip", {"netns", "exec", m_peerNs, "ss", "-Hltnp", QStringLiteral("sport = :%1").arg(port)});
        if (r.code == 0 && r.output.contains(owner))
            return true;
        if (process->state() == QProcess::NotRunning || process->waitForFinished(100))
            return false;
    }
    return false;
}

void NetworkNamespaces::stopProcess(QProcess* p, int graceMs)
{
    if (!p || p->state() == QProcess::NotRunning)
        return;
    p->terminate();
    if (!p->waitForFinished(graceMs)) {
        p->kill();
        p->waitForFinished(2000);
    }
}

bool NetworkNamespaces::haveTshark() { return !QStandardPaths::findExecutable("tshark").isEmpty(); }

QProcess* NetworkNamespaces::startCapture(const QString& captureFilter, const QString& file, int maxSeconds,
                                          int packetCount)
{
    if (!haveTshark())
        return nullptr;
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{"netns", "exec", m_controllerNs, "tshark", "-q", "-i", m_controllerLink, "-f", captureFilter,
                     "-a", QString("duration:%1").arg(maxSeconds), "-w", file};
    if (packetCount > 0)
        args << "-c" << QString::number(packetCount);
    p->start("ip", args);
    if (!p->waitForStarted(KelTest::kHangDeadlineMs))
        return nullptr;
    QElapsedTimer timer;
    timer.start();
    QByteArray seen;
    while (timer.elapsed() < KelTest::kHangDeadlineMs && !seen.contains("Capturing on") && p->state() == QProcess::Running) {
        p->waitForReadyRead(100);
        seen += p->readAll();
    }
    if (!seen.contains("Capturing on"))
        return nullptr;
    // The message comes a moment before the capture filter is in place.
    QThread::msleep(300);
    m_processes.push_back(std::move(p));
    return m_processes.back().get();
}

void NetworkNamespaces::stopCapture(QProcess* capture, int settleMs)
{
    if (!capture)
        return;
    capture->waitForFinished(settleMs);
    stopProcess(capture, 10000);
}

std::vector<QStringList> NetworkNamespaces::captureFields(const QString& file, const QString& displayFilter,
                                                          const QStringList& fields)
{
    QStringList args{"-r", file, "-Y", displayFilter, "-T", "fields", "-E", "separator=|"};
    for (const QString& f : fields)
        args << "-e" << f;
    QProcess p;
    p.start("tshark", args);
    p.waitForFinished(KelTest::kHangDeadlineMs);
    std::vector<QStringList> rows;
    for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        rows.push_back(line.split('|'));
    return rows;
}

namespace {

void endProcessesIn(const QString& ns)
{
    for (int signal : {SIGTERM, SIGKILL}) {
        const CommandResult pids = runCommand("ip", {"netns", "pids", ns});
        if (pids.code != 0)
            return;
        bool any = false;
        for (const QString& text : pids.output.split('\n', Qt::SkipEmptyParts)) {
            bool ok = false;
            const pid_t pid = pid_t(text.trimmed().toInt(&ok));
            if (ok && pid > 1 && pid != ::getpid()) {
                ::kill(pid, signal);
                any = true;
            }
        }
        if (!any)
            return;
        QThread::msleep(200);
    }
}

} // namespace

void NetworkNamespaces::tearDown()
{
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it)
        stopProcess(it->get());
    m_processes.clear();
    if (m_originalNs >= 0) {
        ::setns(m_originalNs, CLONE_NEWNET);
        ::close(m_originalNs);
        m_originalNs = -1;
    }
    if (m_created) {
        // Whatever still runs inside goes first: a tool may have started a daemon of its own
        // (the OLA clients start olad when they find none), and deleting a namespace leaves
        // its processes running.
        for (const QString& ns : {m_controllerNs, m_peerNs})
            endProcessesIn(ns);
        // Deleting the namespaces removes the veth pair with them.
        runCommand("ip", {"netns", "del", m_controllerNs});
        runCommand("ip", {"netns", "del", m_peerNs});
        m_created = false;
    }
}

} // namespace KelTest
