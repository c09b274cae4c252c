// The show file as the operator meets it when something is wrong with it: a show folder whose
// parts are not plain files is refused on opening with the entry named (a full disk has cases of
// its own); a Save As or an opening that cannot be done says what is in the way and where, and the open show
// stays open; a read-only show is copied to a place the operator may choose again; a show
// another running copy of the program holds is refused until that copy is gone; a show file
// another program replaced or removed is not written over or made again behind the operator's
// back, and the status bar says so with no box; a show whose folder was renamed is saved where
// the operator chooses.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/show/show_places.h"
#include "kel_app/main/show_life_cycle.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "support/scripted_prompts.h"
#include "prompt/prompt.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/database.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <fcntl.h>
#include <unistd.h>

namespace Operator {
namespace {

using OperatorShowSavingTest = OperatorTest;

// The start of the status line that says the show's file or folder changed on disk.
const QString kChangedLine = QStringLiteral("Show file changed: ");

// The status bar says the show's file or folder changed, and no box opened for it.
::testing::AssertionResult changeIsSaid(const KelTest::ScriptedPrompts &prompts)
{
    if (!waitFor([] { return StatusLines::current().startsWith(kChangedLine); }))
        return ::testing::AssertionFailure() << "the status bar says \"" << qPrintable(StatusLines::current())
                                             << "\"; boxes: " << prompts.messages().size();
    if (!prompts.messages().empty())
        return ::testing::AssertionFailure() << "a box opened: " << qPrintable(prompts.messages().front().title);
    return ::testing::AssertionSuccess();
}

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
    const QString open = program().application()->showPath();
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
        expectShowKept(open);
        ASSERT_EQ(prompts.messages().size(), 1u);
        const QString text = prompts.messages()[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Failed to load show ") + path)) << qPrintable(text);
        EXPECT_TRUE(text.contains(QString::fromLatin1(broken.said))) << qPrintable(text);
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("/.tessella-saving")));
    }
}

// A show in `form` ("binary", "text" or "folder") at `path`.
::testing::AssertionResult makeShowInForm(const QString &form, const QString &path)
{
    if (form == QLatin1String("folder"))
        return convertToFolder(path);
    QString error;
    const QString written = program().writeShow(WallShow(), &error);
    if (written.isEmpty())
        return ::testing::AssertionFailure() << "no show: " << qPrintable(error);
    if (form == QLatin1String("binary"))
        return QFile::rename(written, path) ? ::testing::AssertionSuccess()
                                            : ::testing::AssertionFailure() << "rename failed";
    const KelTest::CommandResult converted = KelTest::runCommand(
        QStringLiteral(KEL_SHOW_TOOL), {written, QStringLiteral("--convert"), path}, 30000,
        [] { QCoreApplication::processEvents(); });
    if (converted.code != 0)
        return ::testing::AssertionFailure() << qPrintable(converted.output);
    return ::testing::AssertionSuccess();
}

TEST_F(OperatorShowSavingTest, AShowFileReplacedByAnotherProgramIsSaidAndKeptAtClosing)
{
    const QByteArray theirs("written by another program\n");
    const struct
    {
        const char *what;
        const char *form;
        const char *name;
        // The file the other program changes, in the show's folder form its index.
        const char *changed;
        QByteArray left;
    } cases[] = {
        {"binary file replaced", "binary", "replaced.t6show", "", theirs},
        {"text file replaced", "text", "replaced.ket", "", theirs},
        {"folder's index replaced", "folder", "replaced.t6show", ".tessella", theirs},
        {"binary file removed", "binary", "removed.t6show", "", QByteArray()},
    };
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = QDir(program().showFolder()).filePath(QStringLiteral("case%1").arg(++number));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(makeShowInForm(QString::fromLatin1(c.form), path));
        ASSERT_TRUE(program().openShow(path));
        const QString changed = *c.changed ? QDir(path).filePath(QString::fromLatin1(c.changed)) : path;
        ASSERT_TRUE(replaceAsAnotherProgramDoes(changed, c.left));
        const auto untouched = [&] {
            return c.left.isEmpty() ? !QFileInfo::exists(changed) && !QFileInfo(changed).isSymLink()
                                    : contentsOf(changed) == c.left;
        };

        RecordedLines log;
        const auto skipped = [&log] { return log.lines().filter(QStringLiteral("Autosave skipped")).size(); };
        KelTest::ScriptedPrompts prompts;
        const StatusLines status;
        const uint32_t groups = groupCount();
        changeGroups({QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+G")}, groups + 1);
        ASSERT_TRUE(changeIsSaid(prompts));
        // What happened, where, and what the operator can do about it.
        const QString said = StatusLines::current();
        EXPECT_TRUE(said.contains(path)) << qPrintable(said);
        EXPECT_TRUE(said.contains(QStringLiteral("Nothing was saved over it."))) << qPrintable(said);
        EXPECT_TRUE(said.contains(QStringLiteral("Save As"))) << qPrintable(said);
        EXPECT_TRUE(said.contains(QStringLiteral("under a new name beside it when it is closed"))) << qPrintable(said);
        EXPECT_TRUE(log.contains(QStringLiteral("was replaced or removed by another program: not saved over")))
            << qPrintable(log.lines().join(QLatin1Char('\n')));
        EXPECT_TRUE(untouched());
        // The next autosave writes nothing either; the line stays the one line, with no box.
        const int before = skipped();
        changeGroups({QStringLiteral("Ctrl+Z")}, groups);
        ASSERT_TRUE(waitFor([&] { return skipped() > before; })) << "the next autosave ran";
        EXPECT_TRUE(prompts.messages().empty());
        EXPECT_EQ(status.count(kChangedLine), 1) << qPrintable(status.lines().join(QLatin1Char('\n')));
        EXPECT_TRUE(untouched());
        EXPECT_TRUE(savedBeside(path).isEmpty());

        // Closing saves the show beside the other program's file and says so.
        ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Close));
        ASSERT_TRUE(waitFor([] { return !program().application()->showLifeCycle()->hasShow(); }));
        EXPECT_TRUE(prompts.messages().empty());
        EXPECT_TRUE(untouched());
        const QStringList beside = savedBeside(path);
        ASSERT_EQ(beside.size(), 1) << qPrintable(beside.join(QLatin1Char(',')));
        EXPECT_TRUE(log.contains(QStringLiteral("the show was saved as ") + beside[0]))
            << qPrintable(log.lines().join(QLatin1Char('\n')));
        EXPECT_TRUE(program().openShow(QDir(folder).filePath(beside[0])));
        EXPECT_EQ(groupCount(), groups);
    }
}

