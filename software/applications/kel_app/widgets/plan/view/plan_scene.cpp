#include "plan_scene.h"

#include "bounded_image.h"
#include "plan_view.h"
#include "scene_events.h"

#include "pylon_core/threads/clocks.h"

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>
#include <cfloat>
#include <cmath>

namespace {

constexpr int kDragApplyIntervalMs = 250;
constexpr uint64_t kDoubleClickEchoMs = 50;
const QColor kDefaultBandColour(49, 106, 197, 255);

QPen cosmeticPen(const QColor &colour)
{
    QPen pen(colour, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    return pen;
}

} // namespace

PlanScene::PlanScene(QObject *parent)
    : PlanViewSceneAdaptor(parent), m_outsideBrush(QApplication::palette().brush(QPalette::Midlight)),
      m_rubberBandItem(std::make_unique<QGraphicsRectItem>()), m_clock(&Pylon::tickCountMs)
{
    setRubberBandColour(kDefaultBandColour);
    m_rubberBandItem->setZValue(DBL_MAX);
}

PlanScene::~PlanScene()
{
    if (m_rubberBandItem && m_rubberBandItem->scene() == this)
        removeItem(m_rubberBandItem.get());
}

void PlanScene::setClock(std::function<uint64_t()> clock)
{
    m_clock = clock ? std::move(clock) : std::function<uint64_t()>(&Pylon::tickCountMs);
}

QRectF PlanScene::workspaceRect() const
{
    return sceneRect();
}

// Worked out where it is asked for: selected items move by keys, drags, typed positions and
// Undo without any change of selection.
QRectF PlanScene::contentRect()
{
    QRectF content;
    for (QGraphicsItem *item : selectedItems())
        content |= item->mapToScene(item->boundingRect()).boundingRect();
    return content;
}

void PlanScene::setMode(int mode)
{
    const auto subclassOrIdle = [](int m) { return m == Idle || m >= FirstSubclassMode; };
    if (mode == m_mode || !subclassOrIdle(m_mode) || !subclassOrIdle(mode))
        return;
    changeMode(mode);
}

void PlanScene::changeMode(int mode)
{
    const int old = m_mode;
    m_mode = mode;
    modeChanged(old, mode);
}

void PlanScene::beginDrag(QGraphicsSceneMouseEvent *event)
{
    changeMode(MoveDrag);
    m_dragButton = event->button();
    m_anchorPos = event->scenePos();
    m_lastDragPos = event->scenePos();
}

QPointF PlanScene::boundedDelta(QPointF delta) const
{
    const QRectF bounds = dragBounds();
    if (bounds.isNull())
        return delta;
    const QRectF moved = m_dragRect.translated(delta);
    double left = moved.left();
    double top = moved.top();
    // Left and top first, then right and bottom: an oversized rectangle ends on the far bound.
    if (left < bounds.left())
        left = bounds.left();
    if (left + moved.width() > bounds.right())
        left = bounds.right() - moved.width();
    if (top < bounds.top())
        top = bounds.top();
    if (top + moved.height() > bounds.bottom())
        top = bounds.bottom() - moved.height();
    return delta + QPointF(left - moved.left(), top - moved.top());
}

QPointF PlanScene::limitDragStep(QPointF &delta) const
{
    const QPointF total = m_lastDragPos + delta - m_anchorPos;
    const QPointF limited = boundedDelta(total);
    delta += limited - total;
    return limited;
}

void PlanScene::snapToGrid(const QPointF &origin, QPointF &delta, double step) const
{
    if (step == 0)
        step = (snapToGridSpacing ? m_gridSpacing : 1) * m_gridUnit;
    if (step == 0)
        return;
    const double nx = std::trunc((origin.x() + delta.x()) / step + 0.5);
    const double ny = std::trunc((origin.y() + delta.y()) / step + 0.5);
    delta.setX(nx * step - origin.x());
    delta.setY(ny * step - origin.y());
}

void PlanScene::snapToItems(const QRectF &movingRect, QPointF &delta, bool &snappedX, bool &snappedY,
                            const std::function<bool(QGraphicsItem *)> &accept) const
{
    const double scale = viewScale();
    const double tolerance = std::max(m_gridUnit / 2, scale > 0 ? 5 / scale : 0.0);
    const QRectF area =
        (movingRect | movingRect.translated(-delta)).adjusted(-tolerance, -tolerance, tolerance, tolerance);
    const QPointF d0 = delta;
    const auto candidates = items(QPolygonF(area), Qt::IntersectsItemBoundingRect, Qt::DescendingOrder, QTransform());
    for (QGraphicsItem *candidate : candidates) {
        if (snappedX && snappedY)
            break;
        if (accept && !accept(candidate))
            continue;
        const QRectF r = candidate->sceneBoundingRect();
        if (!snappedX) {
            for (double moving : {movingRect.left(), movingRect.right()}) {
                for (double edge : {r.left(), r.right()}) {
                    if (!snappedX && std::abs(edge - moving) <= tolerance) {
                        delta.setX(edge - moving + d0.x());
                        snappedX = true;
                    }
                }
            }
        }
        if (!snappedY) {
            for (double moving : {movingRect.top(), movingRect.bottom()}) {
                for (double edge : {r.top(), r.bottom()}) {
                    if (!snappedY && std::abs(edge - moving) <= tolerance) {
                        delta.setY(edge - moving + d0.y());
                        snappedY = true;
                    }
                }
            }
        }
    }
}

double PlanScene::viewScale() const
{
    const auto list = views();
    return list.isEmpty() ? 1.0 : list.first()->transform().m11();
}

void PlanScene::setGridSpacing(unsigned spacing)
{
    if (spacing == m_gridSpacing)
        return;
    m_gridSpacing = spacing;
    invalidate(sceneRect(), BackgroundLayer);
    emit gridSpacingChanged(spacing);
}

void PlanScene::setGridType(int type)
{
    if (type == m_gridType)
        return;
    m_gridType = type;
    invalidate(sceneRect(), BackgroundLayer);
}

void PlanScene::setGridColour(const QColor &colour)
{
    if (colour == m_gridColour)
        return;
    m_gridColour = colour;
    invalidate(sceneRect(), BackgroundLayer);
}

void PlanScene::setGridUnit(double unit)
{
    if (unit == m_gridUnit)
        return;
    m_gridUnit = unit;
    if (m_gridType != NoGrid)
        invalidate(sceneRect(), BackgroundLayer);
}

void PlanScene::setRubberBandColour(const QColor &colour)
{
    QColor fill = colour;
    fill.setAlpha(70);
    m_rubberBandItem->setPen(cosmeticPen(colour));
    m_rubberBandItem->setBrush(fill);
}

void PlanScene::setBackgroundImage(const QByteArray &data)
{
    const QRect old = m_backgroundRect;
    m_backgroundPixmap = boundedPixmapFromData(data);
    if (!m_customBackgroundRect)
        m_backgroundRect = m_backgroundPixmap.rect();
    invalidate(QRectF(old | m_backgroundRect), BackgroundLayer);
}

void PlanScene::setBackgroundRect(const QRect &rect)
{
    if (rect == m_backgroundRect)
        return;
    const QRect old = m_backgroundRect;
    m_customBackgroundRect = !rect.isNull();
    m_backgroundRect = rect.isNull() ? m_backgroundPixmap.rect() : rect;
    invalidate(QRectF(old | m_backgroundRect), BackgroundLayer);
}

void PlanScene::setCursorOverride(const QCursor &cursor)
{
    m_overrideCursor = cursor;
    m_cursorOverridden = true;
    if (!m_dragStarted && m_currentView)
        m_currentView->viewport()->setCursor(cursor);
}

void PlanScene::clearCursorOverride()
{
    m_cursorOverridden = false;
    if (!m_dragStarted && m_currentView)
        m_currentView->viewport()->unsetCursor();
}

// Hooks: the base does nothing with the show.
void PlanScene::modeChanged(int, int) {}
void PlanScene::pressHook(QGraphicsSceneMouseEvent *, int) {}
void PlanScene::moveHook(QGraphicsSceneMouseEvent *) {}
void PlanScene::releaseHook(QGraphicsSceneMouseEvent *) {}
bool PlanScene::interceptContextMenu(QGraphicsSceneContextMenuEvent *) { return false; }
void PlanScene::contextMenuHook(QGraphicsSceneContextMenuEvent *) {}
void PlanScene::selectItems(const QList<QGraphicsItem *> &, Qt::KeyboardModifiers) {}
void PlanScene::selectAll() {}
bool PlanScene::keyMove(const QPointF &) { return false; }
void PlanScene::deletePressed(Qt::KeyboardModifiers) {}
bool PlanScene::canCopyDrag(Qt::KeyboardModifiers) { return false; }
QRectF PlanScene::dragRect() { return QRectF(); }
bool PlanScene::dragMove(QPointF &, Qt::KeyboardModifiers) { return false; }
QRectF PlanScene::dragBounds() const { return sceneRect(); }
bool PlanScene::applyDrag(const QPointF &, int, bool) { return false; }
void PlanScene::endDrag() {}

void PlanScene::selectInRect(const QRectF &rect, bool, Qt::KeyboardModifiers modifiers)
{
    QList<QGraphicsItem *> hits;
    if (!rect.isEmpty()) {
        const Qt::ItemSelectionMode selectionMode =
            bandSelectionMode == 0 ? Qt::ContainsItemBoundingRect : Qt::IntersectsItemShape;
        hits = items(rect, selectionMode, Qt::AscendingOrder, QTransform());
        hits.removeAll(m_rubberBandItem.get());
    }
    selectItems(hits, modifiers);
}

void PlanScene::startBand(const QPointF &scenePos, int mode)
{
    m_anchorPos = scenePos;
    m_bandRect = QRectF(scenePos, QSizeF(0, 0));
    m_rubberBandItem->setRect(m_bandRect);
    if (m_rubberBandItem->scene() != this)
        addItem(m_rubberBandItem.get());
    changeMode(mode);
}

void PlanScene::endBand()
{
    if (m_rubberBandItem->scene() == this)
        removeItem(m_rubberBandItem.get());
}

void PlanScene::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    handlePress(event);
}

