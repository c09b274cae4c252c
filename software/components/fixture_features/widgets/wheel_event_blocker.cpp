#include "fixture_features/widgets/wheel_event_blocker.h"

#include <QEvent>
#include <QWidget>

WheelEventBlocker::WheelEventBlocker(QWidget *watched, QObject *parent) : QObject(parent), m_watched(watched)
{
    watched->installEventFilter(this);
}

bool WheelEventBlocker::eventFilter(QObject *object, QEvent *event)
{
    if (object == m_watched && event->type() == QEvent::Wheel && !m_watched->hasFocus()) {
        // Kept from the editor; left unaccepted, it goes on to the view, which scrolls.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(object, event);
}
