#pragma once

#include "capture/capture_clock.h"

#include <atomic>
#include <cstdint>

// Keeps grabs at least one display interval apart and measures the rate they come at.
class FramePacer
{
public:
    explicit FramePacer(CaptureClock &clock) : m_clock(&clock) {}

    void setClock(CaptureClock &clock) { m_clock = &clock; }
    // The shortest time between two grabs (1000 / display rate).
    void setInterval(int32_t intervalMs) { m_intervalMs = intervalMs; }
    int32_t interval() const { return m_intervalMs; }
    // Starts measuring from now.
    void reset();

    // Called after each grab: sleeps out the rest of the interval and returns the time the
    // grab took, never less than the interval.
    int64_t pace();
    // 1000 / the last grab's time; 25 before the first. Read from any thread.
    float currentRate() const { return m_rate.load(std::memory_order_relaxed); }

private:
    CaptureClock *m_clock;
    int32_t m_intervalMs = 20;
    uint64_t m_lastGrabMs = 0;
    std::atomic<float> m_rate{25.0f};
};
