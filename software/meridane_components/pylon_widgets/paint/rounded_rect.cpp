/*
 * Draws rectangles with a radius per corner, using Qt's own primitives when the four radii match
 * and a path built corner by corner when they differ.
 */
#include "paint/rounded_rect.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Pylon {

namespace {

bool nearlyEqual(double a, double b)
{
    // The absolute test serves values near zero, the relative one larger values.
    const double difference = std::abs(a - b);
    return difference <= 1e-12 || difference <= 1e-12 * std::max(std::abs(a), std::abs(b));
}

bool allEqual(const CornerRadii &radii)
{
    return nearlyEqual(radii[0], radii[1]) && nearlyEqual(radii[1], radii[2])
        && nearlyEqual(radii[2], radii[3]);
}

} // namespace

QPainterPath roundedRectPath(const QRectF &r, const CornerRadii &radii)
{
    QPainterPath path;
    // Also met when the pen is wider than the rectangle, so that the inset leaves no area.
    if (!r.isValid())
        return path;
    struct Step {
        Corner corner;
        double startAngle;
    };
    // Clockwise from the top left. Qt's angles grow counter-clockwise from three o'clock, so a
    // sweep of -90 takes the first arc from 180 (left edge) to 90 (top edge).
    static const Step steps[] = {
        {TopLeftCorner, 180.0}, {TopRightCorner, 90.0}, {BottomRightCorner, 0.0}, {BottomLeftCorner, 270.0}};
    for (const Step &step : steps) {
        const double d = 2.0 * radii[step.corner];
        if (d > 0.0) {
            // Each side is limited separately: radius 25 in a 100 by 20 rectangle gives a box of
            // 50 by 20, hence an elliptical corner.
            const QSizeF square = QSizeF(d, d).boundedTo(r.size());
            const QRectF arcRect = alignRectF(cornerAlignment(step.corner), square, r);
            // Only the first corner moves the pen; later arcs and points are joined to the path by
            // straight edges.
            if (path.elementCount() == 0)
                path.arcMoveTo(arcRect, step.startAngle);
            path.arcTo(arcRect, step.startAngle, -90.0);
        } else {
            const QPointF point = rectCorner(step.corner, r);
            if (path.elementCount() == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
    }
    path.closeSubpath();
    return path;
}

void drawRoundedRect(QPainter *painter, const QRectF &rect, const QPen &pen, const QBrush &brush,
                     const CornerRadii &radii)
{
    if (!rect.isValid() || (pen.style() == Qt::NoPen && brush.style() == Qt::NoBrush))
        return;
    const QPen oldPen = painter->pen();
    const QBrush oldBrush = painter->brush();
    const bool hadAntialiasing = painter->testRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    painter->setBrush(brush);
    if (!hadAntialiasing)
        painter->setRenderHint(QPainter::Antialiasing, true);

    // A stroke is centred on its outline, so a pen of width 4 on a 100 by 50 rectangle must follow
    // one of 96 by 46. The radii apply to that inset outline.
    const double inset = pen.style() == Qt::NoPen ? 0.0 : pen.widthF() / 2.0;
    const QRectF r = rect.adjusted(inset, inset, -inset, -inset);
    if (allEqual(radii)) {
        if (radii[0] > 0.0)
            painter->drawRoundedRect(r, radii[0], radii[0], Qt::AbsoluteSize);
        else
            painter->drawRect(r);
    } else {
        painter->drawPath(roundedRectPath(r, radii));
    }

    if (!hadAntialiasing)
        painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(oldBrush);
    painter->setPen(oldPen);
}

} // namespace Pylon