void PlanScene::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    // Qt sends the second press of a double click as its own event; we count clicks ourselves.
    if (m_clock() - m_lastPressTime <= kDoubleClickEchoMs)
        return;
    handlePress(event);
}

void PlanScene::handlePress(QGraphicsSceneMouseEvent *event)
{
    const uint64_t now = m_clock();
    if (event->button() == m_lastPressButton && (event->screenPos() - m_lastPressScreenPos).manhattanLength() < 3) {
        m_clickCount = (now - m_lastPressTime > uint64_t(QApplication::doubleClickInterval())) ? 1 : m_clickCount + 1;
    } else {
        m_lastPressButton = event->button();
        m_lastPressScreenPos = event->screenPos();
        m_clickCount = 1;
    }
    m_lastPressTime = now;

    if (m_mode == Idle || m_mode >= FirstSubclassMode) {
        pressHook(event, m_clickCount);
        if (m_mode == Idle && event->button() == Qt::MiddleButton)
            startBand(event->scenePos(), ZoomBand);
    }
    if (m_mode < FirstSubclassMode) {
        if (event->buttons() != Qt::MouseButtons(event->button()))
            return;
        m_pressedButton = event->button();
    }
    if (rubberBandEnabled && !event->isAccepted() && m_mode == Idle && event->button() == Qt::LeftButton)
        startBand(event->scenePos(), BandSelect);
}

