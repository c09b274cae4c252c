#include "platform/display_refresh_rate.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

int displayRefreshRate()
{
    constexpr int kUnknownRate = 30;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return kUnknownRate;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return kUnknownRate;
    const qreal rate = screen->refreshRate();
    if (!std::isfinite(rate) || rate < 1.0 || rate > 1000.0)
        return kUnknownRate;
    return int(rate);
}
