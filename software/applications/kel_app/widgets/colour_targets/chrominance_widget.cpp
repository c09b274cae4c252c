/*
 * Zooms and pans a QGraphicsView and keeps its own record of the view centre. Wheel, space-bar
 * panning and resizing end in centreOn(), which limits the centre to the scene and stores it in
 * m_centre; the next wheel or pan step adds its offset to that value. Zoom changes are announced
 * through zoomChange, which also drives the enabled state of the zoom actions.
 */
#include "chrominance_widget.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

ChrominanceWidget::ChrominanceWidget(QWidget *parent) : QGraphicsView(parent)
{
    setFrameShape(QFrame::NoFrame);
    // The viewport fills itself: a background brush on the view would replace the scene's
    // background, which is the diagram itself.
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    m_zoomIn = new QAction(tr("Zoom In"), this);
    m_zoomOut = new QAction(tr("Zoom Out"), this);
    m_zoomToFit = new QAction(tr("Zoom to Fit"), this);
    m_scrollDrag = new QAction(tr("Scroll Drag"), this);
    m_scrollDrag->setCheckable(true);
    connect(m_zoomIn, &QAction::triggered, this, &ChrominanceWidget::zoomIn);
    connect(m_zoomOut, &QAction::triggered, this, &ChrominanceWidget::zoomOut);
    connect(m_zoomToFit, &QAction::triggered, this, &ChrominanceWidget::zoomToFit);
    connect(m_scrollDrag, &QAction::toggled, this, &ChrominanceWidget::onScrollDragToggled);
    // The widget listens to its own signal, so the actions follow a zoom from the wheel, an
    // action, a fit or a resize alike.
    connect(this, &ChrominanceWidget::zoomChange, this, &ChrominanceWidget::onZoomChange);
}

double ChrominanceWidget::currentZoom() const { return transform().m11() * 100; }

int ChrominanceWidget::zoom() const { return int(currentZoom()); }

void ChrominanceWidget::onZoomChange(int percent)
{
    // A fit is not held to the two limits, so the tests are inequalities: at 20 percent zooming in
    // is enabled and zooming out is not.
    m_zoomIn->setEnabled(percent < kMaximumZoom);
    m_zoomOut->setEnabled(percent > kMinimumZoom);
}

void ChrominanceWidget::zoomIn()
{
    const double z = currentZoom();
    double f = m_zoomStep;
    int n = int(f * z);
    // At the limit the factor is recomputed so the view lands on it exactly: from 380, 1.15 would
    // give 437, so n becomes 400 and f about 1.053.
    if (n > kMaximumZoom) {
        n = kMaximumZoom;
        f = kMaximumZoom / z;
    }
    scale(f, f);
    emit zoomChange(n);
}

void ChrominanceWidget::zoomOut()
{
    const double z = currentZoom();
    double f = 1 / m_zoomStep;
    int n = int(f * z);
    // The same at the lower end: from 32 a full step would give 27.8, so f becomes 30 / 32 =
    // 0.9375.
    if (n < kMinimumZoom) {
        n = kMinimumZoom;
        f = kMinimumZoom / z;
    }
    scale(f, f);
    emit zoomChange(n);
}

void ChrominanceWidget::zoomToFit()
{
    if (scene())
        fitInView(scene()->sceneRect(), Qt::KeepAspectRatio);
    emit zoomChange(int(currentZoom()));
}

QRectF ChrominanceWidget::visibleSceneRect() const
{
    return mapToScene(viewport()->rect()).boundingRect();
}

