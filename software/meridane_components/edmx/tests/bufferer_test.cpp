// Merging, holding and releasing of the data bufferer.
#include "edmx/edmx_common/edmx_data_bufferer.h"
#include "test_support.h"

#include <memory>

using namespace EdmxTest;

namespace {

// Checks how the data bufferer merges two sources, refuses a third, and holds and releases data in
// synchronised mode. The tests store packets made by input() and look at the merged buffer or at
// what the output was given. In is the small packet record the templates are built on here, with a
// plain number as the sender. A universe has to be subscribed at the output before packets for it
// are accepted.
struct In {
    uint8_t data[DmxChannels];
    uint32_t length;
    uint32_t source;
    int64_t time;
};
// Only the sender's number counts, so a later packet with other data or time is still from the
// same source.
bool sameSource(const In& a, const In& b) { return a.source == b.source; }

In input(uint32_t source, const Bytes& data)
{
    // The braces zero the whole record: channels beyond the given data are 0 and time stays 0. The
    // copy has no bounds check, so data may hold at most DmxChannels bytes.
    In in{};
    std::copy(data.begin(), data.end(), in.data);
    in.length = uint32_t(data.size());
    in.source = source;
    return in;
}

enum class Rule { Htp, Ltp };

struct MergeCase {
    const char* name;
    Rule rule;
    Bytes first;
    Bytes second;
    Bytes merged;
};
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

// output goes in by reference while the other parts are handed over, so each test declares its
// output first and it outlives the bufferer. A null merge selects last takes precedence.
std::unique_ptr<EdmxDataBufferer<In>> makeBufferer(EdmxDataOutput& output, uint8_t sources,
                                                   std::unique_ptr<MergeStrategy<In>> merge)
{
    return std::make_unique<EdmxDataBufferer<In>>(sources, std::make_unique<EdmxDataBufferer<In>::OutputBuffers>(),
                                                  std::make_unique<EdmxDataBufferer<In>::InputBuffers>(),
                                                  std::make_unique<Edmx::bitvector>(), output, std::move(merge));
}

// out must not be null; the caller asks for a universe it has subscribed.
Bytes outputBytes(const OutputBuffer* out) { return Bytes(out->data, out->data + out->length); }

Bytes filled(size_t n, uint8_t v) { return Bytes(n, v); }

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class MergeTest : public ::testing::TestWithParam<MergeCase> {};

} // namespace

TEST_P(MergeTest, TwoSourcesMergeIntoTheOutputBuffer)
{
    const MergeCase& c = GetParam();
    RecordingOutput output;
    output.subscribe(7);
    std::unique_ptr<MergeStrategy<In>> merge;
    if (c.rule == Rule::Htp)
        merge = std::make_unique<HighestTakesPrecedence<In>>();
    auto bufferer = makeBufferer(output, 2, std::move(merge)); // no rule given: last takes precedence

    ASSERT_TRUE(bufferer->storePacket(7, input(1, c.first)));
    ASSERT_TRUE(bufferer->storePacket(7, input(2, c.second)));

    EXPECT_EQ(outputBytes(bufferer->outputOf(7)), c.merged);
    // Without a sync hold the first packet goes out alone, the second as the merge.
    ASSERT_EQ(output.deliveries.size(), 2u);
    // The second source has sent nothing yet, so the first packet passes through unchanged, with
    // its own length.
    EXPECT_EQ(output.deliveries[0].data, c.first);
    EXPECT_EQ(output.deliveries[1].data, c.merged);
}

