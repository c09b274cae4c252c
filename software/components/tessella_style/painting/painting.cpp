/*
 * Draws the style's basic shapes on a caller's painter. The functions that paint here first return
 * early if the shape is empty or the pen and brush would leave no mark, then hold a PainterState
 * for the rest of the call and make one draw call under it. Rounded rectangles are passed straight
 * on to Pylon, and centred lines are ordinary lines with a fixed alignment.
 */
#include "painting/painting.h"

#include "pylon_core/geometry/alignment.h"

#include <QPainter>

#include <cmath>

namespace Tessella {

namespace {

// Saves pen, brush and antialiasing, switches antialiasing on, and restores all three.
class PainterState
{
public:
    // The old pen and brush are copied in the initialiser list, before the body replaces them. The
    // painter must outlive this object, because the destructor writes to it.
    PainterState(QPainter *painter, const QPen &pen, const QBrush &brush)
        : m_painter(painter)
        , m_pen(painter->pen())
        , m_brush(painter->brush())
        , m_hadAntialiasing(painter->testRenderHint(QPainter::Antialiasing))
    {
        painter->setPen(pen);
        painter->setBrush(brush);
        if (!m_hadAntialiasing)
            painter->setRenderHint(QPainter::Antialiasing, true);
    }
    ~PainterState()
    {
        if (!m_hadAntialiasing)
            m_painter->setRenderHint(QPainter::Antialiasing, false);
        m_painter->setBrush(m_brush);
        m_painter->setPen(m_pen);
    }
    PainterState(const PainterState &) = delete;
    PainterState &operator=(const PainterState &) = delete;

private:
    QPainter *m_painter;
    QPen m_pen;
    QBrush m_brush;
    bool m_hadAntialiasing;
};

// Both have to be missing: a shape without a pen can still be filled, and one without a brush can
// still be outlined.
bool drawsNothing(const QPen &pen, const QBrush &brush)
{
    return pen.style() == Qt::NoPen && brush.style() == Qt::NoBrush;
}

} // namespace

// The base of the triangle is one full side of the rectangle and the tip is the middle of the
// opposite side. Direction 1 in a 10 by 6 rectangle at the origin gives (0, 6), (5, 0), (10, 6).
QPolygonF arrowPolygon(int direction, const QRectF &r)
{
    switch (direction) {
    case 1:
        return QPolygonF({r.bottomLeft(), QPointF(r.left() + r.width() / 2, r.top()), r.bottomRight()});
    case 2:
        return QPolygonF({r.topRight(), QPointF(r.left() + r.width() / 2, r.bottom()), r.topLeft()});
    case 3:
        return QPolygonF({r.bottomRight(), QPointF(r.left(), r.top() + r.height() / 2), r.topRight()});
    default:
        return QPolygonF({r.topLeft(), QPointF(r.right(), r.top() + r.height() / 2), r.bottomLeft()});
    }
}

void drawArrow(QPainter *painter, int direction, const QRectF &rect, const QPen &pen, const QBrush &brush)
{
    // QRectF::isValid is false for a zero or negative width or height, so such rectangles draw
    // nothing.
    if (!rect.isValid() || direction == 0 || drawsNothing(pen, brush))
        return;
    const PainterState state(painter, pen, brush);
    painter->drawConvexPolygon(arrowPolygon(direction, rect));
}

void drawCheckMark(QPainter *painter, const QRectF &r, const QPen &pen)
{
    if (!r.isValid() || pen.style() == Qt::NoPen)
        return;
    // The points are moved inwards to make room for the stroke's thickness; d is half the pen
    // width split over x and y for a 45 degree slope. A 2 wide pen in a 12 by 12 rectangle at the
    // origin has w = 1 and d = 0.71, giving (0.71, 6.71), (4, 11), (11.29, 0.71).
    const double w = pen.widthF() / 2;
    const double d = w / std::sqrt(2.0);
    const PainterState state(painter, pen, Qt::NoBrush);
    const QPointF points[] = {QPointF(r.left() + d, r.top() + r.height() / 2 + d),
                              QPointF(r.left() + r.width() / 3, r.bottom() - w),
                              QPointF(r.right() - d, r.top() + d)};
    painter->drawPolyline(points, 3);
}

void drawPolygon(QPainter *painter, const QPolygonF &polygon, const QPen &pen, const QBrush &brush)
{
    if (polygon.isEmpty() || drawsNothing(pen, brush))
        return;
    const PainterState state(painter, pen, brush);
    // The caller must pass a convex polygon; QPainter leaves the result undefined for other
    // shapes.
    painter->drawConvexPolygon(polygon);
}

void drawEllipse(QPainter *painter, const QRectF &rect, const QPen &pen, const QBrush &brush)
{
    if (!rect.isValid() || drawsNothing(pen, brush))
        return;
    // A stroke is centred on its path, so half of it would fall outside. A 2 wide pen in a 10 by
    // 10 rectangle draws an 8 by 8 ellipse whose outer edge touches the rectangle. Without a pen
    // the fill takes the full size, whatever width the pen object still reports.
    const double inset = pen.style() == Qt::NoPen ? 0.0 : pen.widthF() / 2;
    const PainterState state(painter, pen, brush);
    painter->drawEllipse(rect.adjusted(inset, inset, -inset, -inset));
}

void drawRoundedRect(QPainter *painter, const QRectF &rect, const QPen &pen, const QBrush &brush,
                     const Pylon::CornerRadii &radii)
{
    Pylon::drawRoundedRect(painter, rect, pen, brush, radii);
}

void drawRoundedRect(QPainter *painter, const QRectF &rect, const QPen &pen, const QBrush &brush, double radius)
{
    Pylon::drawRoundedRect(painter, rect, pen, brush, {radius, radius, radius, radius});
}

void drawLine(QPainter *painter, int orientation, Qt::Alignment alignment, const QRectF &rect, const QPen &pen)
{
    if (!rect.isValid() || pen.style() == Qt::NoPen)
        return;
    const bool horizontal = orientation == Qt::Horizontal;
    // The strip is as thick as the pen, so a line aligned to an edge keeps its whole stroke
    // inside: aligned to the bottom of a 20 high rectangle, a 2 wide pen runs along y = 19.
    const QSizeF stripSize = horizontal ? QSizeF(rect.width(), pen.widthF()) : QSizeF(pen.widthF(), rect.height());
    const QRectF strip = Pylon::alignRectF(alignment, stripSize, rect);
    const PainterState state(painter, pen, Qt::NoBrush);
    if (horizontal)
        painter->drawLine(QPointF(strip.left(), strip.center().y()), QPointF(strip.right(), strip.center().y()));
    else
        painter->drawLine(QPointF(strip.center().x(), strip.top()), QPointF(strip.center().x(), strip.bottom()));
}

void drawCentredLine(QPainter *painter, int orientation, const QRectF &rect, const QPen &pen)
{
    drawLine(painter, orientation, Qt::AlignCenter, rect, pen);
}

} // namespace Tessella
