/*
 * Computes the actual rate, so 24 fractional gives 23.976, and formats it for display.
 */
#include "layout/frame_rate.h"

double FrameRate::hertz() const
{
    return nominal * (fractional ? 0.999000999000999 : 1.0);
}

QString FrameRate::toString() const
{
    const double h = hertz();
    return QString::number(h, 'g', h >= 100.0 ? 6 : 5) + QStringLiteral("Hz");
}
