// A disk that fills up under an open show: the autosave's failure is said in the status bar and
// the log, with the reason and no box, and asked about when the show is closed; Save As and Save Backup still write the show where the operator
// chooses; quitting offers a place to save it in the box that says it cannot be saved; and once
// the disk has room again the changes are written without waiting for the next one.

#include "composed_program.h"
#include "operator_helpers.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/show_life_cycle.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "support/scripted_prompts.h"
#include "prompt/prompt.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include <sys/mount.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Operator {
namespace {

using OperatorFullDiskTest = OperatorTest;

// The start of the status line of a failed autosave.
const QString kFailedLine = QStringLiteral("Failed to save show: ");

TEST_F(OperatorFullDiskTest, FullDiskIsShownOnceWithItsReasonAndAgainWhenClosing)
{
    const QString disk = QDir(program().showFolder()).filePath(QStringLiteral("small-disk"));
    const SmallDisk small(disk);
    if (!small.mounted())
        GTEST_SKIP() << "mount of a small tmpfs failed (needs root)";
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
    // No box is scripted: one the operator did not ask for fails the case.
    KelTest::ScriptedPrompts prompts;
    const StatusLines status;
    const uint32_t groups = groupCount();
    changeGroups({QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+G")}, groups + 1);
    ASSERT_TRUE(waitFor([] { return StatusLines::current().startsWith(kFailedLine); }))
        << "the autosave failure is not in the status bar: \"" << qPrintable(StatusLines::current()) << "\"";
    const QString shown = StatusLines::current();
    EXPECT_TRUE(shown.contains(QStringLiteral("No space left on device"))) << qPrintable(shown);
    EXPECT_TRUE(shown.contains(QStringLiteral("Save As"))) << "the line says what the operator can do: "
                                                           << qPrintable(shown);
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to save show: The show could not be saved")))
        << qPrintable(log.lines().join(QLatin1Char('\n')));
    EXPECT_TRUE(prompts.messages().empty()) << "a box opened: " << qPrintable(prompts.messages().front().title);
    // The next change fails to save as well: the program takes it, the line stays the one line.
    const int failures = autosaveFailures();
    changeGroups({QStringLiteral("Ctrl+Z")}, groups);
    ASSERT_TRUE(waitFor([&] { return autosaveFailures() > failures; })) << "the next autosave ran";
    EXPECT_EQ(status.count(kFailedLine), 1) << qPrintable(status.lines().join(QLatin1Char('\n')));
    EXPECT_EQ(StatusLines::current(), shown);
    EXPECT_TRUE(prompts.messages().empty());

    // Showfiles, Close: the closing box says why, and declining the backup closes the show.
    prompts.press(QMessageBox::No);
    ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Close));
    ASSERT_TRUE(waitFor([] { return !program().application()->showLifeCycle()->hasShow(); }));
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("Failed to save show"));
    EXPECT_TRUE(prompts.messages()[0].informativeText.contains(QStringLiteral("No space left on device")))
        << qPrintable(prompts.messages()[0].informativeText);
    // The show file on the full disk is the one opened, whole.
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll() == before);
}

// The show's text form and its folder form on a full disk: the autosave's status line says
// "Error writing to file" with the system's reason, as the binary form's does above.
TEST_F(OperatorFullDiskTest, AFullDiskIsShownWithItsReasonInTheOtherForms)
{
    const struct
    {
        const char *form;
        QString name;
    } forms[] = {{"text", QStringLiteral("show.ket")}, {"folder", QStringLiteral("show.t6show")}};
    for (const auto &form : forms) {
        SCOPED_TRACE(form.form);
        const QString disk = QDir(program().showFolder()).filePath(QStringLiteral("small-disk-") + QLatin1String(form.form));
        const SmallDisk small(disk);
        if (!small.mounted())
            GTEST_SKIP() << "mount of a small tmpfs failed (needs root)";
        const QString path = QDir(disk).filePath(form.name);
        if (QLatin1String(form.form) == QLatin1String("folder")) {
            ASSERT_TRUE(convertToFolder(path));
        } else {
            QString error;
            const QString written = program().writeShow(WallShow(), &error);
            ASSERT_FALSE(written.isEmpty()) << qPrintable(error);
            const KelTest::CommandResult converted = KelTest::runCommand(
                QStringLiteral(KEL_SHOW_TOOL), {written, QStringLiteral("--convert"), path}, 30000,
                [] { QCoreApplication::processEvents(); });
            ASSERT_EQ(converted.code, 0) << qPrintable(converted.output);
        }
        ASSERT_TRUE(program().openShow(path));
        ASSERT_TRUE(fillDisk(disk));

        KelTest::ScriptedPrompts prompts;
        const uint32_t groups = groupCount();
        changeGroups({QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+G")}, groups + 1);
        ASSERT_TRUE(waitFor([] { return StatusLines::current().startsWith(kFailedLine); }))
            << "the autosave failure is not in the status bar: \"" << qPrintable(StatusLines::current()) << "\"";
        EXPECT_TRUE(StatusLines::current().contains(QStringLiteral("(Error writing to file: No space left on device")))
            << qPrintable(StatusLines::current());
        EXPECT_TRUE(prompts.messages().empty()) << "a box opened: " << qPrintable(prompts.messages().front().title);
        prompts.press(QMessageBox::No);
        ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Close));
        ASSERT_TRUE(waitFor([] { return !program().application()->showLifeCycle()->hasShow(); }));
    }
}