void PlanScene::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (m_mode == BandSelect || m_mode == ZoomBand) {
        m_bandRect = QRectF(m_anchorPos, event->scenePos()).normalized();
        m_bandRightToLeft = m_anchorPos.x() > event->scenePos().x();
        m_rubberBandItem->setRect(m_bandRect);
        if (m_mode == BandSelect && liveBandSelect)
            selectInRect(m_bandRect, m_bandRightToLeft, event->modifiers());
        return;
    }
    if (m_mode != MoveDrag && m_mode != CopyDrag) {
        moveHook(event);
        return;
    }

    QPointF delta = event->scenePos() - m_lastDragPos;
    if (!m_dragStarted) {
        const QPoint moved = event->screenPos() - event->buttonDownScreenPos(Qt::LeftButton);
        if (moved.manhattanLength() < QApplication::startDragDistance())
            return;
        if ((event->modifiers() & Qt::ControlModifier) && canCopyDrag(event->modifiers()))
            changeMode(CopyDrag);
        m_dragRect = dragRect();
        m_dragStarted = !m_dragRect.isEmpty();
        if (!m_dragStarted)
            return;
    }
    if (!(event->buttons() & Qt::LeftButton) && m_mode == MoveDrag) {
        // The release happened where we could not see it (outside the view).
        const Qt::MouseButton button = event->button();
        event->setButton(Qt::MouseButton(m_dragButton));
        mouseReleaseEvent(event);
        changeMode(Idle);
        event->setButton(button);
        return;
    }
    if (dragMove(delta, event->modifiers()) && m_mode == MoveDrag && m_dragTimerId == 0)
        m_dragTimerId = startTimer(kDragApplyIntervalMs, Qt::CoarseTimer);
    m_lastDragPos += delta;
}

void PlanScene::applyPendingDrag(bool final)
{
    if (m_dragTimerId != 0) {
        killTimer(m_dragTimerId);
        m_dragTimerId = 0;
    }
    const QPointF delta = boundedDelta(m_lastDragPos - m_anchorPos);
    if (m_mode == CopyDrag) {
        applyDrag(delta, m_dragSequence, true);
        return;
    }
    if (!delta.isNull() && applyDrag(delta, m_dragSequence, final)) {
        m_anchorPos = m_lastDragPos;
        m_dragRect.translate(delta);
    }
}

