/*
 * Exercises the file operations dialog against private settings and real, empty show files. Most
 * cases write the recent-show entries first, then build a dialog and look at its cards, its
 * countdown and the stored list. Clicks go either straight to a shown dialog or through run(),
 * which feeds steps into the dialog's own event loop. File prompts are answered from a script, so
 * no native dialog is needed. The auto-load countdown is state shared by all dialogs of the
 * process and has to be reset between tests.
 */
#include "file_operations_dialog.h"
#include "settings_fixture.h"

#include "support/scripted_prompts.h"
#include "widgets/card_button.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace {

class FileOperationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // show() writes files here, so the folder has to exist first. The countdown runs once per
        // process; without the reset, a test that used it up would leave later tests without one.
        QDir().mkpath(settings.folder());
        FileOperationsDialog::resetAutoLoadCountdown();
    }

    // Creates an empty file and returns its path. The file has to exist because the dialog drops
    // recent shows it cannot find; its content does not matter to these tests.
    QString show(const QString &name)
    {
        const QString path = settings.folder() + name + QStringLiteral(".t6show");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    // Writes from key 0 upwards and leaves higher keys alone, so a shorter list does not erase a
    // longer one stored before.
    void store(const QStringList &paths)
    {
        for (int i = 0; i < paths.size(); ++i)
            settings.store->setValue(FileOperationsDialog::recentShowKey(i), paths.at(i));
    }
    QStringList stored() { return FileOperationsDialog::recentShows(settings.store.get()); }

    // Runs the dialog; each step acts on it once it is shown (again).
    int run(FileOperationsDialog &dialog, std::deque<std::function<void(FileOperationsDialog &)>> steps)
    {
        // exec() blocks until the dialog ends, so the steps come from a timer that fires inside
        // its event loop.
        QTimer driver;
        driver.setInterval(5);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            // While the dialog is hidden the next step waits; this is how a second click can
            // follow a cancelled file prompt.
            if (!dialog.isVisible() || steps.empty())
                return;
            // The step is copied and removed before it runs: a step that spins the event loop lets
            // the timer fire again, and the same step must not start twice.
            auto step = steps.front();
            steps.pop_front();
            step(dialog);
        });
        driver.start();
        const int result = dialog.exec();
        // A dialog that ended early leaves steps behind, which would otherwise pass unnoticed.
        EXPECT_TRUE(steps.empty()) << "steps left over";
        return result;
    }

    PrivateSettings settings;
};

TEST_F(FileOperationsTest, RecentShowsKeepTheNewestFourInOrder)
{
    struct Case
    {
        const char *name;
        QStringList before;
        QString added;
        QStringList after;
    };
    // A bare name is resolved against the current folder, so the expected path is worked out the
    // same way and does not depend on where the test runs.
    const QString here = QDir::current().absoluteFilePath(QStringLiteral("e"));
    const Case cases[] = {
        {"first show", {}, "/s/a", {"/s/a"}},
        {"new show goes in front", {"/s/a", "/s/b"}, "/s/c", {"/s/c", "/s/a", "/s/b"}},
        {"third moves to the front, the others keep their order", {"/s/a", "/s/b", "/s/c", "/s/d"}, "/s/c",
         {"/s/c", "/s/a", "/s/b", "/s/d"}},
        {"a fifth drops the oldest", {"/s/a", "/s/b", "/s/c", "/s/d"}, "/s/e", {"/s/e", "/s/a", "/s/b", "/s/c"}},
        {"names differing in case are two shows", {"/s/a"}, "/s/A", {"/s/A", "/s/a"}},
        {"a name without its folder goes in by its absolute path", {"/s/a"}, "e", {here, "/s/a"}},
        {"an entry stored without its folder is left out", {"e", "/s/a"}, "/s/b", {"/s/b", "/s/a"}},
    };
    for (const Case &c : cases) {
        // All keys are cleared between cases, as store() overwrites only as many as it is given.
        // After a case with four shows, a case that stores one would still find three old entries
        // behind it.
        for (int i = 0; i < FileOperationsDialog::kRecentShowCount; ++i)
            settings.store->remove(FileOperationsDialog::recentShowKey(i));
        store(c.before);
        FileOperationsDialog::addRecentShow(settings.store.get(), c.added);
        EXPECT_EQ(stored(), c.after) << c.name;
    }
}

TEST_F(FileOperationsTest, MissingShowsAreDroppedAndTheRestShown)
{
    const QString a = show("Alpha"), b = show("Beta");
    // The middle show is never created on disk. Building the dialog is enough to drop it: Beta
    // moves from key 2 to key 1, and key 2 is removed.
    store({a, settings.folder() + "Gone.t6show", b});
    FileOperationsDialog dialog(settings.store.get(), QString(), false);
    EXPECT_EQ(stored(), (QStringList{a, b}));
    EXPECT_FALSE(settings.store->value(FileOperationsDialog::recentShowKey(2)).isValid()) << "the last key goes";
    const auto cards = dialog.recentCards();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0]->text(), "Alpha");
    EXPECT_EQ(cards[0]->detailText(), a);
    // The card shows the bare name, while this property carries the full path.
    EXPECT_EQ(cards[1]->property("config-name").toString(), b);
    // The dialog was not built as the startup form, so nothing counts down although there are
    // recent shows.
    EXPECT_FALSE(dialog.countdownTimer()->isActive());

    // A click on a recent show opens it.
    dialog.show();
    QTest::mouseClick(cards[1], Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.resultCode(), FileOperationsDialog::Open);
    EXPECT_EQ(dialog.chosenPath(), b);
}

