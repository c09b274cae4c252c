// Art-Net receiver: ArtDmx checks, single-source rule, ArtSync and ArtPollReply.
#include "edmx/artnet/artnet_device.h"
#include "edmx/artnet/artnet_receive_strategy.h"
#include "edmx/artnet/packet_handlers/art_poll_packet_handler.h"
#include "test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace EdmxTest;

namespace {

// Feeds hand-built packets to the Art-Net receiver and compares what comes out with an expected
// trace or expected reply bytes. ArtNetRig passes packets to dispatch and writes deliveries and
// sync reports into one list of strings, so their order is checked along with their content. The
// timed scenarios also move a manual clock and call beforePoll after each wait. The poll tests
// bypass the device: they call a poll handler directly and read its replies from a loopback
// socket.
const uint32_t SenderA = ip(2, 0, 0, 1);
const uint32_t SenderB = ip(2, 0, 0, 2);

// An Art-Net device as the live controller builds it, with deliveries and sync reports
// written into one trace ("u0=5" delivers channel 0 = 5 on universe 0, "sync0+" / "sync0-").
struct ArtNetRig {
    explicit ArtNetRig(bool sync = true)
    {
        output = std::make_shared<TraceOutput>(trace);
        ArtNetBuilder builder;
        builder.output = output;
        builder.syncEnabled = sync;
        // The callback keeps this, so a rig must stay where it was built: a copied or moved one
        // would still report into the old trace.
        builder.syncCallback = [this](uint32_t u, bool active) {
            trace.push_back("sync" + std::to_string(u) + (active ? "+" : "-"));
        };
        builder.network = std::make_unique<FakeNetwork>();
        device = builder.build();
    }

    struct TraceOutput : EdmxDataOutput {
        explicit TraceOutput(std::vector<std::string>& t) : trace(t) {}
        void output(uint32_t u, const uint8_t* data, uint32_t length) override
        {
            // The length is part of the entry, so a two-channel packet starting with 5 is traced
            // as "u0=5/2". data[0] is read only when there is data; an empty delivery gives
            // "u0=/0".
            trace.push_back("u" + std::to_string(u) + "=" + (length ? std::to_string(data[0]) : "") + "/"
                            + std::to_string(length));
        }
        std::vector<std::string>& trace;
    };

    // The tests look at the trace right after this returns, so they rely on dispatch handling the
    // packet before it comes back.
    void send(const Bytes& bytes, uint32_t from) { device->dispatch(packetOf(bytes, from)); }

    // Declared first, so destroyed last: TraceOutput holds a reference to it and the sync callback
    // writes to it.
    std::vector<std::string> trace;
    std::shared_ptr<TraceOutput> output;
    std::unique_ptr<ArtNetDevice> device;
};

// lengthField is what the packet claims, carried is how many channel bytes are put into it; the
// two differ only in the case that claims too much.
struct LengthCase {
    const char* name;
    int lengthField;
    size_t carried;
    bool accepted;
};
// GoogleTest finds this by argument-dependent lookup and shows the case's name instead of its raw
// bytes when a test fails.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class ArtDmxLength : public ::testing::TestWithParam<LengthCase> {};

} // namespace

TEST_P(ArtDmxLength, OnlyLengthsTwoTo512ThatArrivedWholeAreStored)
{
    const LengthCase& c = GetParam();
    ArtNetRig rig;
    rig.device->getReceiver()->subscribe(0);
    rig.send(artDmx(0, Bytes(c.carried, 7), c.lengthField), SenderA);
    if (c.accepted)
        EXPECT_EQ(rig.trace, std::vector<std::string>{"u0=7/" + std::to_string(c.lengthField)});
    else
        EXPECT_TRUE(rig.trace.empty());
}

