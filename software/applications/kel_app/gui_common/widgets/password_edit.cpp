/*
 * Wraps a line edit whose echo mode follows a checkable action at its trailing end. Toggling the
 * action runs showPassword(), and losing the focus unchecks it, which masks the text by the same
 * path. The field's own signals are passed on as signals of this widget.
 */
#include "widgets/password_edit.h"

#include "widgets/program_icon.h"

#include <QAction>
#include <QEvent>

PasswordEdit::PasswordEdit(QWidget *parent)
    : ProxyWidget<QLineEdit>(parent)
    , m_show(new QAction(this))
{
    m_show->setCheckable(true);
    // Hidden while the field is empty; the textChanged handler below shows it.
    m_show->setVisible(false);
    child()->addAction(m_show, QLineEdit::TrailingPosition);
    child()->setEchoMode(QLineEdit::Password);
    child()->installEventFilter(this);
    // The action starts unchecked and emits no toggled signal, so its text and icon are set here.
    showPassword(false);
    setFocusProxy(child());
    setSizePolicy(child()->sizePolicy());
    connect(child(), &QLineEdit::returnPressed, this, &PasswordEdit::returnPressed);
    connect(child(), &QLineEdit::editingFinished, this, &PasswordEdit::editingFinished);
    connect(child(), &QLineEdit::textChanged, this, [this](const QString &text) {
        m_show->setVisible(!text.isEmpty());
        emit textChanged(text);
    });
    connect(m_show, &QAction::toggled, this, &PasswordEdit::showPassword);
}

void PasswordEdit::showPassword(bool shown)
{
    child()->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    m_show->setText(shown ? tr("Hide password") : tr("Show password"));
    m_show->setIcon(programIcon(shown ? "visibility_on.svg" : "visibility_off.svg"));
}

bool PasswordEdit::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed, and still reaches the field.
    if (watched == child() && event->type() == QEvent::FocusOut)
        m_show->setChecked(false);
    return ProxyWidget<QLineEdit>::eventFilter(watched, event);
}
