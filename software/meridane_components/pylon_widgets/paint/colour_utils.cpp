/*
 * Mixes colours and chooses contrasting ones by comparing weighted brightness with one shared
 * limit.
 */
#include "paint/colour_utils.h"

#include <cmath>

namespace Pylon {

QColor blendColours(const QColor &a, const QColor &b, double t)
{
    if (t <= 0.0)
        return b;
    if (t >= 1.0)
        return a;
    const double s = 1.0 - t;
    const double alphaA = a.alphaF();
    const double alphaB = b.alphaF();
    const double alpha = s * alphaB + t * alphaA;
    // Guards the division in mix() when both colours are fully transparent.
    if (std::abs(alpha) <= 1e-12)
        return QColor(0, 0, 0, 0);
    // Weighting by alpha keeps a transparent colour from tinting the mix: opaque red and fully
    // transparent blue at t = 0.5 give pure red at alpha 0.5.
    auto mix = [&](double fromA, double fromB) { return (s * alphaB * fromB + t * alphaA * fromA) / alpha; };
    QColor result;
    result.setRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()), alpha);
    return result;
}

int perceivedBrightness(const QColor &colour)
{
    // Alpha is ignored. Pure green gives 587 * 255 / 1000 = 149, which counts as dark.
    const QRgb rgb = colour.rgb();
    return (299 * qRed(rgb) + 587 * qGreen(rgb) + 114 * qBlue(rgb)) / 1000;
}

QColor contrastingColour(const QColor &a, const QColor &b, const QColor &background)
{
    const int brightnessA = perceivedBrightness(a);
    const int brightnessB = perceivedBrightness(b);
    if (perceivedBrightness(background) < kDarkBrightnessLimit)
        return brightnessA >= brightnessB ? a : b;
    return brightnessA < brightnessB ? a : b;
}

QColor contrastingTextColour(const QColor &background)
{
    return perceivedBrightness(background) < kDarkBrightnessLimit ? QColor(255, 255, 255) : QColor(0, 0, 0);
}

} // namespace Pylon
