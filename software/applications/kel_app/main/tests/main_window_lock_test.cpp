// The screen lock of the main window on a small show in the program's database.

#include "kel_app/main/tests/main_window_fixture.h"

#include <QProcess>
#include <QTemporaryDir>

using namespace MainWindowTesting;

namespace {

// Answers the passcode dialog from a script. Entering is matched against the stored form as
// the real dialog does; a code of "timeout" closes it by inactivity, "close" presses Close
// Configuration.
class ScriptedPasscode : public PasscodePrompt
{
public:
    // Each call records its three arguments before it decides on an answer, so entry i of modes,
    // storedForms and cancelTexts describes the same dialog. One code is used up per call, and an
    // empty script counts as "timeout", so a dialog a test did not plan for ends at once instead
    // of blocking the run.
    Result run(QWidget *, Mode mode, const QString &storedForm, const QString &cancelText) override
    {
        modes.push_back(mode);
        storedForms << storedForm;
        cancelTexts << cancelText;
        Result result;
        const QString code = codes.isEmpty() ? QStringLiteral("timeout") : codes.takeFirst();
        // Three outcomes have to stay apart: accepted, timedOut, and neither of the two. "close"
        // takes the empty branch and returns the untouched result with both flags false, which is
        // how the window learns that Close Configuration was pressed.
        if (code == QLatin1String("timeout")) {
            result.timedOut = true;
        } else if (code == QLatin1String("close")) {
        } else if (mode == SetNewPassword) {
            result.accepted = true;
            result.entered = code;
        } else {
            // A wrong code comes back as a timeout: "9999" against the stored form of "1234" gives
            // accepted false and timedOut true. It must not leave both flags false, because that
            // would read as Close Configuration and close the show.
            result.accepted = ShowObjects::StoredPasscode::matches(storedForm, code);
            result.timedOut = !result.accepted;
        }
        return result;
    }
    void restartInactivityTimer() override { ++restarts; }

    QStringList codes;
    std::vector<int> modes;
    QStringList storedForms;
    QStringList cancelTexts;
    int restarts = 0;
};

// Reads the passcode from the database and not from the window, so the tests see what was really
// committed. The project properties record has to exist, since the result is used without a null
// check.
QString storedPasscode()
{
    return Archive::getObject<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID,
                                                              ShowObjects::ProjectPropertiesId)
        ->screenLockPassword;
}

// Puts the value into the record as it is, without the hashing that locking does. Call it between
// closeShow() and openShow(), because opening the show is what turns a stored passcode into a
// locked window.
void storePasscodeAsAnOlderFileDid(const QString &value)
{
    Archive::ChangeContext context;
    Archive::objectCast<ShowObjects::ProjectProperties>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId))
        ->screenLockPassword = value;
    context.commit();
}

class MainWindowLockTest : public MainWindowEditTest
{
protected:
    // The window keeps a plain pointer to the passcode member of this fixture. It is set once the
    // base set-up is done and taken back before the base tear-down, so the window does not hold it
    // after the fixture is destroyed.
    void SetUp() override
    {
        MainWindowEditTest::SetUp();
        window()->setPasscodePrompt(&passcode);
    }
    void TearDown() override
    {
        // The hook belongs to the class and not to one window, so one left behind would act on the
        // next test's commits as well. Clearing it here also covers a test that an ASSERT ended
        // early.
        ScreenLockStore::setBeforeCommitHook(nullptr);
        window()->setPasscodePrompt(nullptr);
        MainWindowEditTest::TearDown();
    }
    ScriptedPasscode passcode;
};

} // namespace

