/*
 * Converts plan millimetres to and from the unit chosen in the preferences, and snaps points and
 * scales sizes. The preference and the pixel pitch are read on each call, so a stored factor goes
 * stale when either changes.
 */
#include "plan_units.h"

#include "kel_app/main/services/preference_types.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/main/show_values.h"

#include <cmath>

namespace {

constexpr double kInchesPerMm = 0.0393700787;

int positionUnits()
{
    return PreferencesManager::instance()->value(PreferencesManager::PlanPositionUnits).toInt();
}

double snapCoordinate(double c, double step)
{
    double r = c - std::trunc(c / step) * step;
    // A negative coordinate has a negative remainder; adding a step measures it from the multiple
    // below. For -7.4 and step 5, r is 2.6, more than half, so the result is -7.4 - 2.6 + 5 = -5.
    if (c < 0)
        r += step;
    return r > step / 2 ? c - r + step : c - r;
}

} // namespace

double positionUnitsPerMm()
{
    switch (positionUnits()) {
    case 1: return 1.0 / ShowValues::currentPixelPitch();
    case 2: return kInchesPerMm;
    default: return 1.0;
    }
}

double mmPerPositionUnit()
{
    switch (positionUnits()) {
    case 1: return ShowValues::currentPixelPitch();
    case 2: return 1.0 / kInchesPerMm;
    default: return 1.0;
    }
}

double workspaceWidthMm()
{
    return ShowValues::currentCanvasSize().width() * ShowValues::currentPixelPitch();
}

double workspaceHeightMm()
{
    return ShowValues::currentCanvasSize().height() * ShowValues::currentPixelPitch();
}

QPointF snapToPixelGrid(const QPointF &point, double step)
{
    if (step <= 0)
        return point;
    return QPointF(snapCoordinate(point.x(), step), snapCoordinate(point.y(), step));
}

QSize scaledSize(const QSize &size, double ratio)
{
    return QSize(qRound(size.width() * ratio), qRound(size.height() * ratio));
}