void PlanScene::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_dragTimerId) {
        applyPendingDrag(false);
        return;
    }
    PlanViewSceneAdaptor::timerEvent(event);
}

void PlanScene::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (m_mode >= BandSelect && m_mode < FirstSubclassMode) {
        if (event->button() != m_pressedButton)
            return;
        m_pressedButton = 0;
    }
    switch (m_mode) {
    case BandSelect:
        if (event->button() == Qt::LeftButton) {
            selectInRect(m_bandRect, m_bandRightToLeft, event->modifiers());
            endBand();
            changeMode(Idle);
        }
        break;
    case ZoomBand:
        if (event->button() == Qt::MiddleButton) {
            if (auto *view = qobject_cast<PlanView *>(m_currentView.data()); view && !m_bandRect.isEmpty())
                view->zoomToRect(m_bandRect);
            endBand();
            changeMode(Idle);
        }
        break;
    case MoveDrag:
    case CopyDrag:
        if (m_dragStarted && event->button() == m_dragButton) {
            applyPendingDrag(true);
            endDrag();
            if (m_mode == MoveDrag)
                ++m_dragSequence;
            m_dragStarted = false;
            m_dragButton = 0;
            m_dragRect = QRectF();
            changeMode(Idle);
        } else {
            changeMode(Idle);
            releaseHook(event);
        }
        break;
    default:
        releaseHook(event);
        break;
    }
}

void PlanScene::keyPressEvent(QKeyEvent *event)
{
    event->setAccepted(false);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    switch (event->key()) {
    case Qt::Key_D:
        if ((modifiers & Qt::ControlModifier) && canCopyDrag(modifiers)) {
            changeMode(CopyDrag);
            applyDrag(QPointF(5, 5), m_dragSequence, true);
            changeMode(Idle);
            event->accept();
        }
        break;
    case Qt::Key_Escape:
        if (m_mode == BandSelect && liveBandSelect) {
            m_bandRect = QRectF(0, 0, -1, -1);
            selectInRect(m_bandRect, m_bandRightToLeft, modifiers);
            endBand();
            changeMode(Idle);
        }
        break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        deletePressed(modifiers);
        event->accept();
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (m_mode == Idle) {
            QPointF delta;
            switch (event->key()) {
            case Qt::Key_Left: delta = QPointF(-m_gridUnit, 0); break;
            case Qt::Key_Up: delta = QPointF(0, -m_gridUnit); break;
            case Qt::Key_Right: delta = QPointF(m_gridUnit, 0); break;
            default: delta = QPointF(0, m_gridUnit); break;
            }
            const bool noStepModifier = (modifiers & keyStepModifiers) == 0;
            if ((m_gridType != NoGrid || keyStepByGrid) && noStepModifier != keyStepModifierInverted)
                delta *= m_gridSpacing;
            event->setAccepted(keyMove(delta));
        }
        break;
    default:
        break;
    }
    if (!event->isAccepted())
        PlanViewSceneAdaptor::keyPressEvent(event);
}

bool PlanScene::event(QEvent *event)
{
    if (event->type() == GraphicsSceneEnterEvent::eventType()) {
        auto *enter = static_cast<GraphicsSceneEnterEvent *>(event);
        m_mouseInside = true;
        if (enter->view() != m_currentView) {
            if (m_cursorOverridden && m_currentView)
                m_currentView->viewport()->unsetCursor();
            m_currentView = enter->view();
            if (m_cursorOverridden && m_currentView)
                m_currentView->viewport()->setCursor(m_overrideCursor);
        }
        if (enter->view())
            enter->view()->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (event->type() == GraphicsSceneLeaveEvent::eventType()) {
        m_mouseInside = false;
        if (m_currentView && m_cursorOverridden)
            m_currentView->viewport()->unsetCursor();
        m_currentView = nullptr;
        return true;
    }
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return true;
    }
    return PlanViewSceneAdaptor::event(event);
}

void PlanScene::contextMenuEvent(QGraphicsSceneContextMenuEvent *event)
{
    if (m_mode >= BandSelect && m_mode < FirstSubclassMode) {
        event->ignore();
        return;
    }
    if (interceptContextMenu(event))
        return;
    PlanViewSceneAdaptor::contextMenuEvent(event);
    if (!event->isAccepted())
        contextMenuHook(event);
}