TEST_F(MainWindowLockTest, LockingStoresAHashAndShowsTheLivePageUntilTheRightCodeIsEntered)
{
    MainWindow *w = window();
    QAction *lock = w->action(QStringLiteral("Lock"));
    ASSERT_TRUE(lock->isEnabled());
    // One code is enough to lock: the window asks once, in SetNewPassword mode, and does not ask
    // for the code to be repeated.
    passcode.codes = QStringList{QStringLiteral("1234")};
    lock->trigger();
    ASSERT_TRUE(w->isLocked());
    EXPECT_EQ(passcode.modes, std::vector<int>{PasscodePrompt::SetNewPassword});
    EXPECT_TRUE(w->lockBanner()->isVisible());
    EXPECT_FALSE(w->mainToolBar()->isVisible());
    EXPECT_EQ(w->currentView(), MainWindow::Live);
    EXPECT_EQ(w->pageStack()->currentWidget(), w->page(MainWindow::LivePage));
    const QString stored = storedPasscode();
    EXPECT_NE(stored, QStringLiteral("1234")) << "never kept in the clear";
    EXPECT_TRUE(ShowObjects::StoredPasscode::isHashed(stored));
    EXPECT_TRUE(ShowObjects::StoredPasscode::matches(stored, QStringLiteral("1234")));

    // Input opens the unlock dialog and goes no further; a wrong code leaves the lock.
    passcode.codes = QStringList{QStringLiteral("9999")};
    // The press goes to the page under the lock and not to the window, so it shows that input
    // meant for a child widget is caught too.
    QTest::mousePress(w->page(MainWindow::LivePage), Qt::LeftButton);
    EXPECT_TRUE(w->isLocked());
    // The entries with index 1 are read below, so a missing second dialog has to end the test
    // here.
    ASSERT_EQ(passcode.modes.size(), 2u);
    EXPECT_EQ(passcode.modes[1], PasscodePrompt::EnterPassword);
    EXPECT_EQ(passcode.storedForms[1], stored) << "the dialog matches against the stored hash";
    EXPECT_EQ(passcode.cancelTexts[1], QStringLiteral("Close Configuration"));

    passcode.codes = QStringList{QStringLiteral("1234")};
    QTest::keyClick(w, Qt::Key_Space);
    EXPECT_FALSE(w->isLocked());
    EXPECT_EQ(w->currentView(), MainWindow::Setup) << "the page before the lock comes back";
    EXPECT_TRUE(w->mainToolBar()->isVisible());
    EXPECT_FALSE(w->lockBanner()->isVisible());
    // Unlocking also empties the stored passcode. A passcode left in the record would make the
    // show open locked the next time.
    EXPECT_TRUE(storedPasscode().isEmpty());
}

TEST_F(MainWindowLockTest, ShortcutsDoNothingWhileLocked)
{
    MainWindow *w = window();
    const uint32_t a = addFixture(1, {0, 0});
    const uint32_t b = addFixture(2, {200, 0});
    // Both fixtures are selected before locking, so that grouping, locking and deleting would have
    // something to act on if a key got through.
    select({a, b});
    passcode.codes = QStringList{QStringLiteral("1234")};
    w->lockOrUnlock(true);
    ASSERT_TRUE(w->isLocked());

    struct Row
    {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    const Row rows[] = {
        {"Ctrl+G", Qt::Key_G, Qt::ControlModifier}, {"Ctrl+L", Qt::Key_L, Qt::ControlModifier},
        {"Delete", Qt::Key_Delete, Qt::NoModifier}, {"Ctrl+A", Qt::Key_A, Qt::ControlModifier},
        {"N", Qt::Key_N, Qt::NoModifier},
    };
    // The script's single code was used up by locking, so each dialog opened here times out and
    // the window stays locked for the next row.
    for (const Row &row : rows) {
        const size_t asked = passcode.modes.size();
        QTest::keyClick(w, Qt::Key(row.key), row.modifiers);
        // The count is compared with the one before the key, as it grows from row to row; more
        // than one dialog for a key is accepted.
        EXPECT_GT(passcode.modes.size(), asked) << row.name << " opens the unlock dialog";
        EXPECT_TRUE(w->isLocked()) << row.name;
    }
    EXPECT_EQ(groupOf(a), 0xFFFFFFFFu) << "no group made";
    EXPECT_TRUE(exists(a) && exists(b)) << "nothing deleted";
    // This is the fixture's own locked flag, which is separate from the screen lock.
    EXPECT_FALSE(committed<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, a)->locked);
}

TEST_F(MainWindowLockTest, AShowSavedLockedOpensLockedAndAnOlderClearPasscodeStillUnlocks)
{
    MainWindow *w = window();
    closeShow();
    storePasscodeAsAnOlderFileDid(QStringLiteral("2468"));
    openShow();
    ASSERT_TRUE(w->isLocked());
    EXPECT_EQ(w->currentView(), MainWindow::Live);

    passcode.codes = QStringList{QStringLiteral("2468")};
    // The stored form handed to the prompt is the clear "2468" here, so the unlock depends on
    // StoredPasscode::matches accepting a value that is not a hash.
    QTest::keyClick(w, Qt::Key_Space);
    EXPECT_FALSE(w->isLocked());
    EXPECT_EQ(w->currentView(), MainWindow::Setup) << "a show opened locked returns to Setup";
}

