#pragma once

// The desktop's refresh rate in whole Hz, from the primary screen; 30 when it cannot be read
// (no GUI application, no screen, or a rate the screen does not report).
int displayRefreshRate();
