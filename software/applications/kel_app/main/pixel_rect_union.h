#pragma once

#include <QRectF>
#include <QVector>

// Merges the pixel rectangles of one layer into fewer rectangles that cover exactly the
// same points: rectangles of one row (same top and height) that overlap or touch become one
// span, and consecutive rows with the same spans that overlap or touch become one band.
// A free-pixel panel of 20 x 13 pixels on its pitch becomes one rectangle instead of 260.
// The result is ordered by top, then left. Input holding a rectangle of zero, negative or
// undefined size is returned unchanged, as merging would change how such a rectangle
// counts in a winding fill.
QVector<QRectF> unitePixelRects(const QVector<QRectF> &rects);
