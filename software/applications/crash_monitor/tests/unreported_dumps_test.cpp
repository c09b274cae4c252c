#include "crash_monitor/unreported_dumps.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The id of a process that has ended.
qint64 endedProcess()
{
    QProcess process;
    process.start(QStringLiteral("true"), QStringList());
    const qint64 pid = process.waitForStarted(10000) ? process.processId() : 0;
    return process.waitForFinished(10000) ? pid : 0;
}

qint64 g_ended = 0;

bool writeFile(const QString &path, qint64 ageSeconds)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("dump") != 4)
        return false;
    file.close();
    QFile touched(path);
    return touched.open(QIODevice::ReadWrite)
        && touched.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
}

} // namespace

// A dump of an ended run that no reporter finished with is offered: the program's own and the
// monitor's, not one a reporter marked as answered or an offer marked as offered.
TEST(UnreportedDumpsTest, OnlyADumpNoReporterFinishedWithIsOffered)
{
    if (!g_ended)
        g_ended = endedProcess();
    ASSERT_GT(g_ended, 0);
    const QString ended = QString::number(g_ended);
    const QString running = QString::number(qint64(::getpid()));
    const QString persianTime = QString::fromUtf8(u8"-۲۰۲۶۱۲۱۶-۰۰۳۳۲۲۱۲۳");
    const struct {
        const char *what;
        QStringList files; // oldest first
        QString offered;   // empty: none
    } cases[] = {
        {"written without a monitor", {"kel_app-" + ended + ".dump"}, "kel_app-" + ended + ".dump"},
        {"a second name for the same run", {"kel_app-" + ended + "-3.dump"}, "kel_app-" + ended + "-3.dump"},
        {"the newest of two", {"kel_app-" + ended + "-1.dump", "kel_app-" + ended + "-2.dump"}, "kel_app-" + ended + "-2.dump"},
        {"stored by the monitor, its reporter ended unanswered", {"kel_app-" + ended + "-20261216-003322123.dump"}, "kel_app-" + ended + "-20261216-003322123.dump"},
        {"stored by an earlier monitor in the digits of a Persian locale", {"kel_app-" + ended + persianTime + ".dump"},
         "kel_app-" + ended + persianTime + ".dump"},
        {"the newest of the monitor's and the program's", {"kel_app-" + ended + ".dump", "kel_app-" + ended + "-20261216-003322123.dump"}, "kel_app-" + ended + "-20261216-003322123.dump"},
        {"answered", {"kel_app-" + ended + "-20261216-003322123-reported.dump", "kel_app-" + ended + "-reported.dump"}, {}},
        {"already offered", {"kel_app-" + ended + "-offered.dump", "kel_app-" + ended + "-7-20261216-003322123-offered.dump", "kel_app-" + ended + "-20261216-003322123-offered-reported.dump"}, {}},
        {"its writer still runs", {"kel_app-" + running + ".dump"}, {}},
        {"another program's", {"kel_app_tests-" + ended + ".dump", "t6_monitor-" + ended + ".dump"}, {}},
        {"not a dump", {"kel_app-" + ended + ".dump.part", "handoff-Ab12Cd"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        qint64 age = 100;
        for (const QString &name : c.files)
            ASSERT_TRUE(writeFile(folder.filePath(name), age--));
        const QString expected = c.offered.isEmpty() ? QString() : folder.filePath(c.offered);
        EXPECT_EQ(UnreportedDumps::newest(folder.path(), QStringLiteral("kel_app")), expected);
    }
}

TEST(UnreportedDumpsTest, ALinkOrAFolderIsNeverADump)
{
    if (!g_ended)
        g_ended = endedProcess();
    QTemporaryDir folder;
    const QString name = QStringLiteral("kel_app-%1.dump").arg(g_ended);
    QTemporaryDir elsewhere;
    ASSERT_TRUE(writeFile(elsewhere.filePath(QStringLiteral("secret")), 0));
    ASSERT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("secret")), folder.filePath(name)));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("kel_app-%1-1.dump").arg(g_ended)));
    EXPECT_EQ(UnreportedDumps::newest(folder.path(), QStringLiteral("kel_app")), QString());
}

