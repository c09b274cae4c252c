#pragma once

// While a step the operator asked for runs an event loop of its own (a progress dialog's, the
// wait on the video engine's start), work nobody at the window asked for (a console, a timer, a
// file) is held as it is during a wait on devices: it would change the show under the step or
// open a box inside it. It runs once the step is over, from the event loop. The operator's own
// input (the progress dialog's Cancel) is not held. GUI thread only.

#include "pylon_core/progress/device_wait.h"

namespace Pylon {

class UnaskedWorkHold
{
public:
    UnaskedWorkHold() = default;
    UnaskedWorkHold(const UnaskedWorkHold &) = delete;
    UnaskedWorkHold &operator=(const UnaskedWorkHold &) = delete;

private:
    // The hold is the devices' wait's: one queue, and a step inside a wait on devices (or the
    // other way round) ends neither early.
    const DeviceWait m_hold;
};

} // namespace Pylon
