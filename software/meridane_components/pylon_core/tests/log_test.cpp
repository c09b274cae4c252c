/*
 * Checks how log lines are formatted and handed to registered sinks, and how debug prints, logic
 * checks and fatal errors reach the debug output instead. The log tests register a sink that
 * appends its arguments to a global list, print, and then inspect that list. The debug tests read
 * the captured output, and fatal errors run as death tests, since they end the process.
 */
#include "pylon_core/log/debug_print.h"
#include "pylon_core/log/log.h"

#include "debug_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The text is copied so that a record does not depend on the sink's pointer after the call.
struct Delivered {
    uint32_t priority;
    int64_t time;
    std::string text;
    void *context;
};

// Global because a sink is a plain function and cannot capture the fixture; SetUp empties it for
// the next test.
std::vector<Delivered> g_delivered;

void recordingSink(uint32_t priority, int64_t time, const char *text, void *context)
{
    g_delivered.push_back({priority, time, text, context});
}

class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_delivered.clear();
        Pylon::logAddSink(&recordingSink, &m_first);
    }
    void TearDown() override
    {
        // Both pairs go because the contexts are addresses inside this fixture, which is about to
        // be destroyed. Removing a pair that is not registered does nothing, so tests need not
        // track what they added.
        Pylon::logRemoveSink(&recordingSink, &m_first);
        Pylon::logRemoveSink(&recordingSink, &m_second);
    }
    // Only the addresses of these two matter, as distinct contexts for the same callback.
    int m_first = 1;
    int m_second = 2;
};

TEST_F(LogTest, DeliversFormattedLineWithLineFeedPriorityAndTime)
{
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    Pylon::logPrint(134, "Loading show %s", "Stage left");
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].text, "Loading show Stage left\n");
    EXPECT_EQ(g_delivered[0].priority, 134u);
    EXPECT_EQ(g_delivered[0].context, &m_first);
    EXPECT_GE(g_delivered[0].time, before);
    // Time is in whole seconds; the margin of 5 allows for a slow run.
    EXPECT_LE(g_delivered[0].time, before + 5);
}

struct LineFeedCase {
    const char *name;
    uint32_t priority;
    std::string text;
    std::string expected;
};

// LogTest already derives from Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class LogLineFeedTest : public LogTest, public ::testing::WithParamInterface<LineFeedCase> {};

TEST_P(LogLineFeedTest, AppliesLineFeedRules)
{
    const LineFeedCase &c = GetParam();
    Pylon::logPrint(c.priority, "%s", c.text.c_str());
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].text, c.expected);
}

// Priorities 104 to 111 get no line feed, while their neighbours 103 and 112 do. A line holds at
// most 511 characters: 510 leave room for the line feed, 511 do not, and 600 are cut to 511.
INSTANTIATE_TEST_SUITE_P(Rules, LogLineFeedTest, ::testing::Values(
    LineFeedCase{"AlreadyEnded", 134, "done\n", "done\n"},
    LineFeedCase{"Empty", 134, "", ""},
    LineFeedCase{"LevelFamilyLow", 104, "level", "level"},
    LineFeedCase{"LevelFamilyHigh", 111, "level", "level"},
    LineFeedCase{"JustAboveLevelFamily", 112, "x", "x\n"},
    LineFeedCase{"JustBelowLevelFamily", 103, "x", "x\n"},
    LineFeedCase{"Longest510GetsOne", 150, std::string(510, 'a'), std::string(510, 'a') + "\n"},
    LineFeedCase{"Exactly511Untouched", 150, std::string(511, 'b'), std::string(511, 'b')},
    LineFeedCase{"Cut600To511", 150, std::string(600, 'c'), std::string(511, 'c')}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LogTest, LevelFamilyAddsBaseAndNoLineFeed)
{
    Pylon::logPrintLevel(3, "Device %d lost", 7);
    ASSERT_EQ(g_delivered.size(), 1u);
    // The level is added to the base 104, so 3 becomes 107 and falls in the range without line
    // feeds.
    EXPECT_EQ(g_delivered[0].priority, 107u);
    EXPECT_EQ(g_delivered[0].text, "Device 7 lost");
}

TEST_F(LogTest, SinkPairsAreUniqueAndRemovedOnce)
{
    Pylon::logAddSink(&recordingSink, &m_first);  // duplicate of SetUp's
    Pylon::logAddSink(&recordingSink, &m_second); // same callback, other context
    Pylon::logPrint(132, "twice");
    // SetUp's registration and the two above make three calls but only two distinct pairs, hence
    // two deliveries.
    ASSERT_EQ(g_delivered.size(), 2u);
    EXPECT_NE(g_delivered[0].context, g_delivered[1].context);

    g_delivered.clear();
    Pylon::logRemoveSink(&recordingSink, &m_first);
    Pylon::logRemoveSink(&recordingSink, &m_first); // absent now: nothing happens
    Pylon::logPrint(132, "once");
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].context, &m_second);

    g_delivered.clear();
    Pylon::logRemoveSink(&recordingSink, &m_second);
    Pylon::logPrint(132, "nowhere");
    EXPECT_TRUE(g_delivered.empty());
}

