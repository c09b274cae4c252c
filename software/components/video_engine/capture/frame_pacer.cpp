#include "capture/frame_pacer.h"

#include "pylon_core/threads/clocks.h"
#include "pylon_core/threads/frame_stages.h"
#include "pylon_core/threads/thread.h"

namespace {

class SystemCaptureClock : public CaptureClock
{
public:
    uint64_t nowMs() override { return Pylon::tickCountMs(); }
    void sleepMs(uint32_t milliseconds) override { Pylon::sleepMs(milliseconds); }
};

} // namespace

CaptureClock &CaptureClock::system()
{
    static SystemCaptureClock clock;
    return clock;
}

void FramePacer::reset()
{
    m_lastGrabMs = m_clock->nowMs();
}

int64_t FramePacer::pace()
{
    const uint64_t now = m_clock->nowMs();
    int64_t elapsed = now >= m_lastGrabMs ? int64_t(now - m_lastGrabMs) : 0;
    if (elapsed < m_intervalMs) {
        Pylon::FrameStageScope stage(Pylon::FrameStage::PacerWait);
        m_clock->sleepMs(uint32_t(m_intervalMs - elapsed));
        elapsed = m_intervalMs;
    }
    m_lastGrabMs = m_clock->nowMs();
    // An interval of 0 (a display faster than 1000 Hz) must not divide by zero.
    m_rate.store(1000.0f / float(elapsed > 0 ? elapsed : 1), std::memory_order_relaxed);
    return elapsed;
}
