#pragma once

#include "pylon_core/geometry/alignment.h"

#include <QBrush>
#include <QPainterPath>
#include <QPen>
#include <QRectF>

#include <array>

class QPainter;

namespace Pylon {

// Radii indexed by Pylon::Corner.
using CornerRadii = std::array<double, 4>;

// A rectangle with its own radius per corner, antialiased, the stroke kept inside the
// rectangle. The painter's pen, brush and antialiasing are left as they were.
void drawRoundedRect(QPainter *painter, const QRectF &rect, const QPen &pen, const QBrush &brush,
                     const CornerRadii &radii);

// The outline drawRoundedRect fills when the radii differ; exposed for tests.
QPainterPath roundedRectPath(const QRectF &rect, const CornerRadii &radii);

} // namespace Pylon
