/*
 * Asks for a four-digit passcode and keeps OK disabled until the entry will do. Each text change
 * leads to evaluateOk, which compares with the stored passcode in enter mode and only checks the
 * length in set mode. Enter mode also runs a single-shot timer that rejects the dialog, and
 * request wraps the whole exchange for callers that want just the accepted entry.
 */
#include "password_dialog.h"

#include "objects/settings/stored_passcode.h"
#include "widgets/password_edit.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QRegularExpression &fourDigits()
{
    // Zero to four digits, so that the field can be empty or partly filled while typing; the full
    // length is checked in evaluateOk.
    static const QRegularExpression expression(QStringLiteral("\\d{0,4}"));
    return expression;
}

} // namespace

PasswordDialog::PasswordDialog(int mode, QWidget *parent)
    : TranslatableWidget<Tessella::Dialog>(parent)
    , m_mode(mode)
    , m_inactivityTimer(new QTimer(this))
    , m_messageLabel(new QLabel(this))
    , m_entry(new PasswordEdit(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    m_entry->lineEdit()->setValidator(new QRegularExpressionValidator(fourDigits(), m_entry));
    connect(m_entry, &PasswordEdit::textChanged, this, &PasswordDialog::evaluateOk);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_messageLabel);
    layout->addWidget(m_entry, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    layout->addWidget(m_buttons, 0, Qt::AlignRight);
    setTabOrder(m_entry, m_buttons);
    m_entry->setFocus();

    m_inactivityTimer->setSingleShot(true);
    connect(m_inactivityTimer, &QTimer::timeout, this, &PasswordDialog::onInactivityTimeout);
    // No text change has happened yet, so evaluateOk has not run to set this.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    // The count begins once the dialog's event loop runs, that is once it is shown.
    if (isEnterMode())
        QTimer::singleShot(0, this, &PasswordDialog::restartInactivityTimer);
}

void PasswordDialog::setPassword(const QString &storedPasscode)
{
    if (storedPasscode == m_storedPasscode)
        return;
    m_storedPasscode = storedPasscode;
    // The same entry may be right or wrong against the new passcode, so OK is judged again.
    evaluateOk();
}

void PasswordDialog::setMessage(const QString &message)
{
    // QString treats null and empty as equal, but here null selects the mode's own text and an
    // empty string shows a blank label, so both are compared.
    if (message == m_message && message.isNull() == m_message.isNull())
        return;
    m_message = message;
    retranslate();
}

void PasswordDialog::setCancelButtonText(const QString &text)
{
    m_buttons->button(QDialogButtonBox::Cancel)->setText(text);
}

void PasswordDialog::restartInactivityTimer()
{
    // Starting a running timer begins its count anew. The mode is not checked, so a call in set
    // mode starts the time-out there too.
    m_inactivityTimer->start(kInactivityTimeoutMs);
}

QString PasswordDialog::password() const
{
    return m_entry->lineEdit()->text();
}

void PasswordDialog::evaluateOk()
{
    const QString entered = password();
    // In enter mode the comparison runs on each change, partial entries included. In set mode
    // "123" leaves OK disabled and "1234" enables it.
    const bool ok = isEnterMode() ? ShowObjects::StoredPasscode::matches(m_storedPasscode, entered)
                                  : entered.size() == 4;
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(ok);
}

void PasswordDialog::onInactivityTimeout()
{
    if (m_timedOut)
        return;
    // Set before reject, so that whoever handles the rejection can already read timedOut().
    m_timedOut = true;
    reject();
}

void PasswordDialog::retranslate()
{
    setWindowTitle(isEnterMode() ? tr("Enter Password") : tr("Set New Password"));
    if (!m_message.isNull())
        m_messageLabel->setText(m_message);
    else if (isEnterMode())
        m_messageLabel->setText(tr("The screen is locked. Please enter 4-digit passcode to unlock."));
    else
        m_messageLabel->setText(tr("Please enter a new 4-digit passcode to lock the screen."));
}

void PasswordDialog::request(QWidget *parent, int mode, const QString &storedPasscode, const QString &message,
                             std::function<void(const QString &)> accepted)
{
    auto *dialog = new PasswordDialog(mode, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setPassword(storedPasscode);
    dialog->setMessage(message);
    // A rejection, the time-out included, calls nothing. Reading the entry here works despite
    // delete-on-close, because Qt defers that deletion to the event loop.
    connect(dialog, &QDialog::accepted, dialog, [dialog, accepted = std::move(accepted)]() {
        if (accepted)
            accepted(dialog->password());
    });
    // Returns at once, so code after request runs before the operator has answered.
    dialog->open();
}
