/*
 * Shows a plan scene at the zoom and centre of a shared controller, and reports its own scrolling
 * back to it. A zoom signal leads to applyZoom(); a scroll starts a timer whose pushCentre()
 * writes the centre, and other views on the controller then follow. Two flags break the echo:
 * m_suppressCenterUpdate keeps scrolls made by code from being reported, and m_updatingCenter
 * makes a view ignore the centre it is writing itself. Fit and rectangle zooms asked for before
 * the view has a valid size are kept and run later from the event loop.
 */
#include "plan_view.h"

#include "plan_transform_controller.h"
#include "plan_view_scene_adaptor.h"
#include "scene_events.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>

namespace {

// Sets a flag for the lifetime of the guard and puts the earlier value back.
class FlagGuard
{
public:
    // m_old is read before the body sets the flag, so a guard nested in another restores true and
    // the flag stays set until the outer guard ends.
    explicit FlagGuard(bool &flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~FlagGuard() { m_flag = m_old; }

private:
    bool &m_flag;
    bool m_old;
};

} // namespace

PlanView::PlanView(QWidget *parent)
    : QGraphicsView(parent), m_autoScroll(this), m_centerTimer(new QTimer(this)),
      m_zoomToFitAction(new QAction(QCoreApplication::translate("PlanView", "Zoom To Fit"), this))
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::WheelFocus);
    setMouseTracking(true);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    // With a zero interval the timer fires once control is back in the event loop, so a burst of
    // scrolls in one handler is reported as a single centre.
    m_centerTimer->setSingleShot(true);
    m_centerTimer->setInterval(0);
    connect(m_centerTimer, &QTimer::timeout, this, &PlanView::pushCentre);
    connect(&m_autoScroll, &AutoScrollController::scrolled, this, &PlanView::onAutoScrolled);
    connect(m_zoomToFitAction, &QAction::triggered, this, &PlanView::zoomToFit);
}

PlanView::~PlanView()
{
    m_autoScroll.stop(AutoScrollController::Both);
}

bool PlanView::mouseOverView() const
{
    return viewport()->underMouse();
}

void PlanView::setPlanScene(PlanViewSceneAdaptor *scene)
{
    if (scene == m_scene)
        return;
    if (m_scene) {
        disconnect(m_scene, nullptr, this, nullptr);
        // Swapping scenes moves no mouse, so Qt sends no Leave event. The old scene is told here,
        // while m_scene still points to it, and the new one gets a matching enter below.
        if (mouseOverView()) {
            GraphicsSceneLeaveEvent leave(this);
            QCoreApplication::sendEvent(m_scene, &leave);
        }
    }
    m_scene = scene;
    setScene(scene);
    if (scene) {
        // With AnchorUnderMouse the new transform would be shifted to hold the point under the
        // cursor; the anchor stays off until zoom and centre are set.
        setTransformationAnchor(QGraphicsView::NoAnchor);
        applyZoom(PlanTransformController::SetOperation);
        if (m_controller && !m_updatingCenter)
            centreOnController();
        if (mouseOverView()) {
            GraphicsSceneEnterEvent enter(this, mapToScene(viewport()->mapFromGlobal(QCursor::pos())));
            QCoreApplication::sendEvent(scene, &enter);
        }
        setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    } else {
        resetTransform();
        setTransformationAnchor(QGraphicsView::NoAnchor);
    }
}

void PlanView::setTransformController(PlanTransformController *controller)
{
    if (controller == m_controller)
        return;
    // The stored handles also cover the lambdas, which cannot be named as a slot in a disconnect.
    for (const auto &connection : m_controllerConnections)
        disconnect(connection);
    m_controllerConnections.clear();
    m_controller = controller;
    applyZoom(PlanTransformController::SetOperation);
    if (controller) {
        m_controllerConnections << connect(
            controller, qOverload<uint, PlanTransformController::ZoomOperation>(&PlanTransformController::zoomLevelChanged),
            this, [this](uint, PlanTransformController::ZoomOperation operation) { applyZoom(operation); });
        m_controllerConnections << connect(controller, &PlanTransformController::centerChanged, this, [this] {
            if (!m_updatingCenter)
                centreOnController();
        });
        m_controllerConnections << connect(controller->scrollDragAction(), &QAction::toggled, this,
                                           &PlanView::followScrollDrag);
    }
    // toggled fires only on a change, so the action's present state is taken over here. Without a
    // controller the view returns to normal dragging.
    followScrollDrag(controller && controller->scrollDragAction()->isChecked());
}

