// The screen lock: a passcode kept hashed in the show, the lock bar in place of the tool bar,
// the Live page while locked, and every input opening the unlock dialog.

#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/passcode_prompt.h"
#include "kel_app/main/screen_lock_store.h"
#include "kel_app/main/show_life_cycle.h"
#include "prompt/prompt.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QStackedWidget>
#include <QToolBar>

namespace {

// Matches no passcode: an unreadable stored passcode must not turn into "no passcode".
const QString kUnreadablePasscode = QStringLiteral("$argon2id$unreadable");

// The wheel is input too: a focused slider or spin box would take it.
bool isInput(QEvent::Type type)
{
    return (type >= QEvent::MouseButtonPress && type <= QEvent::KeyRelease) || type == QEvent::Wheel;
}

} // namespace

void MainWindow::setPasscodePrompt(PasscodePrompt *prompt)
{
    m_passcodePrompt = prompt;
    updateViewSwitchEnabled();
}

void MainWindow::lockOrUnlock(bool lock)
{
    if (m_passcodeOpen || !m_passcodePrompt)
        return;
    const std::optional<QString> stored = ScreenLockStore::read();
    if (lock && !stored)
        return;
    m_passcodeOpen = true;
    const PasscodePrompt::Result result =
        m_passcodePrompt->run(this, lock ? PasscodePrompt::SetNewPassword : PasscodePrompt::EnterPassword,
                              stored ? *stored : kUnreadablePasscode, lock ? QString() : tr("Close Configuration"));
    m_passcodeOpen = false;

    if (result.accepted) {
        if (lock) {
            if (result.entered.isEmpty())
                return;
            // A lock that could not be stored would open again over no passcode at all.
            if (!ScreenLockStore::writePasscode(result.entered)) {
                Pylon::Prompt::critical(this, tr("Screen Lock"),
                                        tr("The screen could not be locked: the passcode could not be stored."));
                return;
            }
            setLocked(true);
        } else {
            ScreenLockStore::writePasscode(QString());
            setLocked(false);
        }
        return;
    }
    if (!lock && !result.timedOut) {
        // Close Configuration: the show closes and keeps its passcode.
        setLocked(false);
        closePages();
        m_application->showLifeCycle()->closeShow();
    }
}

void MainWindow::setLocked(bool locked)
{
    m_screenLocked = locked;
    m_pressedWhileLocked = false;
    m_toolBar->setVisible(!locked);
    m_lockBanner->setVisible(locked);
    if (!locked) {
        if (m_savedView != Invalid) {
            const View saved = m_savedView;
            m_savedView = Invalid;
            setView(saved);
        }
        return;
    }
    m_lockBanner->setFixedHeight(m_toolBar->sizeHint().height());
    if (m_savedView != Invalid)
        return;
    m_savedView = m_view == Invalid ? Setup : m_view;
    // The page being left is left properly: quick addressing stops, placing ends, the colour
    // targets are committed and the Fixture Adjuster asks about its unstored adjustments.
    followViewInSetupTools(Live);
    onColourViewChange(m_view, Live);
    onCalibrationViewChange(m_view, Live);
    m_editActions.setCalibrationMode(false);
    if (m_pageStack)
        m_pageStack->setCurrentIndex(int(LivePage));
    placePanelSettings(Live);
    m_advanced->setChecked(false);
    m_view = Live;
    showVideoInputPanel(Live);
    m_editActions.setView(int(Live));
    updateViewActions();
    updateViewModesIcon();
}

// While locked no input reaches the window: the first opens the unlock dialog, and key
// shortcuts are overridden so that they arrive as plain key presses.
bool MainWindow::filterLockedInput(QEvent *event)
{
    if (!m_screenLocked || m_view == Invalid)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        if (m_passcodeOpen)
            return false;
        event->accept();
        return true;
    }
    if (!isInput(event->type()))
        return false;
    if (m_passcodeOpen) {
        m_passcodePrompt->restartInactivityTimer();
        return false;
    }
    // Taken here, so that no parent is offered it again: the application ignores a wheel event
    // before it delivers it and passes it on to the parents while nobody accepts it.
    event->accept();
    // The release of the key or button that confirmed the lock comes after it: it is swallowed
    // and opens nothing, or Return in the passcode dialog would lock and ask to unlock at once.
    const bool release = event->type() == QEvent::KeyRelease || event->type() == QEvent::MouseButtonRelease;
    if (release && !m_pressedWhileLocked)
        return true;
    if (!release && event->type() != QEvent::MouseMove)
        m_pressedWhileLocked = true;
    lockOrUnlock(false);
    return true;
}
