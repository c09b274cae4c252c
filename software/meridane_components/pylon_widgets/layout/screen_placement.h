#pragma once

class QWidget;

namespace Pylon {

// A top-level window restored to a place that is on no screen any more (or only partly on one)
// is put wholly on the screen that holds its centre, the primary screen when none does. Qt's own
// restore assumes a native caption above the window and would leave a frameless one low, its
// bottom off the screen. Maximised and full-screen windows are left to the window system.
void placeWhollyOnScreen(QWidget *window);

} // namespace Pylon
