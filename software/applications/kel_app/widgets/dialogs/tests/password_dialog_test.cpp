/*
 * Exercises the passcode dialog in its two modes: choosing a new four-digit passcode, and entering
 * one to be checked against a stored form. Keys are sent to the entry field and the state of the
 * OK button is read back, since that is where the dialog shows whether the entry is acceptable.
 * Further tests cover the inactivity timer, which rejects the dialog when it runs out, and the
 * request call, which opens a dialog on a page and passes the entry to a callback. Timer tests
 * shorten the running timer by hand instead of waiting for the full time-out.
 */
#include "password_dialog.h"
#include "support/hang_deadline.h"

#include "objects/settings/stored_passcode.h"
#include "widgets/password_edit.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QPushButton *okButton(const PasswordDialog &dialog)
{
    return dialog.buttons()->button(QDialogButtonBox::Ok);
}

// Sends real key events to the field, so its input restrictions apply as they do for an operator;
// setting the text directly would bypass them.
void type(PasswordDialog &dialog, const QString &keys)
{
    QTest::keyClicks(dialog.entry()->lineEdit(), keys);
}

// Keys typed one after another in set mode, with what the field then holds and whether OK is
// on: letters and a fifth digit never get in, and deleting one of four disables OK again.
TEST(PasswordDialogTest, SetModeTakesFourDigitsOnly)
{
    struct Step {
        const char *what;
        QString keys;
        bool backspace;
        QString text;
        bool ok;
    };
    // The steps build on one another in a single dialog: each expected text starts from what the
    // step before left, so the order cannot be changed on its own.
    const Step steps[] = {
        {"three digits", QStringLiteral("123"), false, QStringLiteral("123"), false},
        {"a letter is refused", QStringLiteral("a"), false, QStringLiteral("123"), false},
        {"the fourth digit enables OK", QStringLiteral("4"), false, QStringLiteral("1234"), true},
        {"a fifth digit is refused", QStringLiteral("5"), false, QStringLiteral("1234"), true},
        {"deleting one disables OK", QString(), true, QStringLiteral("123"), false},
        {"a digit again", QStringLiteral("9"), false, QStringLiteral("1239"), true},
    };
    PasswordDialog dialog(PasswordDialog::SetMode);
    dialog.show();
    EXPECT_FALSE(okButton(dialog)->isEnabled());
    for (const Step &step : steps) {
        if (step.backspace)
            QTest::keyClick(dialog.entry()->lineEdit(), Qt::Key_Backspace);
        else
            type(dialog, step.keys);
        EXPECT_EQ(dialog.password(), step.text) << step.what;
        EXPECT_EQ(okButton(dialog)->isEnabled(), step.ok) << step.what;
    }
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Set New Password"));
    EXPECT_EQ(dialog.messageLabel()->text(), QStringLiteral("Please enter a new 4-digit passcode to lock the screen."));
}

// The caller hands the stored form: a slow hash from a current show, or a clear value from an
// older one. OK is on only while the entry matches it.
TEST(PasswordDialogTest, EnterModeMatchesTheStoredForm)
{
    const QString hashed = ShowObjects::StoredPasscode::hash(QStringLiteral("4711"));
    // Makes sure that the hashed cases below really use a form different from the clear passcode;
    // otherwise they would repeat the clear cases.
    ASSERT_NE(hashed, QStringLiteral("4711"));
    struct Case {
        const char *what;
        QString stored;
        QString entry;
        bool ok;
    };
    // The fourth case types the first four characters of the hash, which must not unlock although
    // they come from the stored text.
    const Case cases[] = {
        {"hashed, right passcode", hashed, QStringLiteral("4711"), true},
        {"hashed, wrong passcode", hashed, QStringLiteral("4712"), false},
        {"hashed, three digits", hashed, QStringLiteral("471"), false},
        {"the hash text itself is no passcode", hashed, hashed.left(4), false},
        {"clear, right passcode", QStringLiteral("4711"), QStringLiteral("4711"), true},
        {"clear, wrong passcode", QStringLiteral("4711"), QStringLiteral("1147"), false},
    };
    for (const Case &c : cases) {
        // A new dialog for each case, so no typed text carries over.
        PasswordDialog dialog(PasswordDialog::EnterMode);
        dialog.setPassword(c.stored);
        type(dialog, c.entry);
        EXPECT_EQ(okButton(dialog)->isEnabled(), c.ok) << c.what;
    }
}

// Nothing is typed between the two checks: replacing the stored passcode has to re-examine the
// existing entry by itself, here turning "2222" from wrong to right.
TEST(PasswordDialogTest, NewStoredPasscodeReevaluatesTheEntry)
{
    PasswordDialog dialog(PasswordDialog::EnterMode);
    dialog.setPassword(QStringLiteral("1111"));
    type(dialog, QStringLiteral("2222"));
    EXPECT_FALSE(okButton(dialog)->isEnabled());
    dialog.setPassword(ShowObjects::StoredPasscode::hash(QStringLiteral("2222")));
    EXPECT_TRUE(okButton(dialog)->isEnabled());
}

