/*
 * Builds a private test network from two Linux network namespaces joined by a veth pair, runs
 * programs in it and records its traffic. setUp creates it through a list of ip commands; then
 * enterController moves the calling thread to one side and startInPeer launches programs on the
 * other. startCapture and stopCapture enclose the traffic of interest with dumpcap, and
 * captureFields reads the resulting file through tshark. tearDown ends captures and processes
 * before it deletes the namespaces, and runs from the destructor and after a failed setUp as well.
 */
#include "network/network_namespaces.h"
#include "support/hang_deadline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace KelTest {

// Returns the first interpreter that can import crcmod, or an empty string. The reason is
// overwritten by each failed try, so it describes the last one and matters only when the result is
// empty.
QString pythonWithCrcmod(QString& why)
{
    for (const QString& python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        const CommandResult r = runCommand(python, {"-c", "import crcmod"}, 10000);
        if (r.code == 0)
            return python;
        why = python + " -c 'import crcmod' failed: " + r.output.trimmed();
    }
    return QString();
}

// Runs a program to its end and returns its exit code with both output channels merged. Code -1
// stands for a program that did not start, ran out of time or crashed. The callback runs on the
// calling thread between waits, so a test can keep its own side of an exchange going.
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
        // Short steps keep the callback frequent. The time limit is checked only after a step and
        // its callback, so a run can overshoot it by that much.
        p.waitForFinished(whileWaiting ? 5 : 50);
        if (whileWaiting)
            whileWaiting();
        if (timer.elapsed() > timeoutMs) {
            p.kill();
            p.waitForFinished(1000);
            // Whatever was printed before the kill is kept, as it often shows where the program
            // hung.
            return {-1, program + " timed out: " + QString::fromLocal8Bit(p.readAll())};
        }
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAll())};
}

NetworkNamespaces::NetworkNamespaces() : NetworkNamespaces(Options()) {}

// The process id in the names keeps test processes running side by side apart. With prefix "abcde"
// and id 4242 the controller's namespace is abcdec4242 and its link abcc4242; even a seven-digit
// id gives a link name of only 11 characters, so the cut at 15 loses no digit.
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

// Returns false in all cases, so a caller can record the reason and leave in one statement.
bool NetworkNamespaces::fail(const QString& command, const QString& output)
{
    m_skipReason = QString("test network not available: `%1` failed: %2").arg(command, output.trimmed());
    return false;
}

// Returns false with the reason in m_skipReason when the network cannot be built; whatever had
// been created by then is removed again.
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
    // The order matters. A link loses its addresses and goes down when it changes namespace, so it
    // is moved first, then configured, then brought up. Loopback starts out down in a new
    // namespace and needs its own command. "brd +" derives the broadcast address from the prefix
    // length.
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
        // Set from the first successful add on, so that a failure of the second one still gets the
        // first namespace deleted.
        if (c[0] == "netns" && c[1] == "add" && r.code == 0)
            m_created = true;
        if (r.code != 0) {
            tearDown();
            return fail("ip " + c.join(' '), r.output);
        }
    }
    return true;
}

// setns moves only the calling thread. The descriptor can be closed straight away, since the
// thread itself keeps its hold on the namespace.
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
    // Opened on the first call only: a second call would otherwise record the controller's
    // namespace as the one to return to. Since the move concerns a single thread, tearDown has to
    // run on this same thread to undo it.
    if (m_originalNs < 0)
        m_originalNs = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_originalNs < 0 || !enterNamespace(m_controllerNs)) {
        m_skipReason = "test network not available: `setns` into " + m_controllerNs + " failed";
        return false;
    }
    return true;
}

// The returned process belongs to this object and is gone after tearDown, so callers must not
// delete it. A null result means that ip itself did not start; a program that ip cannot execute
// shows up later as a process that has ended.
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

// Waits until this very process, not just any, listens on the TCP port. The comma in the search
// text matters: "pid=12," does not match a line with pid=123.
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
        // waitForFinished doubles as the pause between polls. The state is asked first because
        // waitForFinished returns false for a process that has already ended.
        if (process->state() == QProcess::NotRunning || process->waitForFinished(100))
            return false;
    }
    return false;
}

// Asks with SIGTERM, then kills after the grace time. A null or already ended process is left
// alone.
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

