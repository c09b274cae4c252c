// sACN receiver: packet checks, priorities and the two-source limit, synchronisation
// and source expiry, all on a device that the test feeds datagram by datagram.
#include "edmx/sacn/sacn_builder.h"
#include "test_support.h"

using namespace EdmxTest;

namespace {

// Deliveries, sync reports and sync-address reports in one trace:
// "u1=5/3" (universe 1, first channel 5, 3 channels), "sync1+", "addr1:7", "force1+".
struct SacnRig {
    // The callbacks capture this rig and the output refers to its trace, so a rig has to stay
    // where it was constructed. The receiver is configured in full before it is moved into the
    // device; from then on it is reached through device->getReceiver().
    SacnRig()
    {
        output = std::make_shared<TraceOutput>(trace);
        auto receiver = std::make_unique<SacnReceiverBuilder>(output);
        receiver->enableSync();
        receiver->setSyncActiveCallback(
            [this](uint32_t u, bool a) { trace.push_back("sync" + std::to_string(u) + (a ? "+" : "-")); });
        receiver->setSyncAddressCallback(
            [this](uint32_t u, uint32_t a) { trace.push_back("addr" + std::to_string(u) + ":" + std::to_string(a)); });
        // Judging by the synchronisation traces, this reports "force1+" right after "addr1:7" when
        // the packet naming the address lacks the force-sync option. With the option set, no such
        // entry appears.
        receiver->setForceSyncCallback(
            [this](uint32_t u, bool w) { trace.push_back("force" + std::to_string(u) + (w ? "+" : "-")); });
        SacnDeviceBuilder deviceBuilder;
        deviceBuilder.network = std::make_unique<FakeNetwork>();
        device = deviceBuilder.build(std::move(receiver));
    }

    // Records the first channel and the length of each delivery and nothing else. A test that
    // cares about further channels has to read the merge buffer itself.
    struct TraceOutput : EdmxDataOutput {
        explicit TraceOutput(std::vector<std::string>& t) : trace(t) {}
        void output(uint32_t u, const uint8_t* data, uint32_t length) override
        {
            // data[0] is read only when there is at least one channel, so an empty delivery shows
            // up as "u1=/0".
            trace.push_back("u" + std::to_string(u) + "=" + (length ? std::to_string(data[0]) : "") + "/"
                            + std::to_string(length));
        }
        std::vector<std::string>& trace;
    };

    // Every datagram comes from the same address and port, so the CID is all that tells two
    // senders apart.
    void send(const Bytes& bytes) { device->dispatch(packetOf(bytes, ip(2, 0, 0, 1), 5568)); }
    // Runs one poll cycle with no datagram between its two halves. Time-outs and changes of sync
    // groups take effect here, so a test that expects either has to poll first.
    void poll()
    {
        device->getReceiver()->beforePoll();
        device->getReceiver()->afterPoll();
    }