TEST_F(FileOperationsTest, WithoutRecentShowsNothingCountsDown)
{
    // Built as the startup form, so only the missing recent shows can account for the idle
    // countdown.
    FileOperationsDialog dialog(settings.store.get(), QString(), true);
    dialog.show();
    EXPECT_FALSE(dialog.recentBox()->isVisible());
    EXPECT_FALSE(dialog.countdownTimer()->isActive());
    // With no show open there is nothing to save or close.
    for (auto code : {FileOperationsDialog::SaveBackup, FileOperationsDialog::SaveAs, FileOperationsDialog::Close})
        EXPECT_FALSE(dialog.operationButton(code)->isEnabled()) << code;
    EXPECT_TRUE(dialog.operationButton(FileOperationsDialog::New)->isEnabled());
}

TEST_F(FileOperationsTest, AutoLoadCountsDownOnceAndOpensTheNewestShow)
{
    const QString a = show("Alpha");
    store({a});
    FileOperationsDialog dialog(settings.store.get(), QString(), true);
    ASSERT_TRUE(dialog.countdownTimer()->isActive());
    // One tick a second, which makes the ten in the card's text seconds.
    EXPECT_EQ(dialog.countdownTimer()->interval(), 1000);
    const auto card = dialog.recentCards().value(0);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->text(), "(Auto load in 10 seconds)  Alpha");
    // The ticks are called by hand, so the test does not wait for the timer. Nine of them take the
    // count from 10 to 1 with the dialog still undecided; the tenth opens the show.
    for (int i = 0; i < 9; ++i)
        dialog.countdownTick();
    EXPECT_EQ(card->text(), "(Auto load in 1 seconds)  Alpha");
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    dialog.countdownTick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.resultCode(), FileOperationsDialog::Open);
    EXPECT_EQ(dialog.chosenPath(), a);
    EXPECT_FALSE(dialog.countdownTimer()->isActive());
    // The countdown text goes once the show has been chosen.
    EXPECT_EQ(card->text(), "Alpha");

    // Once per program run.
    FileOperationsDialog second(settings.store.get(), QString(), true);
    EXPECT_FALSE(second.countdownTimer()->isActive());
    EXPECT_EQ(second.recentCards().value(0)->text(), "Alpha");
}

// A show whose opening began and never finished ended the program: the next start offers it
// and says so, but does not open it again by itself. The mark is on disk at once, as a crash
// leaves no time to write it later.
TEST_F(FileOperationsTest, AShowThatDidNotFinishOpeningIsOfferedButNotCountedDownTo)
{
    const QString alpha = show("Alpha");
    const QString beta = show("Beta");
    store({alpha, beta});
    FileOperationsDialog::setOpeningShow(settings.store.get(), alpha);
    QByteArray written;
    // The settings file's name is not assumed: every file below the config folder is read into one
    // buffer, which is then searched for the path.
    QDirIterator files(settings.folder() + QStringLiteral("../config"), QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            written += file.readAll();
    }
    EXPECT_TRUE(written.contains(alpha.toUtf8())) << written.constData();

    FileOperationsDialog dialog(settings.store.get(), QString(), true);
    // The marked show is the newest, the one the countdown would have opened, so no countdown
    // starts. The other card keeps its plain name.
    EXPECT_FALSE(dialog.countdownTimer()->isActive());
    ASSERT_EQ(dialog.recentCards().size(), 2);
    EXPECT_EQ(dialog.recentCards()[0]->text(), "(Did not finish opening last time)  Alpha");
    EXPECT_EQ(dialog.recentCards()[1]->text(), "Beta");
    const int result = run(dialog, {[](FileOperationsDialog &d) {
                               QTest::mouseClick(d.recentCards()[0], Qt::LeftButton);
                           }});
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dialog.chosenPath(), alpha) << "the operator may still open it";

    // A mark on another show than the newest, or none, leaves the countdown as it was.
    for (const QString &mark : {beta, QString()}) {
        // Each counting dialog uses up the one countdown of the process, so it is given back for
        // every pass.
        FileOperationsDialog::resetAutoLoadCountdown();
        // An empty path takes the mark away again, as the second pass checks.
        FileOperationsDialog::setOpeningShow(settings.store.get(), mark);
        EXPECT_EQ(FileOperationsDialog::openingShow(settings.store.get()), mark);
        FileOperationsDialog counting(settings.store.get(), QString(), true);
        EXPECT_TRUE(counting.countdownTimer()->isActive()) << qPrintable(mark);
        EXPECT_EQ(counting.recentCards()[0]->text(), "(Auto load in 10 seconds)  Alpha");
    }
}

