/*
 * Makes programs crash for real and checks that the dump lands in the right place with the right
 * content. CrashChild starts a child that waits for a line of input, which leaves time to set up a
 * listener at a socket path containing the child's process id. After go() the child crashes, and
 * its bytes, read from the crash folder or gathered by acceptAll(), go through expectDumpOf().
 * Other tests build a CrashClient inside the test process, with a script or the real monitor, and
 * collect its messages in globals that they clear first. The last test checks only how the
 * monitor's folder is chosen.
 */
#include "crash_dump_reader.h"
#include "support/hang_deadline.h"

#include "kel_app/main/crash/crash_client.h"
#include "pylon_core/log/debug_print.h"
#include "pylon_core/log/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Names the service folder below the runtime folder, and so is part of each socket path and crash
// folder checked here. Child and test must use the same key to meet at one path.
const QString kKey = QStringLiteral("KelCrashTestServices");

// A child program with the crash client, in folders of the test's own: its runtime folder
// (where a monitor would listen, and where it writes dumps itself) and its temporary folder.
class CrashChild
{
public:
    explicit CrashChild(const QString &root) : m_root(root)
    {
        // Only the two outer folders are made here. The service folder is left to the client, or
        // to a test that must listen in it before the client is set up.
        QDir().mkpath(runtimeFolder());
        QDir().mkpath(tempFolder());
    }
    QString runtimeFolder() const { return m_root + QStringLiteral("/run"); }
    QString tempFolder() const { return m_root + QStringLiteral("/tmp"); }
    // Contains the process id, so it is only meaningful after start(). Before that the last part
    // would be 0.
    QString socketPath() const { return runtimeFolder() + '/' + kKey + '/' + QString::number(m_pid); }
    QString dumpFolder() const { return runtimeFolder() + '/' + kKey + QStringLiteral("/crashes"); }