// 1 and 513 lie just outside the accepted range, 2 and 512 on its edges. A packet claiming 100
// channels but carrying 60 is dropped whole, not cut to 60. The last argument turns each name into
// part of the test's name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Lengths, ArtDmxLength,
                         ::testing::Values(LengthCase{"One", 1, 1, false}, LengthCase{"Two", 2, 2, true},
                                           LengthCase{"OddThree", 3, 3, true}, LengthCase{"Full", 512, 512, true},
                                           LengthCase{"Over", 513, 513, false},
                                           LengthCase{"ClaimsMoreThanArrived", 100, 60, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ArtNetReceiver, PortAddressIsReadLowByteFirstAndUnsubscribedUniversesAreDropped)
{
    ArtNetRig rig;
    // 0x0123 is 1 * 256 + 35 = 291, the number expected in the trace. Read in the wrong byte order
    // it would be 0x2301 = 8961, which nobody subscribed, and the trace would stay empty.
    rig.device->getReceiver()->subscribe(0x0123);
    rig.send(artDmx(0x0123, channels({1, 2})), SenderA);
    rig.send(artDmx(0x0124, channels({1, 2})), SenderA);
    EXPECT_EQ(rig.trace, std::vector<std::string>{"u291=1/2"});
    rig.device->getReceiver()->subscribe(32769); // beyond the 15-bit range: ignored
    EXPECT_FALSE(rig.output->isSubscribed(32769));
}

TEST(ArtNetReceiver, DeviceRefusesToStartOnADisconnectedAdapter)
{
    ArtNetBuilder builder;
    builder.output = std::make_shared<RecordingOutput>();
    builder.network = std::make_unique<FakeNetwork>(ip(2, 0, 0, 10), ip(255, 0, 0, 0), false);
    auto device = builder.build();
    EXPECT_FALSE(device->start(0));
    // A refused start must not leave the device marked as started.
    EXPECT_FALSE(device->isStarted());
}

// ---- Timed scenarios: single source rule, ArtSync hold and release, expiry ----------

namespace {

// The kind decides which fields count: Dmx uses from, value and universe, Sync only from, Wait
// only ms.
struct Step {
    enum Kind { Dmx, Sync, Wait } kind;
    uint32_t from = 0;
    int value = 0;
    int64_t ms = 0;
    uint32_t universe = 0;
};
Step dmx(uint32_t from, int value, uint32_t universe = 0) { return {Step::Dmx, from, value, 0, universe}; }
Step sync(uint32_t from) { return {Step::Sync, from, 0, 0}; }
Step wait(int64_t ms) { return {Step::Wait, 0, 0, ms}; }

// The trace is compared as a whole, so a dropped packet shows up as a missing entry and an extra
// delivery fails the test too.
struct Scenario {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> trace;
};
void PrintTo(const Scenario& c, std::ostream* os) { *os << c.name; }

class ArtNetTimed : public ::testing::TestWithParam<Scenario> {};

} // namespace

TEST_P(ArtNetTimed, Scenario)
{
    // Declared before the rig, so the clock is in place when the device is built and outlives it.
    ManualClock clock;
    ArtNetRig rig;
    rig.device->getReceiver()->subscribe(0);
    rig.device->getReceiver()->subscribe(1);
    for (const Step& s : GetParam().steps) {
        switch (s.kind) {
        // Two channels are the shortest accepted length, which is why the deliveries in these
        // scenarios end in "/2".
        case Step::Dmx: rig.send(artDmx(uint16_t(s.universe), channels({s.value, 0})), s.from); break;
        case Step::Sync: rig.send(artSync(), s.from); break;
        case Step::Wait:
            clock.advance(s.ms);
            // One call per wait: wait(4000), wait(1) lets the receiver look at the time at 4000
            // ms, when sync must still hold, and again at 4001 ms, when it must be lost.
            rig.device->getReceiver()->beforePoll();
            break;
        }
    }
    EXPECT_EQ(rig.trace, GetParam().trace);
}

// A sender keeps its universe at 6000 ms of silence and loses it at 6001. In the last scenario A's
// final packet on universe 0 is at 0 ms, so at 6001 ms B can take it. B's 7 is still held, A's
// sync at that moment ends the hold and drops it, and 8 flows. The next wait reaches 10002 ms,
// 4001 ms after that sync, so universe 1 leaves synchronised mode as well.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, ArtNetTimed,
    ::testing::Values(
        Scenario{"SecondSenderDroppedUntilFirstExpires",
                 {dmx(SenderA, 1), dmx(SenderB, 9), wait(6000), dmx(SenderB, 8), wait(1), dmx(SenderB, 7),
                  dmx(SenderA, 2)},
                 {"u0=1/2", "u0=7/2"}},
        Scenario{"SyncHoldsUntilTheNextSync",
                 {dmx(SenderA, 1), sync(SenderA), dmx(SenderA, 2), dmx(SenderA, 3), sync(SenderA), sync(SenderA)},
                 {"u0=1/2", "sync0+", "u0=3/2"}},
        Scenario{"SyncLostAfter4000msDropsHeldDataAndFlowsAgain",
                 {dmx(SenderA, 1), sync(SenderA), dmx(SenderA, 2), wait(4000), wait(1), dmx(SenderA, 3)},
                 {"u0=1/2", "sync0+", "sync0-", "u0=3/2"}},
        Scenario{"SyncFromAnotherSenderIsIgnored", {dmx(SenderA, 1), sync(SenderB), dmx(SenderA, 2)},
                 {"u0=1/2", "u0=2/2"}},
        Scenario{"SyncWithoutDataSynchronisesNothing", {sync(SenderA), dmx(SenderA, 1)}, {"u0=1/2"}},
        // A syncs universes 0 and 1, then sends only universe 1; once universe 0 timed out B
        // takes it without ArtSync. A's next sync no longer names 0: it leaves synchronised
        // mode (what B sent while it was held is dropped) and B's data flows; A falling
        // silent then ends universe 1 alone.
        Scenario{"UniverseNoSyncNamesFlowsFromItsNewSender",
                 {dmx(SenderA, 1, 0), dmx(SenderA, 1, 1), sync(SenderA), wait(3000), dmx(SenderA, 2, 1), sync(SenderA),
                  wait(3001), dmx(SenderB, 7, 0), sync(SenderA), dmx(SenderB, 8, 0), wait(4001), dmx(SenderB, 9, 0)},
                 {"u0=1/2", "u1=1/2", "sync0+", "sync1+", "u1=2/2", "sync0-", "u0=8/2", "sync1-", "u0=9/2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- ArtPollReply -------------------------------------------------------------------

namespace {

// What one reply must contain. Port address 0x0123 splits into net 1, sub 2 and the low four bits,
// 3, in swOut. The arrays have one entry per port slot, and unused slots are expected to be 0.
struct ExpectedReply {
    int net, sub, ports;
    std::array<int, 4> swOut;
    std::array<int, 4> good;
    int bindIndex;
    uint32_t ipField;
};

// subscribed and received are the state before the poll; replies lists the expected packets in the
// order they must arrive.
struct PollCase {
    const char* name;
    bool artNet4;
    std::vector<uint32_t> subscribed;
    std::vector<uint32_t> received;
    std::vector<ExpectedReply> replies;
};
void PrintTo(const PollCase& c, std::ostream* os) { *os << c.name; }

const uint32_t AdapterIp = ip(2, 0, 0, 10);
const uint32_t ExtraIp = ip(2, 0, 0, 11);

// Uses two loopback sockets: the handler replies through sender, and listener plays the controller
// that polled.
class ArtPollReplies : public ::testing::TestWithParam<PollCase> {
protected:
    void SetUp() override
    {
        // A failed ASSERT here makes GoogleTest skip the test body, while TearDown still runs and
        // closes the sockets.
        ASSERT_TRUE(sender.open(false, 0));
        ASSERT_TRUE(listener.open(false, Socket::NonBlocking));
        // Port 0 lets the system pick a free port, so the tests need no fixed one; the listener's
        // is read back below to address the replies.
        ASSERT_TRUE(sender.bind(SocketAddress(ip(127, 0, 0, 1), 0), -1));
        ASSERT_TRUE(listener.bind(SocketAddress(ip(127, 0, 0, 1), 0), -1));
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        getsockname(listener.nativeHandle(), reinterpret_cast<sockaddr*>(&sa), &len);
        listenerPort = ntohs(sa.sin_port);
        data.ip = AdapterIp;
        data.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        // The bytes within each number differ, so a swapped order is noticed: the first two
        // numbers are expected high byte first, 0x4D5E low byte first. The short name is longer
        // than its field on purpose.
        data.nodeInfo = {0x0102, 0x2B3C, 0x4D5E, "ShortNameThatIsTooLong", "Long name"};
        data.output = output;
        data.socket = &sender;
    }
    void TearDown() override
    {
        sender.close();
        listener.close();
    }

    // Sends one poll that seems to come from the listener's address and port, then collects the
    // replies in order of arrival. With no reply it returns an empty list after 200 ms.
    std::vector<Bytes> poll(PacketHandler& handler)
    {
        const Bytes p = artPoll();
        handler.handlePacket(packetOf(p, ip(127, 0, 0, 1), listenerPort));
        std::vector<Bytes> replies;
        // The first reply may take 200 ms; after each one, 20 ms of silence end the collection.
        // The limit of 64 stops the loop if replies keep coming.
        for (int i = 0; i < 64 && listener.waitReadable(200) > 0; ++i) {
            uint8_t buffer[1500];
            SocketAddress from;
            const int n = listener.receiveFrom(buffer, sizeof buffer, from);
            if (n <= 0)
                break;
            replies.emplace_back(buffer, buffer + n);
            if (listener.waitReadable(20) <= 0)
                break;
        }
        return replies;
    }

    Socket sender, listener;
    uint16_t listenerPort = 0;
    std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
    ArtNetDeviceData data;
};

// Reads high byte first without a bounds check, so the caller has to know that at + 3 is inside
// the packet.
uint32_t be32At(const Bytes& b, size_t at) { return uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; }

} // namespace

TEST_P(ArtPollReplies, RepliesGroupPortsByNetAndSubNet)
{
    const PollCase& c = GetParam();
    for (uint32_t u : c.subscribed)
        output->subscribe(u);
    for (uint32_t u : c.received)
        data.receivedUniverses.set(u, true);
    std::unique_ptr<PacketHandler> handler;
    if (c.artNet4)
        handler = std::make_unique<ArtNet::ArtPollPacketHandler_V4>(data);
    else
        handler = std::make_unique<ArtNet::ArtPollPacketHandler_V3>(data, std::vector<uint32_t>{ExtraIp});

    const std::vector<Bytes> replies = poll(*handler);
    // Must stop the test on failure, because the loop uses the same index for the expected
    // replies.
    ASSERT_EQ(replies.size(), c.replies.size());
    for (size_t r = 0; r < replies.size(); ++r) {
        SCOPED_TRACE("reply " + std::to_string(r));
        const Bytes& b = replies[r];
        const ExpectedReply& e = c.replies[r];
        // Also an ASSERT: the checks below read fixed offsets up to 212.
        ASSERT_EQ(b.size(), 239u);
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 10), artHeader(0x2100));
        EXPECT_EQ(be32At(b, 10), e.ipField);
        // 0x1936 is 6454, the Art-Net port, sent low byte first.
        EXPECT_EQ(b[14], 0x36);
        EXPECT_EQ(b[15], 0x19);
        EXPECT_EQ(b[16], 0x01);
        EXPECT_EQ(b[17], 0x02);
        EXPECT_EQ(b[18], e.net);
        EXPECT_EQ(b[19], e.sub);
        EXPECT_EQ(b[20], 0x2B);
        EXPECT_EQ(b[21], 0x3C);
        EXPECT_EQ(b[23], 0x10);
        EXPECT_EQ(b[24], 0x5E);
        EXPECT_EQ(b[25], 0x4D);
        // The 22-character name is cut to 17 characters plus the terminating zero at byte 43,
        // filling the 18 bytes from 26.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[26])), "ShortNameThatIsTo");
        EXPECT_EQ(b[43], 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[44])), "Long name");
        EXPECT_EQ(b[172], 0);
        EXPECT_EQ(b[173], e.ports);
        // All four slots are checked, so leftovers in the slots beyond the port count would be
        // noticed.
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(b[174 + p], p < e.ports ? 0x80 : 0) << "port " << p;
            EXPECT_EQ(b[182 + p], e.good[size_t(p)]) << "port " << p;
            EXPECT_EQ(b[190 + p], e.swOut[size_t(p)]) << "port " << p;
        }
        EXPECT_EQ(b[200], 0);
        EXPECT_EQ(Bytes(b.begin() + 201, b.begin() + 207), Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
        // Only the Art-Net 4 handler fills in this address; the version 3 handler leaves it 0.
        EXPECT_EQ(be32At(b, 207), c.artNet4 ? AdapterIp : 0u);
        EXPECT_EQ(b[211], e.bindIndex);
        EXPECT_EQ(b[212], 0x08);
    }
}