TEST_F(FileOperationsTest, AnyChoiceStopsTheCountdown)
{
    store({show("Alpha")});
    FileOperationsDialog dialog(settings.store.get(), QString(), true);
    ASSERT_TRUE(dialog.countdownTimer()->isActive());
    // New needs no file prompt, so a single click ends the dialog.
    const int result = run(dialog, {[](FileOperationsDialog &d) {
                               QTest::mouseClick(d.operationButton(FileOperationsDialog::New), Qt::LeftButton);
                           }});
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dialog.resultCode(), FileOperationsDialog::New);
    EXPECT_FALSE(dialog.countdownTimer()->isActive());
}

TEST_F(FileOperationsTest, FileChoicesAskForAPathAndACancelBringsTheDialogBack)
{
    // This is the show taken to be open; it enables the save buttons and supplies the names they
    // propose.
    const QString open = show("Stage");
    const QString target = settings.folder() + "Other.t6show";
    struct Case
    {
        const char *name;
        FileOperationsDialog::ResultCode code;
        QString caption;
        QString proposedName; // the end of the proposed file, empty for Open
        QString typed;        // what the operator typed in the file dialog
        QString chosen;       // the path the dialog hands on
    };
    // Only a name without any extension gets one when saving: repro-1 becomes repro-1.t6show,
    // while repro.v2 stays as typed because .v2 already counts as an extension.
    const QString bare = settings.folder() + "repro-1";
    const QString foreign = settings.folder() + "repro.v2";
    const Case cases[] = {
        {"open", FileOperationsDialog::Open, "Load Existing Show", "", target, target},
        // Save As proposes the open show itself, where it is kept.
        {"save as", FileOperationsDialog::SaveAs, "Save As", "/Stage.t6show", target, target},
        {"save as without an extension", FileOperationsDialog::SaveAs, "Save As", "/Stage.t6show", bare,
         bare + ".t6show"},
        {"save as with another extension", FileOperationsDialog::SaveAs, "Save As", "/Stage.t6show", foreign, foreign},
        {"backup", FileOperationsDialog::SaveBackup, "Save Backup", "/Copy of Stage", target, target},
        {"backup without an extension", FileOperationsDialog::SaveBackup, "Save Backup", "/Copy of Stage", bare,
         bare + ".t6show"},
        {"open keeps what was picked", FileOperationsDialog::Open, "Load Existing Show", "", bare, bare},
    };
    for (const Case &c : cases) {
        KelTest::ScriptedPrompts prompts;
        // Answers are used in the order they are queued: the empty list cancels the first prompt,
        // and the typed path answers the second.
        prompts.choose(QStringList()); // cancelled first
        prompts.choose(c.typed);
        FileOperationsDialog dialog(settings.store.get(), open, false);
        const auto click = [&c](FileOperationsDialog &d) { QTest::mouseClick(d.operationButton(c.code), Qt::LeftButton); };
        // Two clicks on the same button: the first meets the cancelled prompt and must bring the
        // dialog back, the second gets a path and ends it.
        const int result = run(dialog, {click, click});
        EXPECT_EQ(result, QDialog::Accepted) << c.name;
        EXPECT_EQ(dialog.resultCode(), c.code) << c.name;
        EXPECT_EQ(dialog.chosenPath(), c.chosen) << c.name;
        // One prompt for each click. This is an ASSERT because the lines below index into the
        // list.
        ASSERT_EQ(prompts.files().size(), 2u) << c.name;
        EXPECT_EQ(prompts.files()[0].caption, c.caption) << c.name;
        // The real dialog adds it itself, and asks before replacing a file of that name.
        EXPECT_EQ(prompts.files()[0].defaultSuffix, c.code == FileOperationsDialog::Open ? "" : "t6show") << c.name;
        if (!c.proposedName.isEmpty()) {
            // The proposed path may use the platform's own separators, so it is converted before
            // the comparison with forward slashes.
            EXPECT_TRUE(QDir::fromNativeSeparators(prompts.files()[0].directory).endsWith(c.proposedName))
                << c.name << ": " << prompts.files()[0].directory.toStdString();
        }
        EXPECT_TRUE(prompts.allAnswered()) << c.name;
    }
}

TEST_F(FileOperationsTest, ClosingTheDialogChoosesNothing)
{
    // Without recent shows no countdown can end the dialog, so the result comes from close()
    // alone.
    FileOperationsDialog dialog(settings.store.get(), QString(), true);
    const int result = run(dialog, {[](FileOperationsDialog &d) { d.close(); }});
    EXPECT_EQ(result, QDialog::Rejected);
    // The code stays at -1 when nothing was chosen, the negative value that
    // ShowFileOperations::chooseOperation() reports as no choice.
    EXPECT_EQ(dialog.resultCode(), -1);
}

} // namespace