    // Starts the child; it waits for go() before it sets up the client.
    bool start(const char *action)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
        env.insert(QStringLiteral("TMPDIR"), tempFolder());
        m_process.setProcessEnvironment(env);
        // The no_monitor folder is never created, so the child can start no monitor from it and
        // depends on whatever the test has listening at socketPath().
        m_process.start(QStringLiteral(CRASH_CLIENT_CHILD),
                        {QStringLiteral("crash"), QLatin1String(action), m_root + QStringLiteral("/no_monitor"), kKey});
        if (!m_process.waitForStarted(KelTest::kHangDeadlineMs))
            return false;
        // Kept in a member because QProcess reports 0 once the process has ended, while the tests
        // still need the id for file names and dump checks after finish().
        m_pid = m_process.processId();
        return true;
    }
    void go()
    {
        // The newline ends the child's blocking getline(); only then does it build its client and
        // crash.
        m_process.write("go\n");
        m_process.waitForBytesWritten(5000);
    }
    bool finish() { return m_process.waitForFinished(KelTest::kHangDeadlineMs); }
    // On Unix, QProcess reports CrashExit when a signal ended the program, so this also shows that
    // the handler did not turn the crash into an ordinary exit.
    bool crashed() const { return m_process.exitStatus() == QProcess::CrashExit; }
    // Reading consumes the output: a second call returns only what arrived since the first.
    QString messages() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }
    // A folder that does not exist gives an empty list, so "no dumps" also holds when the client
    // never made the crash folder.
    QStringList dumps() const { return QDir(dumpFolder()).entryList(QDir::Files); }
    QByteArray dump(const QString &name) const
    {
        QFile file(dumpFolder() + '/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    qint64 pid() const { return m_pid; }

private:
    QString m_root;
    qint64 m_pid = 0;
    QProcess m_process;
};

// Returns a listening socket that the caller closes, or -1 when the path is too long or a system
// call fails.
int listenAt(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    sockaddr_un address{};
    // Strictly shorter than the field, so that the zeroed structure keeps a terminating NUL after
    // the copy. With the 108 bytes Linux has here, a path of 107 bytes fits and one of 108 is
    // refused.
    if (size_t(bytes.size()) >= sizeof address.sun_path)
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    // A failed socket() ends here too, since bind() on -1 fails. The folder must already exist and
    // the path must be free, because bind() creates the socket file itself.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Every connection the listener accepts within the time, with the bytes each carried and
// the process id the kernel reports for its peer.
struct Connection {
    QByteArray bytes;
    // Stays 0 when the kernel gives no credentials, which matches no child.
    pid_t peer = 0;
};

// Stops after the given number of connections that carried bytes. Empty ones are returned but not
// counted: a probe followed by a dump, with a limit of 1, gives two entries. The wait applies to
// each poll separately, not to the whole call.
std::vector<Connection> acceptAll(int listener, int waitMs, int stopAfterDataConnections)
{
    std::vector<Connection> connections;
    int withData = 0;
    while (withData < stopAfterDataConnections) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            break;
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            break;
        Connection c;
        ucred peer{};
        socklen_t size = sizeof peer;
        // The kernel records these credentials when the peer connects, so the id is still right if
        // the peer has died by the time it is asked for.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0)
            c.peer = peer.pid;
        char buffer[65536];
        for (;;) {
            pollfd r{fd, POLLIN, 0};
            // A connection ends when the peer closes it or stays silent for the whole wait; the
            // bytes received so far are kept either way.
            if (::poll(&r, 1, waitMs) <= 0)
                break;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            c.bytes.append(buffer, int(n));
        }
        ::close(fd);
        if (!c.bytes.isEmpty())
            ++withData;
        connections.push_back(c);
    }
    return connections;
}

// After a stack overflow the window may find no readable page near the stack pointer; the
// dump is still whole, so the window is then only checked where it has bytes.
void expectDumpOf(const QByteArray &bytes, qint64 pid, int signal, bool stackMayBeEmpty = false)
{
    const ReadDump dump = readDump(bytes);
    // A failed ASSERT leaves only this function. The calling test carries on, so it must not rely
    // on the dump being valid afterwards.
    ASSERT_TRUE(dump.valid) << dump.error.toStdString();
    EXPECT_TRUE(dump.complete);
    EXPECT_EQ(dump.processId, uint32_t(pid));
    // On Linux the main thread's id equals the process id.
    EXPECT_EQ(dump.threadId, uint32_t(pid)) << "the main thread crashed";
    EXPECT_EQ(dump.signal, signal);
    EXPECT_GT(dump.time, 1700000000);
#if defined(__x86_64__)
    EXPECT_EQ(dump.machine, 62u);
    EXPECT_EQ(dump.registerCount, 18u);
#endif
    // The window is checked unless the dump names no machine, or it is empty in a case where that
    // is allowed. An overflow dump that does have stack bytes must still pass the range checks.
    if (dump.machine != 0 && !(stackMayBeEmpty && dump.stack.isEmpty())) {
        EXPECT_FALSE(dump.stack.isEmpty());
        // The start may lie from 128 bytes below the stack pointer to four 4096-byte steps above
        // it. For a stack pointer of 100000 that is 99872 to 116384.
        EXPECT_GE(dump.stackAddress, dump.stackPointer - 128) << "the window starts at the stack pointer";
        EXPECT_LE(dump.stackAddress, dump.stackPointer + 4 * 4096);
    }
    EXPECT_TRUE(dump.memoryMap.contains("crash_client_child")) << "the map lists the program";
    // The kernel's own label for the main thread's stack in the process's memory map.
    EXPECT_TRUE(dump.memoryMap.contains("[stack]"));
}

} // namespace

