/*
 * Reads a screen's refresh rate through Qt and falls back to a fixed rate when there is no GUI
 * application, no screen or no plausible value; the whole-number form truncates, so 59.94 gives
 * 59.
 */
#include "platform/display_refresh_rate.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace {
constexpr int kUnknownRate = 30;
}

int displayRefreshRate()
{
    return int(displayRefreshRateHz());
}

double displayRefreshRateHz(const QScreen *screen)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return kUnknownRate;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return kUnknownRate;
    const qreal rate = screen->refreshRate();
    if (!std::isfinite(rate) || rate < 1.0 || rate > 1000.0)
        return kUnknownRate;
    return double(rate);
}
