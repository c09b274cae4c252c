#include "capture/frame_pacer.h"

#include "pylon_core/threads/clocks.h"
#include "pylon_core/threads/frame_stages.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

namespace {

constexpr uint64_t kMicrosPerSecondMilli = 1000000ull * 1000ull; // µs per second, per millihertz

class SystemCaptureClock : public CaptureClock
{
public:
    uint64_t nowUs() override { return Pylon::microsecondsNow(); }
    void sleepUntilUs(uint64_t deadlineUs) override
    {
        // An absolute sleep: a wake-up that comes late does not carry over to the next one.
        timespec at{};
        at.tv_sec = time_t(deadlineUs / 1000000u);
        at.tv_nsec = long(deadlineUs % 1000000u) * 1000;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }
};

} // namespace

CaptureClock &CaptureClock::system()
{
    static SystemCaptureClock clock;
    return clock;
}

void FramePacer::setRate(double hz)
{
    if (!std::isfinite(hz) || hz < 1.0 || hz > 1000.0)
        hz = 30.0;
    m_rateMilliHz = uint64_t(std::llround(hz * 1000.0));
    reset();
}

int64_t FramePacer::intervalUs() const
{
    return int64_t((kMicrosPerSecondMilli + m_rateMilliHz / 2) / m_rateMilliHz);
}

uint64_t FramePacer::dueUs(uint64_t slot) const
{
    // Whole seconds of slots and the rest apart, so that the product never wraps.
    const uint64_t perSecond = m_rateMilliHz;
    return m_originUs + slot / perSecond * kMicrosPerSecondMilli
        + (slot % perSecond) * kMicrosPerSecondMilli / perSecond;
}

void FramePacer::reset()
{
    m_originUs = m_clock->nowUs();
    m_lastPaceUs = m_originUs;
    m_slot = 0;
}

int64_t FramePacer::pace()
{
    uint64_t now = m_clock->nowUs();
    const uint64_t due = dueUs(m_slot + 1);
    if (now < due) {
        Pylon::FrameStageScope stage(Pylon::FrameStage::PacerWait);
        m_clock->sleepUntilUs(due);
        now = std::max(m_clock->nowUs(), due);
        ++m_slot;
    } else {
        // Late: this frame takes the newest slot that has begun; the next stays on the grid.
        const uint64_t sinceOrigin = now - m_originUs;
        m_slot = sinceOrigin / kMicrosPerSecondMilli * m_rateMilliHz
            + sinceOrigin % kMicrosPerSecondMilli * m_rateMilliHz / kMicrosPerSecondMilli;
        while (dueUs(m_slot + 1) <= now)
            ++m_slot;
    }
    const int64_t interval = intervalUs();
    int64_t elapsed = now >= m_lastPaceUs ? int64_t(now - m_lastPaceUs) : 0;
    m_lastPaceUs = now;
    if (elapsed <= interval + interval / 16) {
        m_rate.store(float(rate()), std::memory_order_relaxed);
        return interval;
    }
    m_rate.store(float(1e6 / double(elapsed)), std::memory_order_relaxed);
    return elapsed;
}
