// The program started again as `main` starts it (startAgain), and the show named on its command
// line: a show in every form Open takes is opened, whatever the name looks like, and a name that
// is no show is said so in a box, with no count-down opening another show in its place; with no
// show named, a count-down refused leaves the operator the start-up choice.

#include "composed_program.h"
#include "operator_helpers.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/show_life_cycle.h"

#include "support/hang_deadline.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>

namespace Operator {
namespace SecondStartCases {
namespace {

void reportLine(const QString &line)
{
    std::printf("report: %s\n", line.simplified().toUtf8().constData());
}

// Run by startAgain in the second program: what its start-up gave the operator.
TEST(OperatorSecondStartTest, ReportTheStart)
{
    if (!qEnvironmentVariableIsSet(kSecondStartVariable))
        GTEST_SKIP() << "run by startAgain only";
    // Gone with the case that started it, however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ASSERT_TRUE(program().application() && program().application()->started());
    const bool open = program().application()->showLifeCycle()->hasShow();
    reportLine(QStringLiteral("open ") + (open ? program().application()->showPath() : QString()));
    for (const Pylon::MessagePrompt &box : program().startUpBoxes())
        reportLine(QStringLiteral("box %1 | %2 | %3").arg(box.title, box.text, box.informativeText));
    for (const bool countingDown : program().startUpChoices())
        reportLine(countingDown ? QStringLiteral("choice counting down") : QStringLiteral("choice still"));
    if (open) {
        const Offered offered = exportThroughTheWizard(QString(), false);
        for (const QString &file : offered.files)
            reportLine(QStringLiteral("offered ") + file);
        for (const QString &note : offered.notes)
            reportLine(QStringLiteral("note ") + note);
    }
    reportLine(QStringLiteral("end"));
    std::fflush(stdout);
}

class OperatorCommandLineTest : public OperatorTest
{
};

// `kel_app <name>`: the show opens whatever form it has and however it is named, and a name that
// is no show is named in a box, without a count-down to the recent show the start offers.
TEST_F(OperatorCommandLineTest, TheShowNamedOnTheCommandLineOpensInEveryForm)
{
    const QDir shows(program().showFolder());
    const QString folder = shows.filePath(QStringLiteral("named folder.t6show"));
    ASSERT_TRUE(convertToFolder(folder));
    QString error;
    const QString binary = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(binary.isEmpty()) << qPrintable(error);
    const QString text = shows.filePath(QStringLiteral("named text.ket"));
    const KelTest::CommandResult converted =
        KelTest::runCommand(QStringLiteral(KEL_SHOW_TOOL), {binary, QStringLiteral("--convert"), text}, 30000,
                            [] { QCoreApplication::processEvents(); });
    ASSERT_EQ(converted.code, 0) << qPrintable(converted.output);
    const QString notes = shows.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the running order, not a show\n");
    }
    const QString missing = shows.filePath(QStringLiteral("no such show.t6show"));
    // A canvas larger than this platform's workspace: refused at Open with its reason.
    WallShow huge;
    huge.grid = QStringLiteral("40x40");
    huge.canvas = QStringLiteral("8192x8192");
    const QString tooLarge = program().writeShow(huge, &error);
    ASSERT_FALSE(tooLarge.isEmpty()) << qPrintable(error);

