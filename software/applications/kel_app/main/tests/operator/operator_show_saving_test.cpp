// The show file as the operator meets it when something is wrong with it: a show folder whose
// parts are not plain files is refused on opening with the entry named; a disk that fills up
// under an open show is shown once, with the reason, and again when the show is closed; a show
// another running copy of the program holds is refused until that copy is gone.

#include "composed_program.h"
#include "operator_helpers.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/show_life_cycle.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "support/scripted_prompts.h"

#include "pylon_core/archive/archive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Operator {
namespace {

using OperatorShowSavingTest = OperatorTest;

// Showfiles, Open on `path`; the one box it gives is answered with OK.
void openThroughShowfiles(const QString &path, KelTest::ScriptedPrompts &prompts)
{
    prompts.choose(path);
    prompts.press(QMessageBox::Ok);
    ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Open));
    ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
}

struct BrokenEntry {
    const char *name;
    // Puts something other than a plain file at `entry`, a path in the show folder; `outside`
    // is a folder beside the show.
    std::function<bool(const QString &entry, const QString &outside)> make;
    const char *entry;
    const char *said;
};

bool linkToACopyOutside(const QString &entry, const QString &outside)
{
    const QString real = QDir(outside).filePath(QFileInfo(entry).fileName());
    return QFile::copy(entry, real) && QFile::remove(entry) && QFile::link(real, entry);
}

bool fifoInPlace(const QString &entry, const QString &)
{
    return QFile::remove(entry) && ::mkfifo(QFile::encodeName(entry).constData(), 0600) == 0;
}

TEST_F(OperatorShowSavingTest, FolderShowWithAPartThatIsNoPlainFileIsRefusedNamingIt)
{
    const BrokenEntry cases[] = {
        {"linked part", linkToACopyOutside, "fixtures.t6show", "\"fixtures.t6show\" is a link"},
        {"pipe as part", fifoInPlace, "fixtures.t6show", "\"fixtures.t6show\" is neither a file nor a folder"},
        {"pipe as index", fifoInPlace, ".tessella", "\".tessella\" is neither a file nor a folder"},
        {"no index", [](const QString &entry, const QString &) { return QFile::remove(entry); }, ".tessella",
         "has no index file \".tessella\""},
    };
    int number = 0;
    for (const BrokenEntry &broken : cases) {
        SCOPED_TRACE(broken.name);
        const QString path = QDir(program().showFolder()).filePath(QStringLiteral("broken%1.t6show").arg(++number));
        const QString outside = QDir(program().showFolder()).filePath(QStringLiteral("outside%1").arg(number));
        ASSERT_TRUE(convertToFolder(path));
        ASSERT_TRUE(QDir().mkpath(outside));
        const QString entry = QDir(path).filePath(QString::fromLatin1(broken.entry));
        ASSERT_TRUE(QFileInfo(entry).isFile()) << "the folder form keeps this part";
        ASSERT_TRUE(broken.make(entry, outside));

        KelTest::ScriptedPrompts prompts;
        openThroughShowfiles(path, prompts);
        EXPECT_FALSE(program().application()->showLifeCycle()->hasShow());
        ASSERT_EQ(prompts.messages().size(), 1u);
        const QString text = prompts.messages()[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Failed to load show ") + path)) << qPrintable(text);
        EXPECT_TRUE(text.contains(QString::fromLatin1(broken.said))) << qPrintable(text);
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("/.tessella-saving")));
    }
    // The program goes on and opens a sound show.
    EXPECT_TRUE(program().openFreshShow());
}

// Writes into `folder` until its disk is full.
bool fillDisk(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(QDir(folder).filePath(QStringLiteral("filler"))).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'x');
    ssize_t written = 0;
    while ((written = ::write(fd, block.constData(), size_t(block.size()))) > 0) {
    }
    const bool full = written < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
}

uint32_t groupCount()
{
    return Archive::objectCount(ShowObjects::GROUP_ARRAY_ID);
}

// Keys on the plan that change the show (an autosave follows), until it has `groupsAfter` groups.
void changeGroups(const QStringList &keys, uint32_t groupsAfter)
{
    for (const QString &key : keys)
        sendKeys(program().mainWindow(), QKeySequence(key));
    ASSERT_TRUE(waitFor([groupsAfter] { return groupCount() == groupsAfter; })) << qPrintable(keys.join(' '));
}

