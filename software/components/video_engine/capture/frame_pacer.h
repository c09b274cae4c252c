#pragma once

#include "capture/capture_clock.h"

#include <atomic>
#include <cstdint>

// Keeps grabs to the display's rate and measures the rate they come at. Frames are due on a
// grid of whole display periods counted from `reset`, each due time computed from the grid's
// start (never by adding up rounded intervals), so a fractional rate such as 59.94 Hz is kept
// without drift. A late grab is taken at once and the next one is still due on the grid: one
// slow frame does not push the later ones back, and frames missed while stalled are skipped,
// not caught up in a burst.
class FramePacer
{
public:
    explicit FramePacer(CaptureClock &clock) : m_clock(&clock) {}

    void setClock(CaptureClock &clock) { m_clock = &clock; }
    // The display's rate in Hz; a rate outside 1 to 1000 Hz counts as 30 Hz. Starts a new grid.
    void setRate(double hz);
    double rate() const { return m_rateMilliHz / 1000.0; }
    // One display period, rounded to the microsecond.
    int64_t intervalUs() const;
    // Starts the grid now: the first frame is due one period from now.
    void reset();

    // Waits until the next frame is due. Returns the time since the previous call, reported
    // as one period when the frame came on time (or late by less than a sixteenth of a period).
    int64_t pace();
    // The display rate while grabs keep to it, else 1 s / the last grab's time; 25 before the
    // first. Read from any thread.
    float currentRate() const { return m_rate.load(std::memory_order_relaxed); }

private:
    // When frame `slot` of the grid is due.
    uint64_t dueUs(uint64_t slot) const;

    CaptureClock *m_clock;
    // Rates are kept in millihertz so that due times are exact integer sums.
    uint64_t m_rateMilliHz = 50000;
    uint64_t m_originUs = 0;
    uint64_t m_slot = 0;
    uint64_t m_lastPaceUs = 0;
    std::atomic<float> m_rate{25.0f};
};