bool NetworkNamespaces::haveTshark()
{
    return !QStandardPaths::findExecutable("tshark").isEmpty() && !QStandardPaths::findExecutable("dumpcap").isEmpty();
}

// dumpcap itself rather than tshark: tshark says "Capturing on" before it has even started
// dumpcap, while dumpcap names its file only once the filter is on the link and the file
// open. It also starts in a fraction of tshark's time, which loads every dissector first.
NetworkNamespaces::Capture* NetworkNamespaces::startCapture(const QString& captureFilter, const QString& file,
                                                            int maxSeconds, int packetCount)
{
    // Null means that dumpcap is missing. Other failures return a capture that never went live,
    // whose report tells what happened.
    if (QStandardPaths::findExecutable("dumpcap").isEmpty())
        return nullptr;
    // Held through a pointer, so the address handed to the caller stays valid when later captures
    // make the vector grow.
    m_captures.push_back(std::make_unique<Capture>());
    Capture& c = *m_captures.back();
    // Not quiet: the running and final frame counts go into the report.
    QStringList args{"netns", "exec", m_controllerNs, "dumpcap", "-i", m_controllerLink, "-f", captureFilter,
                     "-a", QString("duration:%1").arg(maxSeconds), "-w", file};
    // A count of zero or less leaves only the time limit to end the capture.
    if (packetCount > 0)
        args << "-c" << QString::number(packetCount);
    // The quotes are for the report alone; the process gets its arguments as a list, without a
    // shell.
    QStringList shown;
    for (const QString& a : args)
        shown << (a.contains(' ') ? "'" + a + "'" : a);
    c.m_command = "ip " + shown.join(' ');
    c.m_process.setProcessChannelMode(QProcess::MergedChannels);
    c.m_clock.start();
    c.m_process.start("ip", args);
    if (!c.m_process.waitForStarted(KelTest::kHangDeadlineMs)) {
        c.m_startReturnedMs = c.m_clock.elapsed();
        return &c;
    }
    // "File: <name>" comes after the filter is attached to the packet socket and the file
    // is created, so nothing that matches is missed from here on.
    const QByteArray named = "File: " + file.toLocal8Bit();
    // Ends when the file is named, the process is gone or the deadline has passed; only the first
    // of these marks the capture as live below.
    while (c.m_clock.elapsed() < KelTest::kHangDeadlineMs && !c.m_output.contains(named)
           && c.m_process.state() == QProcess::Running) {
        c.m_process.waitForReadyRead(100);
        c.readOutput();
    }
    c.m_startReturnedMs = c.m_clock.elapsed();
    if (c.m_output.contains(named))
        c.m_liveMs = c.m_startReturnedMs;
    return &c;
}

// Each read drains the process, so the text has to be collected here for both the start loop and
// the report.
void NetworkNamespaces::Capture::readOutput() const { m_output += m_process.readAll(); }

