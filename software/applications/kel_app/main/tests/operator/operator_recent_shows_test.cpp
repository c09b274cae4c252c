// Recent Shows name the file that was opened, whatever folder the program starts in later: a
// show named by a relative path (on the command line, in the start-up dialog) is stored by its
// absolute path, and an entry stored without its folder is neither listed nor counted down to.

#include "composed_program.h"
#include "operator_helpers.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"
#include "settings/versioned_settings.h"
#include "widgets/card_button.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include "support/hang_deadline.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace Operator {
namespace {

VersionedSettings *settings()
{
    return program().application()->settings();
}

std::string storedRecentShow(int index)
{
    return settings()->value(FileOperationsDialog::recentShowKey(index)).toString().toStdString();
}

// The recent shows replaced by these entries, as stored.
void storeRecentShows(const QStringList &entries)
{
    for (int i = 0; i < FileOperationsDialog::kRecentShowCount; ++i) {
        if (i < entries.size())
            settings()->setValue(FileOperationsDialog::recentShowKey(i), entries.at(i));
        else
            settings()->remove(FileOperationsDialog::recentShowKey(i));
    }
}

// The recent shows the start-up dialog lists, and whether it counts down.
struct Shown
{
    QStringList cards; // "text" or "text (disabled)"
    bool countingDown = true;
};

void startUpDialog(Shown *shown)
{
    ModalScript script;
    script.when<FileOperationsDialog>([shown](FileOperationsDialog *dialog) {
        for (Tessella::CardButton *card : dialog->recentCards())
            shown->cards << card->text() + (card->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
        shown->countingDown = dialog->countdownTimer()->isActive();
        dialog->reject();
    });
    QTimer::singleShot(0, [] { program().mainWindow()->showFileOperations(true); });
    ASSERT_TRUE(waitFor([&script] { return script.done(); })) << "the start-up dialog did not show";
    settle(100);
    FileOperationsDialog::resetAutoLoadCountdown();
}

class OperatorRecentShowsTest : public OperatorTest
{
protected:
    void SetUp() override
    {
        OperatorTest::SetUp();
        // This run's start-up did not count down (the command line named a show): the cases
        // here start a new run's.
        FileOperationsDialog::resetAutoLoadCountdown();
    }
};

// The start-up show, named on the command line by a path relative to the folder the program
// started in, went into Recent Shows by its absolute path.
TEST_F(OperatorRecentShowsTest, TheCommandLinesShowIsRememberedByItsAbsolutePath)
{
    const QString named = program().startUpShow();
    ASSERT_TRUE(QDir::isAbsolutePath(named));
    EXPECT_EQ(program().startUpRecentShows().value(0).toStdString(), named.toStdString());
}

// The start-up dialog's "Load Existing Show" answered with a relative name: the show opened is
// stored by its absolute path, and it is that file the program saves to.
TEST_F(OperatorRecentShowsTest, AShowOpenedByARelativeNameIsRememberedByItsAbsolutePath)
{
    QString error;
    const QString path = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    const QString relative = QDir::current().relativeFilePath(path);
    ASSERT_FALSE(QDir::isAbsolutePath(relative));

    KelTest::ScriptedPrompts prompts;
    prompts.choose(relative);
    ModalScript script;
    script.when<FileOperationsDialog>([](FileOperationsDialog *dialog) {
        dialog->operationButton(FileOperationsDialog::Open)->click();
    });
    QTimer::singleShot(0, [this] { window()->showFileOperations(true); });
    ASSERT_TRUE(waitFor([&script] { return script.done(); })) << "the start-up dialog did not show";
    ASSERT_TRUE(waitFor([this] { return window()->page(MainWindow::SetupPage) != nullptr; }, KelTest::kHangDeadlineMs));
    settle(200);

    const QString absolute = QFileInfo(path).absoluteFilePath();
    EXPECT_EQ(storedRecentShow(0), absolute.toStdString());
    EXPECT_EQ(program().application()->showPath().toStdString(), absolute.toStdString());
}

// A relative entry left by an earlier version names a show that the folder the tests run in
// holds: the dialog leaves it out, says so in the log, and does not count down to it.
TEST_F(OperatorRecentShowsTest, ARecentShowStoredWithoutItsFolderIsLeftOut)
{
    QString error;
    const QString path = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    const QString relative = QDir::current().relativeFilePath(path);
    ASSERT_TRUE(QFileInfo::exists(relative));
    storeRecentShows({relative});

    RecordedLines log;
    int cards = -1;
    bool countingDown = true;
    ModalScript script;
    script.when<FileOperationsDialog>([&](FileOperationsDialog *dialog) {
        cards = dialog->recentCards().size();
        countingDown = dialog->countdownTimer()->isActive();
        dialog->reject();
    });
    const QString shown = program().application()->showPath();
    QTimer::singleShot(0, [this] { window()->showFileOperations(true); });
    ASSERT_TRUE(waitFor([&script] { return script.done(); })) << "the start-up dialog did not show";
    settle(100);

    EXPECT_EQ(cards, 0);
    EXPECT_FALSE(countingDown);
    EXPECT_EQ(storedRecentShow(0), "");
    EXPECT_TRUE(log.contains(QStringLiteral("Recent show \"%1\" is stored without its folder: left out").arg(relative)))
        << qPrintable(log.lines().join(QLatin1Char('\n')));
    EXPECT_EQ(program().application()->showPath().toStdString(), shown.toStdString());
}

// A show on a stick that is out when the program starts: its entry is kept, shown as
// unavailable and never counted down to; a show whose folder is there but whose file was deleted
// is dropped. With the stick back, the show is offered, and counted down to, again.
TEST_F(OperatorRecentShowsTest, AShowWhoseFolderIsAbsentIsKeptAsUnavailableAndNotCountedDownTo)
{
    QString error;
    const QString written = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(written.isEmpty()) << qPrintable(error);
    const QString stick = QDir(program().showFolder()).filePath(QStringLiteral("stick"));
    const QString onStick = QDir(stick).filePath(QStringLiteral("On Stick.t6show"));
    const QString deleted = QDir(program().showFolder()).filePath(QStringLiteral("Deleted.t6show"));
    ASSERT_FALSE(QFileInfo::exists(stick));
    ASSERT_FALSE(QFileInfo::exists(deleted));
    storeRecentShows({onStick, deleted, written});

    const QString shown = program().application()->showPath();

    Shown out;
    ASSERT_NO_FATAL_FAILURE(startUpDialog(&out));
    ASSERT_EQ(out.cards.size(), 2) << qPrintable(out.cards.join(QStringLiteral(" | ")));
    EXPECT_EQ(out.cards[0].toStdString(), "(Unavailable)  On Stick (disabled)");
    EXPECT_FALSE(out.countingDown) << "the start-up counts down to a show that is not there";
    EXPECT_EQ(storedRecentShow(0), onStick.toStdString());
    EXPECT_EQ(storedRecentShow(1), written.toStdString()) << "the deleted show is still listed";
    EXPECT_EQ(program().application()->showPath().toStdString(), shown.toStdString());

    ASSERT_TRUE(QDir().mkpath(stick));
    ASSERT_TRUE(QFile::copy(written, onStick));
    Shown back;
    ASSERT_NO_FATAL_FAILURE(startUpDialog(&back));
    ASSERT_EQ(back.cards.size(), 2);
    EXPECT_TRUE(back.cards[0].endsWith(QStringLiteral("On Stick"))) << qPrintable(back.cards[0]);
    EXPECT_FALSE(back.cards[0].contains(QStringLiteral("Unavailable"))) << qPrintable(back.cards[0]);
    EXPECT_TRUE(back.countingDown) << "the show back on its stick is not counted down to";
}

// A stick mounted on a folder, with a show at its root and one in a folder on it, each opened
// once. Pulled, its mount point stays, empty: both entries are kept and listed as unavailable
// (once, the show at the root was dropped for good: an existing folder was taken as proof that
// it was deleted), also where an entry was stored without its file system by an earlier build.
// With the stick back both are offered again; a show deleted from the stick while it is in is
// dropped.
TEST_F(OperatorRecentShowsTest, ShowsOnAPulledStickAreKeptAsUnavailableAtItsRootToo)
{
    QString error;
    const QString written = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(written.isEmpty()) << qPrintable(error);
    const QString stick = QDir(program().showFolder()).filePath(QStringLiteral("usb stick"));
    ASSERT_TRUE(QDir().mkpath(stick));
    const QByteArray mountPoint = QFile::encodeName(stick);
    const auto plugIn = [&] { return ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=16m") == 0; };
    if (!plugIn())
        GTEST_SKIP() << "mount of a tmpfs failed (needs root)";
    struct Unmount {
        QByteArray folder;
        ~Unmount() { ::umount2(folder.constData(), MNT_DETACH); }
    } unmount{mountPoint};
    const QString atRoot = QDir(stick).filePath(QStringLiteral("At Root.t6show"));
    const QString inFolder = QDir(stick).filePath(QStringLiteral("shows/In Folder.t6show"));
    const auto putShows = [&] {
        return QDir().mkpath(QFileInfo(inFolder).absolutePath()) && QFile::copy(written, atRoot)
               && QFile::copy(written, inFolder);
    };
    ASSERT_TRUE(putShows());
    ASSERT_TRUE(program().openShow(atRoot));
    ASSERT_TRUE(program().openShow(inFolder));
    ASSERT_TRUE(program().openFreshShow());
    const std::string fresh = storedRecentShow(0);

    // Pulled: nothing is mounted on the folder any more. (The stick's file system is held open
    // meanwhile, so that the next one mounted there is told by a device number of its own.)
    const int heldOpen = ::open(mountPoint.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(heldOpen, 0);
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closeHeld{heldOpen};
    ASSERT_EQ(::umount2(mountPoint.constData(), MNT_DETACH), 0);
    ASSERT_TRUE(QDir(stick).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    const QStringList bothUnavailable = {QStringLiteral("(Unavailable)  In Folder (disabled)"),
                                         QStringLiteral("(Unavailable)  At Root (disabled)")};
    Shown out;
    ASSERT_NO_FATAL_FAILURE(startUpDialog(&out));
    EXPECT_EQ(out.cards.mid(1, 2), bothUnavailable) << qPrintable(out.cards.join(QStringLiteral(" | ")));
    EXPECT_EQ(storedRecentShow(0), fresh);
    EXPECT_EQ(storedRecentShow(1), inFolder.toStdString());
    EXPECT_EQ(storedRecentShow(2), atRoot.toStdString());

    // Another stick, with files of its own, mounted on the same folder: its file system is not the
    // one that held the shows, so both are kept as unavailable, not dropped.
    ASSERT_TRUE(plugIn());
    {
        QFile other(QDir(stick).filePath(QStringLiteral("Holiday.jpg")));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkpath(QDir(stick).filePath(QStringLiteral("shows"))));
    Shown otherStick;
    ASSERT_NO_FATAL_FAILURE(startUpDialog(&otherStick));
    EXPECT_EQ(otherStick.cards.mid(1, 2), bothUnavailable) << qPrintable(otherStick.cards.join(QStringLiteral(" | ")));
    EXPECT_EQ(storedRecentShow(1), inFolder.toStdString());
    EXPECT_EQ(storedRecentShow(2), atRoot.toStdString());
    ASSERT_EQ(::umount2(mountPoint.constData(), MNT_DETACH), 0);

    // Entries an earlier build stored, with no file system beside them: the empty mount point is
    // no proof either.
    for (int i = 0; i < FileOperationsDialog::kRecentShowCount; ++i)
        settings()->remove(FileOperationsDialog::recentShowPlaceKey(i));
    Shown older;
    ASSERT_NO_FATAL_FAILURE(startUpDialog(&older));
    EXPECT_EQ(older.cards.mid(1, 2), bothUnavailable) << qPrintable(older.cards.join(QStringLiteral(" | ")));
    EXPECT_EQ(storedRecentShow(2), atRoot.toStdString());

    // Back (as another device, on the same folder): both are offered.
    ASSERT_TRUE(plugIn());
    ASSERT_TRUE(putShows());
    Shown back;
    ASSERT_NO_FATAL_FAILURE(startUpDialog(&back));
    EXPECT_EQ(back.cards.mid(1, 2), (QStringList{QStringLiteral("In Folder"), QStringLiteral("At Root")}))
        << qPrintable(back.cards.join(QStringLiteral(" | ")));

    // Opened again, each entry keeps its file system; the one deleted from the stick in place is
    // known gone and dropped, the other stays.
    ASSERT_TRUE(program().openShow(atRoot));
    ASSERT_TRUE(program().openShow(inFolder));
    ASSERT_TRUE(program().openFreshShow());
    ASSERT_TRUE(QFile::remove(atRoot));
    Shown deleted;
    ASSERT_NO_FATAL_FAILURE(startUpDialog(&deleted));
    EXPECT_EQ(deleted.cards.value(1), QStringLiteral("In Folder"))
        << qPrintable(deleted.cards.join(QStringLiteral(" | ")));
    EXPECT_FALSE(deleted.cards.join(QLatin1Char('|')).contains(QStringLiteral("At Root")))
        << qPrintable(deleted.cards.join(QStringLiteral(" | ")));
    for (int i = 0; i < FileOperationsDialog::kRecentShowCount; ++i)
        EXPECT_NE(storedRecentShow(i), atRoot.toStdString());
}

} // namespace
} // namespace Operator
