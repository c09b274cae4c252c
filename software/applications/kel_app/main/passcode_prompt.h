#pragma once

// The four-digit passcode dialog behind the screen lock. It is given the passcode's stored
// form and matches what the operator types against it itself (StoredPasscode::matches); the
// main window never sees a clear passcode except the new one it stores hashed. Until a dialog
// is installed the Lock action stays disabled.

#include <QString>

class QWidget;

class PasscodePrompt
{
public:
    enum Mode : int { SetNewPassword = 0, EnterPassword = 1 };

    struct Result
    {
        bool accepted = false;
        // The new passcode when setting one; empty when entering.
        QString entered;
        // Closed by its own inactivity timeout rather than by the operator.
        bool timedOut = false;
    };

    virtual ~PasscodePrompt() = default;

    // Modal. When entering, cancelText names the button that closes the show instead.
    virtual Result run(QWidget *parent, Mode mode, const QString &storedForm, const QString &cancelText) = 0;
    // Input while the dialog is open keeps it open.
    virtual void restartInactivityTimer() = 0;
};
