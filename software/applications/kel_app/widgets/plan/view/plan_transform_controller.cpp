/*
 * Keeps one zoom and one centre that several views can follow. The actions, wheel steps, resets
 * and range changes work out a target and pass it to setZoom(), which clamps, stores and then
 * signals it; setCenter() stores and signals without a clamp. Both return early on an unchanged
 * value, which also ends the loop when a listener writes back what it was just told.
 */
#include "plan_transform_controller.h"

#include <QAction>

PlanTransformController::PlanTransformController(QObject *parent)
    : QObject(parent), m_zoomInAction(new QAction(tr("Zoom In"), this)),
      m_zoomOutAction(new QAction(tr("Zoom Out"), this)), m_resetZoomAction(new QAction(tr("Reset Zoom"), this)),
      m_scrollDragAction(new QAction(tr("Scroll Drag"), this))
{
    qRegisterMetaType<PlanTransformController::ZoomOperation>();
    QList<QKeySequence> zoomInKeys{QKeySequence(Qt::CTRL + Qt::Key_Equal)};
    for (const QKeySequence &key : QKeySequence::keyBindings(QKeySequence::ZoomIn))
        if (!zoomInKeys.contains(key))
            zoomInKeys.append(key);
    m_zoomInAction->setShortcuts(zoomInKeys);
    m_zoomOutAction->setShortcuts(QKeySequence::ZoomOut);
    m_resetZoomAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_0));
    m_scrollDragAction->setCheckable(true);
    connect(m_zoomInAction, &QAction::triggered, this, &PlanTransformController::zoomIn);
    connect(m_zoomOutAction, &QAction::triggered, this, &PlanTransformController::zoomOut);
    connect(m_resetZoomAction, &QAction::triggered, this, &PlanTransformController::resetZoom);
}

void PlanTransformController::setZoom(uint percent, ZoomOperation operation)
{
    const uint clamped = qBound(m_minZoom, percent, m_maxZoom);
    if (clamped == m_zoom)
        return;
    m_zoom = clamped;
    m_zoomInAction->setEnabled(m_zoom < m_maxZoom);
    m_zoomOutAction->setEnabled(m_zoom > m_minZoom);
    // m_zoom is already stored, so slots that call zoom() instead of using the argument see the
    // new value.
    emit zoomLevelChanged(m_zoom);
    emit zoomLevelChanged(m_zoom, operation);
}

void PlanTransformController::setZoomRange(uint minZoom, uint maxZoom)
{
    m_minZoom = minZoom;
    m_maxZoom = maxZoom;
    setZoom(m_zoom, SetOperation);
}

void PlanTransformController::zoomIn()
{
    setZoom(m_zoom + zoomStep, ZoomInOperation);
}

void PlanTransformController::zoomOut()
{
    // Guards the unsigned subtraction: zoom 20 with step 30 passes 0, which setZoom() raises to
    // the minimum, instead of wrapping to a huge value.
    setZoom(m_zoom < zoomStep ? 0 : m_zoom - zoomStep, ZoomOutOperation);
}

void PlanTransformController::resetZoom()
{
    // 100 where the range allows it, otherwise the nearest limit: 20 to 80 gives 80, 150 to 400
    // gives 150.
    const uint target = m_maxZoom < 100 ? m_maxZoom : qMax(100u, m_minZoom);
    if (target != m_zoom)
        setZoom(target, ResetOperation);
}

void PlanTransformController::wheelZoom(int notches)
{
    // Signed 64-bit arithmetic avoids unsigned wrap: from zoom 100 with step 3, -2 notches give 94
    // and -40 give 0, before setZoom() clamps.
    qint64 delta = qint64(notches) * zoomStep;
    if (delta < 0 && -delta > qint64(m_zoom))
        delta = -qint64(m_zoom);
    setZoom(uint(qMin<qint64>(qint64(m_zoom) + delta, UINT_MAX)), WheelOperation);
}

void PlanTransformController::setCenter(const QPointF &center)
{
    if (center == m_center) // QPointF compares fuzzily
        return;
    m_center = center;
    emit centerChanged(center);
}
