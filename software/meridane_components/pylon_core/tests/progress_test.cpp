/*
 * Checks the progress, activity-level and liveness helpers through their callbacks and counters.
 * The fixture's static callbacks get the fixture back through the context pointer and append to
 * reports and texts; take() empties the reports, so each expectation covers what happened since
 * the last one. Time comes from nowNs, which lets a test cross a minimum duration without waiting.
 * The activity and liveness tests work on static state shared by the process, so they put hooks
 * and flags back before they end.
 */
#include "pylon_core/progress/activity_hooks.h"
#include "pylon_core/progress/progress_reporter.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Pylon::ProgressReporter;
using Report = std::pair<uint64_t, uint64_t>;
using Reports = std::vector<Report>;

// A reporter whose reports and texts are recorded, on a clock the test moves.
class ProgressTest : public ::testing::Test
{
protected:
    ProgressTest() : reporter(&onProgress, &onText, this)
    {
        reporter.setClock([this] { return nowNs; });
    }

    static void onProgress(uint64_t position, uint64_t total, void *context)
    {
        static_cast<ProgressTest *>(context)->reports.emplace_back(position, total);
    }
    static void onText(const QString &first, const QString &second, void *context)
    {
        static_cast<ProgressTest *>(context)->texts.push_back(first + "|" + second);
    }
    Reports take()
    {
        Reports r;
        r.swap(reports);
        return r;
    }

    int64_t nowNs = 1000;
    Reports reports;
    QStringList texts;
    // Declared last, so it is destroyed first: a reporter with open ranges reports from its
    // destructor, and reports and texts must still exist then.
    ProgressReporter reporter;
};

TEST_F(ProgressTest, SizedRangeReportsEachStepAndCompletion)
{
    reporter.pushRange(4, 0);
    EXPECT_EQ(take(), (Reports{{0, 4}}));
    reporter.setValue(1);
    reporter.setValue(2);
    reporter.setValue(3);
    EXPECT_EQ(take(), (Reports{{1, 4}, {2, 4}, {3, 4}}));
    reporter.setValue(4); // not below the maximum: ignored
    reporter.setValue(0);
    reporter.advance(0);
    EXPECT_EQ(take(), Reports{});
    reporter.popRange();
    EXPECT_EQ(take(), (Reports{{4, 4}}));
    EXPECT_EQ(reporter.rangeCount(), 0);
}

TEST_F(ProgressTest, AdvanceNeverCompletesASizedRange)
{
    reporter.pushRange(4, 0);
    take();
    // 0 + 10 is held at the last step before the end, 4 - 1 = 3.
    reporter.advance(10);
    EXPECT_EQ(take(), (Reports{{3, 4}}));
    reporter.advance(1); // already at the last step: no change, no report
    EXPECT_EQ(take(), Reports{});
}

TEST_F(ProgressTest, NestedRangesFoldIntoOnePair)
{
    reporter.pushRange(7, 0);
    reporter.setValue(2);
    reporter.pushRange(10, 0);
    take();
    // Outer step 2 of 7 with inner step 5 of 10 folds to 2 * 10 + 5 = 25 of 7 * 10 = 70. Popping
    // the inner range counts the outer step as finished, (2 + 1) * 10 = 30, still on the scale of
    // 70.
    reporter.setValue(5);
    EXPECT_EQ(take(), (Reports{{25, 70}}));
    reporter.popRange();
    EXPECT_EQ(take(), (Reports{{30, 70}}));
    EXPECT_EQ(reporter.rangeCount(), 1);
}

TEST_F(ProgressTest, NestedStartIsNotReportedButOutermostIs)
{
    reporter.pushRange(2, 0);
    reporter.pushRange(5, 0); // (0, 10): a start at an inner level
    EXPECT_EQ(take(), (Reports{{0, 2}}));
    reporter.popRange();      // (5, 10)
    reporter.setValue(1);
    // Folds to 1 * 3 + 0 = 3 of 6 and gives no report; the matching pop would give 6 of 6, the
    // look of a finished job while the outer range is still open.
    reporter.pushRange(3, 0);
    reporter.popRange();      // (6, 6): an end at an inner level
    EXPECT_EQ(take(), (Reports{{5, 10}, {1, 2}}));
    reporter.popRange();
    EXPECT_EQ(take(), (Reports{{2, 2}}));
}

TEST_F(ProgressTest, IndeterminateRangeCountsAndAbsorbsNestedPushes)
{
    // A total of 0 marks the unknown length, and the position just counts up. On the pop the count
    // reached becomes the total, hence (3, 3).
    reporter.pushIndeterminateRange(0);
    EXPECT_EQ(take(), (Reports{{0, 0}}));
    reporter.advance(1);
    reporter.advance(1);
    reporter.advance(1);
    EXPECT_EQ(take(), (Reports{{1, 0}, {2, 0}, {3, 0}}));

    reporter.pushRange(10, 0);
    EXPECT_EQ(reporter.rangeCount(), 1);
    reporter.popRange(); // only undoes the nested push
    EXPECT_EQ(reporter.rangeCount(), 1);
    EXPECT_EQ(take(), Reports{});

    reporter.popRange();
    EXPECT_EQ(take(), (Reports{{3, 3}}));
    EXPECT_EQ(reporter.rangeCount(), 0);
}

