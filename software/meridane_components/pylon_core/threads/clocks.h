#pragma once

#include <cstdint>

namespace Pylon {

// Milliseconds since system start (suspend time included).
uint64_t tickCountMs();

// Milliseconds since the first call of this function in the process; 0 on that call.
int64_t elapsedMilliseconds();

// Monotonic time in microseconds; 0 when no usable counter exists.
uint64_t microsecondsNow();

// Converts a counter reading at the given frequency (ticks per second) to microseconds;
// 0 for a frequency below 2. Exact for every counter value, without intermediate overflow.
uint64_t counterToMicroseconds(uint64_t counter, uint64_t frequency);

// The period requested for the life of the process; main keeps one on its stack.
struct TimerResolution {
    uint32_t periodMs = 0;
    bool raised = false;
};

// Records the period and reports the clock resolution before and after. The kernel's
// timers are already fine-grained, so nothing needs changing.
void setTimerResolution(TimerResolution &holder, uint32_t periodMs);
void restoreTimerResolution(TimerResolution &holder);

} // namespace Pylon
