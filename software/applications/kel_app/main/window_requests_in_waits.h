#pragma once
// How this program runs the event loop of a wait on devices: the operator's input is held for
// after the wait, in the order it came, while the window system's own requests (the window's
// close) are answered when they come, with whatever box that answer opens; the box takes its
// own input. Installed once at start-up. GUI thread only.

class QEventLoop;

namespace WindowRequestsInWaits {

// Makes every wait on devices run its loop as said above.
void install();

// Runs one wait's loop; returns what its exec returns.
int run(QEventLoop &loop);

} // namespace WindowRequestsInWaits
