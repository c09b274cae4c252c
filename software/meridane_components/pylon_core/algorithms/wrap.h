#pragma once

#include "pylon_core/log/debug_print.h"

namespace Pylon {

// Moves value into the integers from min to max (each bound in or out as asked) by whole
// multiples of their count; a rotation wraps with (-180, value, 180, false, true).
inline int wrap(int min, int value, int max, bool includeMin, bool includeMax)
{
    const long long adjustedMin = includeMin ? min : static_cast<long long>(min) + 1;
    const long long adjustedMax = includeMax ? max : static_cast<long long>(max) - 1;
    PYLON_ASSERT(adjustedMin < adjustedMax);
    const long long count = adjustedMax - adjustedMin + 1;
    long long offset = (static_cast<long long>(value) - adjustedMin) % count;
    if (offset < 0)
        offset += count;
    return static_cast<int>(adjustedMin + offset);
}

} // namespace Pylon
