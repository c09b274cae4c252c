#pragma once

#include <QBrush>
#include <QColor>

namespace Pylon {

// A checkerboard brush whose texture comes from a process-wide cache: one pixmap per
// (colours, cell size), however many widgets paint with it at once.
struct SwatchBrush
{
    QBrush brush;
    QColor first;
    QColor second;
    int cellSize = 0;
};

// Takes one use of the cached pixmap, creating it when needed: 2 x cell pixels square,
// first colour with the top-left and bottom-right cells in the second.
SwatchBrush makeSwatchBrush(const QColor &first, const QColor &second, int cellSize);
// Mid grey and light grey.
SwatchBrush makeDefaultSwatchBrush(int cellSize);
// Gives back the use; the pixmap goes when its last user gives it back.
void releaseSwatchBrush(SwatchBrush &brush);

// Entries held by the cache, for tests.
int swatchCacheSize();

} // namespace Pylon