// Highest takes precedence works per channel: {1, 200, 3} and {100, 2, 50} give {100, 200, 50}.
// The result is as long as the longer source: 100 channels of 10 against 200 of 5 give 100 tens,
// then 100 fives. Last takes precedence replaces the whole packet, length included, so the third
// channel of the older one is gone.
INSTANTIATE_TEST_SUITE_P(
    Rules, MergeTest,
    ::testing::Values(
        MergeCase{"HtpChannelMaximum", Rule::Htp, channels({1, 200, 3}), channels({100, 2, 50}),
                  channels({100, 200, 50})},
        MergeCase{"HtpShortSourceCountsAsZero", Rule::Htp, filled(100, 10), filled(200, 5),
                  concat(filled(100, 10), filled(100, 5))},
        MergeCase{"HtpLongFirstShortSecond", Rule::Htp, filled(200, 5), channels({9}),
                  concat(channels({9}), filled(199, 5))},
        MergeCase{"LtpNewestWins", Rule::Ltp, channels({1, 200, 3}), channels({100, 2}), channels({100, 2})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Bufferer, ExtraSourceIsDroppedWhileEveryBufferIsTaken)
{
    RecordingOutput output;
    output.subscribe(1);
    auto bufferer = makeBufferer(output, 2, std::make_unique<HighestTakesPrecedence<In>>());
    EXPECT_TRUE(bufferer->storePacket(1, input(1, channels({1}))));
    EXPECT_TRUE(bufferer->storePacket(1, input(2, channels({2}))));
    EXPECT_FALSE(bufferer->storePacket(1, input(3, channels({3}))));
    EXPECT_TRUE(bufferer->storePacket(1, input(1, channels({4})))); // a known source keeps its buffer
    // Four packets were stored but only three delivered: the refused one must not trigger a
    // delivery.
    EXPECT_EQ(output.deliveries.size(), 3u);
}

TEST(Bufferer, HeldUniverseIsReleasedOnceWithTheMergedData)
{
    RecordingOutput output;
    output.subscribe(3);
    auto bufferer = makeBufferer(output, 2, std::make_unique<HighestTakesPrecedence<In>>());
    std::vector<std::pair<uint32_t, bool>> reports;
    bufferer->setSyncCallback([&](uint32_t u, bool active) { reports.emplace_back(u, active); });

    // Has to come before the packets, which would otherwise be delivered as they arrive.
    bufferer->startSync(3);
    bufferer->storePacket(3, input(1, channels({10, 0})));
    bufferer->storePacket(3, input(2, channels({0, 20})));
    EXPECT_TRUE(output.deliveries.empty());

    Edmx::bitvector set;
    set.set(3, true);
    bufferer->release(set);
    ASSERT_EQ(output.deliveries.size(), 1u);
    // One delivery for two stored packets: max(10, 0) = 10 and max(0, 20) = 20.
    EXPECT_EQ(output.deliveries[0].data, channels({10, 20}));
    bufferer->release(set); // nothing new arrived
    EXPECT_EQ(output.deliveries.size(), 1u);

    // Leaving synchronised mode drops what is held; the next packet flows at once, merged
    // with the other source that is still live.
    bufferer->storePacket(3, input(1, channels({11})));
    bufferer->stopSync(3);
    // The universe is still in the set, but the 11 stored before stopSync must not come out.
    bufferer->release(set);
    EXPECT_EQ(output.deliveries.size(), 1u);
    bufferer->storePacket(3, input(1, channels({12})));
    ASSERT_EQ(output.deliveries.size(), 2u);
    // Source 2's earlier {0, 20} still takes part, so leaving synchronised mode drops the pending
    // delivery but not the stored inputs.
    EXPECT_EQ(output.deliveries[1].data, channels({12, 20}));
    // One report for entering and one for leaving; releases are not reported.
    EXPECT_EQ(reports, (std::vector<std::pair<uint32_t, bool>>{{3, true}, {3, false}}));
}

TEST(Bufferer, ExistingSubscriptionsGetBuffersAndOnlySubscribedUniversesAreDelivered)
{
    auto calls = std::make_shared<std::vector<uint32_t>>();
    // The lambda captures nothing, so its state travels through the void pointer given beside it.
    struct Ctx {
        std::vector<uint32_t>* calls;
    } ctx{calls.get()};
    UniverseCallbackOutput output(
        [](uint32_t u, const uint8_t*, uint32_t, void* c) { static_cast<Ctx*>(c)->calls->push_back(u); }, &ctx);
    // Subscribed before the bufferer exists, so the bufferer has to pick up subscriptions already
    // made when it is built.
    output.subscribe(5);
    auto bufferer = makeBufferer(output, 1, nullptr);
    EXPECT_NE(bufferer->inputsOf(5), nullptr);
    EXPECT_EQ(bufferer->inputsOf(6), nullptr);
    EXPECT_TRUE(bufferer->storePacket(5, input(1, channels({1}))));
    EXPECT_FALSE(bufferer->storePacket(6, input(1, channels({1}))));
    output.unsubscribe(5);
    bufferer->storePacket(5, input(1, channels({2})));
    // Still the single call from before: once the universe is unsubscribed, a packet for it no
    // longer reaches the callback.
    EXPECT_EQ(*calls, std::vector<uint32_t>{5});
    EXPECT_FALSE(output.isSubscribed(100000));
}