TEST_F(OperatorShowSavingTest, FullDiskIsShownOnceWithItsReasonAndAgainWhenClosing)
{
    const QString disk = QDir(program().showFolder()).filePath(QStringLiteral("small-disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=2m") != 0)
        GTEST_SKIP() << "mount of a small tmpfs failed (needs root)";
    struct Unmount {
        QString folder;
        ~Unmount() { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); }
    } unmount{disk};
    QString error;
    const QString written = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(written.isEmpty()) << qPrintable(error);
    const QString path = QDir(disk).filePath(QStringLiteral("show.t6show"));
    ASSERT_TRUE(QFile::copy(written, path));
    ASSERT_TRUE(program().openShow(path));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray before = saved.readAll();
    saved.close();
    ASSERT_TRUE(fillDisk(disk));

    RecordedLines log;
    const auto autosaveFailures = [&log] {
        return log.lines().filter(QStringLiteral("Error autosaving database")).size();
    };
    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Ok);
    const uint32_t groups = groupCount();
    changeGroups({QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+G")}, groups + 1);
    ASSERT_TRUE(waitFor([&prompts] { return !prompts.messages().empty(); })) << "the autosave failure is shown";
    const Pylon::MessagePrompt shown = prompts.messages()[0];
    EXPECT_EQ(shown.title, QStringLiteral("Failed to save show"));
    EXPECT_TRUE(shown.informativeText.contains(QStringLiteral("No space left on device")))
        << qPrintable(shown.informativeText);
    // The next change fails to save as well, and is not shown a second time.
    const int failures = autosaveFailures();
    changeGroups({QStringLiteral("Ctrl+Z")}, groups);
    ASSERT_TRUE(waitFor([&] { return autosaveFailures() > failures; })) << "the next autosave ran";
    EXPECT_EQ(prompts.messages().size(), 1u);

    // Showfiles, Close: the closing box says why, and declining the backup closes the show.
    prompts.press(QMessageBox::No);
    ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Close));
    ASSERT_TRUE(waitFor([] { return !program().application()->showLifeCycle()->hasShow(); }));
    ASSERT_EQ(prompts.messages().size(), 2u);
    EXPECT_EQ(prompts.messages()[1].title, QStringLiteral("Failed to save show"));
    EXPECT_TRUE(prompts.messages()[1].informativeText.contains(QStringLiteral("No space left on device")))
        << qPrintable(prompts.messages()[1].informativeText);
    // The show file on the full disk is the one opened, whole.
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll() == before);
}

// The show another copy of the program holds: this case, run in a second test process with
// the show's path in the environment, opens it there and keeps it until it is killed.
constexpr char kHeldShow[] = "KEL_OPERATOR_HOLD_SHOW";

TEST_F(OperatorShowSavingTest, AnotherCopyHoldingAShow)
{
    const QString path = qEnvironmentVariable(kHeldShow);
    if (path.isEmpty())
        GTEST_SKIP() << "run by ShowHeldByAnotherCopyIsRefusedUntilThatCopyIsGone only";
    // Gone with the case that started it, however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ASSERT_TRUE(program().openShow(path));
    std::printf("holding the show\n");
    std::fflush(stdout);
    waitFor([] { return false; }, 24 * 3600 * 1000);
}

TEST_F(OperatorShowSavingTest, ShowHeldByAnotherCopyIsRefusedUntilThatCopyIsGone)
{
    QString error;
    const QString path = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    program().closeShow();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    QProcess other;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kHeldShow), path);
    other.setProcessEnvironment(environment);
    other.setProcessChannelMode(QProcess::MergedChannels);
    other.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=OperatorShowSavingTest.AnotherCopyHoldingAShow")});
    ASSERT_TRUE(other.waitForStarted(KelTest::kHangDeadlineMs));
    const qint64 otherPid = other.processId();
    struct Stop {
        QProcess &process;
        qint64 pid;
        ~Stop()
        {
            process.kill();
            process.waitForFinished(KelTest::kHangDeadlineMs);
            // The killed copy had no chance to remove its test network.
            for (const char *end : {"c", "p"})
                QProcess::execute(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("delete"),
                                                         QStringLiteral("kel%1%2").arg(QLatin1String(end)).arg(pid)});
        }
    } stop{other, otherPid};
    QByteArray output;
    ASSERT_TRUE(waitFor([&] {
        output += other.readAll();
        return output.contains("holding the show") || other.state() == QProcess::NotRunning;
    }, 5 * KelTest::kHangDeadlineMs));
    ASSERT_TRUE(output.contains("holding the show")) << output.toStdString();

    // Showfiles, Open in this copy: refused with the reason, the show left as the other has it.
    KelTest::ScriptedPrompts prompts;
    openThroughShowfiles(path, prompts);
    EXPECT_FALSE(program().application()->showLifeCycle()->hasShow());
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_TRUE(prompts.messages()[0].text.contains(QStringLiteral("open in another copy of the program")))
        << qPrintable(prompts.messages()[0].text);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == before);
    file.close();

    // The other copy dies without closing the show: its lock is stale and the show opens here.
    ::kill(pid_t(otherPid), SIGKILL);
    ASSERT_TRUE(other.waitForFinished(KelTest::kHangDeadlineMs));
    EXPECT_TRUE(program().openShow(path));
}

} // namespace
} // namespace Operator
