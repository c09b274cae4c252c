#pragma once
// How this program runs the event loop of a wait on devices: the operator's input is held for
// after the wait, in the order it came, for what would have taken it when it came (input a
// disabled control would not have taken is dropped, and so is input for a widget gone or closed
// by the end of the wait). The window system's own requests (the window's close, also through
// the close button or the key of the program's own title bar) are answered when they come, and
// a box, also one opened inside the wait, takes its own input. Installed once at start-up. GUI
// thread only.

class QEventLoop;

namespace WindowRequestsInWaits {

// Makes every wait on devices run its loop as said above.
void install();

// Runs one wait's loop; returns what its exec returns.
int run(QEventLoop &loop);

} // namespace WindowRequestsInWaits
