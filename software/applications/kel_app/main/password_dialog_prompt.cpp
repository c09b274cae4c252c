/*
 * Runs the passcode dialog modally on the stack and turns its outcome into a Result. While it is
 * open, m_open lets restartInactivityTimer reach it from the dialog's nested event loop.
 */
#include "kel_app/main/password_dialog_prompt.h"

#include "kel_app/widgets/dialogs/password_dialog.h"

PasscodePrompt::Result PasswordDialogPrompt::run(QWidget *parent, Mode mode, const QString &storedForm,
                                                 const QString &cancelText)
{
    PasswordDialog dialog(mode == SetNewPassword ? PasswordDialog::SetMode : PasswordDialog::EnterMode, parent);
    if (mode == EnterPassword)
        dialog.setPassword(storedForm);
    if (!cancelText.isEmpty())
        dialog.setCancelButtonText(cancelText);
    m_open = &dialog;
    Result result;
    result.accepted = dialog.exec() == QDialog::Accepted;
    // Cleared before the dialog goes out of scope, so that a later restartInactivityTimer does
    // nothing instead of using a dangling pointer.
    m_open = nullptr;
    result.timedOut = dialog.timedOut();
    // Only a new passcode leaves the dialog, to be stored hashed; an entered one was matched inside.
    if (result.accepted && mode == SetNewPassword)
        result.entered = dialog.password();
    return result;
}

void PasswordDialogPrompt::restartInactivityTimer()
{
    if (m_open)
        m_open->restartInactivityTimer();
}
