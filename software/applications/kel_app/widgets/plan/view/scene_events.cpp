/*
 * Carries view notices to a scene as custom events whose type numbers come from Pylon::EventTypes,
 * so a receiver can compare type() with the static eventType() before it casts.
 */
#include "scene_events.h"

#include "pylon_core/archive/startup/event_types.h"

// eventType() is static, so calling it before the base is built is allowed.
GraphicsSceneEnterEvent::GraphicsSceneEnterEvent(QGraphicsView *view, const QPointF &scenePos)
    : QEvent(eventType()), m_view(view), m_scenePos(scenePos)
{
}

QEvent::Type GraphicsSceneEnterEvent::eventType()
{
    return QEvent::Type(Pylon::EventTypes::planViewEnter());
}

GraphicsSceneLeaveEvent::GraphicsSceneLeaveEvent(QGraphicsView *view) : QEvent(eventType()), m_view(view) {}

QEvent::Type GraphicsSceneLeaveEvent::eventType()
{
    return QEvent::Type(Pylon::EventTypes::planViewLeave());
}

ViewAutoScrollEvent::ViewAutoScrollEvent(double dx, double dy) : QEvent(eventType()), m_dx(dx), m_dy(dy) {}

QEvent::Type ViewAutoScrollEvent::eventType()
{
    return QEvent::Type(Pylon::EventTypes::viewAutoScroll());
}