TEST_F(LogTest, LogLinesDoNotReachTheDebugOutput)
{
    DebugCapture::reset();
    DebugCapture capture;
    Pylon::logPrint(134, "only to sinks");
    EXPECT_EQ(capture.text(), "");
}

TEST(DebugPrintTest, FormatsWithoutAddingLineBreakAndCutsAt511)
{
    DebugCapture::reset();
    DebugCapture capture;
    Pylon::debugPrint("value %d", 42);
    EXPECT_EQ(capture.text(), "value 42");

    DebugCapture::reset();
    Pylon::debugPrint("%s", std::string(700, 'z').c_str());
    EXPECT_EQ(capture.text(), std::string(511, 'z'));
}

TEST(DebugPrintTest, LogicErrorReportsLocationAndContinues)
{
    DebugCapture::reset();
    DebugCapture capture;
    const int version = 300;
    PYLON_CHECK_LOGIC(version < 237);
    // Must stay directly below the check, as it derives the check's line number from its own.
    const int line = __LINE__ - 1;
    EXPECT_EQ(capture.text(), "Error Logic error: 'version < 237' is FALSE at line " + std::to_string(line)
                                  + " in file " + __FILE__ + "\n");

    DebugCapture::reset();
    PYLON_CHECK_LOGIC(version > 237);
    EXPECT_EQ(capture.text(), "");
}

TEST(FatalErrorDeathTest, FailedAssertPrintsLocationAndAborts)
{
    // In this style the child process starts the test program afresh and runs this test up to the
    // death statement, instead of carrying on from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const void *pVideoProperties = nullptr;
    EXPECT_DEATH(PYLON_ASSERT(pVideoProperties),
                 "^Error Assert: 'pVideoProperties' is FALSE at line [0-9]+ in file .*log_test\\.cpp\n$");
}

TEST(FatalErrorDeathTest, TrapWithQuotedExplanationPrintsItAsWritten)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A trap fires when its condition is true. A string literal is a non-null pointer and so is
    // true, and its quotes appear in the message because the condition is printed as written.
    EXPECT_DEATH(PYLON_TRAP("Only simple right now"),
                 "^Error Trap: '\"Only simple right now\"' is TRUE at line [0-9]+ in file .*\n$");
}

TEST(FatalErrorDeathTest, FatalErrorSkipsLogSinks)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A sink that writes to the debug channel would show up in the captured output.
    struct Local {
        static void loudSink(uint32_t, int64_t, const char *, void *) { Pylon::debugPrint("sink called\n"); }
    };
    // Registered before the death statement so that the child has it too. A call to it would add a
    // line and break the pattern, which is anchored at both ends.
    Pylon::logAddSink(&Local::loudSink, nullptr);
    EXPECT_DEATH(Pylon::fatalError("Assert: 'x' is FALSE", 12, "/src/a.cpp"),
                 "^Error Assert: 'x' is FALSE at line 12 in file /src/a.cpp\n$");
    Pylon::logRemoveSink(&Local::loudSink, nullptr);
}

TEST(FatalErrorDeathTest, PassingChecksDoNothing)
{
    DebugCapture::reset();
    DebugCapture capture;
    // The two macros have opposite senses: an assert is silent when true, a trap when false.
    PYLON_ASSERT(1 + 1 == 2);
    PYLON_TRAP(1 + 1 == 3);
    EXPECT_EQ(capture.text(), "");
}

} // namespace
