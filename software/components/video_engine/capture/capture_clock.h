#pragma once

#include <cstdint>

// Time as the capture devices pace their grabs: a millisecond tick and a sleep. Tests give
// their own so that time moves only when they say.
class CaptureClock
{
public:
    virtual ~CaptureClock() = default;
    virtual uint64_t nowMs() = 0;
    virtual void sleepMs(uint32_t milliseconds) = 0;

    // The system's monotonic tick and a real sleep.
    static CaptureClock &system();
};
