/*
 * Serves time from an injected function when one is set and otherwise from the core's clock; the
 * atomic flag lets calls without an injected clock skip the mutex.
 */
#include "edmx/edmx_common/edmx_runtime.h"

#include "pylon_core/threads/clocks.h"

#include <atomic>
#include <mutex>

namespace Edmx {
namespace {
std::mutex clockMutex;
std::function<int64_t()> injectedClock;
std::atomic<bool> injected{false};
} // namespace

int64_t elapsedMilliseconds()
{
    if (injected.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(clockMutex);
        // The flag was read before the lock, so the function may have been emptied since.
        if (injectedClock)
            return injectedClock();
    }
    return Pylon::elapsedMilliseconds();
}

void setElapsedClock(std::function<int64_t()> clock)
{
    std::lock_guard<std::mutex> lock(clockMutex);
    injectedClock = std::move(clock);
    injected.store(bool(injectedClock), std::memory_order_release);
}

} // namespace Edmx
