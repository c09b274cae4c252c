/*
 * Checks how a data set delivers change notices: at once to a live subscriber, queued and joined
 * for a suspended one until it resumes. The fixture subscribes one recorder of each kind to the
 * same data set, so a single notify shows both paths. A separate test lets a subscriber call back
 * into its data set during delivery and reads the refusals through a captured debug handler.
 */
#include "spreadsheet/data_set.h"

#include "test_data_set.h"

#include "pylon_core/log/debug_print.h"

#include <gtest/gtest.h>

namespace {

class DataSetNotifyTest : public ::testing::Test {
protected:
    TableDataSet data;
    RecordingSubscriber live;
    RecordingSubscriber sleeper;

    void SetUp() override
    {
        data.subscribe(&live);
        data.subscribe(&sleeper);
        sleeper.setSuspended(true);
    }
    void TearDown() override
    {
        // The recorders are declared after data and so destroyed before it; they leave here while
        // all three still exist.
        data.unsubscribe(&live);
        data.unsubscribe(&sleeper);
    }
};

TEST_F(DataSetNotifyTest, SuspendedSubscriberReplaysFieldChangesInFieldOrderOnce)
{
    // The repeated 7 and 3 queue once. 0xFFFFFFF0 is 4294967280 and must sort last, where a signed
    // comparison would put it first.
    for (uint32_t f : {7u, 3u, 7u, 0xFFFFFFF0u, 3u})
        data.notifyFieldChanged(f);
    EXPECT_EQ(live.calls.size(), 5) << "a live subscriber hears every change at once";
    EXPECT_TRUE(sleeper.calls.isEmpty());

    sleeper.setSuspended(false);
    EXPECT_EQ(sleeper.calls, (QStringList{"field 3", "field 7", "field 4294967280"}));
}

TEST_F(DataSetNotifyTest, TwentyQueuedChangesSurviveTheTwentyFirstCollapsesThem)
{
    for (uint32_t f = 1; f <= 20; ++f)
        data.notifyFieldChanged(f);
    // The data flag has its own slot beside the 20 fields, giving 1 + 20 = 21 calls.
    data.notifyDataChanged(DataSet::ROWS_CHANGED);
    sleeper.setSuspended(false);
    ASSERT_EQ(sleeper.calls.size(), 21);
    EXPECT_EQ(sleeper.calls.front(), "data 4") << "pending flags are delivered first";
    EXPECT_EQ(sleeper.calls.back(), "field 20");

    sleeper.calls.clear();
    sleeper.setSuspended(true);
    for (uint32_t f = 1; f <= 21; ++f)
        data.notifyFieldChanged(f);
    data.notifyFieldChanged(99); // a full refresh is already due
    sleeper.setSuspended(false);
    EXPECT_EQ(sleeper.calls, QStringList{"data 8"});
}

TEST_F(DataSetNotifyTest, FlagsWhileSuspendedAreJoined)
{
    data.notifyDataChanged(DataSet::ROWS_CHANGED);
    // Flags are combined with OR: 4 for the rows and 2 for the specs arrive as one 6.
    data.notifyDataChanged(DataSet::SPECS_UPDATED);
    sleeper.setSuspended(false);
    EXPECT_EQ(sleeper.calls, QStringList{"data 6"});
    sleeper.setSuspended(false);
    EXPECT_EQ(sleeper.calls.size(), 1) << "nothing is replayed twice";
}

QStringList g_debugTexts;
void captureDebug(const char *text)
{
    g_debugTexts << QString::fromUtf8(text);
}

// Asks its data set to notify again from inside a notification.
class RenotifyingSubscriber : public DataSetSubscriber {
public:
    explicit RenotifyingSubscriber(DataSet &d) : data(d) {}
    void dataChanged(uint32_t flags) override
    {
        ++calls;
        // Both calls below come during delivery and are refused, so one notify yields two debug
        // messages.
        data.notifyDataChanged(flags);
        data.subscribe(this);
    }
    DataSet &data;
    int calls = 0;
};

TEST(DataSetRecursion, NestedNotifyIsRefusedAndReported)
{
    TableDataSet data;
    RenotifyingSubscriber subscriber(data);
    data.subscribe(&subscriber);
    g_debugTexts.clear();
    Pylon::DebugOutputHandler previous = Pylon::setDebugOutputHandler(captureDebug);
    data.notifyDataChanged(DataSet::DATA_CHANGED);
    Pylon::setDebugOutputHandler(previous);
    EXPECT_EQ(subscriber.calls, 1);
    EXPECT_EQ(g_debugTexts, (QStringList{"DataSet attempting to recurse", "DataSet attempting to recurse"}));

    // The refused subscribe left one entry: the next notify reaches it once.
    previous = Pylon::setDebugOutputHandler(captureDebug);
    data.unsubscribe(&subscriber);
    // The count stays 1, so one unsubscribe left no entry behind.
    data.notifyDataChanged(DataSet::DATA_CHANGED);
    Pylon::setDebugOutputHandler(previous);
    EXPECT_EQ(subscriber.calls, 1);
}

} // namespace