// A reporter running on the dump holds it: a start meanwhile does not offer it a second time;
// once that reporter is gone (ended unanswered), the dump is offered.
TEST(UnreportedDumpsTest, ADumpAReporterHoldsIsNotOffered)
{
    if (!g_ended)
        g_ended = endedProcess();
    QTemporaryDir folder;
    const QString dump = folder.filePath(QStringLiteral("kel_app-%1-20261216-003322123.dump").arg(g_ended));
    ASSERT_TRUE(writeFile(dump, 5));
    {
        UnreportedDumps::Hold hold(dump);
        ASSERT_TRUE(hold.held());
        EXPECT_EQ(UnreportedDumps::newest(folder.path(), QStringLiteral("kel_app")), QString());
    }
    EXPECT_EQ(UnreportedDumps::newest(folder.path(), QStringLiteral("kel_app")), dump);
    const QString marked = UnreportedDumps::markReported(dump);
    EXPECT_EQ(QFileInfo(marked).fileName(), QStringLiteral("kel_app-%1-20261216-003322123-reported.dump").arg(g_ended));
    EXPECT_EQ(UnreportedDumps::newest(folder.path(), QStringLiteral("kel_app")), QString());
}

// A dump that is not this user's to take is left alone: not offered, not renamed, and named with
// its reason for the log. A process number past the system's range is no process: it does not
// wrap onto one that has ended.
TEST(UnreportedDumpsTest, ADumpNotOursToTakeIsLeftAloneAndNamed)
{
    if (!g_ended)
        g_ended = endedProcess();
    ASSERT_GT(g_ended, 0);
    const bool root = ::geteuid() == 0;
    const struct {
        const char *what;
        QString name;
        int owner;       // -1: ours
        bool unreadable; // no permission to read (root reads anyway: not tried as root)
        const char *reason;
    } cases[] = {
        {"another user's", QStringLiteral("kel_app-%1.dump").arg(g_ended), 65534, false, "belongs to user 65534"},
        {"unreadable", QStringLiteral("kel_app-%1.dump").arg(g_ended), -1, true, "cannot be read"},
        {"wraps onto an ended process", QStringLiteral("kel_app-%1.dump").arg(g_ended + (qint64(1) << 32)), -1, false,
         "past the system's range"},
        {"past the largest process number", QStringLiteral("kel_app-9999999999-20261216-003322123.dump"), -1, false,
         "past the system's range"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.owner >= 0 && !root) || (c.unreadable && root))
            continue;
        QTemporaryDir folder;
        const QString dump = folder.filePath(c.name);
        ASSERT_TRUE(writeFile(dump, 5));
        if (c.owner >= 0)
            ASSERT_EQ(::chown(QFile::encodeName(dump).constData(), uid_t(c.owner), gid_t(c.owner)), 0);
        if (c.unreadable)
            ASSERT_TRUE(QFile::setPermissions(dump, QFileDevice::WriteOwner));
        QStringList leftAlone;
        EXPECT_EQ(UnreportedDumps::newest(folder.path(), QStringLiteral("kel_app"), &leftAlone), QString());
        ASSERT_EQ(leftAlone.size(), 1);
        EXPECT_TRUE(leftAlone[0].startsWith(dump)) << leftAlone[0].toStdString();
        EXPECT_TRUE(leftAlone[0].contains(QLatin1String(c.reason))) << leftAlone[0].toStdString();
        if (c.owner >= 0 || c.unreadable)
            EXPECT_EQ(UnreportedDumps::offer(folder.path(), dump, QStringLiteral("true"), folder.path()), 0);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{c.name})
            << "left as it was";
    }
}

// A reporter that cannot start takes nothing: the dump stays under its name for the next start,
// and no hand-off file is left.
TEST(UnreportedDumpsTest, AReporterThatDoesNotStartLeavesTheDumpAsItWas)
{
    if (!g_ended)
        g_ended = endedProcess();
    QTemporaryDir folder;
    const QString dump = folder.filePath(QStringLiteral("kel_app-%1.dump").arg(g_ended));
    ASSERT_TRUE(writeFile(dump, 5));
    EXPECT_EQ(UnreportedDumps::offer(folder.path(), dump, folder.filePath(QStringLiteral("no_reporter")), folder.path()), 0);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QFileInfo(dump).fileName()});
    EXPECT_EQ(UnreportedDumps::newest(folder.path(), QStringLiteral("kel_app")), dump);
}
