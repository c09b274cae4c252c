#pragma once

class QScreen;

// The desktop's refresh rate in whole Hz, from the primary screen; 30 when it cannot be read
// (no GUI application, no screen, or a rate the screen does not report).
int displayRefreshRate();

// The refresh rate of `screen` (the primary screen when null) as the screen reports it, with
// its fraction (59.94 stays 59.94); 30 when it cannot be read.
double displayRefreshRateHz(const QScreen *screen = nullptr);
