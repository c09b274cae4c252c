/*
 * Tests the in-memory log through the real hub, from logPrint through the sink to messages(). The
 * buffer is static and outlives each test, so the fixture clears it on both sides and installs the
 * sink only in between.
 */
#include "log/recent_message_log.h"

#include "pylon_core/log/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class RecentMessageLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RecentMessageLog::clear();
        RecentMessageLog::install();
    }
    void TearDown() override
    {
        RecentMessageLog::remove();
        RecentMessageLog::clear();
    }
};

} // namespace

TEST_F(RecentMessageLogTest, KeepsTheNewestHundredLinesNewestFirst)
{
    // With room for 100 of the 150 lines, numbers 0 to 49 are pushed out, leaving 149 first and 50
    // last.
    for (int i = 0; i < 150; ++i)
        Pylon::logPrint(Pylon::LogSystemInfo, "line %d\n", i);
    const auto lines = RecentMessageLog::messages();
    ASSERT_EQ(lines.size(), 100);
    EXPECT_EQ(lines.first().text, "line 149\n");
    EXPECT_EQ(lines.last().text, "line 50\n");
    EXPECT_EQ(lines.first().facility, 16);
    EXPECT_EQ(lines.first().severity, 6);
    // The bound lies in September 2020, so an unset time or one counted from program start would
    // fail.
    EXPECT_GT(lines.first().time, 1600000000);
}

TEST_F(RecentMessageLogTest, ClearEmptiesAndLinesBeforeInstallOrAfterRemoveNeverAppear)
{
    // SetUp() has already installed the sink, so it has to come out before the "before" line is
    // logged.
    RecentMessageLog::remove();
    Pylon::logPrint(Pylon::LogVideoError, "before\n");
    RecentMessageLog::install();
    Pylon::logPrint(Pylon::LogVideoError, "during\n");
    auto lines = RecentMessageLog::messages();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first().facility, 17);
    EXPECT_EQ(lines.first().severity, 3);
    RecentMessageLog::clear();
    EXPECT_TRUE(RecentMessageLog::messages().isEmpty());
    // TearDown() removes the sink once more, so this test also relies on a second removal doing no
    // harm.
    RecentMessageLog::remove();
    Pylon::logPrint(Pylon::LogVideoError, "after\n");
    EXPECT_TRUE(RecentMessageLog::messages().isEmpty());
}

TEST_F(RecentMessageLogTest, LinesAreReadAsUtf8)
{
    // The bytes C3 BC are one character, ü, and E2 82 AC are one, €; read as Latin-1 they would
    // come out as five.
    Pylon::logPrint(Pylon::LogSystemInfo, "Loading show %s\n", "B\xC3\xBChne \xE2\x82\xAC");
    ASSERT_EQ(RecentMessageLog::messages().size(), 1);
    EXPECT_EQ(RecentMessageLog::messages().first().text, QString::fromUtf8("Loading show Bühne €\n"));
}

TEST_F(RecentMessageLogTest, ThreadsLogWhileTheReaderCopiesAndClears)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    // Four writers of 500 lines make 2000, twenty times the capacity, so old lines are dropped
    // while the reader copies.
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < 500; ++i)
                Pylon::logPrint(Pylon::LogNetworkInfo, "writer %d line %d\n", t, i);
        });
    }
    int reads = 0;
    std::thread reader([&] {
        while (!stop.load()) {
            const auto lines = RecentMessageLog::messages();
            EXPECT_LE(lines.size(), RecentMessageLog::Capacity);
            // Only the reader thread touches this counter, so it needs no atomic.
            if (++reads % 50 == 0)
                RecentMessageLog::clear();
        }
    });
    // The writers are joined before the reader is told to stop, so it can keep reading until the
    // last line is written.
    for (auto &w : writers)
        w.join();
    stop = true;
    reader.join();
    EXPECT_LE(RecentMessageLog::messages().size(), RecentMessageLog::Capacity);
}
