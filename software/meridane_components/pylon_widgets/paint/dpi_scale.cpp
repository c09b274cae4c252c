/*
 * Scales lengths from 96 DPI to the primary screen.
 */
#include "paint/dpi_scale.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace Pylon {

int logicalDpi()
{
    if (QCoreApplication::testAttribute(Qt::AA_Use96Dpi))
        return 96;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 96;
    return static_cast<int>(std::lround(screen->logicalDotsPerInch()));
}

double dpiScaled(double length)
{
    // A first call made before a screen exists fixes the factor at 1. At 144 DPI, 10 becomes 15.
    static const double factor = logicalDpi() / 96.0; // thread-safe local static
    return length * factor;
}

} // namespace Pylon
