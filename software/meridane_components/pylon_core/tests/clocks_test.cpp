/*
 * Checks the time helpers: counter conversion, the running clocks, the timer resolution messages
 * and the per-stage frame clock. The running clocks are tested with a real sleep and lower bounds,
 * the resolution through captured debug text, and the frame clock with a hand-moved time that
 * allows exact sums.
 */
#include "pylon_core/threads/clocks.h"
#include "pylon_core/threads/frame_stages.h"
#include "pylon_core/threads/thread.h"

#include "debug_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>

namespace {

TEST(ClocksTest, CounterConversionIsExactAndDoesNotWrap)
{
    // 25,000,000 ticks at 10,000,000 per second are 2.5 s, or 2,500,000 microseconds. With a
    // frequency of 1 or 0 the expected result is 0.
    EXPECT_EQ(Pylon::counterToMicroseconds(25000000, 10000000), 2500000u);
    EXPECT_EQ(Pylon::counterToMicroseconds(25000000, 1), 0u);
    EXPECT_EQ(Pylon::counterToMicroseconds(25000000, 0), 0u);
    // A day of nanoseconds: the plain product would pass 2^64.
    const uint64_t dayNs = 86400ull * 1000000000ull;
    // 1500 ns make 1.5 microseconds, which is rounded down to 1.
    EXPECT_EQ(Pylon::counterToMicroseconds(dayNs + 1500, 1000000000), 86400ull * 1000000ull + 1);
}

TEST(ClocksTest, ElapsedStartsAtZeroAndNeverGoesBack)
{
    // The first call in this process happens here.
    EXPECT_EQ(Pylon::elapsedMilliseconds(), 0);
    const uint64_t tick = Pylon::tickCountMs();
    const uint64_t micro = Pylon::microsecondsNow();
    // A sleep may last longer than asked, so the checks below set lower bounds and no upper ones.
    Pylon::sleepMs(3);
    EXPECT_GE(Pylon::elapsedMilliseconds(), 3);
    EXPECT_GE(Pylon::tickCountMs(), tick + 3);
    EXPECT_GE(Pylon::microsecondsNow(), micro + 3000);
}

TEST(TimerResolutionTest, RaiseAndRestoreReportTheResolution)
{
    DebugCapture::reset();
    DebugCapture capture;
    Pylon::TimerResolution holder;
    Pylon::setTimerResolution(holder, 1);
    // The holder remembers the raised period, which the restore relies on.
    EXPECT_EQ(holder.periodMs, 1u);
    Pylon::restoreTimerResolution(holder);
    // The resolutions depend on the machine, so the pattern fixes the wording and the order but
    // accepts any number.
    EXPECT_TRUE(std::regex_match(capture.text(),
                                 std::regex("Current tick resolution [0-9]+us\n"
                                            "Modified tick resolution to [0-9]+us\n"
                                            "Restored tick resolution [0-9]+us\n")))
        << capture.text();
}

TEST(TimerResolutionTest, RestoreWithoutRaiseOrZeroPeriodIsRefused)
{
    DebugCapture::reset();
    DebugCapture capture;
    Pylon::TimerResolution holder;
    // This holder was never raised, so the refusal is the entire output.
    Pylon::restoreTimerResolution(holder);
    EXPECT_EQ(capture.text(), "Unable to reset tick interval\n");

    DebugCapture::reset();
    // A period of 0 still reports the current resolution before it is refused, and the restore
    // after it has nothing to undo.
    Pylon::setTimerResolution(holder, 0);
    Pylon::restoreTimerResolution(holder);
    EXPECT_TRUE(std::regex_match(capture.text(),
                                 std::regex("Current tick resolution [0-9]+us\n"
                                            "Unable to adjust tick interval\n"
                                            "Unable to reset tick interval\n")))
        << capture.text();
}

// Nested stages: each moment is charged once, to the innermost stage, and the stages of a
// take add up to the time that passed.
int64_t g_stageNow = 0;
// Time stands still until the test adds to g_stageNow, which makes exact comparisons possible.
int64_t stageNow()
{
    return g_stageNow;
}

TEST(FrameStageClockTest, ChargesEachMomentToTheInnermostStage)
{
    using Pylon::FrameStage;
    // Starts away from 0, so a clock that charged the absolute time would show 1000 too many.
    g_stageNow = 1000;
    Pylon::FrameStageClock clock(&stageNow);
    // No scope is open yet, so these 5 go to Other.
    g_stageNow += 5; // other
    {
        Pylon::FrameStageScope packets(FrameStage::Packets, clock);
        g_stageNow += 7;
        {
            Pylon::FrameStageScope sampling(FrameStage::Sampling, clock);
            g_stageNow += 11;
        }
        // Closing the sampling scope returns the charge to the enclosing stage: Packets gets 7 +
        // 13 = 20.
        g_stageNow += 13; // packets again
        {
            // No time passes between these two openings, so Sending gets 0 and the inner
            // ThreadWait all 17.
            Pylon::FrameStageScope sending(FrameStage::Sending, clock);
            Pylon::FrameStageScope wait(FrameStage::ThreadWait, clock);
            g_stageNow += 17;
        }
    }
    {
        Pylon::FrameStageScope pacer(FrameStage::PacerWait, clock);
        g_stageNow += 19;
        // A take inside a stage charges the running part and goes on counting it.
        const auto first = clock.take();
        EXPECT_EQ(first[size_t(FrameStage::Other)], 5);
        EXPECT_EQ(first[size_t(FrameStage::Packets)], 20);
        EXPECT_EQ(first[size_t(FrameStage::Sampling)], 11);
        EXPECT_EQ(first[size_t(FrameStage::Sending)], 0);
        EXPECT_EQ(first[size_t(FrameStage::ThreadWait)], 17);
        EXPECT_EQ(first[size_t(FrameStage::PacerWait)], 19);
        int64_t sum = 0;
        for (int64_t ns : first)
            sum += ns;
        EXPECT_EQ(sum, 5 + 7 + 11 + 13 + 17 + 19);
        // Still inside the pacer scope but after the take, so these 23 belong to the second take.
        g_stageNow += 23;
    }
    // The scope has closed, and time counts as Other again.
    g_stageNow += 29;
    const auto second = clock.take();
    EXPECT_EQ(second[size_t(FrameStage::PacerWait)], 23);
    EXPECT_EQ(second[size_t(FrameStage::Other)], 29);
    EXPECT_EQ(second[size_t(FrameStage::Packets)], 0) << "a take starts afresh";
    EXPECT_STREQ(Pylon::frameStageName(FrameStage::ThreadWait), "waits");
}

} // namespace
