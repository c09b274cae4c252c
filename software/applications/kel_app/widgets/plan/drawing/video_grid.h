#pragma once

#include <QPointF>
#include <QSize>
#include <QSizeF>

class PlanColourScheme;
class QPainter;

// The video-pixel grid over an area of the plan: minor lines every 50 video pixels, major
// lines with their numbers every 200.
void drawPixelGrid(QPainter *painter, const PlanColourScheme &scheme, const QSize &videoSize, const QSizeF &areaSize,
                   const QPointF &origin, bool withNumbers);
// "No Signal" centred in the area, shrunk to fit a narrow area.
void drawNoSignal(QPainter *painter, const PlanColourScheme &scheme, const QSizeF &areaSize, const QPointF &origin);
