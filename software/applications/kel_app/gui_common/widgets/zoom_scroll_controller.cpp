/*
 * Moves a view between levels 0 and n by factors of 2, n being the size of the factor table. A
 * step signals the buttons only when it leaves or reaches an end of that range. A new view is
 * brought to the old step by replaying the steps on it.
 */
#include "widgets/zoom_scroll_controller.h"

ZoomScrollController::ZoomScrollController(int stepCount, int baseLevel, QObject *parent)
    : QObject(parent)
    , m_factors(qMax(0, stepCount), 2.0)
    , m_base(qBound(0, baseLevel, m_factors.size()))
{
}

void ZoomScrollController::zoomIn(const QPointF &anchor)
{
    const int n = m_factors.size();
    const int l = level();
    if (l >= n || !m_view)
        return;
    m_view->zoomBy(m_factors[l], anchor);
    if (l == 0)
        emit canZoomOut(true);
    ++m_step;
    if (level() == n)
        emit canZoomIn(false);
}

void ZoomScrollController::zoomOut(const QPointF &anchor)
{
    const int n = m_factors.size();
    const int l = level();
    if (l < 1 || !m_view)
        return;
    // The factor of the level below undoes the step that led here: going from level 3 to 2 divides
    // by m_factors[2], which took 2 to 3.
    m_view->zoomBy(1.0 / m_factors[l - 1], anchor);
    if (l == n)
        emit canZoomIn(true);
    --m_step;
    if (level() == 0)
        emit canZoomOut(false);
}

void ZoomScrollController::setView(ZoomScrollObject *view)
{
    int horizontal = 0, vertical = 0;
    if (m_view)
        m_view->scrollPosition(horizontal, vertical);
    m_view = view;
    if (!view) {
        m_step = 0;
        emit canZoomIn(false);
        emit canZoomOut(false);
        return;
    }
    view->zoomController = this;
    const int oldStep = m_step;
    m_step = 0;
    view->resetZoom();
    for (int i = 0; i < oldStep; ++i)
        zoomIn(QPointF(0, 0));
    for (int i = 0; i > oldStep; --i)
        zoomOut(QPointF(0, 0));
    emit canZoomIn(level() != m_factors.size());
    emit canZoomOut(level() != 0);
    view->setScrollPosition(horizontal, vertical);
}
