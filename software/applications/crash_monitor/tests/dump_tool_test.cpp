#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include "support/hang_deadline.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct ToolRun {
    int exitCode = -1;
    QString output;
};

ToolRun runDumpTool(const QString &path)
{
    QProcess tool;
    tool.start(QStringLiteral(DUMP_TOOL), {path});
    ToolRun run;
    if (!tool.waitForFinished(KelTest::kHangDeadlineMs))
        return run;
    run.exitCode = tool.exitCode();
    run.output = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    return run;
}

// A real dump: the crash client of a program that crashes with no monitor writes it itself.
QByteArray realDump(const QString &tempRoot, const char *how)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), tempRoot);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), tempRoot);
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(CRASH_CLIENT_CHILD),
                {QStringLiteral("crash"), QLatin1String(how), tempRoot + QStringLiteral("/none"), QStringLiteral("ToolKey")});
    if (!child.waitForStarted(KelTest::kHangDeadlineMs))
        return QByteArray();
    child.write("go\n");
    child.waitForFinished(KelTest::kHangDeadlineMs);
    // The crash folder below the runtime folder, where the client writes dumps itself.
    const QString folder = tempRoot + QStringLiteral("/ToolKey/crashes");
    const QStringList dumps = QDir(folder).entryList({QStringLiteral("*.dump")}, QDir::Files);
    if (dumps.size() != 1)
        return QByteArray();
    QFile file(folder + QLatin1Char('/') + dumps.first());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
    return path;
}

TEST(DumpToolTest, NamesTheSignalAndTheCrashingFunction)
{
    QTemporaryDir root;
    const struct {
        const char *how;
        const char *signal;
        const char *function;
    } cases[] = {
        // The child's crash helpers are inlined into main in an optimised build.
        {"segv", "11 (SIGSEGV)", "crash_client_child+0x"},
        {"abort", "6 (SIGABRT)", " abort\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        QTemporaryDir temp(root.path() + QStringLiteral("/t-XXXXXX"));
        const QByteArray dump = realDump(temp.path(), c.how);
        ASSERT_FALSE(dump.isEmpty()) << "the child wrote no dump";
        const ToolRun run = runDumpTool(writeBytes(temp.path() + QStringLiteral("/d.dump"), dump));
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QLatin1String("Signal: ") + QLatin1String(c.signal))) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QLatin1String(c.function))) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QLatin1String(" main\n"))) << "frames carry their module and function";
        EXPECT_TRUE(run.output.contains(QLatin1String("Complete: yes")));
    }
}

// Every cut of a real dump is read as far as it goes, never past it.
TEST(DumpToolTest, CutDumpsAreReadAsFarAsTheyGo)
{
    QTemporaryDir temp;
    const QByteArray dump = realDump(temp.path(), "segv");
    ASSERT_GT(dump.size(), 200);
    const QString path = temp.path() + QStringLiteral("/cut.dump");
    const struct {
        int size;
        int exitCode;
        const char *says;
    } cases[] = {
        {0, 1, "not a crash dump"},
        {47, 1, "not a crash dump"},
        {48, 0, "Complete: no"},
        {100, 0, "Complete: no"},
        {dump.size() - 1, 0, "Complete: no"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        const ToolRun run = runDumpTool(writeBytes(path, dump.left(c.size)));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QLatin1String(c.says))) << run.output.toStdString();
    }
    EXPECT_EQ(runDumpTool(temp.path() + QStringLiteral("/missing")).exitCode, 1);
}

template <typename T>
void append(QByteArray &bytes, T value)
{
    char little[sizeof(T)];
    qToLittleEndian(value, little);
    bytes.append(little, int(sizeof(T)));
}

void appendSection(QByteArray &bytes, uint32_t type, const QByteArray &content)
{
    append<uint32_t>(bytes, type);
    append<uint32_t>(bytes, 0);
    append<uint64_t>(bytes, uint64_t(content.size()));
    bytes.append(content);
}

// A small x86-64 dump that crashed at 0x1010, in the one executable mapping, of `module`.
QByteArray dumpNaming(const QString &module)
{
    QByteArray dump("KELDUMP", 8);
    append<uint32_t>(dump, 1);  // format version
    append<uint32_t>(dump, 42); // process
    append<uint32_t>(dump, 42); // thread
    append<int32_t>(dump, 11);  // SIGSEGV
    append<int32_t>(dump, 1);
    append<uint32_t>(dump, 0);
    append<uint64_t>(dump, 0);
    append<int64_t>(dump, 0);
    QByteArray registers;
    append<uint32_t>(registers, 62); // x86-64
    append<uint32_t>(registers, 18);
    for (int i = 0; i < 18; ++i)
        append<uint64_t>(registers, i == 16 ? 0x1010 : 0); // rip
    appendSection(dump, 1, registers);
    appendSection(dump, 3, "00001000-00002000 r-xp 00000000 00:00 0 " + QFile::encodeName(module) + "\n");
    appendSection(dump, 0, QByteArray());
    return dump;
}

} // namespace

// A dump is outside data: what it names as the program or a library, and what is given as
// the dump, is read only when it is a regular file within the size limit. A device that
// never ends, a FIFO without a writer or a folder is refused at once, never read or waited on.
TEST(DumpToolTest, ReadsOnlyRegularFilesWithinTheLimit)
{
    QTemporaryDir temp;
    const QString fifo = temp.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zeroLink = temp.filePath(QStringLiteral("zero-link"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zeroLink));
    // Larger than any module, without taking the room: a sparse file.
    const QString huge = temp.filePath(QStringLiteral("huge.so"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize((1LL << 30) + 1));
    }
    const QString dumpPath = temp.filePath(QStringLiteral("d.dump"));
    for (const QString &module : {QStringLiteral("/dev/zero"), zeroLink, fifo, temp.path(), huge}) {
        SCOPED_TRACE(module.toStdString());
        const ToolRun run = runDumpTool(writeBytes(dumpPath, dumpNaming(module)));
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QLatin1String("#0 0x1010 ") + QFileInfo(module).fileName() + QLatin1String("+0x10\n")))
            << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QLatin1String("Complete: yes"))) << run.output.toStdString();
    }
    // Given as the dump itself.
    const struct {
        QString path;
        const char *says;
    } dumps[] = {
        {QStringLiteral("/dev/zero"), "not a regular file"},
        {fifo, "not a regular file"},
        {temp.path(), "not a regular file"},
        {huge, "larger than 4194304 bytes"},
    };
    for (const auto &d : dumps) {
        SCOPED_TRACE(d.path.toStdString());
        const ToolRun run = runDumpTool(d.path);
        EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QLatin1String("dump_tool: cannot read ") + d.path + QLatin1String(": ")
                                        + QLatin1String(d.says)))
            << run.output.toStdString();
    }
}
