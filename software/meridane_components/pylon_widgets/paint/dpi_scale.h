#pragma once

namespace Pylon {

// 96 with Qt::AA_Use96Dpi or without a screen, else the primary screen's logical DPI.
int logicalDpi();

// A length in logical pixels at 96 DPI, scaled to the primary screen. The factor is taken
// once per process.
double dpiScaled(double length);

} // namespace Pylon
