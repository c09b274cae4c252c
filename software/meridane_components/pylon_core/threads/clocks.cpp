/*
 * Reads time through the platform layer: boot time for millisecond ticks, the monotonic clock for
 * microseconds. elapsedMilliseconds measures from a start shared by the whole process. The timer
 * resolution pair only reports and changes no timer; the raised flag that setTimerResolution
 * leaves in the holder decides what restoreTimerResolution prints.
 */
#include "pylon_core/threads/clocks.h"

#include "pylon_core/log/debug_print.h"
#include "pylon_core/platform/os_platform.h"

#include <mutex>

namespace Pylon {

namespace {
constexpr uint64_t kCounterFrequency = 1000000000; // the monotonic clock counts nanoseconds
}

uint64_t tickCountMs()
{
    return Platform::bootTimeMs();
}

int64_t elapsedMilliseconds()
{
    static std::once_flag once;
    static uint64_t start = 0;
    bool first = false;
    // Callers racing for the first call wait here until start is set. The flag is local to each
    // call, so just the one that ran the lambda returns 0.
    std::call_once(once, [&] {
        start = tickCountMs();
        first = true;
    });
    return first ? 0 : static_cast<int64_t>(tickCountMs() - start);
}

uint64_t counterToMicroseconds(uint64_t counter, uint64_t frequency)
{
    // 2500000123 ticks at 1000000000 per second give 2 * 1000000 + 500000 = 2500000. Multiplying
    // the whole counter first would wrap after about five hours of nanoseconds.
    if (frequency < 2)
        return 0;
    // Whole seconds and the remainder separately, so the product never wraps.
    return counter / frequency * 1000000u + counter % frequency * 1000000u / frequency;
}

uint64_t microsecondsNow()
{
    const int64_t now = Platform::monotonicNs();
    // A negative reading must not reach the cast, which would turn it into a huge count.
    if (now < 0)
        return 0;
    return counterToMicroseconds(static_cast<uint64_t>(now), kCounterFrequency);
}

void setTimerResolution(TimerResolution &holder, uint32_t periodMs)
{
    holder.periodMs = periodMs;
    holder.raised = false;
    const int64_t resolution = Platform::monotonicResolutionNs();
    if (resolution < 0)
        return;
    debugPrint("Current tick resolution %dus\n", static_cast<int>(resolution / 1000));
    if (periodMs == 0) {
        debugPrint("Unable to adjust tick interval\n");
        return;
    }
    holder.raised = true;
    debugPrint("Modified tick resolution to %dus\n",
               static_cast<int>(Platform::monotonicResolutionNs() / 1000));
}

void restoreTimerResolution(TimerResolution &holder)
{
    if (!holder.raised) {
        debugPrint("Unable to reset tick interval\n");
        return;
    }
    holder.raised = false;
    const int64_t resolution = Platform::monotonicResolutionNs();
    if (resolution >= 0)
        debugPrint("Restored tick resolution %dus\n", static_cast<int>(resolution / 1000));
}

} // namespace Pylon
