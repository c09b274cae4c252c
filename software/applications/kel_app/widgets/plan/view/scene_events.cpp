#include "scene_events.h"

GraphicsSceneEnterEvent::GraphicsSceneEnterEvent(QGraphicsView *view, const QPointF &scenePos)
    : QEvent(eventType()), m_view(view), m_scenePos(scenePos)
{
}

QEvent::Type GraphicsSceneEnterEvent::eventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

GraphicsSceneLeaveEvent::GraphicsSceneLeaveEvent(QGraphicsView *view) : QEvent(eventType()), m_view(view) {}

QEvent::Type GraphicsSceneLeaveEvent::eventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

ViewAutoScrollEvent::ViewAutoScrollEvent(double dx, double dy) : QEvent(eventType()), m_dx(dx), m_dy(dy) {}

QEvent::Type ViewAutoScrollEvent::eventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}
