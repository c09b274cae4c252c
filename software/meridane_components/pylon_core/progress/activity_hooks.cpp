/*
 * Tracks nested busy periods with plain counters and thread liveness with atomic bit masks, and
 * calls the installed hooks when either changes state.
 */
#include "pylon_core/progress/activity_hooks.h"

#include <atomic>

namespace Pylon {

namespace {

struct ActivityState {
    uint32_t count = 0;
    uint32_t maximum = 0;
    ActivityLevel::StartHook start = nullptr;
    ActivityLevel::EndHook end = nullptr;
};

ActivityState g_activity;

std::atomic<uint32_t> g_active{0};
std::atomic<uint32_t> g_checkedIn{0};
std::atomic<LivenessFlags::Hook> g_livenessHook{nullptr};

} // namespace

void ActivityLevel::push(uint32_t level)
{
    ++g_activity.count;
    // Only a new maximum is reported within a period: pushing 1, 3, 2 calls the start hook with 1
    // and 3. A first push that does not exceed the maximum, such as level 0, is reported by the
    // branch below.
    if (level > g_activity.maximum) {
        g_activity.maximum = level;
        if (g_activity.start)
            g_activity.start(level);
    } else if (g_activity.count == 1) {
        if (g_activity.start)
            g_activity.start(g_activity.maximum);
    }
}

void ActivityLevel::pop()
{
    // An unmatched pop is ignored; otherwise the unsigned count would wrap round.
    if (g_activity.count == 0)
        return;
    if (--g_activity.count == 0 && g_activity.end) {
        g_activity.end();
        g_activity.maximum = 0;
    }
}

void ActivityLevel::setHooks(StartHook start, EndHook end)
{
    g_activity.start = start;
    g_activity.end = end;
}

uint32_t ActivityLevel::count()
{
    return g_activity.count;
}

uint32_t ActivityLevel::maximum()
{
    return g_activity.maximum;
}

void LivenessFlags::setActive(uint32_t bit, bool active)
{
    // Shifting a 32-bit value by 32 or more is undefined, so such bits are ignored.
    if (bit >= 32)
        return;
    const uint32_t mask = 1u << bit;
    if (active) {
        g_active.fetch_or(mask);
    } else {
        g_checkedIn.fetch_and(~mask);
        g_active.fetch_and(~mask);
    }
}

void LivenessFlags::checkIn(uint32_t bit)
{
    if (bit >= 32)
        return;
    const uint32_t mask = 1u << bit;
    if (!(g_active.load() & mask))
        return;
    g_checkedIn.fetch_or(mask);
    uint32_t expected = g_active.load();
    // Compares and clears in one step, so of several threads completing a set only one calls the
    // hook. With active mask 3, bit 0 alone gives 1 and no match; bit 1 then gives 3, which is
    // reset to 0 and fires.
    if (g_checkedIn.compare_exchange_strong(expected, 0u)) {
        if (const Hook hook = g_livenessHook.load())
            hook();
    }
}

void LivenessFlags::setHook(Hook hook)
{
    g_livenessHook.store(hook);
}

uint32_t LivenessFlags::activeMask()
{
    return g_active.load();
}

uint32_t LivenessFlags::checkInMask()
{
    return g_checkedIn.load();
}

} // namespace Pylon