// Real boxes, as the operator meets them; the file dialogs take the name they propose, as an
// operator who presses Enter in them does.
class RealBoxesProposedFiles : public Pylon::PromptHandler
{
public:
    RealBoxesProposedFiles() : m_install(this) {}
    Pylon::PromptAnswer message(QWidget *parent, const Pylon::MessagePrompt &prompt) override
    {
        return m_boxes.message(parent, prompt);
    }
    Pylon::FileAnswer file(QWidget *, const Pylon::FilePrompt &prompt) override
    {
        Pylon::FileAnswer answer;
        answer.paths << prompt.directory;
        return answer;
    }

private:
    Pylon::QtPromptHandler m_boxes;
    Pylon::Prompt::ScopedHandler m_install;
};

// Another program replaces or removes the open show's file and the autosave finds it: no box
// opens (once, a question did, over whatever the operator was doing), the status bar says so and
// the program goes on taking the operator's keys. Saving over that file is the operator's own
// choice: Save As under the show's own name asks, in a box clicked here with the mouse; Yes
// saves over it, No leaves it as the other program left it.
TEST_F(OperatorShowSavingTest, SavingOverAShowFileAnotherProgramReplacedIsTheOperatorsChoice)
{
    const QByteArray theirs("written by another program\n");
    const struct
    {
        const char *what;
        // What the other program left at the show's name: its file, or nothing.
        QByteArray left;
        QMessageBox::StandardButton answer;
    } cases[] = {
        {"replaced, saved over", theirs, QMessageBox::Yes},
        {"replaced, left as theirs", theirs, QMessageBox::No},
        {"removed, saved again", QByteArray(), QMessageBox::Yes},
    };
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = QDir(program().showFolder()).filePath(QStringLiteral("overwritten%1.t6show").arg(++number));
        ASSERT_TRUE(makeShowInForm(QStringLiteral("binary"), path));
        ASSERT_TRUE(program().openShow(path));
        ASSERT_TRUE(waitFor([] { return !Archive::getDatabase().isDirty(); })) << "the show is never saved";
        ASSERT_TRUE(replaceAsAnotherProgramDoes(path, c.left));
        QApplication::setActiveWindow(program().mainWindow());

        const RealBoxesProposedFiles real;
        // A box that opens before the operator asks for one is noted and closed as they would.
        QStringList unasked;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&unasked] {
            auto *box = shownTopLevel<QMessageBox>();
            if (!box)
                return;
            unasked << box->windowTitle() + QLatin1Char('|') + box->text();
            if (QAbstractButton *no = box->button(QMessageBox::No))
                QTest::mouseClick(no, Qt::LeftButton);
            else
                box->reject();
        });
        watch.start(10);
        const uint32_t groups = groupCount();
        changeGroups({QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+G")}, groups + 1);
        ASSERT_TRUE(waitFor([&unasked] { return StatusLines::current().startsWith(kChangedLine) || !unasked.isEmpty(); }))
            << "the status bar says \"" << qPrintable(StatusLines::current()) << "\"";
        settle(500);
        EXPECT_TRUE(unasked.isEmpty()) << "a box the operator did not ask for opened: " << qPrintable(unasked.join(QLatin1Char(',')));
        EXPECT_FALSE(QApplication::activeModalWidget()) << "a box is open";
        EXPECT_TRUE(StatusLines::current().contains(path)) << qPrintable(StatusLines::current());
        // The program takes the operator's keys with the line shown: the group goes again.
        changeGroups({QStringLiteral("Ctrl+Z")}, groups);
        // The undo's own status line takes the place of the notice; the autosave after it says
        // the notice again.
        EXPECT_TRUE(waitFor([] { return StatusLines::current().startsWith(kChangedLine); }))
            << "the status bar says \"" << qPrintable(StatusLines::current()) << "\"";
        watch.stop();
        EXPECT_TRUE(unasked.isEmpty()) << "a box the operator did not ask for opened: " << qPrintable(unasked.join(QLatin1Char(',')));
        EXPECT_EQ(contentsOf(path), c.left);

        // Showfiles, Save As, the show's own name: the box asks, and the mouse answers.
        QString asked;
        const auto answered = whenShown<QMessageBox>([&asked, &c](QMessageBox *box) {
            asked = box->windowTitle() + QLatin1Char('|') + box->text();
            QTest::mouseClick(box->button(c.answer), Qt::LeftButton);
        });
        ASSERT_TRUE(showfilesOperation(FileOperationsDialog::SaveAs));
        ASSERT_TRUE(waitFor([&answered] { return *answered; })) << "Save As did not ask";
        EXPECT_TRUE(asked.startsWith(QStringLiteral("Show file changed|The show file ") + path)) << qPrintable(asked);
        ASSERT_TRUE(waitFor([] { return !QApplication::activeModalWidget(); })) << "the box is still open";
        EXPECT_EQ(program().application()->showPath(), path);
        if (c.answer == QMessageBox::Yes) {
            EXPECT_TRUE(waitFor([&] { return contentsOf(path) != c.left; })) << "not saved over as chosen";
            EXPECT_FALSE(StatusLines::current().startsWith(kChangedLine)) << "the line outlived the save";
        } else {
            settle(200);
            EXPECT_EQ(contentsOf(path), c.left) << "saved over against the answer";
            EXPECT_TRUE(StatusLines::current().startsWith(kChangedLine)) << "the status bar says \""
                                                                         << qPrintable(StatusLines::current()) << "\"";
        }
        EXPECT_TRUE(savedBeside(path).isEmpty()) << "Save As under its own name saved a copy beside it";

        // Closing: saved in place when saved over, beside the other program's file when not.
        KelTest::ScriptedPrompts prompts;
        ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Close));
        ASSERT_TRUE(waitFor([] { return !program().application()->showLifeCycle()->hasShow(); }));
        EXPECT_TRUE(prompts.messages().empty());
        EXPECT_EQ(savedBeside(path).size(), c.answer == QMessageBox::Yes ? 0 : 1);
        if (c.answer == QMessageBox::Yes) {
            ASSERT_TRUE(program().openShow(path));
            EXPECT_EQ(groupCount(), groups);
        }
    }
}