TEST(PasswordDialogTest, MessageAndCancelText)
{
    PasswordDialog dialog(PasswordDialog::EnterMode);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Enter Password"));
    EXPECT_EQ(dialog.messageLabel()->text(),
              QStringLiteral("The screen is locked. Please enter 4-digit passcode to unlock."));
    const QString thermal = QStringLiteral("Thermal throttling settings are locked. Please enter 4-digit passcode to unlock.");
    dialog.setMessage(thermal);
    EXPECT_EQ(dialog.messageLabel()->text(), thermal);
    // An empty message brings the default text of the mode back instead of leaving the label
    // blank.
    dialog.setMessage(QString());
    EXPECT_EQ(dialog.messageLabel()->text(),
              QStringLiteral("The screen is locked. Please enter 4-digit passcode to unlock."));
    dialog.setCancelButtonText(QStringLiteral("Close Configuration"));
    EXPECT_EQ(dialog.buttons()->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Close Configuration"));
}

// Enter mode counts from the first turn of the event loop; set mode only when a caller starts it.
TEST(PasswordDialogTest, InactivityTimerRunsInEnterModeOnly)
{
    PasswordDialog enter(PasswordDialog::EnterMode);
    PasswordDialog set(PasswordDialog::SetMode);
    // Constructing the dialog does not start the timer; it is still idle before the dialog is
    // shown and events are processed.
    EXPECT_FALSE(enter.inactivityTimer()->isActive());
    enter.show();
    set.show();
    // Both dialogs are already shown here, so the set mode dialog goes through the same event
    // processing, and its idle timer below is not just a matter of too little time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(enter.inactivityTimer()->isActive()); }, KelTest::kHangDeadlineMs)) << "enter.inactivityTimer()->isActive()";
    EXPECT_EQ(enter.inactivityTimer()->interval(), PasswordDialog::kInactivityTimeoutMs);
    EXPECT_FALSE(set.inactivityTimer()->isActive());

    // An explicit restart starts the timer in set mode too, so the mode decides about the
    // automatic start alone.
    set.restartInactivityTimer();
    EXPECT_TRUE(set.inactivityTimer()->isActive());
}

TEST(PasswordDialogTest, RestartPostponesByAFullTimeout)
{
    PasswordDialog dialog(PasswordDialog::EnterMode);
    dialog.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(dialog.inactivityTimer()->isActive()); }, KelTest::kHangDeadlineMs)) << "dialog.inactivityTimer()->isActive()";
    // Starting a QTimer with a value also changes its interval. The restart therefore has to set
    // the full time-out again; merely starting the timer anew would run for another 50 ms.
    dialog.inactivityTimer()->start(50); // as if almost all of the time-out had passed
    dialog.restartInactivityTimer();
    // Allows one second for the time that passes between the restart and this check.
    EXPECT_GT(dialog.inactivityTimer()->remainingTime(), PasswordDialog::kInactivityTimeoutMs - 1000);
    EXPECT_TRUE(dialog.isVisible());
}

// The time-out rejects once and says so; Escape rejects without it.
TEST(PasswordDialogTest, TimeOutRejectsOnceAndIsReported)
{
    PasswordDialog dialog(PasswordDialog::EnterMode);
    dialog.setPassword(ShowObjects::StoredPasscode::hash(QStringLiteral("1234")));
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    dialog.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(dialog.inactivityTimer()->isActive()); }, KelTest::kHangDeadlineMs)) << "dialog.inactivityTimer()->isActive()";
    // Shortens the running timer to 1 ms, so the time-out happens as soon as events are processed.
    dialog.inactivityTimer()->start(1);
    (void)QTest::qWaitFor([&] { return (rejected.count()) == (1); }, KelTest::kHangDeadlineMs);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_TRUE(dialog.timedOut());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());

    // The dialog is brought back and its timer fired again. The 30 ms wait leaves ample time for
    // the 1 ms timer, and neither a second rejection nor a hidden dialog may follow.
    dialog.show();
    dialog.inactivityTimer()->start(1);
    QTest::qWait(30);
    EXPECT_EQ(rejected.count(), 1) << "a later firing does nothing";
    EXPECT_TRUE(dialog.isVisible());

    // A separate dialog, as the first one has already timed out. Escape gives the same Rejected
    // result, so timedOut() is what tells the two endings apart.
    PasswordDialog escaped(PasswordDialog::EnterMode);
    escaped.show();
    QTest::keyClick(escaped.entry()->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(escaped.result(), QDialog::Rejected);
    EXPECT_FALSE(escaped.timedOut());
}

// The thermal page's lock asks through request: the dialog goes away when closed and hands the
// entry over only on OK.
TEST(PasswordDialogTest, RequestHandsTheEntryOverOnOk)
{
    QWidget page;
    page.show();
    QStringList received;
    PasswordDialog::request(&page, PasswordDialog::SetMode, QString(),
                            QStringLiteral("Please enter a new 4-digit passcode to lock thermal throttling settings."),
                            [&received](const QString &entry) { received << entry; });
    // request() hands back no dialog, so it is found as a child of the page. The QPointer turns
    // null when the dialog is destroyed, which lets the test observe its removal.
    QPointer<PasswordDialog> dialog = page.findChild<PasswordDialog *>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    type(*dialog, QStringLiteral("9876"));
    QTest::mouseClick(okButton(*dialog), Qt::LeftButton);
    // Destruction happens in the event loop after the click. Waiting for it also ensures that the
    // search after the next request cannot find the old dialog.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(!dialog); }, KelTest::kHangDeadlineMs)) << "!dialog";
    EXPECT_EQ(received, QStringList{QStringLiteral("9876")});

    PasswordDialog::request(&page, PasswordDialog::EnterMode, ShowObjects::StoredPasscode::hash(QStringLiteral("9876")),
                            QString(), [&received](const QString &entry) { received << entry; });
    dialog = page.findChild<PasswordDialog *>();
    ASSERT_TRUE(dialog);
    // The correct passcode is typed before rejecting, so the rejection alone is what keeps the
    // entry from the callback.
    type(*dialog, QStringLiteral("9876"));
    dialog->reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(!dialog); }, KelTest::kHangDeadlineMs)) << "!dialog";
    EXPECT_EQ(received.size(), 1) << "Cancel hands nothing over";
}

} // namespace
