/*
 * Asks for confirmation before devices or fixtures are unaddressed, with a sentence chosen by
 * scope. The S key closes the box with QDialog::Accepted, while Cancel is the lone button and also
 * answers Escape.
 */
#include "unconfig_confirm_message_box.h"

#include <QKeyEvent>

UnconfigConfirmMessageBox::UnconfigConfirmMessageBox(int scope, QWidget* parent) : QMessageBox(parent)
{
    setWindowTitle(tr("Quick Address"));
    setIcon(QMessageBox::Question);
    setText(tr("Are you sure you want to go ahead?"));
    QString sentence;
    switch (scope) {
    case 0:
        sentence = tr("This will unaddress all connected devices.");
        break;
    case 1:
        sentence = tr("This will unaddress all selected fixtures.");
        break;
    case 2:
        sentence = tr("This will unaddress all selected devices.");
        break;
    default:
        sentence = QStringLiteral("???");
        break;
    }
    setInformativeText(sentence + QLatin1Char(' ') + tr("Press \"s\" to continue."));
    setStandardButtons(QMessageBox::Cancel);
    setEscapeButton(QMessageBox::Cancel);
}

bool UnconfigConfirmMessageBox::event(QEvent* event)
{
    // Caught in event(), before QMessageBox handles key presses. The test is on the key, so Shift
    // or Caps Lock makes no difference.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_S) {
        done(QDialog::Accepted);
        return true;
    }
    return QMessageBox::event(event);
}
