#include "crash_monitor/dump_server.h"
#include "crash_monitor/handoff_file.h"
#include "crash_monitor/unreported_dumps.h"
#include "kel_app/main/crash/crash_client.h"
#include "kel_app/main/crash/crash_dump_format.h"
#include "support/hang_deadline.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>

namespace {

const QString kKey = QStringLiteral("MonitorTestKey");

// The smallest header the tests need: the magic at 0, the format version at 8 and the signal, 11,
// at 20. The process and thread fields between them, at 12 and 16, stay zero.
QByteArray dumpHeader()
{
    QByteArray bytes(CrashDump::kHeaderSize, '\0');
    std::memcpy(bytes.data(), CrashDump::kMagic, 8);
    qToLittleEndian<quint32>(CrashDump::kFormatVersion, bytes.data() + 8);
    qToLittleEndian<qint32>(11, bytes.data() + 20);
    return bytes;
}

// Gives only the section's header. The length is written as told and not tied to what follows, so
// a caller can promise 400 bytes and append 10.
QByteArray section(quint32 type, quint64 length)
{
    QByteArray bytes(CrashDump::kSectionHeaderSize, '\0');
    qToLittleEndian<quint32>(type, bytes.data());
    qToLittleEndian<quint64>(length, bytes.data() + 8);
    return bytes;
}

// The monitor copied into a folder of the test's own, with a private runtime folder, so
// that it finds only the reporter the test puts beside it.
class MonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_bin = m_root.path() + QStringLiteral("/a/bin");
        m_runtime = m_root.path() + QStringLiteral("/run");
        ASSERT_TRUE(QDir().mkpath(m_bin));
        ASSERT_TRUE(QDir().mkpath(m_runtime));
        ASSERT_TRUE(QFile::copy(QStringLiteral(T6_MONITOR), m_bin + QStringLiteral("/t6_monitor")));
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        // Set in the test's own environment because the QProcess children inherit it, so it has to
        // come before any of them starts.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime));
        m_crashFolder = m_runtime + QLatin1Char('/') + kKey + QStringLiteral("/crashes");
    }
    void TearDown() override
    {
        for (QProcess *p : {&m_monitor, &m_client, &m_stranger}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
    }

    void startMonitor(const QStringList &arguments)
    {
        m_monitor.setWorkingDirectory(m_root.path());
        m_monitor.start(m_bin + QStringLiteral("/t6_monitor"), arguments);
        ASSERT_TRUE(m_monitor.waitForStarted(KelTest::kHangDeadlineMs));
    }
    void startPeer(QProcess &peer)
    {
        peer.start(QStringLiteral(CRASH_MONITOR_PEER), QStringList());
        ASSERT_TRUE(peer.waitForStarted(KelTest::kHangDeadlineMs));
    }
    // Starts a client and its monitor and waits for "started".
    void startWatching()
    {
        // A fatal assertion leaves only the function it stands in; the wrapper makes a failure in
        // the helper stop this one too.
        ASSERT_NO_FATAL_FAILURE(startPeer(m_client));
        ASSERT_NO_FATAL_FAILURE(startMonitor({QString::number(m_client.processId()), kKey}));
        // The tests open files in the crash folder and connect to the socket right after this, so
        // both must be there once the line is out.
        ASSERT_TRUE(m_monitor.waitForReadyRead(KelTest::kHangDeadlineMs));
        ASSERT_EQ(m_monitor.readLine(), QByteArray("started\n"));
    }
    // Has `peer` send the bytes to the client's socket.
    void send(QProcess &peer, const QByteArray &bytes)
    {
        const QString file = m_root.path() + QStringLiteral("/payload");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        // Closing flushes the bytes, which the peer reads through its own handle.
        out.close();
        // The address is that of m_client whichever peer sends, which is how a stranger gets to
        // write to the client's socket. The peer splits its command at white space, so neither
        // path may contain a space.
        const QString socket = CrashClient::socketPathFor(kKey, m_client.processId());
        peer.write(QStringLiteral("send %1 %2\n").arg(socket, file).toLocal8Bit());
        ASSERT_TRUE(peer.waitForReadyRead(KelTest::kHangDeadlineMs));
        // The answer proves the connection, not acceptance: the peer also says "sent" when the
        // server stops reading midway.
        EXPECT_EQ(peer.readLine(), QByteArray("sent\n"));
    }
    void endClient()
    {
        m_client.write("exit\n");
        ASSERT_TRUE(m_client.waitForFinished(KelTest::kHangDeadlineMs));
    }
    int monitorExitCode()
    {
        EXPECT_TRUE(m_monitor.waitForFinished(KelTest::kHangDeadlineMs)) << "the monitor did not end";
        // An exit code lies within 0 to 255, so -1000 for a crashed monitor can match no expected
        // value.
        return m_monitor.exitStatus() == QProcess::NormalExit ? m_monitor.exitCode() : -1000;
    }
    QStringList crashFiles(const QString &pattern) const
    {
        // Hidden files are listed too, so that a leftover with a leading dot also counts.
        return QDir(m_crashFolder).entryList({pattern}, QDir::Files | QDir::Hidden);
    }
    void putStubReporter()
    {
        const QString path = m_bin + QStringLiteral("/t6_reporter");
        QFile script(path);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The copy is made before the word is printed, so it is complete when the monitor learns
        // that the reporter is up.
        script.write("#!/bin/sh\n"
                     "cp \"$1\" \"$(dirname \"$0\")/handoff-copy\"\n"
                     "echo connected\n");
        // Linux refuses to execute a file that is still open for writing.
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Declared before the processes, hence destroyed after them: the folder goes last.
    QTemporaryDir m_root{QDir::tempPath() + QStringLiteral("/mon-XXXXXX")};
    QString m_bin, m_runtime, m_crashFolder;
    QByteArray m_savedRuntime;
    QProcess m_monitor, m_client, m_stranger;
};

TEST_F(MonitorTest, StartUpAndClientEnd)
{
    struct Case {
        const char *name;
        QStringList arguments;
        QByteArray output;
        int exitCode;
    };
    const Case cases[] = {
        {"no arguments", {}, "", 255},
        {"one argument", {QStringLiteral("12")}, "", 255},
        {"pid not a number", {QStringLiteral("abc"), kKey}, "", 255},
        // A pid that does not exist: the first liveness check ends it.
        {"unknown pid", {QStringLiteral("2147483000"), kKey}, "started\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startMonitor(c.arguments);
        EXPECT_EQ(monitorExitCode(), c.exitCode);
        EXPECT_EQ(m_monitor.readAllStandardOutput(), c.output);
    }
}

TEST_F(MonitorTest, NormalClientEndDeletesNothing)
{
    ASSERT_NO_FATAL_FAILURE(startWatching());
    // Named like the dump of another run, so a clean-up that matched by name would take it.
    QFile other(m_crashFolder + QStringLiteral("/kel_app-1-earlier.dump"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    endClient();
    EXPECT_EQ(monitorExitCode(), 0);
    EXPECT_EQ(crashFiles(QStringLiteral("*")), QStringList{QStringLiteral("kel_app-1-earlier.dump")});
    EXPECT_FALSE(QFile::exists(CrashClient::socketPathFor(kKey, m_client.processId()))) << "socket removed";
    // Qt reports the current user's rights in the digit 0x0700 and again as the owner's in 0x7000.
    // The mask drops the second, leaving 0x0700 when group and others have none.
    EXPECT_EQ(QFile::permissions(m_crashFolder) & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser)
        << "private crash folder";
}

TEST_F(MonitorTest, DumpIsHandedToTheReporterAndStays)
{
    putStubReporter();
    ASSERT_NO_FATAL_FAILURE(startWatching());
    // Cut short inside its first section: kept as it came.
    const QByteArray truncated = dumpHeader() + section(CrashDump::RegistersSection, 400) + QByteArray(10, 'r');
    send(m_client, truncated);
    endClient();
    EXPECT_EQ(monitorExitCode(), 0);

    const QStringList dumps = crashFiles(QStringLiteral("*.dump"));
    ASSERT_EQ(dumps.size(), 1);
    const QString dumpPath = m_crashFolder + QLatin1Char('/') + dumps.first();
    QFile dump(dumpPath);
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    EXPECT_EQ(dump.readAll(), truncated);

    QFile handoff(m_bin + QStringLiteral("/handoff-copy"));
    ASSERT_TRUE(handoff.open(QIODevice::ReadOnly)) << "the reporter was started with the hand-off file";
    const HandoffFile::Facts facts = HandoffFile::read(&handoff);
    EXPECT_EQ(facts.dumpPath, dumpPath);
    EXPECT_TRUE(facts.crashTime.isValid());
    EXPECT_EQ(crashFiles(QStringLiteral("handoff-*")).size(), 1) << "the hand-off file lives in the crash folder";
}

// A reporter that does not start leaves the crash unanswered: the dump stays where the next
// start of the program looks for one to offer, and no hand-off file is left without a reader.
TEST_F(MonitorTest, AReporterThatDoesNotStartLeavesTheDumpForTheNextStart)
{
    struct Case {
        const char *name;
        QByteArray reporter; // the file put as t6_reporter; null: none
        QFileDevice::Permissions permissions;
    };
    const QFileDevice::Permissions readWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const Case cases[] = {
        {"missing", QByteArray(), {}},
        {"not executable", "#!/bin/sh\necho connected\n", readWrite},
        {"no program", QByteArray("\x7f" "ELF but nothing after"), readWrite | QFileDevice::ExeOwner},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString reporter = m_bin + QStringLiteral("/t6_reporter");
        QFile::remove(reporter);
        // Null means no file at all, as opposed to a file without content.
        if (!c.reporter.isNull()) {
            QFile file(reporter);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.reporter);
            file.close();
            ASSERT_TRUE(file.setPermissions(c.permissions));
        }
        // Clears the previous case's dump, or the count of one below would fail from the second
        // case on.
        QDir(m_crashFolder).removeRecursively();
        ASSERT_NO_FATAL_FAILURE(startWatching());
        const QByteArray bytes = dumpHeader() + section(CrashDump::EndSection, 0);
        send(m_client, bytes);
        endClient();
        EXPECT_EQ(monitorExitCode(), 0);

        const QStringList dumps = crashFiles(QStringLiteral("*.dump"));
        ASSERT_EQ(dumps.size(), 1) << "the dump was not kept";
        const QString dumpPath = m_crashFolder + QLatin1Char('/') + dumps.first();
        QFile dump(dumpPath);
        ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
        EXPECT_EQ(dump.readAll(), bytes);
        // The client has to have ended by now, as the dump of a running writer is not offered.
        EXPECT_EQ(UnreportedDumps::newest(m_crashFolder, QStringLiteral("kel_app")), dumpPath)
            << "the next start would not offer it";
        EXPECT_TRUE(crashFiles(QStringLiteral("handoff-*")).isEmpty());
    }
}

// What the monitor refuses leaves it watching: nothing stored, and the client's normal end
// still ends it.
TEST_F(MonitorTest, RefusedStreamsStoreNothing)
{
    ASSERT_NO_FATAL_FAILURE(startWatching());
    ASSERT_NO_FATAL_FAILURE(startPeer(m_stranger));
    // A complete, well-formed dump, so the sending process is the only ground for refusing it.
    send(m_stranger, dumpHeader() + section(CrashDump::EndSection, 0));
    // The header comes on top of the maximum, so the stream exceeds the limit by exactly the
    // header's size.
    send(m_client, dumpHeader() + QByteArray(int(DumpServer::maximumDumpSize()), 'x'));
    // These 69 bytes exceed the 48 of a header, so the magic decides and not the length.
    send(m_client, QByteArray("not a dump at all, but long enough to be a header if it had the magic"));
    send(m_client, QByteArray()); // the client's start-up probe
    EXPECT_FALSE(m_monitor.waitForFinished(300)) << "still watching";
    endClient();
    EXPECT_EQ(monitorExitCode(), 0);
    EXPECT_TRUE(crashFiles(QStringLiteral("*")).isEmpty());
}

} // namespace