// The file gets the hash, never the code (show_tool reads the file as written), and the
// show opened from it is locked on Live until the code is entered.
TEST_F(MainWindowLockTest, ALockedShowIsSavedWithItsHashAndReopensLocked)
{
    MainWindow *w = window();
    passcode.codes = QStringList{QStringLiteral("1357")};
    w->lockOrUnlock(true);
    ASSERT_TRUE(w->isLocked());
    // Taken while the window is locked, because unlocking empties the record and there would be
    // nothing left to compare the file with.
    const QString stored = storedPasscode();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("locked.t6show"));
    Archive::saveDatabaseCopy(path, ShowObjects::CURRENT_SHOW_VERSION, 1, 1, false);

    QProcess tool;
    // The tool runs as a process of its own and reads the copy from disk, so its output cannot
    // come from this program's database.
    tool.start(QStringLiteral(KEL_SHOW_TOOL), {path});
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QStringList fields = QString::fromUtf8(tool.readAllStandardOutput())
                                   .split(QLatin1Char('\n'))
                                   .filter(QStringLiteral("screenLockPassword"));
    ASSERT_EQ(fields.size(), 1);
    EXPECT_TRUE(ShowObjects::StoredPasscode::isHashed(stored));
    // The line printed by the tool holds the field's name as well as its value, hence contains()
    // and not a comparison.
    EXPECT_TRUE(fields[0].contains(stored)) << fields[0].toStdString();

    passcode.codes = QStringList{QStringLiteral("1357")};
    // Unlocking and then clearing the database removes the passcode from memory, so the lock found
    // after reopening can come from the file alone.
    w->lockOrUnlock(false);
    ASSERT_FALSE(w->isLocked());
    closeShow();
    Archive::clearDatabase();
    Archive::OpenRequest request;
    request.path = path;
    request.version = ShowObjects::CURRENT_SHOW_VERSION;
    Archive::openDatabase(request);
    openShow(path);
    ASSERT_TRUE(w->isLocked());
    EXPECT_EQ(w->currentView(), MainWindow::Live);
    passcode.codes = QStringList{QStringLiteral("1357")};
    QTest::keyClick(w, Qt::Key_Space);
    EXPECT_FALSE(w->isLocked());
}

TEST_F(MainWindowLockTest, CloseConfigurationClosesTheShowAndKeepsItsPasscode)
{
    MainWindow *w = window();
    // The first code answers the dialog that sets the passcode, the second the unlock dialog
    // opened by the key press.
    passcode.codes = QStringList{QStringLiteral("1234"), QStringLiteral("close")};
    w->lockOrUnlock(true);
    const QString stored = storedPasscode();
    QTest::keyClick(w, Qt::Key_Space);
    // The window is no longer locked although no code was accepted: the lock goes away together
    // with the show and its pages.
    EXPECT_FALSE(w->isLocked());
    EXPECT_EQ(w->currentView(), MainWindow::Invalid);
    EXPECT_FALSE(w->pageStack());
    EXPECT_TRUE(showLifeCycleUnderTest().calls.contains(QStringLiteral("close")));
    // Unlike a correct code, closing leaves the passcode in the record, so leaving the show this
    // way does not remove its lock.
    EXPECT_EQ(storedPasscode(), stored);
}

TEST_F(MainWindowLockTest, APasscodeThatCannotBeStoredDoesNotLock)
{
    MainWindow *w = window();
    // Another thread commits a change of the same record first: this commit is refused.
    ScreenLockStore::setBeforeCommitHook([] {
        std::thread other([] {
            Archive::ChangeContext context;
            Archive::objectCast<ShowObjects::ProjectProperties>(
                Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId))
                ->dotPitch = 7.5;
            context.commit();
        });
        // Joining inside the hook makes sure the other commit is complete before the window's own
        // commit goes on. The change is to dotPitch and not to the passcode, so a conflict on the
        // record is enough for the refusal.
        other.join();
    });
    passcode.codes = QStringList{QStringLiteral("1234")};
    // The answer has to be set up before locking, because the message appears while lockOrUnlock()
    // is still running.
    prompts->press(QMessageBox::Ok);
    w->lockOrUnlock(true);
    EXPECT_FALSE(w->isLocked());
    EXPECT_TRUE(w->mainToolBar()->isVisible());
    EXPECT_TRUE(storedPasscode().isEmpty());
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_EQ(prompts->messages()[0].title, QStringLiteral("Screen Lock"));
}