void PlanView::followScrollDrag(bool checked)
{
    setDragMode(checked ? QGraphicsView::ScrollHandDrag : QGraphicsView::NoDrag);
    // A non-interactive view passes no mouse events to the scene, so dragging the hand cannot
    // select or move items.
    setInteractive(!checked);
}

// unit must not be zero: centring and both fit calculations divide by it.
void PlanView::setScaleUnit(double unit)
{
    if (unit == m_scaleUnit)
        return;
    m_scaleUnit = unit;
    applyZoom(PlanTransformController::SetOperation);
    emit scaleUnitChanged(unit);
}

void PlanView::applyZoom(int operation)
{
    // Zoom 150 with a scale unit of 0.5 gives a scale of 0.75; without a controller the scale is
    // 1.
    const double scale = m_controller ? m_controller->zoom() * m_scaleUnit / 100.0 : 1.0;
    {
        // With the mouse outside, the zoom came from elsewhere and the scrolling it causes must
        // not move the shared centre. With the mouse inside, the anchor under the cursor shifts
        // the centre, and that shift is reported. The unused flag only gives the guard something
        // to bind to.
        const bool outside = !mouseOverView();
        bool unused = false;
        FlagGuard guard(outside ? m_suppressCenterUpdate : unused);
        setTransform(QTransform::fromScale(scale, scale));
    }
    // The guard above has ended, so this centring is reported to the controller like a scroll by
    // the user, unless a caller holds the flag itself.
    if (operation == PlanTransformController::ZoomInOperation && zoomInCentresOnContent && m_scene) {
        const QRectF content = m_scene->contentRect();
        if (!content.isEmpty())
            centerOn(content.center());
    }
    zoomApplied();
}

void PlanView::centreOnController()
{
    if (!m_controller)
        return;
    // Scroll bars work in whole pixels and have limits, so the centre reached can differ from the
    // one asked for; reporting it back would disturb the shared value.
    FlagGuard guard(m_suppressCenterUpdate);
    centerOn(m_controller->center() / m_scaleUnit);
}

void PlanView::pushCentre()
{
    if (!m_controller)
        return;
    FlagGuard guard(m_updatingCenter);
    // Multiplying by the scale unit makes the centre comparable between views: scene x 400 at unit
    // 0.5 is stored as 200, which a view with unit 0.25 shows at 800.
    m_controller->setCenter(mapToScene(viewport()->rect().center()) * m_scaleUnit);
}

void PlanView::scrollContentsBy(int dx, int dy)
{
    QGraphicsView::scrollContentsBy(dx, dy);
    // The flag counts at the moment of the scroll, not when the timer fires. A push already queued
    // still runs and reads the centre as it is then.
    if (!m_suppressCenterUpdate && !m_centerTimer->isActive())
        m_centerTimer->start();
}

bool PlanView::zoomMustWait() const
{
    // A widget that has never been shown has not had its first resize yet, and a hidden one
    // may keep a size from before its window took another.
    return !isVisible() || !viewport()->testAttribute(Qt::WA_WState_Created)
        || viewport()->testAttribute(Qt::WA_PendingResizeEvent);
}

// A page may show for a moment and be covered again before the event loop runs (a show that
// opens locked shows Setup, then Live); the waiting zoom is applied from the event loop, to a
// view still shown then, at the size it has then.
void PlanView::applyPendingZoomLater()
{
    // A single show can bring both a resize and a show event; the queued flag makes them share one
    // call.
    if ((!m_zoomToFitPending && !m_zoomToRectPending) || m_pendingZoomQueued)
        return;
    m_pendingZoomQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the check, so a view that is hidden again keeps its pending request and
        // can queue another try at its next show.
        m_pendingZoomQueued = false;
        if (zoomMustWait())
            return;
        if (m_zoomToFitPending)
            zoomToFit();
        else if (m_zoomToRectPending)
            zoomToRect(m_pendingZoomRect);
    });
}

