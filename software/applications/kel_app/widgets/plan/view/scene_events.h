#pragma once

#include <QEvent>
#include <QPointF>

class QGraphicsView;

// Events a plan view sends to its scene: the mouse entered or left the view, and the view
// scrolled by itself while a button was held near its border.

class GraphicsSceneEnterEvent : public QEvent
{
public:
    GraphicsSceneEnterEvent(QGraphicsView *view, const QPointF &scenePos);
    static QEvent::Type eventType();

    QGraphicsView *view() const { return m_view; }
    QPointF scenePos() const { return m_scenePos; }

private:
    QGraphicsView *m_view;
    QPointF m_scenePos;
};

class GraphicsSceneLeaveEvent : public QEvent
{
public:
    explicit GraphicsSceneLeaveEvent(QGraphicsView *view);
    static QEvent::Type eventType();

    QGraphicsView *view() const { return m_view; }

private:
    QGraphicsView *m_view;
};

// The distance just scrolled, in scene units.
class ViewAutoScrollEvent : public QEvent
{
public:
    ViewAutoScrollEvent(double dx, double dy);
    static QEvent::Type eventType();

    double dx() const { return m_dx; }
    double dy() const { return m_dy; }

private:
    double m_dx;
    double m_dy;
};
