#pragma once

// Cells (pixels) painted in order, each over the ones before it.

#include <QPainter>
#include <QRectF>
#include <QTransform>
#include <QVector>

#include <cmath>

// Device pixels either way within which the raster engine fills a rectangle whole; past a few
// million it may drop the fill.
constexpr double kExactFillLimit = 1 << 20;

// Whether a cell of `size` can cover a device of `view` under the painter's transform; at the
// plans' usual sizes none comes near.
inline bool cellCanCoverView(const QPainter *painter, const QSizeF &size, const QSizeF &view)
{
    const QRectF onDevice = painter->worldTransform().mapRect(QRectF(QPointF(), size));
    return onDevice.width() >= view.width() && onDevice.height() >= view.height();
}

// The first of `count` cells that can show: an opaque cell covering all the painter reaches
// hides every cell (and line) painted before it, so a pixel far larger than the view fills it
// once, not once for every pixel under it. `cellAt(i)` gives cell i, `opaque(i)` whether it is
// filled opaquely; no cell is larger than `largest` (the cells are not searched when it cannot
// cover the view).
template <typename CellAt, typename Opaque>
int firstShownCell(int count, const QPainter *painter, CellAt cellAt, Opaque opaque,
                   const QSizeF &largest = QSizeF(HUGE_VAL, HUGE_VAL))
{
    const QPaintDevice *device = painter->device();
    if (!device || count < 2)
        return 0;
    if (std::isfinite(largest.width()) && std::isfinite(largest.height())
        && !cellCanCoverView(painter, largest, QSizeF(device->width(), device->height())))
        return 0;
    const QTransform &toDevice = painter->worldTransform();
    if (painter->opacity() < 1.0 || painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return 0;
    bool invertible = false;
    const QTransform toCells = toDevice.inverted(&invertible);
    if (!invertible)
        return 0;
    // A device pixel of margin keeps a cell's outline and edge pixels out of what it covers.
    QRectF reached = toCells.mapRect(QRectF(-1, -1, device->width() + 2, device->height() + 2));
    if (painter->hasClipping())
        reached &= painter->clipBoundingRect();
    const QRectF exact(-kExactFillLimit, -kExactFillLimit, 2 * kExactFillLimit, 2 * kExactFillLimit);
    for (int i = count - 1; i > 0; --i) {
        const QRectF cell = cellAt(i);
        if (cell.contains(reached) && exact.contains(toDevice.mapRect(cell)) && opaque(i))
            return i;
    }
    return 0;
}

template <typename Opaque>
int firstShownCell(const QVector<QRectF> &cells, const QPainter *painter, Opaque opaque,
                   const QSizeF &largest = QSizeF(HUGE_VAL, HUGE_VAL))
{
    return firstShownCell(
        cells.size(), painter, [&cells](int i) { return cells[i]; }, opaque, largest);
}
