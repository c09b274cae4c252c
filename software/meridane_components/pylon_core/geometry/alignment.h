#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <Qt>

#include <array>

namespace Pylon {

enum Corner {
    TopLeftCorner = 0,
    TopRightCorner = 1,
    BottomLeftCorner = 2,
    BottomRightCorner = 3,
};

// The rectangle of `size` placed in `rect` by the alignment flags. Right wins over
// horizontal centre; vertical centre wins over bottom.
QRect alignRect(Qt::Alignment alignment, const QSize &size, const QRect &rect);
QRectF alignRectF(Qt::Alignment alignment, const QSizeF &size, const QRectF &rect);

Qt::Alignment cornerAlignment(Corner corner);
QPointF rectCorner(Corner corner, const QRectF &rect);

QSize ceilSize(const QSizeF &size);
// The integer rectangle that lies inside `rect`.
QRect innerRect(const QRectF &rect);
// The ceiling of each of the four values (two points at once).
std::array<int, 4> roundPoints(double x1, double y1, double x2, double y2);

} // namespace Pylon
