#pragma once
// The receivers' millisecond clock: the core's elapsed-time clock, replaceable by tests
// that move time by hand. Debug text and consistency checks are the core's.
#include "pylon_core/log/debug_print.h"

#include <cstdint>
#include <functional>

namespace Edmx {

// Milliseconds since the first call in the process (monotonic). All receive times and
// time-outs of the receivers use it.
int64_t elapsedMilliseconds();

// Replaces the clock (tests); an empty function restores the core's clock.
void setElapsedClock(std::function<int64_t()> clock);

} // namespace Edmx

#define EDMX_ASSERT(cond) PYLON_ASSERT(cond)