void PlanView::zoomToRect(const QRectF &requested)
{
    // Each zoom request cancels the other kind, so the latest one wins while the view waits.
    m_zoomToFitPending = false;
    if (zoomMustWait()) {
        m_pendingZoomRect = requested;
        m_zoomToRectPending = true;
        return;
    }
    QRectF rect = requested;
    if (m_controller) {
        // Widens a small rectangle so that fitInView() stays within the maximum zoom. At 400
        // percent and unit 1 an 800 x 600 viewport shows at least 200 x 150, so a request 50 wide
        // becomes 200 wide.
        const double maxScale = m_controller->maxZoom() * m_scaleUnit / 100.0;
        const QSizeF smallest = QSizeF(viewport()->size()) / maxScale;
        const QPointF centre = rect.center();
        if (rect.width() < smallest.width()) {
            // setWidth() holds the left edge, so the rectangle is moved back to its old centre in
            // x while y stays as it is.
            rect.setWidth(smallest.width());
            rect.moveCenter(QPointF(centre.x(), rect.center().y()));
        }
        if (rect.height() < smallest.height()) {
            rect.setHeight(smallest.height());
            rect.moveCenter(QPointF(rect.center().x(), centre.y()));
        }
    }
    fitInView(rect, Qt::KeepAspectRatio);
    if (m_controller) {
        const uint percent = uint(transform().m22() * 100 / m_scaleUnit);
        // Without the block, zoomLevelChanged would call applyZoom() and replace the exact fit by
        // the whole percent: a scale of 1.239 would drop to 1.23. The earlier blocking state is
        // put back afterwards.
        const bool blocked = m_controller->blockSignals(true);
        m_controller->setZoom(percent, PlanTransformController::SetOperation);
        m_controller->blockSignals(blocked);
    }
    m_zoomToRectPending = false;
}

void PlanView::zoomToFit()
{
    m_zoomToRectPending = false;
    if (zoomMustWait()) {
        m_zoomToFitPending = true;
        return;
    }
    // Without a scene a pending fit stays pending, so a later show or resize tries again.
    if (!m_scene)
        return;
    const QRectF w = m_scene->workspaceRect();
    const QRectF v = QRectF(viewport()->rect()).adjusted(fitMargin, fitMargin, -fitMargin, -fitMargin);
    // Keeps zero out of the divisions below. The request is dropped here, not kept for later.
    if (w.width() <= 0 || w.height() <= 0 || v.width() <= 0 || v.height() <= 0) {
        m_zoomToFitPending = false;
        return;
    }
    // Takes the smaller of the two ratios so that both sides fit: a 1000 x 500 workspace in 780 x
    // 580 is limited by its width, giving 0.78, while the height alone would give 1.16.
    const double factor = (w.width() / w.height() < v.width() / v.height()) ? v.height() / w.height()
                                                                             : v.width() / w.width();
    // The conversion cuts off the fraction, so rounding cannot push the workspace past the
    // margins. The signal runs applyZoom() before setZoom() returns, so the centring below works
    // with the new scale.
    if (m_controller)
        m_controller->setZoom(uint(factor * 100 / m_scaleUnit), PlanTransformController::SetOperation);
    centerOn(w.center());
    m_zoomToFitPending = false;
}

void PlanView::setAutoScrollMargins(const QMarginsF &m)
{
    if (m.isNull()) {
        m_autoScroll.resetMargins();
        return;
    }
    // Margins scale with the zoom: 20 at zoom 200 and unit 0.5 gives 20 pixels. The result is
    // fixed at this call and does not follow later zoom changes.
    const double k = (m_controller ? m_controller->zoom() : 100) / 100.0 * m_scaleUnit;
    m_autoScroll.setMargins(QMargins(qRound(m.left() * k), qRound(m.top() * k), qRound(m.right() * k),
                                     qRound(m.bottom() * k)));
}

// Hook for subclasses, called at the end of each applyZoom(), even when the scale came out the
// same.
void PlanView::zoomApplied() {}

bool PlanView::canWheelZoom() const
{
    return dragMode() != QGraphicsView::ScrollHandDrag;
}

void PlanView::resizeEvent(QResizeEvent *event)
{
    {
        // A resize can shift the scroll bars without the user scrolling, so the shared centre is
        // left alone.
        FlagGuard guard(m_suppressCenterUpdate);
        QGraphicsView::resizeEvent(event);
    }
    if (isVisible())
        applyPendingZoomLater();
}

void PlanView::showEvent(QShowEvent *event)
{
    QGraphicsView::showEvent(event);
    // A view whose size the layouts above leave as it was gets no resize as it shows.
    applyPendingZoomLater();
}

void PlanView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space) {
        QGraphicsView::keyPressEvent(event);
        return;
    }
    event->accept();
    // Auto-repeat would signal over and over, and switching with a button held would cut into a
    // drag in progress. Checking the shared action puts each view on this controller into hand
    // dragging through followScrollDrag().
    if (!event->isAutoRepeat() && QApplication::mouseButtons() == Qt::NoButton && m_controller) {
        m_controller->scrollDragAction()->setChecked(true);
        emit spaceBarPressed(true);
    }
}

void PlanView::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space) {
        QGraphicsView::keyReleaseEvent(event);
        return;
    }
    event->accept();
    // If the press was refused because a button was down, the drag mode is still off and there is
    // nothing to undo.
    if (!event->isAutoRepeat() && dragMode() != QGraphicsView::NoDrag && m_controller) {
        m_controller->scrollDragAction()->setChecked(false);
        emit spaceBarPressed(false);
    }
}