// Another program removes the show's whole folder (a deleted folder, a drive taken away), or the
// file system mounted at the show's folder goes away (a stick pulled from a fixed mount point,
// unmounted lazily: the bare folder stays). A show with nothing unsaved closes without a word; one
// with changes is not saved to a folder made again in its place, nor into the bare mount point
// where the stick, back again, would hide it: the status bar and the closing box say why, and
// nothing is written there.
TEST_F(OperatorShowSavingTest, AShowRemovedWithItsFolderIsNotSavedIntoAFolderMadeAgain)
{
    const struct
    {
        const char *what;
        const char *form;
        bool unsaved;
        bool fileSystemGone; // the folder stays, its file system went
    } cases[] = {
        {"binary file, nothing unsaved", "binary", false, false},
        {"folder form, nothing unsaved", "folder", false, false},
        {"binary file with unsaved changes", "binary", true, false},
        {"folder form with unsaved changes", "folder", true, false},
        {"binary file with unsaved changes, its file system gone", "binary", true, true},
    };
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = QDir(program().showFolder()).filePath(QStringLiteral("gone%1").arg(++number));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QByteArray mountPoint = QFile::encodeName(folder);
        if (c.fileSystemGone && ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64m") != 0)
            GTEST_SKIP() << "mount of a tmpfs failed (needs root)";
        const QString path = QDir(folder).filePath(QStringLiteral("gone.t6show"));
        ASSERT_TRUE(makeShowInForm(QString::fromLatin1(c.form), path));
        ASSERT_TRUE(program().openShow(path));
        // What opening changed is saved first: "nothing unsaved" is what the operator left.
        ASSERT_TRUE(waitFor([] { return !Archive::getDatabase().isDirty(); })) << "the show is never saved";
        if (c.fileSystemGone) {
            ASSERT_EQ(::umount2(mountPoint.constData(), MNT_DETACH), 0);
        } else {
            ASSERT_TRUE(QDir(folder).removeRecursively());
        }

        KelTest::ScriptedPrompts prompts;
        if (c.unsaved) {
            const uint32_t groups = groupCount();
            changeGroups({QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+G")}, groups + 1);
            ASSERT_TRUE(changeIsSaid(prompts));
            const QString said = c.fileSystemGone
                ? QStringLiteral("The file system that held the show gone.t6show in the folder %1 is gone").arg(folder)
                : folder + QStringLiteral(" that held the show gone.t6show is gone");
            EXPECT_TRUE(StatusLines::current().contains(said)) << qPrintable(StatusLines::current());
            prompts.press(QMessageBox::No);
        }
        ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Close));
        ASSERT_TRUE(waitFor([] { return !program().application()->showLifeCycle()->hasShow(); }));
        if (c.fileSystemGone) {
            EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                << "the show was saved into the bare mount point";
        } else {
            EXPECT_FALSE(QFileInfo::exists(folder)) << "the removed folder was made again";
        }
        if (!c.unsaved) {
            EXPECT_TRUE(prompts.messages().empty());
            continue;
        }
        ASSERT_EQ(prompts.messages().size(), 1u);
        EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("Failed to save show"));
        const QString told = c.fileSystemGone
            ? QStringLiteral("The file system that held the show in the folder %1 is gone").arg(folder)
            : folder + QStringLiteral(" that held the show is gone");
        EXPECT_TRUE(prompts.messages()[0].informativeText.contains(told))
            << qPrintable(prompts.messages()[0].informativeText);
    }
}

