#include "operator_input_hold.h"

#include "input/operator_input.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

namespace {

// A box open over the program takes its answer while the hold lives: the work that opened it
// waits for that answer, and nothing but the box takes input while it is open.
bool aimedAtOpenBox(QObject *watched)
{
    QWidget *box = QApplication::activeModalWidget();
    if (!box)
        return false;
    if (watched == static_cast<QObject *>(box->windowHandle()))
        return true;
    const auto *widget = qobject_cast<QWidget *>(watched);
    return widget && widget->window() == box;
}

} // namespace

OperatorInputHold::OperatorInputHold()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

OperatorInputHold::~OperatorInputHold()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool OperatorInputHold::eventFilter(QObject *watched, QEvent *event)
{
    if (aimedAtOpenBox(watched))
        return false;
    // A release ends the gesture its press began: it passes when the press came before the
    // hold, so that no button or drag stays down, and is dropped with a press the hold dropped.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        m_droppedButtons |= static_cast<const QMouseEvent *>(event)->button();
        return true;
    case QEvent::MouseButtonRelease: {
        const Qt::MouseButton button = static_cast<const QMouseEvent *>(event)->button();
        const bool dropped = m_droppedButtons & button;
        m_droppedButtons &= ~Qt::MouseButtons(button);
        return dropped;
    }
    case QEvent::KeyPress:
        m_droppedKeys.insert(static_cast<const QKeyEvent *>(event)->key());
        return true;
    case QEvent::KeyRelease:
        return m_droppedKeys.remove(static_cast<const QKeyEvent *>(event)->key());
    case QEvent::Close:
        if (!event->spontaneous())
            return false; // the program's own close
        emit closeAsked(watched);
        return true;
    default:
        return isOperatorInput(event); // releases are handled above
    }
}