// A show larger than the room left on its disk, in each form: the save fails part-way through
// writing, and the status line still says "Error writing to file" with the system's reason, not
// "Unknown error".
TEST_F(OperatorFullDiskTest, ASaveThatFailsPartWaySaysTheSystemsReason)
{
    WallShow large;
    large.grid = QStringLiteral("10x10");
    large.canvas = QStringLiteral("4096x2160");
    large.origin = QStringLiteral("0,0");
    QString error;
    const QString written = program().writeShow(large, &error);
    ASSERT_FALSE(written.isEmpty()) << qPrintable(error);
    constexpr qint64 kRoomLeft = 2 * 4096;
    ASSERT_GT(QFileInfo(written).size(), 2 * kRoomLeft) << "the show is not larger than the room left";
    const struct
    {
        const char *form;
        QString name;
        QStringList convert; // show_tool's options; none: the file is copied
    } forms[] = {
        {"binary", QStringLiteral("show.t6show"), {}},
        {"text", QStringLiteral("show.ket"), {QStringLiteral("--convert")}},
        {"folder", QStringLiteral("show.t6show"),
         {QStringLiteral("--summary"), QStringLiteral("--layout"), QStringLiteral("folder"), QStringLiteral("--convert")}},
    };
    for (const auto &form : forms) {
        SCOPED_TRACE(form.form);
        const QString disk = QDir(program().showFolder()).filePath(QStringLiteral("part-way-") + QLatin1String(form.form));
        const SmallDisk small(disk);
        if (!small.mounted())
            GTEST_SKIP() << "mount of a small tmpfs failed (needs root)";
        const QString path = QDir(disk).filePath(form.name);
        if (form.convert.isEmpty()) {
            ASSERT_TRUE(QFile::copy(written, path));
        } else {
            const KelTest::CommandResult converted = KelTest::runCommand(
                QStringLiteral(KEL_SHOW_TOOL), QStringList{written} + form.convert + QStringList{path}, 30000,
                [] { QCoreApplication::processEvents(); });
            ASSERT_EQ(converted.code, 0) << qPrintable(converted.output);
        }
        ASSERT_TRUE(program().openShow(path));
        ASSERT_TRUE(waitFor([] { return !Archive::getDatabase().isDirty(); }));
        ASSERT_TRUE(fillDisk(disk, kRoomLeft));

        RecordedLines log;
        KelTest::ScriptedPrompts prompts;
        const uint32_t groups = groupCount();
        changeGroups({QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+G")}, groups + 1);
        ASSERT_TRUE(waitFor([] { return StatusLines::current().startsWith(kFailedLine); }))
            << "the autosave failure is not in the status bar: \"" << qPrintable(StatusLines::current()) << "\"";
        EXPECT_TRUE(StatusLines::current().contains(QStringLiteral("(Error writing to file: No space left on device")))
            << qPrintable(StatusLines::current());
        EXPECT_FALSE(log.contains(QStringLiteral("Unknown error"))) << qPrintable(log.lines().join(QLatin1Char('\n')));
        EXPECT_TRUE(prompts.messages().empty()) << "a box opened: " << qPrintable(prompts.messages().front().title);
        prompts.press(QMessageBox::No);
        ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Close));
        ASSERT_TRUE(waitFor([] { return !program().application()->showLifeCycle()->hasShow(); }));
    }
}

// What main does once the window's close asked the program to end: its event loop returns and
// the show is closed as the program ends. The window is shown again for the next case.
void endAsMainDoes()
{
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    program().mainWindow()->show();
}

uint32_t groupsIn(const QString &show)
{
    uint32_t groups = 0;
    readShowFile(show, [&groups](uint32_t database) {
        groups = Archive::objectCount(ShowObjects::GROUP_ARRAY_ID, database);
    });
    return groups;
}

