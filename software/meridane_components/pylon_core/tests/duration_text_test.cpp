/*
 * Runs a table of durations through formatDuration() and compares the text for full and compact
 * layouts, decimal fractions and frame counts.
 */
#include "pylon_core/text/duration_text.h"

#include <gtest/gtest.h>

namespace {

struct DurationCase {
    int32_t milliseconds;
    // Decimal places of the second, or frames per second when frames is set. 1234 ms with 2 gives
    // .23; with 4 the fraction is left out.
    uint32_t detail;
    bool frames;
    bool compact;
    const char *expected;
};

class DurationTextTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(DurationTextTest, FormatsAsTheTimeDisplayShowsIt)
{
    const DurationCase &c = GetParam();
    EXPECT_EQ(Pylon::formatDuration(c.milliseconds, c.detail, c.frames, c.compact).toStdString(),
              c.expected);
}

// In the frame rows, 1500 ms at 25 frames is 500 * 25 / 1000 = 12.5 and shows as 13.
INSTANTIATE_TEST_SUITE_P(Table, DurationTextTest, ::testing::Values(
    DurationCase{5000, 0, false, false, "00:00:05"},
    DurationCase{5000, 0, false, true, "5"},
    DurationCase{65000, 0, false, true, "1:05"},
    DurationCase{3605000, 0, false, true, "1:00:05"},
    DurationCase{3605000, 0, false, false, "01:00:05"},
    DurationCase{36000000, 0, false, false, "10:00:00"},
    DurationCase{360000000, 0, false, false, "100:00:00"},
    DurationCase{1234, 2, false, false, "00:00:01.23"},
    DurationCase{1234, 3, false, false, "00:00:01.234"},
    DurationCase{1234, 1, false, false, "00:00:01.2"},
    DurationCase{1234, 4, false, false, "00:00:01"},
    DurationCase{1500, 25, true, true, "1.13"},
    DurationCase{1020, 25, true, true, "1.01"},
    DurationCase{0, 0, false, true, "0"}),
    [](const ::testing::TestParamInfo<DurationCase> &info) {
        // Named by position, so a row inserted in the middle renumbers the later cases.
        return "Case" + std::to_string(info.index);
    });

} // namespace
