#pragma once

// Colour arithmetic shared by the style, the title bar and the plan drawing.

#include <QColor>

namespace Pylon {

// Alpha-weighted mix: t of a and (1 - t) of b. t <= 0 gives b, t >= 1 gives a.
QColor blendColours(const QColor &a, const QColor &b, double t);

// (299 R + 587 G + 114 B) / 1000 with 8-bit components.
int perceivedBrightness(const QColor &colour);

// Brightness below this counts as a dark colour.
constexpr int kDarkBrightnessLimit = 187;

// On a dark background the brighter of a and b (a when equal), else the darker (b when equal).
QColor contrastingColour(const QColor &a, const QColor &b, const QColor &background);

// Opaque white on a dark background, opaque black otherwise.
QColor contrastingTextColour(const QColor &background);

} // namespace Pylon
