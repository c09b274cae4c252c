#include "capture/frame_pacer.h"
#include "video_source_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A grab loop on a clock that moves only by the pacer's sleeps and the work each frame takes:
// returns the moment each frame was taken, relative to the pacer's start.
std::vector<uint64_t> run(FramePacer &pacer, VideoSourceTest::ManualClock &clock, const std::vector<uint64_t> &workUs)
{
    const uint64_t start = clock.now;
    std::vector<uint64_t> taken;
    for (uint64_t work : workUs) {
        pacer.pace();
        taken.push_back(clock.now - start);
        clock.now += work;
    }
    return taken;
}

TEST(FramePacerTest, KeepsTheDisplaysRateWithoutDrift)
{
    struct Case {
        double hz;
        int frames;
        uint64_t expectedEndUs; // when the last frame is taken
    };
    // 1 s / 60 is 16666.67 µs: whole-millisecond intervals would run at 62.5 Hz (16 ms) or
    // 58.8 Hz (17 ms), and adding up rounded microseconds would drift by a frame in minutes.
    const Case cases[] = {
        {60.0, 36000, 600000000},     // ten minutes at 60 Hz: exactly 600 s
        {59.94, 36000, 600600600},    // 36000 / 59.94 Hz = 600.6006 s
        {50.0, 100, 2000000},
        {144.0, 144, 1000000},
    };
    for (const Case &c : cases) {
        VideoSourceTest::ManualClock clock;
        FramePacer pacer(clock);
        pacer.setRate(c.hz);
        std::vector<uint64_t> work(size_t(c.frames), 3000); // 3 ms of work a frame
        const std::vector<uint64_t> taken = run(pacer, clock, work);
        const int64_t end = int64_t(taken.back());
        EXPECT_LE(std::abs(end - int64_t(c.expectedEndUs)), 1) << c.hz << " Hz: last frame at " << end << " µs";
        EXPECT_FLOAT_EQ(pacer.currentRate(), float(c.hz)) << "on time, the rate is the display's";
    }
}

TEST(FramePacerTest, ALateGrabDoesNotPushLaterFramesBack)
{
    VideoSourceTest::ManualClock clock;
    FramePacer pacer(clock);
    pacer.setRate(60.0);
    // Frame 3 takes 25 ms (late by 8.3 ms), frame 7 stalls for 60 ms (three periods and more).
    std::vector<uint64_t> work(12, 2000);
    work[3] = 25000;
    work[7] = 60000;
    const std::vector<uint64_t> taken = run(pacer, clock, work);
    auto slot = [](uint64_t n) { return (n * 1000000 + 30) / 60; }; // frame n of the grid, µs
    const std::vector<uint64_t> expected = {
        slot(1), slot(2), slot(3), slot(4),
        slot(4) + 25000,        // late: taken at once, when frame 4's work ends
        slot(6), slot(7), slot(8), // back on the grid straight away
        slot(8) + 60000,        // after the stall, at once
        slot(12), slot(13), slot(14), // frames 9 and 10 are skipped, not caught up in a burst
    };
    ASSERT_EQ(taken.size(), expected.size());
    for (size_t i = 0; i < taken.size(); ++i)
        EXPECT_LE(std::abs(int64_t(taken[i]) - int64_t(expected[i])), 1) << "frame " << i << " at " << taken[i];
}

TEST(FramePacerTest, ReportsSlowGrabsAndTheirRate)
{
    VideoSourceTest::ManualClock clock;
    FramePacer pacer(clock);
    pacer.setRate(60.0);
    EXPECT_FLOAT_EQ(pacer.currentRate(), 25.0f) << "before the first grab";
    EXPECT_EQ(pacer.intervalUs(), 16667);
    EXPECT_EQ(pacer.pace(), 16667) << "on time";
    clock.now += 40000;
    EXPECT_EQ(pacer.pace(), 40000) << "a slow grab reports its time";
    EXPECT_FLOAT_EQ(pacer.currentRate(), 25.0f);
    clock.now += 10000;
    EXPECT_EQ(pacer.pace(), 16667) << "the next, due sooner, is on time again";
    EXPECT_FLOAT_EQ(pacer.currentRate(), 60.0f);
    pacer.setRate(0.0);
    EXPECT_DOUBLE_EQ(pacer.rate(), 30.0) << "a rate the screen cannot report";
}

} // namespace
