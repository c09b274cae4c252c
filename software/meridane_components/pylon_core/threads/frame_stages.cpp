/*
 * Keeps a running account of one thread's time per stage. A switch closes the interval since the
 * previous one, so no time is lost or counted twice: entering Grab at 100 and Copy at 130 charges
 * 30 to Grab.
 */
#include "pylon_core/threads/frame_stages.h"

#include "pylon_core/platform/os_platform.h"

namespace Pylon {

const char *frameStageName(FrameStage stage)
{
    // Indexed by the enum value, so the order must follow FrameStage.
    static const char *const names[kFrameStageCount] = {"other",   "grab",  "copy",  "sampling", "packets",
                                                         "sending", "pacer", "waits", "preview"};
    const int index = int(stage);
    return index >= 0 && index < kFrameStageCount ? names[index] : "?";
}

FrameStageClock::FrameStageClock(Now now) : m_now(now ? now : &Platform::monotonicNs), m_since(m_now()) {}

FrameStageClock &FrameStageClock::current()
{
    thread_local FrameStageClock clock;
    return clock;
}

int64_t FrameStageClock::now() const
{
    return m_now();
}

FrameStage FrameStageClock::enter(FrameStage stage)
{
    const int64_t t = now();
    m_charged[size_t(m_current)] += t - m_since;
    m_since = t;
    const FrameStage previous = m_current;
    m_current = stage;
    return previous;
}

FrameStageClock::Nanoseconds FrameStageClock::take()
{
    // Re-entering the running stage charges it up to now without changing it.
    enter(m_current);
    const Nanoseconds charged = m_charged;
    m_charged.fill(0);
    return charged;
}

} // namespace Pylon