// Into the crash folder the monitor keeps, so that the next start finds it; nothing goes to the
// temporary folder others share.
TEST(CrashClientTest, CrashWithoutMonitorLeavesADumpInThePrivateCrashFolder)
{
    const struct {
        const char *action;
        int signal;
        bool fault; // raised by the processor, with an address
    } cases[] = {
        {"segv", SIGSEGV, true},
        {"abort", SIGABRT, false},
        {"overflow", SIGSEGV, true}, // handled on the alternate stack
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        // New folders for each case, so that a dump from the case before cannot upset the count of
        // exactly one.
        QTemporaryDir root;
        CrashChild child(root.path());
        ASSERT_TRUE(child.start(c.action));
        child.go();
        ASSERT_TRUE(child.finish());
        EXPECT_TRUE(child.crashed()) << "the program still ends by its signal";
        EXPECT_TRUE(child.messages().contains(QStringLiteral("Internal crash dump generation")));

        const QStringList dumps = child.dumps();
        ASSERT_EQ(dumps.size(), 1);
        EXPECT_EQ(dumps[0], QStringLiteral("crash_client_child-%1.dump").arg(child.pid()));
        expectDumpOf(child.dump(dumps[0]), child.pid(), c.signal, std::string(c.action) == "overflow");
        const ReadDump dump = readDump(child.dump(dumps[0]));
        // Linux gives a positive signal code to faults the kernel raises and zero or a negative
        // one to signals sent by a process. abort() sends its signal to itself, so its code is not
        // positive.
        EXPECT_EQ(dump.signalCode > 0, c.fault);
        // Only this case has a predictable address. The overflow faults wherever the stack happens
        // to run out.
        if (std::string(c.action) == "segv") {
            EXPECT_EQ(dump.faultAddress, 0u) << "the null pointer written through";
        }

        struct stat folder {}, file {};
        ASSERT_EQ(::stat(QFile::encodeName(child.dumpFolder()).constData(), &folder), 0);
        // The mask drops the file type bits from the mode, leaving only the permissions to
        // compare.
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(QFile::encodeName(child.dumpFolder() + '/' + dumps[0]).constData(), &file), 0);
        EXPECT_EQ(file.st_mode & 0777, 0600u);
        EXPECT_TRUE(QDir(child.tempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
            << "nothing in the temporary folder";
    }
}

// The action "exit" matches none of the crash branches in the child, so it sets up the client,
// destroys it again and returns 0.
TEST(CrashClientTest, NormalExitLeavesNoDump)
{
    QTemporaryDir root;
    CrashChild child(root.path());
    ASSERT_TRUE(child.start("exit"));
    child.go();
    ASSERT_TRUE(child.finish());
    EXPECT_FALSE(child.crashed());
    EXPECT_TRUE(child.dumps().isEmpty());
}

TEST(CrashClientTest, ListenerOfOurUserGetsTheDump)
{
    QTemporaryDir root;
    CrashChild child(root.path());
    ASSERT_TRUE(child.start("segv"));
    // The order matters: the child must have started for its id to be known, and folder and
    // listener must be there before go(), because the client looks for a monitor while it is being
    // set up.
    QDir().mkpath(child.runtimeFolder() + '/' + kKey);
    const int listener = listenAt(child.socketPath());
    ASSERT_GE(listener, 0) << "cannot listen at " << child.socketPath().toStdString();
    child.go();
    // Runs before finish() so that the dump is read while the child is still sending it. The limit
    // of 1 counts the dump alone, as the probe carries no bytes.
    const std::vector<Connection> connections = acceptAll(listener, 10000, 1);
    ::close(listener);
    ASSERT_TRUE(child.finish());
    EXPECT_TRUE(child.crashed());
    EXPECT_TRUE(child.messages().contains(QStringLiteral("Registered with crash dump server")));

    ASSERT_EQ(connections.size(), 2u) << "the start-up probe, then the dump";
    EXPECT_TRUE(connections[0].bytes.isEmpty());
    for (const Connection &c : connections)
        EXPECT_EQ(c.peer, pid_t(child.pid())) << "the monitor can check who is talking";
    expectDumpOf(connections[1].bytes, child.pid(), SIGSEGV);
    EXPECT_TRUE(child.dumps().isEmpty()) << "nothing written locally when the monitor took it";
}

// A listener of another user on the socket path must not see our memory: the client sends
// it nothing and writes the dump itself.
TEST(CrashClientTest, ListenerOfAnotherUserGetsNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "setuid: switching to another user needs root";
    QTemporaryDir root;
    // QTemporaryDir makes its folder accessible to the owner alone; without this the other user
    // could not reach the socket path below it.
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    CrashChild child(root.path());
    const QString keyFolder = child.runtimeFolder() + '/' + kKey;
    QDir().mkpath(keyFolder);
    // Lets the other user create its socket file in a folder that belongs to root.
    ASSERT_EQ(::chmod(QFile::encodeName(keyFolder).constData(), 0777), 0);
    ASSERT_TRUE(child.start("segv"));
    // Converted before the fork, because the conversion allocates memory, which the forked process
    // must not do.
    const QByteArray path = QFile::encodeName(child.socketPath());

    // One pipe reports that the listener is up, the other carries back how many bytes it received.
    int ready[2];
    int result[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(result), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    // The group is changed first, since after setuid() the process no longer has the right to do
    // so. This branch leaves only through _exit(), which skips the destructors that would delete
    // the temporary folder under the running test.
    if (other == 0) {
        // Only calls that are safe after fork in a threaded process.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(s, 4) != 0)
            ::_exit(4);
        // Sent only once listen() has succeeded, so the child cannot be released before there is
        // something to connect to.
        const char one = 1;
        (void)!::write(ready[1], &one, 1);
        uint64_t total = 0;
        // Room for a probe and a dump. If fewer connections come, the poll gives up after ten
        // seconds and the total is still reported.
        for (int connection = 0; connection < 2; ++connection) {
            pollfd p{s, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                break;
            const int c = ::accept(s, nullptr, nullptr);
            char buffer[4096];
            for (;;) {
                pollfd r{c, POLLIN, 0};
                if (::poll(&r, 1, 10000) <= 0)
                    break;
                const ssize_t n = ::read(c, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                total += uint64_t(n);
            }
            ::close(c);
        }
        (void)!::write(result[1], &total, sizeof total);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(result[1]);
    char byte = 0;
    // This process has closed its own write end, so if the other one exits early the read returns
    // 0 and the test fails at once instead of hanging.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the other user's listener did not start";
    child.go();
    ASSERT_TRUE(child.finish());
    // Starts at a value other than the expected 0, so that only a count really received through
    // the pipe can pass.
    uint64_t received = ~0ull;
    ASSERT_EQ(::read(result[0], &received, sizeof received), ssize_t(sizeof received));
    int status = 0;
    ::waitpid(other, &status, 0);
    ::close(ready[0]);
    ::close(result[0]);

    EXPECT_EQ(received, 0u);
    EXPECT_TRUE(child.messages().contains(QStringLiteral("Internal crash dump generation")));
    ASSERT_EQ(child.dumps().size(), 1);
    expectDumpOf(child.dump(child.dumps()[0]), child.pid(), SIGSEGV);
}

namespace {
// Global because the debug handler is a plain function pointer with no place for context. A test
// that reads it clears it first.
std::string g_debugLines;
void collectDebug(const char *text) { g_debugLines += text; }

// This process's runtime folder, for as long as the object lives.
class PrivateRuntimeFolder
{
public:
    // The old value is saved before the variable is overwritten. Declare the object after the
    // temporary folder it names, so that the variable is restored before the folder is deleted.
    explicit PrivateRuntimeFolder(const QString &path) : m_previous(qgetenv("XDG_RUNTIME_DIR"))
    {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path));
    }
    ~PrivateRuntimeFolder()
    {
        // A null array means the variable was not set at all, which differs from set but empty;
        // restoring it as empty would leave the process with a variable it never had.
        if (m_previous.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_previous);
    }

private:
    QByteArray m_previous;
};

std::vector<std::string> g_warnings;
// Keeps system warnings only, so that log lines of other priorities do not disturb the exact
// counts.
void collectWarnings(uint32_t priority, int64_t, const char *text, void *)
{
    if (priority == Pylon::LogSystemWarning)
        g_warnings.emplace_back(text);
}
} // namespace

TEST(CrashClientTest, MonitorIsStartedWithOurIdAndKeyAndEndedWithTheClient)
{
    QTemporaryDir folder;
    const QString script = folder.path() + QStringLiteral("/t6_monitor");
    {
        // The inner scope closes the file before the client starts it: Linux refuses to execute a
        // file that is still open for writing.
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The arguments are written before "started" is printed, so they are complete once the
        // client has seen that line. The exec keeps the process id, so ending the monitor by its
        // id ends the sleep itself and leaves no stray process.
        file.write("#!/bin/sh\n"
                   "echo \"$1 $2\" > \"$(dirname \"$0\")/arguments\"\n"
                   "echo started\n"
                   "exec sleep 60\n");
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    g_debugLines.clear();
    const auto previous = Pylon::setDebugOutputHandler(&collectDebug);
    qint64 monitor = 0;
    {
        CrashClient client({folder.path(), QString::fromLatin1(CrashClient::kMonitorFileName), kKey});
        monitor = client.monitorProcessId();
        ASSERT_GT(monitor, 0);
        // Signal 0 delivers nothing; the call only tells whether the process exists.
        EXPECT_EQ(::kill(pid_t(monitor), 0), 0) << "the monitor runs";
        QFile arguments(folder.path() + QStringLiteral("/arguments"));
        ASSERT_TRUE(arguments.open(QIODevice::ReadOnly)) << "the monitor answered only after writing them";
        // Process id, one space, then the key, as in "4711 KelCrashTestServices". Trimming removes
        // the newline that echo adds.
        EXPECT_EQ(arguments.readAll().trimmed(), QByteArray::number(qint64(::getpid())) + ' ' + kKey.toLatin1());
        EXPECT_FALSE(client.isOutOfProcess()) << "this monitor never listens";
    }
    Pylon::setDebugOutputHandler(previous);
    EXPECT_EQ(g_debugLines, "Internal crash dump generation\n");
    // An ended process that nobody has waited for still counts as existing, so this also shows
    // that the client collected its monitor.
    EXPECT_NE(::kill(pid_t(monitor), 0), 0) << "the monitor was ended with the client";
}

// A normal end kills the monitor, which then cannot remove its socket: the client does, and
// leaves nothing in the runtime folder but the private service folders.
TEST(CrashClientTest, StoppedMonitorLeavesNoSocketBehind)
{
    QTemporaryDir runtime;
    const PrivateRuntimeFolder restore(runtime.path());
    // Worked out after the runtime folder was switched; the next check makes sure that the path
    // really lies in the test's own folder.
    const QString socket = CrashClient::socketPathFor(kKey, qint64(::getpid()));
    ASSERT_TRUE(socket.startsWith(runtime.path()));
    qint64 monitor = 0;
    {
        CrashClient client({QFileInfo(QStringLiteral(T6_MONITOR)).absolutePath(),
                            QString::fromLatin1(CrashClient::kMonitorFileName), kKey});
        monitor = client.monitorProcessId();
        ASSERT_GT(monitor, 0);
        ASSERT_TRUE(client.isOutOfProcess()) << "the monitor listens";
        struct stat info {};
        // lstat() looks at the entry itself, so a symbolic link to a socket would not pass.
        ASSERT_EQ(::lstat(QFile::encodeName(socket).constData(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
    }
    EXPECT_NE(::kill(pid_t(monitor), 0), 0) << "the monitor was ended with the client";
    EXPECT_FALSE(QFileInfo::exists(socket)) << "the socket is gone";
    // Without QDir::System the listing would leave out sockets, and one left behind would go
    // unnoticed.
    QDirIterator left(runtime.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (left.hasNext()) {
        left.next();
        EXPECT_TRUE(left.fileInfo().isDir()) << "left behind: " << left.filePath().toStdString();
    }
}

// The monitor killed while the program runs: the program says so once, in its log and on the
// console, soon after, not at the next crash; it no longer counts on the monitor, and the dead
// monitor's socket is gone, so a crash writes its dump itself into the crash folder.
TEST(CrashClientTest, LostMonitorIsLoggedOnceWhenItHappens)
{
    QTemporaryDir runtime;
    const PrivateRuntimeFolder folder(runtime.path());
    g_debugLines.clear();
    g_warnings.clear();
    const auto previous = Pylon::setDebugOutputHandler(&collectDebug);
    Pylon::logAddSink(&collectWarnings, nullptr);
    {
        CrashClient client({QFileInfo(QStringLiteral(T6_MONITOR)).absolutePath(),
                            QString::fromLatin1(CrashClient::kMonitorFileName), kKey});
        // The checks that follow run on the event loop, which is why the test must keep processing
        // events to see the loss.
        client.watchMonitor();
        const qint64 monitor = client.monitorProcessId();
        ASSERT_GT(monitor, 0);
        ASSERT_TRUE(client.isOutOfProcess());
        EXPECT_TRUE(g_warnings.empty());
        // SIGKILL cannot be caught, so the monitor has no chance to remove its socket and the
        // client has to.
        ASSERT_EQ(::kill(pid_t(monitor), SIGKILL), 0);

        QElapsedTimer waited;
        waited.start();
        // Ends at the first warning, or gives up after three check intervals.
        while (g_warnings.empty() && waited.elapsed() < 3 * CrashClient::kMonitorCheckMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_EQ(g_warnings.size(), 1u) << "not logged within two checks";
        const std::string line = "Crash monitor ended by a signal: crash dumps are written to " +
            QFile::encodeName(runtime.path() + '/' + kKey + QStringLiteral("/crashes")).toStdString() + "\n";
        EXPECT_EQ(g_warnings[0], line);
        // Searched for rather than compared whole, since the collected text holds all debug output
        // since the client was set up.
        EXPECT_NE(g_debugLines.find(line), std::string::npos) << g_debugLines;
        EXPECT_FALSE(client.isOutOfProcess());
        EXPECT_EQ(client.monitorProcessId(), 0);
        EXPECT_FALSE(QFileInfo::exists(client.socketPath())) << "the dead monitor's socket is gone";

        // Later checks find nothing new to say.
        waited.restart();
        // Long enough for two more checks, with half a second to spare, so a warning repeated at
        // each check would be caught.
        while (waited.elapsed() < 2 * CrashClient::kMonitorCheckMs + 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(g_warnings.size(), 1u);
    }
    // Removed with the same function and context it was added with, so that later log lines no
    // longer reach this test's collector.
    Pylon::logRemoveSink(&collectWarnings, nullptr);
    Pylon::setDebugOutputHandler(previous);
}

TEST(CrashClientTest, MonitorFolderBesideTheProgramElseInTheDevelopmentTree)
{
    QTemporaryDir root;
    const QString bin = root.path() + QStringLiteral("/applications/kel_app/bin");
    QDir().mkpath(bin);
    // The crash_monitor folder is never created, so this answer comes from the program's path
    // alone, with "kel_app" replaced by "crash_monitor" beside it.
    EXPECT_EQ(CrashClient::monitorFolderFor(bin + QStringLiteral("/kel_app")),
              root.path() + QStringLiteral("/applications/crash_monitor/bin"));
    QFile monitor(bin + QStringLiteral("/t6_monitor"));
    // An empty file that is not executable is enough: the choice depends on the name being
    // present, and the same call now returns the program's own folder.
    ASSERT_TRUE(monitor.open(QIODevice::WriteOnly));
    monitor.close();
    EXPECT_EQ(CrashClient::monitorFolderFor(bin + QStringLiteral("/kel_app")), bin);
}