    const struct
    {
        const char *what;
        QString named;
        QString opened; // empty: refused, with a box naming it
        QString reason; // what the box says beside the name, where it matters
    } cases[] = {
        {"a show folder", folder, folder},
        {"a show folder with a trailing slash", folder + QLatin1Char('/'), folder},
        {"a show folder by a relative name", QDir::current().relativeFilePath(folder) + QLatin1Char('/'), folder},
        {"a show in the text form", text, text},
        {"a text file that is no show", notes, QString()},
        {"a show that is not there", missing, QString()},
        {"a show whose workspace this platform cannot hold", tooLarge, QString(),
         QStringLiteral("Showfile workspace is too large to open on this platform.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartReport report;
        SecondStart start;
        start.commandLine = c.named;
        ASSERT_TRUE(startAgain(start, &report));
        EXPECT_FALSE(report.countingDown) << "a count-down would open another show";
        EXPECT_EQ(report.openShow.toStdString(), c.opened.toStdString()) << qPrintable(report.boxes.join('\n'));
        if (!c.opened.isEmpty()) {
            EXPECT_TRUE(report.boxes.filter(QStringLiteral("Failed")).isEmpty()) << qPrintable(report.boxes.join('\n'));
            continue;
        }
        EXPECT_EQ(report.boxes.filter(QStringLiteral("Failed to load show ") + c.named).size(), 1)
            << qPrintable(report.boxes.join('\n'));
        if (!c.reason.isEmpty())
            EXPECT_EQ(report.boxes.filter(c.reason).size(), 1) << qPrintable(report.boxes.join('\n'));
    }
}

// A second copy started with no show, whose newest recent show this copy holds: the count-down
// opens it, the box says it is open in another copy, and the start-up choice comes back, this
// time without a count-down, rather than leaving an empty window.
TEST_F(OperatorCommandLineTest, ARefusedCountDownBringsTheChoiceBack)
{
    const QString held = program().application()->showPath();
    ASSERT_TRUE(program().application()->showLifeCycle()->hasShow());
    StartReport report;
    SecondStart start;
    start.heldRecentShow = held;
    ASSERT_TRUE(startAgain(start, &report));
    EXPECT_EQ(report.openShow.toStdString(), "");
    EXPECT_EQ(report.boxes.filter(QStringLiteral("open in another copy of the program")).size(), 1)
        << qPrintable(report.boxes.join('\n'));
    EXPECT_EQ(report.choices.join(QStringLiteral(", ")).toStdString(), "counting down, still")
        << qPrintable(report.output);
    EXPECT_EQ(program().application()->showPath(), held) << "this copy keeps its show";
}

// A start whose settings folder cannot be written (a file system mounted read-only, which
// holds for root too) says once, at the start, that settings cannot be kept, naming the folder.
TEST_F(OperatorCommandLineTest, SettingsThatCannotBeKeptAreSaidOnce)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray config = QFile::encodeName(home.filePath(QStringLiteral("config")));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config"))));
    if (::mount("tmpfs", config.constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mount of a tmpfs failed (needs root)";
    struct Unmount {
        QByteArray folder;
        ~Unmount() { ::umount2(folder.constData(), MNT_DETACH); }
    } unmount{config};
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config/Zephon Rorovedurori"))));
    ASSERT_EQ(::mount(nullptr, config.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);

    StartReport report;
    SecondStart start;
    start.home = home.path();
    ASSERT_TRUE(startAgain(start, &report));
    const QStringList said = report.boxes.filter(QStringLiteral("Settings cannot be kept"));
    ASSERT_EQ(said.size(), 1) << qPrintable(report.boxes.join('\n'));
    EXPECT_TRUE(said[0].contains(home.filePath(QStringLiteral("config/Zephon Rorovedurori"))))
        << qPrintable(said[0]);
}

// The user's settings file replaced by a link to a FIFO (or a FIFO itself), or a FIFO or a folder
// where the store keeps its lock or beside it where the organisation-wide file would be: once,
// the start waited on it for good, with no window (or the splash stayed at its end, or the end
// never came), and SIGTERM did not end it. Now it starts and ends; what the store cannot use is
// said once, naming the file and what it is, and what stands there is left as it stands.
TEST_F(OperatorCommandLineTest, ASettingsFileThatIsAFifoOrALinkToOneIsNamedAndTheProgramStarts)
{
    enum Kind { Link, Fifo, Folder };
    const struct {
        const char *what;
        const char *at; // below the configuration folder
        Kind kind;
        const char *refusal; // empty: never opened, and nothing is said
    } cases[] = {
        {"the settings file, a link to a FIFO", "Zephon Rorovedurori/R6-UD.conf", Link, "It is a FIFO, not a file"},
        {"the settings file, a FIFO", "Zephon Rorovedurori/R6-UD.conf", Fifo, "It is a FIFO, not a file"},
        {"the lock file, a FIFO", "Zephon Rorovedurori/R6-UD.conf.lock", Fifo, "It is a FIFO, not a file"},
        {"the lock file, a folder", "Zephon Rorovedurori/R6-UD.conf.lock", Folder, "It is a folder, not a file"},
        {"the organisation-wide file, a FIFO", "Zephon Rorovedurori.conf", Fifo, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QDir config(home.filePath(QStringLiteral("config")));
        ASSERT_TRUE(config.mkpath(QStringLiteral("Zephon Rorovedurori")));
        const QString path = config.filePath(QLatin1String(c.at));
        const QString fifo = c.kind == Link ? home.filePath(QStringLiteral("fifo")) : path;
        if (c.kind == Folder)
            ASSERT_TRUE(QDir().mkdir(path));
        else
            ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        if (c.kind == Link)
            ASSERT_TRUE(QFile::link(fifo, path));

        StartReport report;
        SecondStart start;
        start.home = home.path();
        ASSERT_TRUE(startAgain(start, &report));
        EXPECT_FALSE(report.openShow.isEmpty()) << qPrintable(report.output);
        const QStringList said = report.boxes.filter(QStringLiteral("Settings cannot be kept"));
        if (*c.refusal) {
            ASSERT_EQ(said.size(), 1) << qPrintable(report.boxes.join('\n'));
            EXPECT_TRUE(said[0].contains(QStringLiteral("the file %1 cannot be used: %2").arg(path, QLatin1String(c.refusal))))
                << qPrintable(said[0]);
        } else {
            EXPECT_TRUE(said.isEmpty()) << qPrintable(said.join('\n'));
        }
        // What stood there stands there still: nothing was written over it at the end.
        EXPECT_EQ(QFileInfo(path).isSymLink(), c.kind == Link);
        struct stat standing {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &standing), 0);
        EXPECT_TRUE(c.kind == Folder ? S_ISDIR(standing.st_mode) : S_ISFIFO(standing.st_mode));
    }
}

} // namespace
} // namespace SecondStartCases
} // namespace Operator
