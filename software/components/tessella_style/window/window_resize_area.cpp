/*
 * A widget masked down to a band along its edges, which turns mouse input there into resize
 * requests. The margins, clamped to the current size, shape both the mask and the hit test, so the
 * mask is rebuilt when either changes. Hovering only updates the cursor; a left press is
 * remembered as pending, and the operation is requested by signal once the pointer has moved far
 * enough. The resizing itself is left to whoever receives that signal.
 */
#include "window/window_resize_area.h"

#include <QApplication>
#include <QMouseEvent>
#include <QRegion>

namespace Tessella {

namespace {

// Limits each margin to between 0 and half the size, so opposite bands cannot overlap: at width
// 10, left and right margins of 8 both become 5.
QMargins clamp(const QMargins &m, const QSize &size)
{
    const int halfWidth = size.width() / 2;
    const int halfHeight = size.height() / 2;
    return QMargins(qBound(0, m.left(), halfWidth), qBound(0, m.top(), halfHeight),
                    qBound(0, m.right(), halfWidth), qBound(0, m.bottom(), halfHeight));
}

QRect innerRect(const QRect &r, const QMargins &c)
{
    // QRect corners are inclusive: a 100x50 rectangle at the origin with margins of 5 gives (5,5)
    // to (94,44), which is 90x40. Margins that meet give an empty rectangle.
    return QRect(QPoint(r.left() + c.left(), r.top() + c.top()), QPoint(r.right() - c.right(), r.bottom() - c.bottom()));
}

} // namespace

Qt::Edges hitEdges(const QRect &rect, const QMargins &margins, const QPoint &p)
{
    const QMargins c = clamp(margins, rect.size());
    if (c.isNull())
        return Qt::Edges();
    const QRect inner = innerRect(rect, c);
    // The axes are tested separately, so a corner sets two flags: in that 100x50 rectangle, (3,2)
    // is left and top, (97,20) only right.
    Qt::Edges edges;
    if (p.x() >= rect.x() && p.x() <= inner.x())
        edges |= Qt::LeftEdge;
    else if (p.x() >= inner.x() + inner.width() && p.x() <= rect.x() + rect.width())
        edges |= Qt::RightEdge;
    if (p.y() >= rect.y() && p.y() <= inner.y())
        edges |= Qt::TopEdge;
    else if (p.y() >= inner.y() + inner.height() && p.y() <= rect.y() + rect.height())
        edges |= Qt::BottomEdge;
    return edges;
}

WindowResizeArea::WindowResizeArea(QWidget *parent)
    : QWidget(parent)
{
    // Without tracking, moves arrive only while a button is held and the cursor would not follow a
    // hover.
    setAttribute(Qt::WA_MouseTracking);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_StaticContents);
    updateMask();
}

void WindowResizeArea::setMargins(const QMargins &margins)
{
    if (margins == m_margins)
        return;
    m_margins = margins;
    updateMask();
}

QMargins WindowResizeArea::clampedMargins() const
{
    return clamp(m_margins, size());
}

void WindowResizeArea::updateMask()
{
    setAttribute(Qt::WA_DontShowOnScreen, m_margins.isNull());
    const QMargins c = clampedMargins();
    const QRect r = rect();
    const QRect inner = innerRect(r, c);
    QRegion band;
    if (c.isNull()) {
        band = QRegion();
    } else if (inner.isEmpty()) {
        band = QRegion(r);
    } else {
        // Top and bottom strips take the full width and the sides only the inner height, so the
        // corners are covered once. For 100x50 and margins of 5, the sides are 5x40, at x 0 and
        // 95.
        if (c.top() > 0)
            band += QRect(r.x(), r.y(), r.width(), c.top());
        if (c.left() > 0)
            band += QRect(r.x(), inner.y(), c.left(), inner.height());
        if (c.right() > 0)
            band += QRect(inner.x() + inner.width(), inner.y(), c.right(), inner.height());
        if (c.bottom() > 0)
            band += QRect(r.x(), inner.y() + inner.height(), r.width(), c.bottom());
    }
    if (band.isEmpty())
        clearMask();
    else
        setMask(band);
}

std::optional<WindowOperation> WindowResizeArea::operationAt(const QPoint &point) const
{
    const Qt::Edges edges = hitEdges(rect(), m_margins, point);
    if (!edges)
        return std::nullopt;
    const QWidget *top = window();
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    // A fixed width rules out the corners as well as the sides: a corner is refused outright, not
    // reduced to a vertical resize.
    if (horizontal && (top->maximumWidth() == top->minimumWidth()
                       || top->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed))
        return std::nullopt;
    if (vertical && (top->maximumHeight() == top->minimumHeight()
                     || top->sizePolicy().verticalPolicy() == QSizePolicy::Fixed))
        return std::nullopt;
    const bool left = edges & Qt::LeftEdge;
    const bool right = edges & Qt::RightEdge;
    if (edges & Qt::TopEdge)
        return left ? ResizeTopLeft : right ? ResizeTopRight : ResizeTop;
    if (edges & Qt::BottomEdge)
        return left ? ResizeBottomLeft : right ? ResizeBottomRight : ResizeBottom;
    // The edges are not empty and neither top nor bottom is set, so not left means right.
    return left ? ResizeLeft : ResizeRight;
}

void WindowResizeArea::updateCursor(const QPoint &point)
{
    const std::optional<WindowOperation> operation = operationAt(point);
    const std::optional<Qt::CursorShape> cursor =
        operation ? std::optional<Qt::CursorShape>(resizeCursor(*operation)) : std::nullopt;
    // The cursor is touched only on a change; an empty value hands it back to the parent's cursor.
    if (cursor == m_cursor)
        return;
    m_cursor = cursor;
    if (cursor)
        setCursor(*cursor);
    else
        unsetCursor();
}

void WindowResizeArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Nothing is requested yet, so a plain click on the band does not start a resize.
    if (const std::optional<WindowOperation> operation = operationAt(event->pos()))
        m_pending = PendingPress{*operation, event->pos()};
    event->accept();
}

void WindowResizeArea::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pending) {
        // With a drag distance of 10, moving 6 across and 5 down counts as 11 and starts the
        // operation.
        if ((event->pos() - m_pending->position).manhattanLength() >= QApplication::startDragDistance()) {
            const WindowOperation operation = m_pending->operation;
            // Cleared before the signal, so one press makes one request even if a receiver causes
            // more mouse events here; the operation is copied first because the reset destroys it.
            m_pending.reset();
            emit operationRequested(operation);
        }
    } else {
        updateCursor(event->pos());
    }
    event->accept();
}

void WindowResizeArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pending) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pending.reset();
    // The cursor was not updated while the press was pending, so it is brought up to date here.
    updateCursor(event->pos());
    event->accept();
}

void WindowResizeArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends the second press of a double-click here instead of as a press, so dragging on from
    // it requests nothing.
    m_pending.reset();
    event->accept();
}

void WindowResizeArea::resizeEvent(QResizeEvent *event)
{
    // Both the clamped margins and the far strips depend on the size, so the old mask no longer
    // fits.
    updateMask();
    QWidget::resizeEvent(event);
}

} // namespace Tessella