void PlanView::mouseMoveEvent(QMouseEvent *event)
{
    QGraphicsView::mouseMoveEvent(event);
    // Hand dragging scrolls by itself, so auto-scroll starts only in the normal mode with a button
    // held.
    if (event->buttons() != Qt::NoButton && dragMode() == QGraphicsView::NoDrag && m_scene &&
        m_autoScroll.isInMargin(event->pos()))
        m_autoScroll.start(AutoScrollController::Both);
}

void PlanView::mouseReleaseEvent(QMouseEvent *event)
{
    QGraphicsView::mouseReleaseEvent(event);
    m_autoScroll.stop(AutoScrollController::Both);
}

void PlanView::onAutoScrolled(const QPoint &delta)
{
    if (!m_scene)
        return;
    // Subtracting the mapped origin removes the scroll offset and leaves a pure distance: 30
    // pixels at scale 1.5 are 20 scene units. The scene needs it because the view can scroll under
    // a resting mouse.
    const QPointF distance = mapToScene(delta) - mapToScene(QPoint(0, 0));
    ViewAutoScrollEvent scrolled(distance.x(), distance.y());
    QCoreApplication::sendEvent(m_scene, &scrolled);
}

void PlanView::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        if (!m_controller || !canWheelZoom()) {
            event->ignore();
            return;
        }
        const QPoint p = event->position().toPoint();
        // Taken before wheelZoom(), which changes the transform, and with it this mapping, before
        // it returns.
        const QPointF s = mapToScene(p);
        m_controller->wheelZoom(int(event->angleDelta().y() / 120));
        keepScenePointAt(p, s);
        event->accept();
        return;
    }
    // Shift turns the vertical wheel into horizontal scrolling. It is then removed from the copy,
    // because Qt's scroll bars would take it as a request to scroll by pages.
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const auto swap = [shift](QPoint d) { return shift ? QPoint(d.y(), d.x()) : d; };
    QWheelEvent copy(event->position(), event->globalPosition(), swap(event->pixelDelta()), swap(event->angleDelta()),
                     event->buttons(), event->modifiers() & ~Qt::ShiftModifier, event->phase(), event->inverted(),
                     event->source());
    QGraphicsView::wheelEvent(&copy);
    // The base class saw only the copy, so its verdict is carried over; an ignored event can then
    // go on to the parent.
    event->setAccepted(copy.isAccepted());
}

// Scrolls so that scene point s lies under viewport pixel p again after a zoom. Both flags are
// held, so the steps in between are not reported and the centre is written once at the end.
void PlanView::keepScenePointAt(const QPoint &p, const QPointF &s)
{
    FlagGuard updating(m_updatingCenter);
    FlagGuard suppress(m_suppressCenterUpdate);
    const int width = viewport()->width();
    const int height = viewport()->height();
    if (width <= 0 || height <= 0)
        return;
    const double w = mapToScene(QPoint(width - 1, 0)).x() - mapToScene(QPoint(0, 0)).x();
    const double h = mapToScene(QPoint(0, height - 1)).y() - mapToScene(QPoint(0, 0)).y();
    // The point keeps its share of the visible width: with 400 units across 800 pixels, p.x 200
    // and s.x 500 put the left edge at 400.
    const double left = s.x() - p.x() * w / width;
    const double top = s.y() - p.y() * h / height;
    ensureVisible(QRectF(left, top, w, h), 0, 0);
    // Rounding can leave another point q under the pixel, so the second pass shifts the rectangle
    // by s - q: if q.x is 502 instead of 500, it moves 2 units left.
    const QPointF q = mapToScene(p);
    ensureVisible(QRectF(left - q.x() + s.x(), top - q.y() + s.y(), w, h), 0, 0);
    if (m_controller)
        m_controller->setCenter(mapToScene(viewport()->rect().center()) * m_scaleUnit);
}

bool PlanView::viewportEvent(QEvent *event)
{
    if (m_scene) {
        if (event->type() == QEvent::Enter) {
            // The scene is told which view the mouse entered and where; the event still goes on to
            // the base class below.
            GraphicsSceneEnterEvent enter(this, mapToScene(viewport()->mapFromGlobal(QCursor::pos())));
            QCoreApplication::sendEvent(m_scene, &enter);
        } else if (event->type() == QEvent::Leave) {
            GraphicsSceneLeaveEvent leave(this);
            QCoreApplication::sendEvent(m_scene, &leave);
        }
    }
    return QGraphicsView::viewportEvent(event);
}
