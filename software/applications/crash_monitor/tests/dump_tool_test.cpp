#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include "support/hang_deadline.h"

#include <gtest/gtest.h>

#include <unistd.h>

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
    const QString folder = tempRoot + QStringLiteral("/ToolKey-") + QString::number(::geteuid());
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

} // namespace