// The wall show copied to `path` on a small disk and opened, the disk filled and a group made:
// the autosave's failure is in the status bar, with no box. `groups` is the count before the change.
void changeAShowOnAFullDisk(const QString &path, KelTest::ScriptedPrompts &prompts, uint32_t &groups)
{
    QString error;
    const QString written = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(written.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(QFile::copy(written, path));
    ASSERT_TRUE(program().openShow(path));
    ASSERT_TRUE(waitFor([] { return !Archive::getDatabase().isDirty(); }));
    ASSERT_TRUE(fillDisk(QFileInfo(path).absolutePath()));

    groups = groupCount();
    changeGroups({QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+G")}, groups + 1);
    ASSERT_TRUE(waitFor([] { return StatusLines::current().startsWith(kFailedLine); }))
        << "the autosave failure is not in the status bar: \"" << qPrintable(StatusLines::current()) << "\"";
    ASSERT_TRUE(prompts.messages().empty()) << "a box opened: " << qPrintable(prompts.messages().front().title);
}

// A show on a full disk, changed: the autosave's failure is in the status bar. Save Backup and Save As
// to another disk write the show there. Closing the window then asks once, in one box, with
// Save As in it: a place on the full disk fails and the box says plainly that nothing could be
// written and what would be lost; a place on another disk takes the show, which goes on there.
TEST_F(OperatorFullDiskTest, SaveAsAndBackupWriteElsewhereAndQuittingOffersAPlace)
{
    const QString disk = QDir(program().showFolder()).filePath(QStringLiteral("full-disk"));
    const SmallDisk small(disk);
    if (!small.mounted())
        GTEST_SKIP() << "mount of a small tmpfs failed (needs root)";
    const QString path = QDir(disk).filePath(QStringLiteral("show.t6show"));
    KelTest::ScriptedPrompts prompts;
    uint32_t groups = 0;
    ASSERT_NO_FATAL_FAILURE(changeAShowOnAFullDisk(path, prompts, groups));

    // Save Backup to another disk: written there, with the change.
    const QString backup = QDir(program().showFolder()).filePath(QStringLiteral("backup of the full disk.t6show"));
    prompts.choose(backup);
    ASSERT_TRUE(showfilesOperation(FileOperationsDialog::SaveBackup));
    ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
    settle(200);
    EXPECT_TRUE(prompts.messages().empty()) << "the backup was refused";
    EXPECT_EQ(groupsIn(backup), groups + 1);
    EXPECT_EQ(program().application()->showPath(), path);

    // The window's close: one box, Save As in it.
    const QString onFullDisk = QDir(disk).filePath(QStringLiteral("again.t6show"));
    const QString elsewhere = QDir(program().showFolder()).filePath(QStringLiteral("saved at quit.t6show"));
    prompts.pressCustom(0).choose(onFullDisk).pressCustom(0).choose(elsewhere);
    EXPECT_TRUE(program().mainWindow()->close()) << "the close was refused";
    EXPECT_TRUE(prompts.allAnswered());
    EXPECT_EQ(program().application()->showPath(), elsewhere);
    endAsMainDoes();
    ASSERT_EQ(prompts.messages().size(), 2u);
    for (size_t box : {size_t(0), size_t(1)}) {
        SCOPED_TRACE(box);
        const Pylon::MessagePrompt &asked = prompts.messages()[box];
        EXPECT_EQ(asked.text, QStringLiteral("Failed to save show."));
        EXPECT_EQ(asked.customButtons, (QStringList{QStringLiteral("Save As..."), QStringLiteral("Quit anyway")}));
        EXPECT_TRUE(asked.informativeText.contains(QStringLiteral("No space left on device")))
            << qPrintable(asked.informativeText);
    }
    EXPECT_TRUE(prompts.messages()[1].informativeText.contains(
        QStringLiteral("The show could not be saved anywhere. The changes made to show.t6show since it was last "
                       "saved will be lost if the program quits now.")))
        << qPrintable(prompts.messages()[1].informativeText);
    EXPECT_FALSE(program().application()->showLifeCycle()->hasShow()) << "the program's end left the show open";
    EXPECT_EQ(groupsIn(elsewhere), groups + 1);
    EXPECT_FALSE(QFileInfo::exists(onFullDisk));
}

// Once the full disk has room again, the changes reach the file a little later with no further
// change and no box, and the status line that said the failure goes.
TEST_F(OperatorFullDiskTest, ChangesAreWrittenOnceTheDiskHasRoomAgain)
{
    const QString disk = QDir(program().showFolder()).filePath(QStringLiteral("full-disk-freed"));
    const SmallDisk small(disk);
    if (!small.mounted())
        GTEST_SKIP() << "mount of a small tmpfs failed (needs root)";
    const QString path = QDir(disk).filePath(QStringLiteral("show.t6show"));
    KelTest::ScriptedPrompts prompts;
    uint32_t groups = 0;
    ASSERT_NO_FATAL_FAILURE(changeAShowOnAFullDisk(path, prompts, groups));
    settle(500);
    ASSERT_TRUE(Archive::getDatabase().isDirty());

    ASSERT_TRUE(QFile::remove(QDir(disk).filePath(QStringLiteral("filler"))));
    EXPECT_TRUE(waitFor([] { return !Archive::getDatabase().isDirty(); }, 3 * KelTest::kHangDeadlineMs))
        << "the changes were not written once the disk had room";
    EXPECT_EQ(groupsIn(path), groups + 1);
    EXPECT_TRUE(prompts.messages().empty());
    EXPECT_TRUE(waitFor([] { return !StatusLines::current().startsWith(kFailedLine); }))
        << "the status bar still says \"" << qPrintable(StatusLines::current()) << "\"";
}

// A show opened from a full disk gets no lock: the status line says so (once, a second copy
// opened it unrefused, and the lock was never tried again). Once the disk has room the lock is
// taken with no further word from the operator, the line goes, and another copy is refused.
TEST_F(OperatorFullDiskTest, AShowOpenedWithoutItsLockSaysSoAndTakesItOnceTheDiskHasRoom)
{
    const QString disk = QDir(program().showFolder()).filePath(QStringLiteral("full-disk-lock"));
    const SmallDisk small(disk);
    if (!small.mounted())
        GTEST_SKIP() << "mount of a small tmpfs failed (needs root)";
    QString error;
    const QString written = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(written.isEmpty()) << qPrintable(error);
    const QString path = QDir(disk).filePath(QStringLiteral("show.t6show"));
    ASSERT_TRUE(QFile::copy(written, path));
    ASSERT_TRUE(fillDisk(disk));
    const QString lock = QDir(disk).filePath(QStringLiteral(".show.t6show.lock"));

    const StatusLines status;
    KelTest::ScriptedPrompts prompts;
    ASSERT_TRUE(program().openShow(path));
    ASSERT_FALSE(QFileInfo::exists(lock)) << "a lock was made on the full disk";
    EXPECT_TRUE(waitFor([&status] { return status.count(QStringLiteral("Show not locked: ")) > 0; }))
        << "nothing says the show has no lock: " << qPrintable(status.lines().join(QStringLiteral(" | ")));

    ASSERT_TRUE(QFile::remove(QDir(disk).filePath(QStringLiteral("filler"))));
    EXPECT_TRUE(waitFor([&lock] { return QFileInfo::exists(lock); })) << "the lock was not taken once the disk had room";
    EXPECT_TRUE(waitFor([] { return !StatusLines::current().startsWith(QStringLiteral("Show not locked: ")); }))
        << "the status bar still says \"" << qPrintable(StatusLines::current()) << "\"";
    AnotherCopy other;
    EXPECT_FALSE(other.open(path)) << "another copy opened the show this copy holds";
    EXPECT_TRUE(other.refusal().contains(QStringLiteral("open in another copy of the program"))) << qPrintable(other.refusal());
    EXPECT_TRUE(prompts.messages().empty());
}

// A show without its lock, closed: the status line no longer says the show has no lock, and
// once the disk has room no lock is made for the show that is closed.
TEST_F(OperatorFullDiskTest, ClosingAShowWithoutItsLockEndsItsLockLine)
{
    const QString disk = QDir(program().showFolder()).filePath(QStringLiteral("full-disk-close"));
    const SmallDisk small(disk);
    if (!small.mounted())
        GTEST_SKIP() << "mount of a small tmpfs failed (needs root)";
    QString error;
    const QString written = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(written.isEmpty()) << qPrintable(error);
    const QString path = QDir(disk).filePath(QStringLiteral("show.t6show"));
    ASSERT_TRUE(QFile::copy(written, path));
    ASSERT_TRUE(fillDisk(disk));
    const QString lock = QDir(disk).filePath(QStringLiteral(".show.t6show.lock"));

    const StatusLines status;
    ASSERT_TRUE(program().openShow(path));
    ASSERT_TRUE(waitFor([&status] { return status.count(QStringLiteral("Show not locked: ")) > 0; }))
        << "nothing says the show has no lock: " << qPrintable(status.lines().join(QStringLiteral(" | ")));

    // The close cannot save on the full disk and offers a backup: No.
    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::No);
    ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Close));
    ASSERT_FALSE(program().application()->showLifeCycle()->hasShow());
    EXPECT_TRUE(waitFor([] { return !StatusLines::current().startsWith(QStringLiteral("Show not locked: ")); }))
        << "the status bar still says \"" << qPrintable(StatusLines::current()) << "\"";
    ASSERT_TRUE(QFile::remove(QDir(disk).filePath(QStringLiteral("filler"))));
    // Another show opened with its lock: whatever retry was left runs with it.
    ASSERT_TRUE(program().openFreshShow());
    EXPECT_FALSE(QFileInfo::exists(lock)) << "a lock was made for the show that is closed";
}

} // namespace
} // namespace Operator
