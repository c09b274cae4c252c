#pragma once

#include <cstdint>

// Time as the capture devices pace their grabs: a monotonic microsecond count and a sleep
// until a moment on it. Tests give their own so that time moves only when they say.
class CaptureClock
{
public:
    virtual ~CaptureClock() = default;
    virtual uint64_t nowUs() = 0;
    // Returns at once when the moment has passed.
    virtual void sleepUntilUs(uint64_t deadlineUs) = 0;

    // The system's monotonic clock and a real sleep.
    static CaptureClock &system();
};