// The operator (or a colleague on a shared disk) renames the folder that holds the open show and
// goes on working. After the next autosave the status bar says the show cannot be saved there and
// that Save As chooses another place, with no box; the show is saved where chosen and goes on
// there, and no lock of it is left in the renamed folder. Once, after No to "Save this show over it?", every later
// change was lost and a stale lock stayed behind.
TEST_F(OperatorShowSavingTest, AShowWhoseFolderIsRenamedIsSavedWhereTheOperatorChooses)
{
    const struct
    {
        const char *what;
        const char *form;
    } cases[] = {
        {"binary file", "binary"},
        {"folder form", "folder"},
    };
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = QDir(program().showFolder()).filePath(QStringLiteral("stage%1").arg(++number));
        const QString renamed = folder + QStringLiteral(" old");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(QStringLiteral("tour.t6show"));
        ASSERT_TRUE(makeShowInForm(QString::fromLatin1(c.form), path));
        ASSERT_TRUE(program().openShow(path));
        ASSERT_TRUE(waitFor([] { return !Archive::getDatabase().isDirty(); })) << "the show is never saved";
        ASSERT_TRUE(QDir().rename(folder, renamed));
        const QString movedLock = QDir(renamed).filePath(QFileInfo(ShowPlaces::lockPath(path)).fileName());
        ASSERT_TRUE(QFileInfo::exists(movedLock)) << "the lock went with its folder";

        const QString chosen = QDir(program().showFolder()).filePath(QStringLiteral("tour %1.t6show").arg(number));
        KelTest::ScriptedPrompts prompts;
        const uint32_t groups = groupCount();
        changeGroups({QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+G")}, groups + 1);
        ASSERT_TRUE(changeIsSaid(prompts));
        EXPECT_EQ(StatusLines::current(),
                  QStringLiteral("Show file changed: The folder %1 that held the show tour.t6show is gone: the show "
                                 "cannot be saved there. Save As chooses another place; otherwise closing the show "
                                 "asks for one.")
                      .arg(folder));
        prompts.choose(chosen);
        ASSERT_TRUE(showfilesOperation(FileOperationsDialog::SaveAs));
        ASSERT_TRUE(waitFor([&chosen] { return program().application()->showPath() == chosen; }))
            << "Save As did not save the show where chosen";
        EXPECT_TRUE(prompts.messages().empty()) << "a box opened: " << qPrintable(prompts.messages().front().title);
        EXPECT_FALSE(StatusLines::current().startsWith(kChangedLine)) << "the line outlived the save";
        EXPECT_FALSE(QFileInfo::exists(folder)) << "the renamed folder was made again";
        EXPECT_FALSE(QFileInfo::exists(movedLock)) << "the lock is left in the renamed folder";

        // From there on the show is saved where it now is, with no other box.
        QApplication::setActiveWindow(program().mainWindow());
        changeGroups({QStringLiteral("Ctrl+Z")}, groups);
        ASSERT_TRUE(waitFor([] { return !Archive::getDatabase().isDirty(); }));
        ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Close));
        ASSERT_TRUE(waitFor([] { return !program().application()->showLifeCycle()->hasShow(); }));
        EXPECT_TRUE(prompts.messages().empty());
        EXPECT_FALSE(QFileInfo::exists(ShowPlaces::lockPath(chosen)));
        ASSERT_TRUE(program().openShow(chosen));
        EXPECT_EQ(groupCount(), groups);
    }
}

