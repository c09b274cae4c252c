#include "pylon_core/threads/clocks.h"
#include "pylon_core/threads/thread.h"

#include "debug_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>

namespace {

TEST(ClocksTest, CounterConversionIsExactAndDoesNotWrap)
{
    EXPECT_EQ(Pylon::counterToMicroseconds(25000000, 10000000), 2500000u);
    EXPECT_EQ(Pylon::counterToMicroseconds(25000000, 1), 0u);
    EXPECT_EQ(Pylon::counterToMicroseconds(25000000, 0), 0u);
    // A day of nanoseconds: the plain product would pass 2^64.
    const uint64_t dayNs = 86400ull * 1000000000ull;
    EXPECT_EQ(Pylon::counterToMicroseconds(dayNs + 1500, 1000000000), 86400ull * 1000000ull + 1);
}

TEST(ClocksTest, ElapsedStartsAtZeroAndNeverGoesBack)
{
    // The first call in this process happens here.
    EXPECT_EQ(Pylon::elapsedMilliseconds(), 0);
    const uint64_t tick = Pylon::tickCountMs();
    const uint64_t micro = Pylon::microsecondsNow();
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
    EXPECT_EQ(holder.periodMs, 1u);
    Pylon::restoreTimerResolution(holder);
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
    Pylon::restoreTimerResolution(holder);
    EXPECT_EQ(capture.text(), "Unable to reset tick interval\n");

    DebugCapture::reset();
    Pylon::setTimerResolution(holder, 0);
    Pylon::restoreTimerResolution(holder);
    EXPECT_TRUE(std::regex_match(capture.text(),
                                 std::regex("Current tick resolution [0-9]+us\n"
                                            "Unable to adjust tick interval\n"
                                            "Unable to reset tick interval\n")))
        << capture.text();
}

} // namespace
