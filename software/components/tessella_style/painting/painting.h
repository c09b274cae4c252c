#pragma once

// Small antialiased painting functions the style draws arrows, check marks, circles, frames
// and lines with. Each leaves the painter's pen, brush and antialiasing as it found them.

#include "paint/rounded_rect.h"

#include <QBrush>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <Qt>

class QPainter;

namespace Tessella {

// Directions: 1 up, 2 down, 3 left, 4 right (any other non-zero value draws right).
QPolygonF arrowPolygon(int direction, const QRectF &rect);
void drawArrow(QPainter *painter, int direction, const QRectF &rect, const QPen &pen, const QBrush &brush);
void drawCheckMark(QPainter *painter, const QRectF &rect, const QPen &pen);
void drawPolygon(QPainter *painter, const QPolygonF &polygon, const QPen &pen, const QBrush &brush);
// The stroke stays inside the rectangle.
void drawEllipse(QPainter *painter, const QRectF &rect, const QPen &pen, const QBrush &brush);
void drawRoundedRect(QPainter *painter, const QRectF &rect, const QPen &pen, const QBrush &brush,
                     const Pylon::CornerRadii &radii);
void drawRoundedRect(QPainter *painter, const QRectF &rect, const QPen &pen, const QBrush &brush, double radius);
// Orientation 1 horizontal, 2 vertical: a line through the middle of a pen-wide strip placed
// in the rectangle by the alignment.
void drawLine(QPainter *painter, int orientation, Qt::Alignment alignment, const QRectF &rect, const QPen &pen);
void drawCentredLine(QPainter *painter, int orientation, const QRectF &rect, const QPen &pen);

} // namespace Tessella
