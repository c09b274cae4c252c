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
#include <QFileInfo>
#include <QTimer>
#include "support/hang_deadline.h"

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

    struct Shown
    {
        QStringList cards; // "text" or "text (disabled)"
        bool countingDown = true;
    };
    const auto startUpDialog = [this](Shown *shown) {
        ModalScript script;
        script.when<FileOperationsDialog>([shown](FileOperationsDialog *dialog) {
            for (Tessella::CardButton *card : dialog->recentCards())
                shown->cards << card->text() + (card->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
            shown->countingDown = dialog->countdownTimer()->isActive();
            dialog->reject();
        });
        QTimer::singleShot(0, [this] { window()->showFileOperations(true); });
        ASSERT_TRUE(waitFor([&script] { return script.done(); })) << "the start-up dialog did not show";
        settle(100);
        FileOperationsDialog::resetAutoLoadCountdown();
    };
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

} // namespace
} // namespace Operator