void PlanScene::drawBackground(QPainter *painter, const QRectF &exposed)
{
    const QRectF scene = sceneRect();
    QPainterPath outside;
    outside.addRect(exposed);
    QPainterPath inside;
    inside.addRect(scene);
    painter->fillPath(outside.subtracted(inside), m_outsideBrush);
    const QRectF inner = exposed & scene;
    painter->fillRect(inner, backgroundBrush());
    drawBackgroundImage(painter);
    drawGrid(painter, inner);
}

void PlanScene::drawBackgroundImage(QPainter *painter)
{
    if (m_backgroundPixmap.isNull())
        return;
    // Clipped in floating point: the scene of a large canvas at a coarse pitch runs past an int.
    painter->setClipRect(sceneRect());
    painter->drawPixmap(m_backgroundRect, m_backgroundPixmap);
    painter->setClipping(false);
}

void PlanScene::drawGrid(QPainter *painter, const QRectF &rect)
{
    if (m_gridSpacing == 0)
        return;
    if (m_gridType == LineGrid)
        drawLineGrid(painter, rect);
    else if (m_gridType == DotGrid)
        drawDotGrid(painter, rect);
}

void PlanScene::drawDotGrid(QPainter *painter, QRectF rect)
{
    if (clipDotsToScene)
        rect &= sceneRect();
    rect.adjust(-1, -1, 1, 1);
    const double s = m_gridSpacing * m_gridUnit;
    if (viewScale() * s < 4.0)
        return;
    const double xEnd = std::floor(rect.right() / s) * s + m_gridUnit;
    const double yEnd = std::floor(rect.bottom() / s) * s + m_gridUnit;
    const int perRow = int(std::floor(rect.width() / s + 1));
    QVector<QPointF> points;
    points.reserve(perRow * int(std::floor(rect.height() / s + 1)));
    for (double y = std::floor(rect.top() / s) * s; y < yEnd; y += s) {
        for (double x = std::floor(rect.left() / s) * s; x < xEnd; x += s) {
            if (points.size() == points.capacity())
                points.reserve(points.size() + perRow);
            points.append(QPointF(x, y));
        }
    }
    painter->save();
    painter->setClipRect(rect, Qt::ReplaceClip);
    painter->setPen(cosmeticPen(m_gridColour));
    painter->drawPoints(points.constData(), points.size());
    painter->restore();
}

void PlanScene::drawLineGrid(QPainter *painter, const QRectF &rect)
{
    const double s = m_gridSpacing * m_gridUnit;
    if (s <= 0)
        return;
    const bool showMinor = viewScale() * s >= minorLineMinPixels;
    const QRectF scene = sceneRect();
    const auto first = [s](double low) { return std::trunc((std::trunc(std::floor((low - 1) / s)) + 1) * s); };
    const auto last = [s](double high) { return std::trunc(std::trunc(std::floor(high / s)) * s); };
    double x0 = first(rect.left()), x1 = last(rect.right());
    double y0 = first(rect.top()), y1 = last(rect.bottom());
    if (x0 == scene.left())
        x0 += m_gridSpacing;
    if (x1 == scene.right())
        x1 -= m_gridSpacing;
    if (y0 == scene.top())
        y0 += m_gridSpacing;
    if (y1 == scene.bottom())
        y1 -= m_gridSpacing;

    QVector<QLineF> major, minor;
    const int expected = int(std::floor(rect.height() / s) + std::floor(rect.width() / s)) + 2;
    major.reserve(expected);
    minor.reserve(expected);
    const auto isMajor = [this, s](double v) {
        return (qint64(std::trunc(std::abs(v) / s)) % qint64(std::max(1u, m_gridSubdivisions))) == 0;
    };
    // Lines sit on whole units; a spacing below one unit must still advance.
    const auto nextLine = [s](double v) {
        const double next = std::trunc(v + s);
        return next > v ? next : v + s;
    };
    for (double x = x0; x <= x1; x = nextLine(x)) {
        const QLineF line(x, rect.top(), x, rect.bottom());
        if (isMajor(x))
            major.append(line);
        else if (showMinor)
            minor.append(line);
    }
    for (double y = y0; y <= y1; y = nextLine(y)) {
        const QLineF line(rect.left(), y, rect.right(), y);
        if (isMajor(y))
            major.append(line);
        else if (showMinor)
            minor.append(line);
    }
    QColor faint = m_gridColour;
    faint.setAlpha(minorLineAlpha);
    painter->setPen(cosmeticPen(showMinor ? m_gridColour : faint));
    painter->drawLines(major);
    painter->setPen(cosmeticPen(faint));
    painter->drawLines(minor);
}