TEST_F(ProgressTest, MinimumDurationHoldsBackReportsAndTexts)
{
    reporter.pushRange(4, 500);
    reporter.setFirstText(QStringLiteral("Loading"));
    reporter.setValue(1);
    // The duration is in milliseconds and the clock in nanoseconds, so this stands 1 ms short of
    // 500. The next step lands on exactly 500, which is enough. Reports held back are dropped, not
    // replayed: 1 and 2 never arrive, while both texts come in one call.
    nowNs += 499 * 1000000LL;
    reporter.setSecondText(QStringLiteral("fixtures"));
    reporter.setValue(2);
    EXPECT_EQ(take(), Reports{});
    EXPECT_TRUE(texts.isEmpty());

    nowNs += 1000000LL;
    reporter.setValue(3);
    EXPECT_EQ(take(), (Reports{{3, 4}}));
    EXPECT_EQ(texts, QStringList{QStringLiteral("Loading|fixtures")});
}

TEST_F(ProgressTest, TextsAreDeliveredTogetherUnlessSuppressed)
{
    reporter.setFirstText(QStringLiteral("a"));
    reporter.setSecondText(QStringLiteral("b"));
    EXPECT_EQ(texts, (QStringList{"a|", "a|b"}));
    reporter.setTextSuppressed(true);
    reporter.setFirstText(QStringLiteral("c"));
    reporter.pushRange(2, 0);
    EXPECT_EQ(texts.size(), 2);
}

TEST_F(ProgressTest, DestroyingWithOpenRangesReportsCompletionOnce)
{
    {
        ProgressReporter local(&onProgress, &onText, this);
        // Two open ranges still give a single (1, 1), not one completion per range.
        local.pushRange(3, 0);
        local.pushRange(3, 0);
        take();
    }
    EXPECT_EQ(take(), (Reports{{1, 1}}));
    {
        ProgressReporter idle(&onProgress, &onText, this);
    }
    EXPECT_EQ(take(), Reports{});
}

TEST_F(ProgressTest, ScopePopsTheRange)
{
    reporter.pushRange(2, 0);
    {
        reporter.pushIndeterminateRange(0);
        // The scope pushes nothing itself; it takes over the pop of the range pushed just before.
        Pylon::ProgressScope scope(&reporter);
        EXPECT_EQ(reporter.rangeCount(), 2);
    }
    EXPECT_EQ(reporter.rangeCount(), 1);
    { Pylon::ProgressScope nothing(nullptr); }
}

TEST(ProgressReporterTest, WithoutProgressCallbackEverythingIsInert)
{
    static int textCalls = 0;
    struct Local {
        static void text(const QString &, const QString &, void *) { ++textCalls; }
    };
    {
        ProgressReporter inert(nullptr, &Local::text, nullptr);
        inert.pushRange(3, 0);
        inert.setFirstText(QStringLiteral("x"));
        EXPECT_EQ(inert.rangeCount(), 0);
    }
    EXPECT_EQ(textCalls, 0);
}

std::vector<int64_t> g_hookCalls;

TEST(ActivityLevelTest, StartHookSeesOutermostAndRaisedLevels)
{
    struct Local {
        static void start(uint32_t level) { g_hookCalls.push_back(level); }
        static void end() { g_hookCalls.push_back(-1); }
    };
    g_hookCalls.clear();
    Pylon::ActivityLevel::setHooks(&Local::start, &Local::end);
    Pylon::ActivityLevel::push(40);
    // Below the maximum of 40, so no call; 50 then raises it and is passed on.
    Pylon::ActivityLevel::push(10);
    Pylon::ActivityLevel::push(50);
    EXPECT_EQ(g_hookCalls, (std::vector<int64_t>{40, 50}));
    Pylon::ActivityLevel::pop();
    Pylon::ActivityLevel::pop();
    Pylon::ActivityLevel::pop();
    Pylon::ActivityLevel::pop(); // at 0: nothing
    EXPECT_EQ(g_hookCalls, (std::vector<int64_t>{40, 50, -1}));
    EXPECT_EQ(Pylon::ActivityLevel::count(), 0u);
    EXPECT_EQ(Pylon::ActivityLevel::maximum(), 0u);
    Pylon::ActivityLevel::setHooks(nullptr, nullptr);
}

TEST(LivenessFlagsTest, HookFiresOncePerFullSetOfCheckIns)
{
    static int fired = 0;
    struct Local {
        static void hook() { ++fired; }
    };
    using Pylon::LivenessFlags;
    LivenessFlags::setHook(&Local::hook);
    LivenessFlags::setActive(LivenessFlags::GuiThread, true);
    LivenessFlags::setActive(LivenessFlags::VideoThread, true);

    LivenessFlags::checkIn(0);
    EXPECT_EQ(fired, 0);
    // A repeat by the same participant sets bit 0 again and does not complete the set; bit 1 is
    // still missing.
    LivenessFlags::checkIn(0);
    LivenessFlags::checkIn(5); // not active: ignored
    EXPECT_EQ(LivenessFlags::checkInMask(), 1u);
    LivenessFlags::checkIn(1);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(LivenessFlags::checkInMask(), 0u);

    // A participant that leaves no longer holds the others back.
    LivenessFlags::checkIn(1);
    // Leaving also clears the bit 1 just checked in, and does not fire the hook; participant 0
    // alone then makes a full set.
    LivenessFlags::setActive(LivenessFlags::VideoThread, false);
    EXPECT_EQ(LivenessFlags::checkInMask(), 0u);
    LivenessFlags::checkIn(0);
    EXPECT_EQ(fired, 2);

    LivenessFlags::setActive(LivenessFlags::GuiThread, false);
    LivenessFlags::setHook(nullptr);
    EXPECT_EQ(LivenessFlags::activeMask(), 0u);
}

} // namespace