// A stick at a fixed mount point is pulled and put back, and the system gives it another device
// number: the show file on it is still the one this program last wrote, so the show is saved on it
// as before, without a word, and not taken for a show whose place went away (nor, once, for a file
// another program replaced: what a save kept of the file missed its single bytes).
TEST_F(OperatorShowSavingTest, AShowOnAStickPutBackWithAnotherDeviceNumberIsSavedOnIt)
{
    const QString folder = QDir(program().showFolder()).filePath(QStringLiteral("stick"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray mountPoint = QFile::encodeName(folder);
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64m") != 0)
        GTEST_SKIP() << "mount of a tmpfs failed (needs root)";
    struct Unmount {
        QByteArray folder;
        ~Unmount() { ::umount2(folder.constData(), MNT_DETACH); }
    } unmount{mountPoint};
    const QString path = QDir(folder).filePath(QStringLiteral("Stick Show.t6show"));
    ASSERT_TRUE(makeShowInForm(QStringLiteral("binary"), path));
    ASSERT_TRUE(program().openShow(path));
    ASSERT_TRUE(waitFor([] { return !Archive::getDatabase().isDirty(); })) << "the show is never saved";
    // The bytes once the autosave's write is over: the file is the one the program last wrote.
    ASSERT_TRUE(waitFor([] { return !Archive::getDatabase().isDirty() && !Archive::getDatabase().changedOnDisk(); }))
        << "the show's file is not the one the program wrote";
    const QByteArray written = contentsOf(path);
    struct stat before {};
    ASSERT_EQ(::stat(mountPoint.constData(), &before), 0);

    // Pulled, and back: the same bytes on a file system with another number.
    ASSERT_EQ(::umount2(mountPoint.constData(), MNT_DETACH), 0);
    ASSERT_EQ(::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64m"), 0);
    {
        QFile back(path);
        ASSERT_TRUE(back.open(QIODevice::WriteOnly));
        ASSERT_EQ(back.write(written), written.size());
    }
    struct stat after {};
    ASSERT_EQ(::stat(mountPoint.constData(), &after), 0);
    ASSERT_NE(after.st_dev, before.st_dev);

    KelTest::ScriptedPrompts prompts;
    const StatusLines status;
    const uint32_t groups = groupCount();
    changeGroups({QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+G")}, groups + 1);
    ASSERT_TRUE(waitFor([] { return !Archive::getDatabase().isDirty(); }))
        << "the autosave did not save it: " << qPrintable(status.lines().join(QLatin1Char('\n')));
    EXPECT_EQ(status.count(kChangedLine), 0) << qPrintable(status.lines().join(QLatin1Char('\n')));
    EXPECT_NE(contentsOf(path), written) << "the change is not on the stick";
    ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Close));
    ASSERT_TRUE(waitFor([] { return !program().application()->showLifeCycle()->hasShow(); }));
    EXPECT_TRUE(prompts.messages().empty());
    EXPECT_TRUE(savedBeside(path).isEmpty());
    ASSERT_TRUE(program().openShow(path));
    EXPECT_EQ(groupCount(), groups + 1);
    program().closeShow();
}

// What Qt itself warns while the object lives.
class QtWarnings
{
public:
    QtWarnings() : m_previous(qInstallMessageHandler(&QtWarnings::note)) { s_current = this; }
    ~QtWarnings()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines;

private:
    static void note(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (s_current)
            s_current->lines << text;
        if (s_current && s_current->m_previous)
            s_current->m_previous(type, context, text);
    }
    static QtWarnings *s_current;
    QtMessageHandler m_previous;
};
QtWarnings *QtWarnings::s_current = nullptr;

// The folder of the open show is renamed or removed and the show then closed: its lock is let go
// where it went, and nothing else. Another copy's lock of a show saved since under the old name
// stays (once, this copy deleted it, and every such close warned that it could not remove its own
// lock file).
TEST_F(OperatorShowSavingTest, ClosingAShowWhoseFolderWentLetsGoOfItsOwnLockOnly)
{
    const struct
    {
        const char *what;
        bool madeAgain; // the folder made again under its old name, its show held by another copy
    } cases[] = {
        {"the folder renamed and made again, another copy holding the show there", true},
        {"the folder removed", false},
    };
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = QDir(program().showFolder()).filePath(QStringLiteral("moved stage%1").arg(++number));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(QStringLiteral("tour.t6show"));
        ASSERT_TRUE(makeShowInForm(QStringLiteral("binary"), path));
        ASSERT_TRUE(program().openShow(path));
        ASSERT_TRUE(waitFor([] { return !Archive::getDatabase().isDirty(); })) << "the show is never saved";
        const QString renamed = folder + QStringLiteral(" old");
        AnotherCopy other;
        if (c.madeAgain) {
            ASSERT_TRUE(QDir().rename(folder, renamed));
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(QFile::copy(QDir(renamed).filePath(QStringLiteral("tour.t6show")), path));
            ASSERT_TRUE(other.open(path));
        } else {
            ASSERT_TRUE(QDir(folder).removeRecursively());
        }
        const QByteArray othersLock = c.madeAgain ? contentsOf(ShowPlaces::lockPath(path)) : QByteArray();

        QtWarnings warned;
        KelTest::ScriptedPrompts prompts;
        ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Close));
        ASSERT_TRUE(waitFor([] { return !program().application()->showLifeCycle()->hasShow(); }));
        EXPECT_TRUE(prompts.messages().empty());
        EXPECT_TRUE(warned.lines.filter(QStringLiteral("Could not remove our own lock file")).isEmpty())
            << qPrintable(warned.lines.join(QLatin1Char('\n')));
        if (!c.madeAgain)
            continue;
        EXPECT_EQ(contentsOf(ShowPlaces::lockPath(path)), othersLock) << "the other copy's lock was deleted";
        EXPECT_TRUE(QDir(renamed).entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden).isEmpty())
            << "this copy's lock is left in the renamed folder";
        AnotherCopy third;
        EXPECT_FALSE(third.open(path)) << "the show another copy holds was opened";
    }
}