void ChrominanceWidget::centreOn(const QPointF &p)
{
    const QRectF visible = visibleSceneRect();
    const QRectF scene = sceneRect();
    // The centres that keep the view inside the scene, measured from the origin, so it suits a
    // scene rectangle starting at (0, 0). With a scene 1600 wide and 400 visible, x runs from 200
    // to 1400. When more is visible than the scene holds the width turns negative, and std::max
    // below keeps the qBound limits in order.
    const QRectF allowed(visible.width() / 2, visible.height() / 2, scene.width() - visible.width(),
                         scene.height() - visible.height());
    QPointF centre;
    if (allowed.contains(p))
        centre = p;
    else if (visible.contains(scene))
        centre = scene.center();
    else
        centre = QPointF(qBound(allowed.left(), p.x(), std::max(allowed.left(), allowed.right())),
                         qBound(allowed.top(), p.y(), std::max(allowed.top(), allowed.bottom())));
    centerOn(centre);
    // Kept as computed, because the scroll bars work in whole pixels and reading the centre back
    // would lose fractions that add up over many small steps.
    m_centre = centre;
}

void ChrominanceWidget::wheelEvent(QWheelEvent *event)
{
    const QPoint pixel = event->position().toPoint();
    const QPointF before = mapToScene(pixel);
    if (event->angleDelta().y() > 0)
        zoomIn();
    else
        zoomOut();
    const QPointF after = mapToScene(pixel);
    // Scaling moves another scene point under the cursor. Shifting the centre by the difference
    // brings the old one back, as far as the limits in centreOn() allow.
    centreOn(m_centre + (before - after));
    event->accept();
}

void ChrominanceWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space) {
        // Repeats of a held key are swallowed without effect, and panning does not start in the
        // middle of a mouse drag.
        if (!event->isAutoRepeat() && QGuiApplication::mouseButtons() == Qt::NoButton) {
            m_panning = true;
            viewport()->setCursor(Qt::OpenHandCursor);
        }
        event->accept();
        return;
    }
    QGraphicsView::keyPressEvent(event);
}

void ChrominanceWidget::keyReleaseEvent(QKeyEvent *event)
{
    // Auto-repeat can send release events while the key is still down; acting on them would end
    // the pan early.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        m_panning = false;
        viewport()->setCursor(Qt::ArrowCursor);
        event->accept();
        return;
    }
    QGraphicsView::keyReleaseEvent(event);
}

void ChrominanceWidget::mousePressEvent(QMouseEvent *event)
{
    if (m_panning && event->button() == Qt::LeftButton) {
        // A set m_panPosition marks a pan in progress. The press is not passed to the base class,
        // so no scene item is selected or moved by it.
        m_panPosition = event->pos();
        if (sceneRect().contains(mapToScene(event->pos())))
            viewport()->setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    viewport()->setCursor(Qt::ArrowCursor);
    QGraphicsView::mousePressEvent(event);
}

void ChrominanceWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (m_panning && m_panPosition) {
        // Both points are mapped before the view scrolls, so their difference is the drag in scene
        // units: 10 pixels to the right at 200 percent move the centre 5 units to the left. The
        // stored position then advances, so the next move adds just its own part.
        centreOn(m_centre + (mapToScene(*m_panPosition) - mapToScene(event->pos())));
        m_panPosition = event->pos();
        event->accept();
        return;
    }
    QGraphicsView::mouseMoveEvent(event);
}

void ChrominanceWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_panPosition) {
        m_panPosition.reset();
        event->accept();
    }
    if (m_panning)
        viewport()->setCursor(Qt::OpenHandCursor);
    QGraphicsView::mouseReleaseEvent(event);
}

void ChrominanceWidget::onScrollDragToggled(bool checked)
{
    if (checked == (dragMode() == ScrollHandDrag))
        return;
    setDragMode(checked ? ScrollHandDrag : NoDrag);
    // Scene items get no mouse input while the hand drag is on, so a drag that begins on a target
    // point scrolls the view.
    setInteractive(!checked);
}

void ChrominanceWidget::resizeEvent(QResizeEvent *event)
{
    // A new viewport size changes which centres are allowed, so the present one is passed through
    // the limits again.
    centreOn(visibleSceneRect().center());
    QGraphicsView::resizeEvent(event);
    emit zoomChange(int(currentZoom()));
}
