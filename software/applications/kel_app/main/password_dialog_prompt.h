#pragma once

// The screen lock's passcode question as the operator sees it: the four-digit dialog, given the
// stored form to match an entry against.

#include "kel_app/main/passcode_prompt.h"

#include <QPointer>

class PasswordDialog;

class PasswordDialogPrompt : public PasscodePrompt
{
public:
    Result run(QWidget *parent, Mode mode, const QString &storedForm, const QString &cancelText) override;
    void restartInactivityTimer() override;

private:
    QPointer<PasswordDialog> m_open;
};