// A file dumpcap closed itself, after it had gone live.
bool NetworkNamespaces::Capture::endedWell() const
{
    return live() && m_end != End::Running && m_process.state() == QProcess::NotRunning
        && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

// The first call settles how the capture ended; later calls only repeat the verdict. The result is
// true only for a capture that went live and exited with code 0.
bool NetworkNamespaces::stopCapture(Capture* capture, int settleMs)
{
    if (!capture)
        return false;
    Capture& c = *capture;
    if (c.m_end != Capture::End::Running)
        return c.endedWell();
    c.m_stopAskedMs = c.m_clock.elapsed();
    c.m_settleMs = settleMs;
    // Tells three endings apart: over before the stop was asked for, over during the settle time,
    // or ended by signal. The settle time lets late frames arrive, and the wait is cut short if
    // the capture finishes on its own.
    if (c.m_process.state() == QProcess::NotRunning) {
        c.m_end = Capture::End::BeforeStop;
    } else if (c.m_process.waitForFinished(settleMs)) {
        c.m_end = Capture::End::ByItself;
    } else {
        // dumpcap ends on SIGTERM as on Ctrl-C: it closes the file properly.
        stopProcess(&c.m_process, 10000);
        c.m_end = Capture::End::Stopped;
    }
    c.m_endedMs = c.m_clock.elapsed();
    c.readOutput();
    return c.endedWell();
}

QString NetworkNamespaces::Capture::report() const
{
    QStringList steps;
    steps << (m_liveMs >= 0 ? QString("live after %1 ms").arg(m_liveMs)
                            : QString("not live when its start returned at %1 ms").arg(m_startReturnedMs));
    // Stays negative until stopCapture is called, so a report on a running capture leaves out this
    // part.
    if (m_stopAskedMs >= 0) {
        steps << QString("stop asked at %1 ms").arg(m_stopAskedMs);
        switch (m_end) {
        case End::BeforeStop:
            steps << "it had already ended (frame count, time limit or an error)";
            break;
        case End::ByItself:
            steps << QString("ended by itself by %1 ms (frame count or time limit)").arg(m_endedMs);
            break;
        case End::Stopped:
            steps << QString("had not ended after a %1 ms settle, stopped by SIGTERM, ended at %2 ms")
                         .arg(m_settleMs)
                         .arg(m_endedMs);
            // SIGTERM normally leads to a regular exit, so a crash exit here points to the kill
            // that follows the grace time.
            if (m_process.exitStatus() == QProcess::CrashExit)
                steps << "it ignored SIGTERM and was killed: the file may be cut short";
            break;
        case End::Running:
            break;
        }
    }
    if (m_process.state() == QProcess::NotRunning)
        steps << (m_process.exitStatus() == QProcess::NormalExit ? QString("exit code %1").arg(m_process.exitCode())
                                                                 : QString("crashed"));
    readOutput();
    // The running count is rewritten in place with carriage returns; its last value is enough.
    static const QRegularExpression runningCount("^Packets: \\d+\\s*$");
    QStringList said;
    for (const QString& line : QString::fromLocal8Bit(m_output).replace('\r', '\n').split('\n', Qt::SkipEmptyParts)) {
        // Only neighbouring counts collapse: "Packets: 1", "Packets: 2" leaves the second, while a
        // different line in between keeps both.
        if (!said.isEmpty() && runningCount.match(said.last()).hasMatch() && runningCount.match(line).hasMatch())
            said.removeLast();
        said << line.trimmed();
    }
    return QString("%1\n%2\ndumpcap said:\n%3").arg(m_command, steps.join("; "), said.join('\n'));
}

// Returns one row per printed line, with columns in the order of the requested fields. An empty
// field keeps its place when there are several, but with a single field its line is empty and is
// dropped. No rows can mean no match or a failed tshark; the diagnostics tell which.
std::vector<QStringList> NetworkNamespaces::captureFields(const QString& file, const QString& displayFilter,
                                                          const QStringList& fields, QString* diagnostics)
{
    QStringList args{"-r", file, "-Y", displayFilter, "-T", "fields", "-E", "separator=|"};
    for (const QString& f : fields)
        args << "-e" << f;
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.start("tshark", args);
    const bool finished = p.waitForFinished(KelTest::kHangDeadlineMs);
    std::vector<QStringList> rows;
    for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        rows.push_back(line.split('|'));
    if (diagnostics) {
        const QString end = !finished ? QString("did not end within %1 ms").arg(timer.elapsed())
            : p.exitStatus() != QProcess::NormalExit ? QString("crashed after %1 ms").arg(timer.elapsed())
                                                      : QString("exit code %1 after %2 ms").arg(p.exitCode()).arg(timer.elapsed());
        *diagnostics = QString("tshark %1: %2, %3 rows; stderr:\n%4")
                           .arg(args.join(' '), end)
                           .arg(rows.size())
                           .arg(QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
    }
    return rows;
}

namespace {

// Two rounds: SIGTERM first, then SIGKILL for what is still listed 200 ms later. It stops early
// once no process is left or the list cannot be read.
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
            // Text that is not a number parses as 0, and kill with 0 would signal the test's whole
            // process group. Process 1 and the test itself are spared too.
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

// Can be called repeatedly, since each step resets the state it acts on.
void NetworkNamespaces::tearDown()
{
    for (auto& c : m_captures)
        stopProcess(&c->m_process);
    m_captures.clear();
    // Last started, first stopped, so a program goes before those it may depend on.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it)
        stopProcess(it->get());
    m_processes.clear();
    // The thread goes back to its own namespace before the one it entered is deleted.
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
        // The result is ignored: after a setUp that failed halfway this namespace may not exist.
        runCommand("ip", {"netns", "del", m_peerNs});
        m_created = false;
    }
}

} // namespace KelTest
