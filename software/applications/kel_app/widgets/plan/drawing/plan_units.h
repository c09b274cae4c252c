#pragma once

#include <QPointF>
#include <QSize>

// Plan millimetres against the operator's position units and the show's pixel grid.

double positionUnitsPerMm();
double mmPerPositionUnit();
double workspaceWidthMm();
double workspaceHeightMm();
// Each coordinate to the nearest multiple of step (halves away from the lower multiple).
QPointF snapToPixelGrid(const QPointF &point, double step);
QSize scaledSize(const QSize &size, double ratio);
