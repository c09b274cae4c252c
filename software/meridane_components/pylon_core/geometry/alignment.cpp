/*
 * Places sizes inside rectangles by alignment flags, maps corners to flags or points, and rounds
 * fractional geometry to whole pixels.
 */
#include "pylon_core/geometry/alignment.h"

#include <cmath>

namespace Pylon {

QRect alignRect(Qt::Alignment alignment, const QSize &size, const QRect &rect)
{
    // Left and top are the starting point, so they apply when no other flag is set. With left 10,
    // width 100 and a size 30 wide, right gives x = 10 + 70 = 80 and centre gives 10 + 35 = 45. A
    // size larger than the rectangle gives a negative offset and sticks out.
    int x = rect.left();
    int y = rect.top();
    if (alignment & Qt::AlignRight)
        x += rect.width() - size.width();
    else if (alignment & Qt::AlignHCenter)
        x += (rect.width() - size.width()) / 2;
    if (alignment & Qt::AlignVCenter)
        y += (rect.height() - size.height()) / 2;
    else if (alignment & Qt::AlignBottom)
        y += rect.height() - size.height();
    return QRect(QPoint(x, y), size);
}

QRectF alignRectF(Qt::Alignment alignment, const QSizeF &size, const QRectF &rect)
{
    qreal x = rect.left();
    qreal y = rect.top();
    if (alignment & Qt::AlignRight)
        x += rect.width() - size.width();
    else if (alignment & Qt::AlignHCenter)
        x += (rect.width() - size.width()) / 2;
    if (alignment & Qt::AlignVCenter)
        y += (rect.height() - size.height()) / 2;
    else if (alignment & Qt::AlignBottom)
        y += rect.height() - size.height();
    return QRectF(QPointF(x, y), size);
}

Qt::Alignment cornerAlignment(Corner corner)
{
    switch (corner) {
    case TopLeftCorner: return Qt::AlignLeft | Qt::AlignTop;
    case TopRightCorner: return Qt::AlignRight | Qt::AlignTop;
    case BottomLeftCorner: return Qt::AlignLeft | Qt::AlignBottom;
    // Takes the bottom right corner and any value outside the enum.
    default: return Qt::AlignRight | Qt::AlignBottom;
    }
}

QPointF rectCorner(Corner corner, const QRectF &rect)
{
    switch (corner) {
    case TopLeftCorner: return rect.topLeft();
    case TopRightCorner: return rect.topRight();
    case BottomLeftCorner: return rect.bottomLeft();
    default: return rect.bottomRight();
    }
}

// Rounds up so that the content still fits: 10.1 x 20.0 becomes 11 x 20.
QSize ceilSize(const QSizeF &size)
{
    return QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
}

QRect innerRect(const QRectF &rect)
{
    // The near edges round up and the far edges down: 0.2 to 3.7 becomes left 1, width 2. A span
    // that holds no whole coordinate, such as 0.2 to 0.8, gives left 1 and width -1, which QRect
    // treats as empty.
    const int left = static_cast<int>(std::ceil(rect.left()));
    const int top = static_cast<int>(std::ceil(rect.top()));
    const int right = static_cast<int>(std::floor(rect.right()));
    const int bottom = static_cast<int>(std::floor(rect.bottom()));
    return QRect(left, top, right - left, bottom - top);
}

std::array<int, 4> roundPoints(double x1, double y1, double x2, double y2)
{
    return {static_cast<int>(std::ceil(x1)), static_cast<int>(std::ceil(y1)),
            static_cast<int>(std::ceil(x2)), static_cast<int>(std::ceil(y2))};
}

} // namespace Pylon