// The folder that holds the open show is removed; the status bar says so and the operator, with
// Save As, keeps its file name in another folder. The show is held there as every open show is:
// a second copy is refused it (once, the removed folder's lock was let go by name, and the new
// lock with it). It is among the recent shows, for the next start to open.
TEST_F(OperatorShowSavingTest, AShowSavedElsewhereAfterItsFolderWentIsHeldAndRemembered)
{
    const QString folder = QDir(program().showFolder()).filePath(QStringLiteral("lost stage"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("tour.t6show"));
    ASSERT_TRUE(makeShowInForm(QStringLiteral("binary"), path));
    ASSERT_TRUE(program().openShow(path));
    ASSERT_TRUE(waitFor([] { return !Archive::getDatabase().isDirty(); })) << "the show is never saved";
    ASSERT_TRUE(QDir(folder).removeRecursively());

    const QString found = QDir(program().showFolder()).filePath(QStringLiteral("found stage"));
    ASSERT_TRUE(QDir().mkpath(found));
    const QString chosen = QDir(found).filePath(QStringLiteral("tour.t6show"));
    KelTest::ScriptedPrompts prompts;
    const uint32_t groups = groupCount();
    changeGroups({QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+G")}, groups + 1);
    ASSERT_TRUE(changeIsSaid(prompts));
    prompts.choose(chosen);
    ASSERT_TRUE(showfilesOperation(FileOperationsDialog::SaveAs));
    ASSERT_TRUE(waitFor([&chosen] { return program().application()->showPath() == chosen; }))
        << "Save As did not save the show where chosen";
    ASSERT_TRUE(waitFor([] { return !Archive::getDatabase().isDirty(); }));
    EXPECT_TRUE(QFileInfo::exists(ShowPlaces::lockPath(chosen))) << "no lock beside the show where it is now";
    AnotherCopy other;
    EXPECT_FALSE(other.open(chosen)) << "a second copy opened the show";
    EXPECT_TRUE(other.refusal().contains(QStringLiteral("open in another copy of the program")))
        << qPrintable(other.refusal());
    const QStringList recent = FileOperationsDialog::recentShows(program().application()->settings());
    ASSERT_FALSE(recent.isEmpty());
    EXPECT_EQ(recent.first(), chosen);
}

// The folder that holds the open show is removed and the operator, told in the status bar,
// chooses no other place. Closing the window then says what quitting does with the show (it goes
// to the program's own folder for rescued shows), not that the changes are lost, and offers Save
// As in that box.
TEST_F(OperatorShowSavingTest, ClosingTheWindowOnAShowWhoseFolderWentSaysWhereItGoesAndOffersAPlace)
{
    const QString folder = QDir(program().showFolder()).filePath(QStringLiteral("vanished stage"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("tour.t6show"));
    ASSERT_TRUE(makeShowInForm(QStringLiteral("binary"), path));
    ASSERT_TRUE(program().openShow(path));
    ASSERT_TRUE(waitFor([] { return !Archive::getDatabase().isDirty(); })) << "the show is never saved";
    ASSERT_TRUE(QDir(folder).removeRecursively());

    KelTest::ScriptedPrompts prompts;
    const uint32_t groups = groupCount();
    changeGroups({QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+G")}, groups + 1);
    ASSERT_TRUE(changeIsSaid(prompts));

    prompts.press(QMessageBox::Cancel);
    EXPECT_FALSE(program().mainWindow()->close()) << "Cancel ended the program";
    ASSERT_EQ(prompts.messages().size(), 1u);
    const Pylon::MessagePrompt &asked = prompts.messages()[0];
    EXPECT_EQ(asked.customButtons, (QStringList{QStringLiteral("Save As..."), QStringLiteral("Quit anyway")}));
    EXPECT_TRUE(asked.informativeText.contains(QStringLiteral("If the program quits now, the show is saved in "))
                && asked.informativeText.contains(QStringLiteral("/Rescued shows")))
        << qPrintable(asked.informativeText);
    EXPECT_FALSE(asked.informativeText.contains(QStringLiteral("will be lost"))) << qPrintable(asked.informativeText);

    prompts.press(QMessageBox::No);
    ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Close));
    ASSERT_TRUE(waitFor([] { return !program().application()->showLifeCycle()->hasShow(); }));
}

enum class Target { ShowFile, ShowFolder, Pipe };

// Something at `path` where the operator saves or opens a show.
::testing::AssertionResult makeTarget(Target target, const QString &path)
{
    QString error;
    switch (target) {
    case Target::ShowFile: {
        const QString written = program().writeShow(WallShow(), &error);
        if (written.isEmpty() || !QFile::rename(written, path))
            return ::testing::AssertionFailure() << "no show file: " << qPrintable(error);
        return ::testing::AssertionSuccess();
    }
    case Target::ShowFolder:
        return convertToFolder(path);
    case Target::Pipe:
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            return ::testing::AssertionFailure() << "mkfifo failed";
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure();
}

TEST_F(OperatorShowSavingTest, AFailedSaveAsOrOpeningSaysWhatWentWrongAndKeepsTheOpenShow)
{
    const struct
    {
        const char *what;
        bool fromFolderShow;
        FileOperationsDialog::ResultCode operation;
        Target target;
        const char *said;
    } cases[] = {
        {"Save As from a folder show onto a show file", true, FileOperationsDialog::SaveAs, Target::ShowFile,
         "is kept as a folder and cannot replace the file"},
        {"Save As from a folder show onto another show folder", true, FileOperationsDialog::SaveAs,
         Target::ShowFolder, "is a folder that holds files already"},
        {"Save As from a show file onto a show folder", false, FileOperationsDialog::SaveAs, Target::ShowFolder,
         "is a folder; the show file cannot replace it"},
        {"Open a pipe named like a show", false, FileOperationsDialog::Open, Target::Pipe,
         "cannot be opened: It is a FIFO, not a file"},
    };
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ++number;
        if (c.fromFolderShow) {
            const QString folder = QDir(program().showFolder()).filePath(QStringLiteral("open%1.t6show").arg(number));
            ASSERT_TRUE(convertToFolder(folder));
            ASSERT_TRUE(program().openShow(folder));
        } else {
            ASSERT_TRUE(program().openFreshShow());
        }
        const QString open = program().application()->showPath();
        const QString target = QDir(program().showFolder()).filePath(QStringLiteral("target%1.t6show").arg(number));
        ASSERT_TRUE(makeTarget(c.target, target));
        const QByteArray before = c.target == Target::Pipe ? QByteArray() : contentsOf(target);

        KelTest::ScriptedPrompts prompts;
        prompts.choose(target).press(QMessageBox::Ok);
        ASSERT_TRUE(showfilesOperation(c.operation));
        ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
        ASSERT_EQ(prompts.messages().size(), 1u);
        const Pylon::MessagePrompt &shown = prompts.messages()[0];
        const QString said = shown.text + QLatin1Char(' ') + shown.informativeText;
        EXPECT_TRUE(said.contains(target)) << qPrintable(said);
        EXPECT_TRUE(said.contains(QString::fromLatin1(c.said))) << qPrintable(said);
        EXPECT_FALSE(said.contains(QStringLiteral("Archive error"))) << qPrintable(said);
        if (c.target != Target::Pipe)
            EXPECT_TRUE(contentsOf(target) == before);
        expectShowKept(open);
    }
}

// A folder no one may write into, root included: a small tmpfs mounted read-only once `fill`
// has put the show in it; where mounting is refused (not root), a folder without write
// permission, which holds for everyone else.
class ReadOnlyPlace
{
public:
    // False with nothing in `unavailable` when the place could not be made; with the reason
    // there when this machine cannot make one.
    ::testing::AssertionResult make(const QString &folder, const std::function<bool()> &fill, QString *unavailable)
    {
        m_folder = folder;
        if (!QDir().mkpath(folder))
            return ::testing::AssertionFailure() << "no folder";
        const QByteArray name = QFile::encodeName(folder);
        if (::mount("tmpfs", name.constData(), "tmpfs", 0, "size=4m") == 0) {
            m_mounted = true;
            if (!fill() || ::mount(nullptr, name.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                return ::testing::AssertionFailure() << "the read-only tmpfs could not be made";
            return ::testing::AssertionSuccess();
        }
        if (::geteuid() == 0) {
            *unavailable = QStringLiteral("mount of a tmpfs failed although running as root");
            return ::testing::AssertionFailure() << qPrintable(*unavailable);
        }
        if (!fill() || ::chmod(name.constData(), 0555) != 0)
            return ::testing::AssertionFailure() << "the read-only folder could not be made";
        return ::testing::AssertionSuccess();
    }
    ~ReadOnlyPlace()
    {
        const QByteArray name = QFile::encodeName(m_folder);
        if (m_mounted)
            ::umount2(name.constData(), MNT_DETACH);
        else if (!m_folder.isEmpty())
            ::chmod(name.constData(), 0755);
    }

private:
    QString m_folder;
    bool m_mounted = false;
};

TEST_F(OperatorShowSavingTest, AShowInAReadOnlyPlaceIsOpenedFromACopyInAPlaceChosenAgain)
{
    QString error;
    const QString written = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(written.isEmpty()) << qPrintable(error);
    const QString place = QDir(program().showFolder()).filePath(QStringLiteral("read-only place"));
    const QString show = QDir(place).filePath(QStringLiteral("show.t6show"));
    ReadOnlyPlace readOnly;
    QString unavailable;
    const ::testing::AssertionResult made = readOnly.make(place, [&] {
        return QFile::copy(written, show) && QFile::setPermissions(show, QFileDevice::ReadOwner | QFileDevice::ReadOther);
    }, &unavailable);
    if (!made && !unavailable.isEmpty())
        GTEST_SKIP() << qPrintable(unavailable);
    ASSERT_TRUE(made);
    const QString open = program().application()->showPath();

    {
        SCOPED_TRACE("Cancel in the question");
        KelTest::ScriptedPrompts prompts;
        prompts.choose(show).pressCustom(1).press(QMessageBox::Ok);
        ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Open));
        ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
        ASSERT_EQ(prompts.messages().size(), 2u);
        EXPECT_EQ(prompts.messages()[1].text, QStringLiteral("The show %1 is read-only and was not opened.").arg(show));
        expectShowKept(open);
    }
    {
        SCOPED_TRACE("Save a copy, into the read-only place first");
        const QString copy = QDir(program().showFolder()).filePath(QStringLiteral("writable copy.t6show"));
        KelTest::ScriptedPrompts prompts;
        prompts.choose(show)
            .pressCustom(0)
            .choose(QDir(place).filePath(QStringLiteral("Copy of show.t6show")))
            .press(QMessageBox::Ok)
            .choose(copy);
        ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Open));
        ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
        ASSERT_EQ(prompts.messages().size(), 2u);
        const Pylon::MessagePrompt &failed = prompts.messages()[1];
        EXPECT_EQ(failed.title, QStringLiteral("Save Copy"));
        EXPECT_TRUE(failed.informativeText.contains(place)) << qPrintable(failed.informativeText);
        ASSERT_EQ(prompts.files().size(), 3u);
        EXPECT_EQ(prompts.files()[2].directory, QDir(place).filePath(QStringLiteral("Copy of show.t6show")))
            << "asked again from the place that failed";
        EXPECT_EQ(program().application()->showPath(), copy);
        EXPECT_TRUE(window()->page(MainWindow::SetupPage));
    }
}

// The show another copy of the program holds (AnotherCopy): this case, run in a second test
// process with the show's path in the environment, opens it there and keeps it until it is
// killed, or prints the box that refused it.
TEST_F(OperatorShowSavingTest, AnotherCopyHoldingAShow)
{
    const QString path = qEnvironmentVariable(kHeldShowVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by AnotherCopy only";
    // Gone with the case that started it, however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    program().closeShow();
    KelTest::ScriptedPrompts prompts;
    prompts.choose(path).press(QMessageBox::Ok);
    // Refused, with no show open here, the Showfiles choice comes back: closed as Escape does.
    ModalScript script;
    script.when<FileOperationsDialog>(
        [](FileOperationsDialog *dialog) { dialog->operationButton(FileOperationsDialog::Open)->click(); });
    script.when<FileOperationsDialog>([](FileOperationsDialog *dialog) { dialog->reject(); });
    ASSERT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Showfiles"))));
    waitFor([&prompts, &path] {
        return program().application()->showPath() == path || !prompts.messages().empty();
    });
    if (program().application()->showPath() != path) {
        const QString text = prompts.messages().empty() ? QString() : prompts.messages()[0].text;
        std::printf("refused: %s\n", text.simplified().toUtf8().constData());
        std::fflush(stdout);
        return;
    }
    // What the opening completed is on disk now, not written by a later autosave while the
    // case that started this copy compares the show's bytes.
    if (!program().application()->saveShow()) {
        std::printf("refused: the show could not be saved\n");
        return;
    }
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
    AnotherCopy other;
    ASSERT_TRUE(other.open(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // Showfiles, Open in this copy: refused with the reason, the show left as the other has it;
    // with no show open, the Showfiles choice comes back (closed here as Escape closes it).
    KelTest::ScriptedPrompts prompts;
    prompts.choose(path);
    prompts.press(QMessageBox::Ok);
    bool choiceBack = false;
    ModalScript script;
    script.when<FileOperationsDialog>(
        [](FileOperationsDialog *dialog) { dialog->operationButton(FileOperationsDialog::Open)->click(); });
    script.when<FileOperationsDialog>([&choiceBack](FileOperationsDialog *dialog) {
        choiceBack = true;
        dialog->reject();
    });
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Showfiles"))));
    ASSERT_TRUE(waitFor([&script] { return script.done(); })) << "the Showfiles choice did not come back";
    EXPECT_TRUE(choiceBack);
    EXPECT_TRUE(prompts.allAnswered());
    EXPECT_FALSE(program().application()->showLifeCycle()->hasShow());
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_TRUE(prompts.messages()[0].text.contains(QStringLiteral("open in another copy of the program")))
        << qPrintable(prompts.messages()[0].text);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == before);
    file.close();

    // The other copy dies without closing the show: its lock is stale and the show opens here.
    other.kill();
    EXPECT_TRUE(program().openShow(path));
}

} // namespace
} // namespace Operator
