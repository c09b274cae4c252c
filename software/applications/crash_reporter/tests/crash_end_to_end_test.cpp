#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include "support/hang_deadline.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace {

struct ProgramRun {
    int exitCode = -1;
    QString output;
};

ProgramRun run(const QString &program, const QStringList &arguments, const QString &folder = QString())
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    ProgramRun result;
    if (process.waitForFinished(KelTest::kHangDeadlineMs)) {
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    }
    return result;
}

// The whole path of a crash: the real client in a program that crashes, the real monitor
// storing its dump, and the real reporter saving the package without asking (crash wait 0).
// One case at a time: the three programs share the one shared block of the fixed key.
TEST(CrashEndToEndTest, EveryKindOfCrashEndsInOnePackage)
{
    const struct {
        const char *how;
        const char *signal;
        const char *function;
        bool longShowPath; // a show whose path is more than 300 bytes in UTF-8
    } cases[] = {
        {"null-write", "Signal: 11 (SIGSEGV)", "endToEndNullWrite()", false},
        {"abort", "Signal: 6 (SIGABRT)", "endToEndAbort()", false},
        {"slot-throw", "Signal: 6 (SIGABRT)", "EndToEndThrower::throwFromSlot()", false},
        {"recursion", "Signal: 11 (SIGSEGV)", "endToEndRecursion(int)", false},
        {"null-write", "Signal: 11 (SIGSEGV)", "endToEndNullWrite()", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.how) + (c.longShowPath ? ", a long show path" : ""));
        QTemporaryDir root;
        // The programs in a folder of their own: the monitor's working folder, where the
        // reporter saves.
        const QString bin = root.path() + QStringLiteral("/bin");
        QDir().mkpath(bin);
        ASSERT_TRUE(QFile::copy(QStringLiteral(T6_MONITOR), bin + QStringLiteral("/t6_monitor")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(T6_REPORTER), bin + QStringLiteral("/t6_reporter")));
        // Two folders of 75 two-byte characters: 300 bytes before the show's own folder.
        const QString longFolders = QLatin1Char('/') + QString(75, QChar(0xe9)) + QLatin1Char('/') + QString(75, QChar(0xfc));
        const QString show = root.path() + (c.longShowPath ? longFolders : QString()) + QStringLiteral("/Show Folder");
        ASSERT_GT(QFile::encodeName(show).size(), c.longShowPath ? 300 : 0);
        QDir().mkpath(show + QStringLiteral("/media"));
        QFile showFile(show + QStringLiteral("/show.kel"));
        ASSERT_TRUE(showFile.open(QIODevice::WriteOnly));
        showFile.write("show");
        showFile.close();

        QProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        client.setProcessEnvironment(environment);
        client.start(QStringLiteral(CRASH_CLIENT), {QLatin1String(c.how), bin, show, QStringLiteral("0")});
        ASSERT_TRUE(client.waitForFinished(60000));
        EXPECT_EQ(client.exitStatus(), QProcess::CrashExit) << client.readAllStandardError().toStdString();

        // The reporter runs on after the monitor; its package appears whole (renamed in).
        const QString package = bin + QStringLiteral("/Crash Report 0.cdp");
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(package) && waited.elapsed() < KelTest::kHangDeadlineMs)
            QThread::msleep(50);
        ASSERT_TRUE(QFile::exists(package)) << "no package saved";

        // Once the package holds it, the reporter ends and leaves nothing in the crash folder
        // (hand-off file and dump), and the monitor nothing beside it (its socket).
        const QString serviceFolder = root.path() + QStringLiteral("/ZephonKelCrashServices");
        const QString crashFolder = serviceFolder + QStringLiteral("/crashes");
        const auto leftOver = [&] {
            return QDir(crashFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot) +
                QDir(serviceFolder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        };
        waited.restart();
        while (!leftOver().isEmpty() && waited.elapsed() < KelTest::kHangDeadlineMs)
            QThread::msleep(50);
        EXPECT_TRUE(leftOver().isEmpty()) << leftOver().join(' ').toStdString();

        const ProgramRun listing = run(QStringLiteral("tar"), {QStringLiteral("tzf"), package});
        EXPECT_EQ(listing.exitCode, 0);
        QStringList entries = listing.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_GE(entries.size(), 2);
        const QString dump = entries.first();
        EXPECT_TRUE(dump.endsWith(QLatin1String(".dump"))) << dump.toStdString();
        std::sort(entries.begin() + 2, entries.end());
        EXPECT_EQ(entries, (QStringList{dump, "report.xml", "Show Folder/", "Show Folder/media/",
                                        "Show Folder/show.kel"}));

        // The dump as the package carries it.
        ASSERT_EQ(run(QStringLiteral("tar"), {QStringLiteral("xzf"), package, dump}, root.path()).exitCode, 0);
        const ProgramRun tool = run(QStringLiteral(DUMP_TOOL), {root.path() + QLatin1Char('/') + dump});
        EXPECT_EQ(tool.exitCode, 0);
        EXPECT_TRUE(tool.output.contains(QLatin1String(c.signal))) << tool.output.toStdString();
        EXPECT_TRUE(tool.output.contains(QLatin1String(c.function))) << tool.output.toStdString();

        ASSERT_EQ(run(QStringLiteral("tar"), {QStringLiteral("xzf"), package, QStringLiteral("report.xml")}, root.path()).exitCode, 0);
        const QString report = root.path() + QStringLiteral("/report.xml");
        EXPECT_EQ(run(QStringLiteral("xmllint"), {QStringLiteral("--noout"), report}).exitCode, 0);
        QFile reportFile(report);
        ASSERT_TRUE(reportFile.open(QIODevice::ReadOnly));
        const QByteArray xml = reportFile.readAll();
        for (const char *part : {"<Date>", "<Time>", "<Device>R6-UD</Device>", "<Version>", "<Serial>E2E-1</Serial>"})
            EXPECT_TRUE(xml.contains(part)) << part << "\n" << xml.toStdString();
    }
}

} // namespace