// A reply holds four ports of one net and sub-net. Universes 15 and 16 need two replies although
// three slots are free, because 16 is 0x10: sub-net 1, port 0. Nine universes split into 4, 4 and
// 1 with bind indexes 0, 2 and 3, so the second reply counts as 2 while the first says 0. Version
// 3 keeps the index at 0 and gives its second reply the extra address instead.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ArtPollReplies,
    ::testing::Values(
        PollCase{"PortAddress0123", true, {0x0123}, {}, {{1, 2, 1, {3, 0, 0, 0}, {0, 0, 0, 0}, 0, AdapterIp}}},
        PollCase{"SixUniversesTwoReplies",
                 true,
                 {0, 1, 2, 3, 4, 5},
                 {1, 5},
                 {{0, 0, 4, {0, 1, 2, 3}, {0, 0x80, 0, 0}, 0, AdapterIp},
                  {0, 0, 2, {4, 5, 0, 0}, {0, 0x80, 0, 0}, 2, AdapterIp}}},
        PollCase{"SubNetChangeStartsANewReply",
                 true,
                 {15, 16},
                 {},
                 {{0, 0, 1, {15, 0, 0, 0}, {0, 0, 0, 0}, 0, AdapterIp},
                  {0, 1, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, 2, AdapterIp}}},
        PollCase{"BindIndexCountsReplies",
                 true,
                 {0, 1, 2, 3, 4, 5, 6, 7, 8},
                 {},
                 {{0, 0, 4, {0, 1, 2, 3}, {0, 0, 0, 0}, 0, AdapterIp},
                  {0, 0, 4, {4, 5, 6, 7}, {0, 0, 0, 0}, 2, AdapterIp},
                  {0, 0, 1, {8, 0, 0, 0}, {0, 0, 0, 0}, 3, AdapterIp}}},
        PollCase{"ArtNet3AnnouncesExtraAddress",
                 false,
                 {0, 1, 2, 3, 4},
                 {},
                 {{0, 0, 4, {0, 1, 2, 3}, {0, 0, 0, 0}, 0, AdapterIp},
                  {0, 0, 1, {4, 0, 0, 0}, {0, 0, 0, 0}, 0, ExtraIp}}},
        PollCase{"NothingSubscribedNoReply", true, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ArtPollReplies, GoodOutputIsReportedOnceAfterDataArrived)
{
    output->subscribe(2);
    data.receivedUniverses.set(2, true);
    ArtNet::ArtPollPacketHandler_V4 handler(data);
    auto first = poll(handler);
    // No data arrives between the two polls, so the second must report 0: answering a poll uses up
    // the received mark. Universe 2 is the only one subscribed, so it sits in the first slot, byte
    // 182.
    auto second = poll(handler);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0][182], 0x80);
    EXPECT_EQ(second[0][182], 0);
}

TEST_F(ArtPollReplies, PollFromOwnAddressIsAnsweredToTheSubnetBroadcast)
{
    // The reply goes to the broadcast address with the poll's port; here the "subnet"
    // is loopback so the broadcast address can be received.
    output->subscribe(0);
    data.ip = ip(127, 0, 0, 9);
    data.broadcast = ip(127, 0, 0, 1);
    ArtNet::ArtPollPacketHandler_V4 handler(data);
    const Bytes p = artPoll();
    handler.handlePacket(packetOf(p, ip(127, 0, 0, 9), listenerPort));
    ASSERT_GT(listener.waitReadable(500), 0);
    uint8_t buffer[300];
    SocketAddress from;
    EXPECT_EQ(listener.receiveFrom(buffer, sizeof buffer, from), 239);
}