    // Declared before the output and the device because members are destroyed in reverse order:
    // the trace is still alive while the device, whose callbacks write to it, goes down.
    std::vector<std::string> trace;
    std::shared_ptr<TraceOutput> output;
    std::unique_ptr<SacnDevice> device;
};

// Three channels with the value in the first, so a packet delivered on its own appears in the
// trace as "value/3". The same source number stands for the same sender throughout a test.
SacnData from(uint8_t source, int value, uint8_t priority = 100)
{
    SacnData p;
    p.cid = cid(source);
    p.priority = priority;
    p.data = channels({value, 0, 0});
    return p;
}

// Assigns the options instead of adding to them, so any bit set earlier in p is lost. 0x20 is the
// force-sync bit: with it, data flows again once synchronisation is lost; without it, data stays
// held until the next sync packet.
SacnData withSync(SacnData p, uint16_t address, bool forceSync = false)
{
    p.syncAddress = address;
    p.options = forceSync ? 0x20 : 0;
    return p;
}

// One step of a scenario. Data and Flood read the packet, Sync reads the address, Wait reads the
// milliseconds and Flood also reads the number of senders; the other fields keep their defaults
// and are ignored.
struct SacnStep {
    enum Kind { Data, Sync, Wait, Poll, Flood } kind;
    SacnData data;
    uint16_t address = 0;
    int64_t ms = 0;
    int64_t senders = 0;
};
SacnStep data(SacnData p) { return {SacnStep::Data, p, 0, 0}; }
SacnStep syncPacket(uint16_t address) { return {SacnStep::Sync, {}, address, 0}; }
SacnStep sacnWait(int64_t ms) { return {SacnStep::Wait, {}, 0, ms}; }
SacnStep pollOnce() { return {SacnStep::Poll, {}, 0, 0}; }
// `senders` datagrams like p, each from a sender of its own.
SacnStep flood(int64_t senders, SacnData p) { return {SacnStep::Flood, p, 0, 0, senders}; }

// Universe 1's table at the end: its highest and lowest priority, with the senders at each.
struct TableEnds {
    // When all senders share one priority, both ends describe the same senders: a lone sender at
    // 80 gives {80, 1, 80, 1}, not a count of zero at one end.
    int highest;
    uint32_t atHighest;
    int lowest;
    uint32_t atLowest;
    bool operator==(const TableEnds& o) const
    {
        return highest == o.highest && atHighest == o.atHighest && lowest == o.lowest && atLowest == o.atLowest;
    }
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type; without it a failed comparison would print raw bytes.
void PrintTo(const TableEnds& e, std::ostream* os)
{
    *os << "highest " << e.highest << " x" << e.atHighest << ", lowest " << e.lowest << " x" << e.atLowest;
}

struct SacnScenario {
    // Also becomes the test's name, so it must be unique within its suite and made of letters and
    // digits.
    const char* name;
    std::vector<SacnStep> steps;
    // The complete trace in order. A packet that is dropped or held is expressed by the absence of
    // an entry.
    std::vector<std::string> trace;
    int64_t senders = -1; // universe 1's remembered senders at the end; -1: not judged
    // Left empty, the ends are not checked. When set, universe 1 must still have a table at the
    // end of the scenario.
    std::optional<TableEnds> ends = std::nullopt;
};
void PrintTo(const SacnScenario& c, std::ostream* os) { *os << c.name; }

class SacnTimed : public ::testing::TestWithParam<SacnScenario> {};

// 0x40 is the stream-terminated bit. The packet ends its source without being delivered, so its
// value 0 never shows up in a trace. Passing the result through withSync would clear the bit
// again.
SacnData terminated(uint8_t source)
{
    SacnData p = from(source, 0);
    p.options = 0x40;
    return p;
}

} // namespace

// Plays the steps against a fresh rig subscribed to universe 1, then compares the whole trace and,
// where the scenario asks for it, the sender table. Within a scenario only Wait steps advance the
// clock, so packets between two waits arrive at the same moment.
TEST_P(SacnTimed, Scenario)
{
    ManualClock clock;
    SacnRig rig;
    rig.device->getReceiver()->subscribe(1);
    for (const SacnStep& s : GetParam().steps) {
        switch (s.kind) {
        case SacnStep::Data: rig.send(sacnData(s.data)); break;
        case SacnStep::Sync: rig.send(sacnSync(s.address)); break;
        // Polling after the advance lets the receiver notice a time-out within this step. That is
        // why "sync1-" comes before whatever the next packet produces.
        case SacnStep::Wait:
            clock.advance(s.ms);
            rig.poll();
            break;
        case SacnStep::Poll: rig.poll(); break;
        // Senders are numbered from 0 in each flood, so a second flood in the same scenario would
        // repeat the CIDs of the first instead of adding new senders.
        case SacnStep::Flood:
            for (int64_t n = 0; n < s.senders; ++n) {
                SacnData p = s.data;
                // Replaces the CID that came with the step, so the source number given to from()
                // has no effect in a flood.
                p.cid.fill(0x55);
                // Writes the sender number into the first four bytes, lowest byte first: sender
                // 300 gets 0x2C, 0x01, 0, 0. The CIDs are therefore distinct for any count up to
                // 2^32.
                for (size_t i = 0; i < 4; ++i)
                    p.cid[i] = uint8_t(n >> (8 * i));
                rig.send(sacnData(p));
            }
            break;
        }
    }
    EXPECT_EQ(rig.trace, GetParam().trace);
    if (GetParam().senders >= 0) {
        const Sacn::Sources& sources = rig.device->getReceiver()->sources();
        const auto table = sources.find(1);
        // A universe without a table counts as zero senders, so a scenario can expect 0 whether
        // the table is empty or gone.
        EXPECT_EQ(table == sources.end() ? 0 : int64_t(table->second.size()), GetParam().senders);
    }
    if (const auto& ends = GetParam().ends) {
        const Sacn::Sources& sources = rig.device->getReceiver()->sources();
        // Stops here if the table is missing, since at() below would throw.
        ASSERT_EQ(sources.count(1), 1u);
        const Sacn::SourceTable& table = sources.at(1);
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        EXPECT_EQ((TableEnds{table.highestPriority(), table.countAtHighest(), table.lowestPriority(),
                             table.countAtLowest()}),
                  *ends);
    }
}

// Two equal senders fill the merge: in ThirdEqualSourceDropped the values 1 and 2 give 2, sender 3
// adds no entry, and sender 1's 4 gives max(4, 2) = 4. Waits add up: in
// LowerPriorityReturnsAfterTopSourceExpires sender 3 was last heard at 0 ms, so sender 1 is still
// dropped at 1000 ms but delivered at 2600 ms, past the 2500 ms limit. The floods with value 200
// leave just two entries, from their first two senders.
INSTANTIATE_TEST_SUITE_P(
    Priorities, SacnTimed,
    ::testing::Values(
        SacnScenario{"ThirdEqualSourceDropped",
                 {data(from(1, 1)), data(from(2, 2)), data(from(3, 3)), data(from(1, 4))},
                 {"u1=1/3", "u1=2/3", "u1=4/3"}},
        SacnScenario{"HigherPriorityTakesOverAtOnce",
                 {data(from(1, 1)), data(from(2, 2)), data(from(3, 3, 150)), data(from(1, 4)), data(from(3, 5, 150))},
                 {"u1=1/3", "u1=2/3", "u1=3/3", "u1=5/3"}},
        SacnScenario{"LowerPriorityReturnsAfterTopSourceExpires",
                 {data(from(3, 3, 150)), sacnWait(1000), data(from(1, 1)), sacnWait(1600), data(from(1, 2)),
                  data(from(2, 4))},
                 {"u1=3/3", "u1=2/3", "u1=4/3"}},
        SacnScenario{"TopSourceStillWithin2500msKeepsPrecedence",
                 {data(from(3, 3, 150)), sacnWait(2500), data(from(1, 1))},
                 {"u1=3/3"}},
        SacnScenario{"StreamTerminatedFreesTheBuffer",
                 {data(from(1, 1)), data(from(2, 2)), data(from(3, 3)), data(terminated(2)), data(from(3, 5))},
                 {"u1=1/3", "u1=2/3", "u1=5/3"}},
        // Equal sources get the channel-wise maximum, not the last packet; once the
        // other source ends, the one left is delivered as it is.
        SacnScenario{"EqualSourcesDeliverTheirMerge",
                 {data(from(1, 5)), data(from(2, 2)), data(from(1, 1)), data(terminated(1)), data(from(2, 0))},
                 {"u1=5/3", "u1=5/3", "u1=2/3", "u1=0/3"}},
        // Thousands of senders, each datagram with a new CID: the merged two stay, and the
        // table remembers a bounded number of senders, none of them past the time-out.
        SacnScenario{"FloodOfNewSendersKeepsTheMergeAndABoundedTable",
                 {data(from(1, 5)), data(from(2, 7)), flood(5000, from(0, 255)), data(from(1, 9))},
                 {"u1=5/3", "u1=7/3", "u1=9/3"},
                 int64_t(Sacn::MaxSourcesPerUniverse)},
        SacnScenario{"HigherPrioritySenderTakesOverAFullTable",
                 {flood(5000, from(0, 200)), data(from(3, 42, 150)), data(from(3, 43, 150))},
                 {"u1=200/3", "u1=200/3", "u1=42/3", "u1=43/3"},
                 int64_t(Sacn::MaxSourcesPerUniverse)},
        // Source 1 lowered its priority: its data leaves the merge and the first of the flood
        // takes its buffer; source 3 then takes source 1's place in the full table, and nothing
        // of source 1 comes back into the merge.
        SacnScenario{"EvictedSenderLeavesNoInputBehind",
                 {data(from(1, 50)), data(from(2, 5)), data(from(1, 0, 90)), flood(62, from(0, 0)),
                  data(from(3, 0, 95)), data(from(2, 6))},
                 {"u1=50/3", "u1=50/3", "u1=5/3", "u1=6/3"},
                 int64_t(Sacn::MaxSourcesPerUniverse)},
        SacnScenario{"FloodAtTopPriorityLocksNobodyOutPastTheTimeOut",
                 {flood(5000, from(0, 200, 200)), data(from(3, 42, 200)), sacnWait(2501), data(from(3, 43))},
                 {"u1=200/3", "u1=200/3", "u1=43/3"},
                 1},
        SacnScenario{"OlderSequenceNumbersAreAccepted",
                 {data([] { auto p = from(1, 1); p.sequence = 9; return p; }()),
                  data([] { auto p = from(1, 2); p.sequence = 3; return p; }())},
                 {"u1=1/3", "u1=2/3"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Senders changing priority, in the orders consoles and backups use: the table's ends are the
// priorities its senders hold, and the merge takes the highest senders that are sending now.
INSTANTIATE_TEST_SUITE_P(
    PriorityChanges, SacnTimed,
    ::testing::Values(
        // Source 1 at 100, 50, then 150; 63 more at 100 fill the table; a newcomer above them all
        // replaces one of the 100s (none is left at 50).
        SacnScenario{"SenderUpAndDownThenANewcomerToAFullTable",
                 {data(from(1, 1)), data(from(1, 2, 50)), data(from(1, 3, 150)), flood(63, from(0, 0)),
                  data(from(3, 4, 160))},
                 {"u1=1/3", "u1=2/3", "u1=3/3", "u1=4/3"},
                 int64_t(Sacn::MaxSourcesPerUniverse),
                 TableEnds{160, 1, 100, 62}},
        // Source 1 steps from 100 past source 2's 80; source 2 has the universe from then on,
        // also once source 1 has been silent past the time-out.
        SacnScenario{"TopSenderStepsBelowAnother",
                 {data(from(1, 1)), data(from(2, 2, 80)), data(from(1, 3, 90)), data(from(1, 4, 70)),
                  data(from(2, 5, 80)), data(from(1, 6, 70)), sacnWait(2000), data(from(2, 7, 80)), sacnWait(2000),
                  data(from(2, 8, 80)), sacnWait(2000), data(from(2, 9, 80))},
                 {"u1=1/3", "u1=3/3", "u1=5/3", "u1=7/3", "u1=8/3", "u1=9/3"},
                 1,
                 TableEnds{80, 1, 80, 1}},
        SacnScenario{"LoneSenderStepsDown",
                 {data(from(1, 1)), data(from(1, 2, 90)), data(from(1, 3, 80)), data(from(1, 4, 80))},
                 {"u1=1/3", "u1=2/3", "u1=3/3", "u1=4/3"},
                 1,
                 TableEnds{80, 1, 80, 1}},
        SacnScenario{"LoneSenderDropsFarIsCountedOnce",
                 {data(from(1, 1)), data(from(1, 2, 50))},
                 {"u1=1/3", "u1=2/3"},
                 1,
                 TableEnds{50, 1, 50, 1}},
        // A backup takes over from the main console at 110 and hands back by 105 and 90.
        SacnScenario{"BackupHandsBackInTwoSteps",
                 {data(from(1, 1)), data(from(2, 2, 110)), data(from(2, 3, 105)), data(from(2, 4, 90)),
                  data(from(1, 5)), data(from(2, 6, 90))},
                 {"u1=1/3", "u1=2/3", "u1=3/3", "u1=5/3"},
                 2,
                 TableEnds{100, 1, 90, 1}},
        // A backup at 90 takes over at 110 and hands back at 80, sending on: its 110 data leaves
        // the merge, and the main console's 13 arrives as 13.
        SacnScenario{"BackupHandingBackLeavesNoStaleData",
                 {data(from(1, 13)), data(from(2, 5, 90)), data(from(2, 22, 110)), data(from(1, 13)),
                  data(from(2, 22, 80)), data(from(1, 13)), data(from(2, 22, 80)), data(from(1, 13))},
                 {"u1=13/3", "u1=22/3", "u1=13/3", "u1=13/3"},
                 2,
                 TableEnds{100, 1, 80, 1}},
        // Of two equal senders, the one stepping down leaves the merge to the other.
        SacnScenario{"EqualSenderSteppingDownLeavesTheMerge",
                 {data(from(1, 50)), data(from(2, 5)), data(from(1, 50, 90)), data(from(2, 6))},
                 {"u1=50/3", "u1=50/3", "u1=6/3"},
                 2,
                 TableEnds{100, 1, 90, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Data flows at once until the first sync packet for the named address arrives; from then on it is
// held, and a later packet replaces the held one, so in SyncHoldsAndReleasesLatest the 2 is never
// delivered. Each matching sync packet reports "sync1+" before it releases anything. Loss is
// judged from the last sync packet: 2000 + 501 = 2501 ms is past the limit even though data kept
// arriving. In AddressChangeBeforeFirstSyncIsFollowed the sync packet for 7 leaves no entry,
// because the universe has moved to 8.
INSTANTIATE_TEST_SUITE_P(
    Synchronisation, SacnTimed,
    ::testing::Values(
        SacnScenario{"SyncHoldsAndReleasesLatest",
                 {data(withSync(from(1, 1), 7)), pollOnce(), syncPacket(7), data(withSync(from(1, 2), 7)),
                  data(withSync(from(1, 3), 7)), syncPacket(7)},
                 {"addr1:7", "force1+", "u1=1/3", "sync1+", "sync1+", "u1=3/3"}},
        SacnScenario{"SyncAddressZeroEndsSynchronisedMode",
                 {data(withSync(from(1, 1), 7, true)), syncPacket(7), data(withSync(from(1, 2), 0, true)),
                  data(withSync(from(1, 3), 0, true))},
                 {"addr1:7", "u1=1/3", "sync1+", "sync1-", "addr1:0", "u1=2/3", "u1=3/3"}},
        SacnScenario{"LostSyncWithForceSyncFlowsAgain",
                 {data(withSync(from(1, 1), 7, true)), syncPacket(7), data(withSync(from(1, 2), 7, true)), sacnWait(2000),
                  data(withSync(from(1, 3), 7, true)), sacnWait(501), data(withSync(from(1, 4), 7, true))},
                 {"addr1:7", "u1=1/3", "sync1+", "sync1-", "addr1:7", "u1=4/3"}},
        SacnScenario{"LostSyncWithoutForceSyncKeepsHolding",
                 {data(withSync(from(1, 1), 7)), syncPacket(7), sacnWait(2000), data(withSync(from(1, 2), 7)), sacnWait(501),
                  data(withSync(from(1, 3), 7)), syncPacket(7)},
                 {"addr1:7", "force1+", "u1=1/3", "sync1+", "sync1-", "sync1+", "u1=3/3"}},
        SacnScenario{"StreamTerminatedOfOnlySourceEndsSync",
                 {data(withSync(from(1, 1), 7, true)), syncPacket(7), data(terminated(1)), data(from(1, 5))},
                 {"addr1:7", "u1=1/3", "sync1+", "sync1-", "u1=5/3"}},
        SacnScenario{"AddressChangeBeforeFirstSyncIsFollowed",
                 {data(withSync(from(1, 1), 7, true)), data(withSync(from(1, 2), 8, true)), syncPacket(7),
                  syncPacket(8), data(withSync(from(1, 3), 8, true)), syncPacket(8)},
                 {"addr1:7", "u1=1/3", "addr1:8", "u1=2/3", "sync1+", "sync1+", "u1=3/3"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads the merged buffer directly because the trace shows only the first channel.
TEST(SacnReceiver, HtpOfTwoEqualSourcesIsWhatASyncReleaseDelivers)
{
    SacnRig rig;
    rig.device->getReceiver()->subscribe(1);
    SacnData a = withSync(from(1, 0), 7, true);
    a.data = channels({10, 0, 30});
    SacnData b = withSync(from(2, 0), 7, true);
    // One channel shorter than the other source. The missing channel counts as nothing, so the
    // result keeps three channels: max(10, 5), max(0, 20) and 30.
    b.data = channels({5, 20});
    rig.send(sacnData(a));
    rig.send(sacnData(b));
    const OutputBuffer* out = rig.device->getReceiver()->bufferer().outputOf(1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Bytes(out->data, out->data + out->length), channels({10, 20, 30}));
}

// Receiving a packet that names a sync address does not change the set of joined groups; the next
// poll does. The same holds on the way out, so both directions are checked after a poll.
TEST(SacnReceiver, SyncGroupIsJoinedAfterThePollAndLeftWhenNoLongerNamed)
{
    SacnRig rig;
    auto* receiver = rig.device->getReceiver();
    receiver->subscribe(1);
    rig.send(sacnData(withSync(from(1, 1), 7, true)));
    // Universe 1 already follows address 7 here, but its group has not been joined yet.
    EXPECT_EQ(receiver->subscribedSyncAddresses()->count(7), 0u);
    rig.poll();
    EXPECT_EQ(receiver->subscribedSyncAddresses()->count(7), 1u);
    rig.send(sacnSync(7));
    // Address 0 ends synchronisation for the only universe that named 7, which leaves the group
    // without a user.
    rig.send(sacnData(withSync(from(1, 2), 0, true)));
    rig.poll();
    EXPECT_EQ(receiver->subscribedSyncAddresses()->count(7), 0u);
}

// Stopping empties the set of joined groups but keeps the address each universe follows.
TEST(SacnReceiver, StopForgetsSyncGroupsSoTheNextStartJoinsThemAgain)
{
    SacnRig rig;
    auto* receiver = rig.device->getReceiver();
    receiver->subscribe(1);
    rig.send(sacnData(withSync(from(1, 1), 7, true)));
    rig.poll();
    ASSERT_EQ(receiver->subscribedSyncAddresses()->count(7), 1u);
    rig.device->stop();
    EXPECT_EQ(receiver->subscribedSyncAddresses()->count(7), 0u);
    // No packet is sent after the stop, so the group can only be joined again from the remembered
    // address.
    rig.poll();
    EXPECT_EQ(receiver->subscribedSyncAddresses()->count(7), 1u);
}

namespace {
struct FilterCase {
    const char* name;
    SacnData packet;
    bool delivered;
};
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }
class SacnFilter : public ::testing::TestWithParam<FilterCase> {};

// Starts from the packet that the "Plain" case expects to pass and applies one change, so a
// rejection can be put down to that change alone.
SacnData modified(std::function<void(SacnData&)> change)
{
    SacnData p = from(1, 42);
    change(p);
    return p;
}
} // namespace

TEST_P(SacnFilter, PacketIsDeliveredOnlyWhenItPassesTheChecks)
{
    SacnRig rig;
    // Both ends of the valid universe range are subscribed, so the Universe63999 case tests the
    // range and not a missing subscription.
    for (uint32_t u : {1u, 63999u})
        rig.device->getReceiver()->subscribe(u);
    rig.send(sacnData(GetParam().packet));
    // Any trace entry counts as delivered, including the empty "u1=/0" that a start-code-only
    // packet produces.
    EXPECT_EQ(!rig.trace.empty(), GetParam().delivered);
}

// Limits are tested in pairs: priority 200 and 201, 512 and 513 channels. The property count
// includes the start code, so the plain packet with three channels has a count of 4; a delta of -4
// makes it 0 and a delta of 1 claims a byte that the packet does not carry.
INSTANTIATE_TEST_SUITE_P(
    Checks, SacnFilter,
    ::testing::Values(FilterCase{"Plain", from(1, 42), true},
                      FilterCase{"Priority200", modified([](SacnData& p) { p.priority = 200; }), true},
                      FilterCase{"Priority201", modified([](SacnData& p) { p.priority = 201; }), false},
                      FilterCase{"Preview", modified([](SacnData& p) { p.options = 0x80; }), false},
                      FilterCase{"UnsubscribedUniverse", modified([](SacnData& p) { p.universe = 2; }), false},
                      FilterCase{"Universe63999", modified([](SacnData& p) { p.universe = 63999; }), true},
                      FilterCase{"PropertyCountZero", modified([](SacnData& p) { p.propertyCountDelta = -4; }), false},
                      FilterCase{"PropertyCountBeyondData", modified([](SacnData& p) { p.propertyCountDelta = 1; }),
                                 false},
                      FilterCase{"StartCodeOnly", modified([](SacnData& p) { p.data.clear(); }), true},
                      FilterCase{"Full512", modified([](SacnData& p) { p.data = ramp(512); }), true},
                      FilterCase{"Oversized513", modified([](SacnData& p) { p.data = ramp(513); }), false}),
    [](const auto& info) { return std::string(info.param.name); });

// A start-code-only packet frees its source's buffer. Beside another live source it
// adds nothing to the merge; from the only source it is delivered empty.
TEST(SacnReceiver, StartCodeOnlyLeavesTheBufferFree)
{
    // The trace has one entry per packet: the ramp, the unchanged ramp again when the second
    // source sends its empty packet, and an empty delivery once the first source has no channels
    // either.
    SacnRig rig;
    rig.device->getReceiver()->subscribe(1);
    SacnData big = from(1, 0);
    big.data = ramp(512);
    rig.send(sacnData(big));
    SacnData empty = from(2, 0);
    empty.data.clear();
    rig.send(sacnData(empty));
    // Only the first source holds a buffer; the second one takes none although it is sending.
    EXPECT_EQ(rig.device->getReceiver()->bufferer().activeCount(1), 1u);
    // Same CID as the ramp, so this replaces the ramp's data instead of adding a third source.
    SacnData emptyFromFirst = from(1, 0);
    emptyFromFirst.data.clear();
    rig.send(sacnData(emptyFromFirst));
    EXPECT_EQ(rig.trace, (std::vector<std::string>{"u1=1/512", "u1=1/512", "u1=/0"}));
    EXPECT_EQ(rig.device->getReceiver()->bufferer().activeCount(1), 0u);
}

// Universes 1 to 63999 are valid. Subscribing to one outside that range is ignored without an
// error and never reaches the output, which is where the test looks.
TEST(SacnReceiver, UniverseRangeAndMulticastGroups)
{
    SacnRig rig;
    auto* receiver = rig.device->getReceiver();
    for (uint32_t u : {0u, 1u, 63999u, 64000u})
        receiver->subscribe(u);
    EXPECT_FALSE(rig.output->isSubscribed(0));
    EXPECT_TRUE(rig.output->isSubscribed(1));
    EXPECT_TRUE(rig.output->isSubscribed(63999));
    EXPECT_FALSE(rig.output->isSubscribed(64000));
    // The last two bytes of the group are the universe's high and low byte: 63999 = 249 * 256 +
    // 255, and 7 = 0 * 256 + 7.
    EXPECT_EQ(Sacn::multicastGroup(63999), ip(239, 255, 249, 255));
    EXPECT_EQ(Sacn::multicastGroup(7), ip(239, 255, 0, 7));
}
