// Malformed and mutated datagrams through both receivers: every one is dropped or
// handled without reading past its end (run under AddressSanitizer), and the sACN sender
// tables stay true to the senders they hold whatever priorities those senders change to.
#include "edmx/artnet/artnet_device.h"
#include "edmx/artnet/artnet_receive_strategy.h"
#include "edmx/sacn/sacn_builder.h"
#include "test_support.h"

#include <algorithm>
#include <array>
#include <random>

using namespace EdmxTest;

namespace {

// Sends the same bytes to an Art-Net device and an sACN device through dispatch, without starting
// either, so no socket is involved. A datagram built for one protocol is therefore also foreign
// input for the other. The table-driven test gives each broken datagram a fresh pair of devices
// and expects one more drop on both and no delivery. The loop keeps one pair for its whole run, so
// sender tables and sync state build up while mutated seeds, bursts of senders and clock jumps
// arrive. After each datagram it recounts the sACN tables and compares them with what they report.
struct Receivers {
    Receivers()
    {
        artOutput = std::make_shared<RecordingOutput>();
        ArtNetBuilder art;
        art.output = artOutput;
        art.syncEnabled = true;
        art.network = std::make_unique<FakeNetwork>();
        artNet = art.build();
        sacnOutput = std::make_shared<RecordingOutput>();
        auto receiver = std::make_unique<SacnReceiverBuilder>(sacnOutput);
        receiver->enableSync();
        SacnDeviceBuilder device;
        device.network = std::make_unique<FakeNetwork>();
        sacn = device.build(std::move(receiver));
        // sACN universes are numbered from 1, so Art-Net gets 0 to 3 and sACN 1 to 4. The
        // datagrams below use universes inside both ranges.
        for (uint32_t u = 0; u < 4; ++u) {
            artNet->getReceiver()->subscribe(u);
            sacn->getReceiver()->subscribe(u + 1);
        }
    }

    // The datagram lives in a heap block of exactly its size, so that any read past
    // its end is caught.
    void send(const Bytes& bytes)
    {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() ? bytes.size() : 1]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        ReceivedPacket p;
        p.from = SocketAddress(ip(2, 0, 0, 1), 6454);
        // The packet only borrows the block, which is freed when send returns. A handler that kept
        // the pointer for later would read freed memory, which AddressSanitizer reports as well.
        p.data = exact.get();
        p.size = int64_t(bytes.size());
        artNet->dispatch(p);
        sacn->dispatch(p);
    }

    std::shared_ptr<RecordingOutput> artOutput, sacnOutput;
    std::unique_ptr<ArtNetDevice> artNet;
    std::unique_ptr<SacnDevice> sacn;
};

Bytes cut(Bytes b, size_t n)
{
    b.resize(n);
    return b;
}

// The index is not checked: it must lie below the size of the datagram.
Bytes patched(Bytes b, size_t at, uint8_t v)
{
    b[at] = v;
    return b;
}

// The name becomes the last part of the test's name, so it must be unique in the table and hold
// only letters, digits or underscores.
struct Malformed {
    const char* name;
    Bytes datagram;
};
// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const Malformed& m, std::ostream* os) { *os << m.name; }

SacnData plain()
{
    SacnData p;
    p.universe = 1;
    p.data = ramp(16);
    return p;
}

// The property count includes the start code, so 16 channels make 17. A delta of -17 states 0, and
// a delta of 5 states 22 where 17 are present.
SacnData countOf(int delta, size_t n = 16)
{
    SacnData p = plain();
    p.data = ramp(n);
    p.propertyCountDelta = delta;
    return p;
}

class MalformedDatagrams : public ::testing::TestWithParam<Malformed> {};

// Every universe's table against the senders it holds: its ends and their counts are those of a
// fresh count, and it holds no more senders than it may.
::testing::AssertionResult endsMatchSenders(const Sacn::Sources& sources)
{
    for (const auto& entry : sources) {
        const Sacn::SourceTable& table = entry.second;
        std::array<uint32_t, 256> perPriority{};
        // Both start outside the range of a priority byte, so the first sender sets both. An empty
        // table leaves highest at -1, which the lines below take as the sign for no senders.
        int highest = -1;
        int lowest = 256;
        for (const auto& sender : table) {
            const int p = sender.second.priority;
            ++perPriority[size_t(p)];
            highest = std::max(highest, p);
            lowest = std::min(lowest, p);
        }
        // Senders at 100, 100 and 50 give highest 100 twice and lowest 50 once. For an empty
        // table, -1 and 256 would index outside the array, so the counts are set to 0 instead.
        const uint32_t atHighest = highest < 0 ? 0 : perPriority[size_t(highest)];
        const uint32_t atLowest = highest < 0 ? 0 : perPriority[size_t(lowest)];
        // An empty table reports -1 at both ends, so the 256 left from the search is turned into
        // that.
        lowest = highest < 0 ? -1 : lowest;
        if (table.size() > Sacn::MaxSourcesPerUniverse || table.highestPriority() != highest
            || table.countAtHighest() != atHighest || table.lowestPriority() != lowest
            || table.countAtLowest() != atLowest)
            return ::testing::AssertionFailure()
                   << "universe " << entry.first << ": " << table.size() << " senders, highest " << highest << " x"
                   << atHighest << ", lowest " << lowest << " x" << atLowest << "; the table says highest "
                   << table.highestPriority() << " x" << table.countAtHighest() << ", lowest "
                   << table.lowestPriority() << " x" << table.countAtLowest();
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_P(MalformedDatagrams, AreDroppedAndCounted)
{
    Receivers r;
    const uint64_t artBefore = r.artNet->droppedPackets();
    const uint64_t sacnBefore = r.sacn->droppedPackets();
    r.send(GetParam().datagram);
    EXPECT_TRUE(r.artOutput->deliveries.empty());
    EXPECT_TRUE(r.sacnOutput->deliveries.empty());
    EXPECT_EQ(r.artNet->droppedPackets(), artBefore + 1);
    EXPECT_EQ(r.sacn->droppedPackets(), sacnBefore + 1);
}

// The patched offsets follow the wire layouts. Byte 9 is the high byte of the Art-Net opcode; 17,
// 39 and 116 are the low bytes of the three sACN layer lengths. With 16 channels the datagram has
// 142 bytes and those lengths are 126, 104 and 27, so writing 0 makes each wrong. SacnSyncCut also
// rewrites its lengths to 28 and 6 to agree with the cut to 44 bytes, which leaves the missing
// bytes as its one defect.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedDatagrams,
    ::testing::Values(
        Malformed{"Empty", {}}, Malformed{"ArtNetIdOnly", cut(artDmx(0, ramp(8)), 9)},
        Malformed{"ArtDmxHeaderCut", cut(artDmx(0, ramp(8)), 17)},
        Malformed{"ArtDmxLengthBeyondData", artDmx(0, ramp(8), 9)},
        Malformed{"ArtDmxLengthZero", artDmx(0, {}, 0)}, Malformed{"ArtDmxOversized", artDmx(0, ramp(513))},
        Malformed{"ArtDmxWrongId", patched(artDmx(0, ramp(8)), 3, 'x')},
        Malformed{"UnknownOpcode", patched(artDmx(0, ramp(8)), 9, 0x99)},
        Malformed{"SacnShort", cut(sacnData(plain()), 43)},
        Malformed{"SacnHeaderCut", cut(sacnData(plain()), 125)},
        Malformed{"SacnRootLengthWrong", patched(sacnData(plain()), 17, 0x00)},
        Malformed{"SacnFramingLengthWrong", patched(sacnData(plain()), 39, 0x00)},
        Malformed{"SacnDmpLengthWrong", patched(sacnData(plain()), 116, 0x00)},
        Malformed{"SacnPropertyCountZero", sacnData(countOf(-17))},
        Malformed{"SacnPropertyCountBeyondData", sacnData(countOf(5))},
        Malformed{"SacnOversizedUniverse", sacnData(countOf(0, 600))},
        Malformed{"SacnWrongStartCode", patched(sacnData(plain()), 125, 0xCC)},
        Malformed{"SacnWrongRootVector", patched(sacnData(plain()), 21, 0x05)},
        Malformed{"SacnSyncCut", patched(patched(cut(sacnSync(1), 44), 17, 44 - 16), 39, 44 - 38)},
        Malformed{"SacnDiscovery", patched(sacnSync(1), 43, 2)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FuzzLoop, MutatedDatagramsNeverCrashEitherReceiver)
{
    ManualClock clock;
    Receivers r;
    // The fixed seed repeats the same sequence on each run, so the iteration named in a failure
    // can be reached again. One more call to random() shifts all the mutations after it.
    std::mt19937 random(20261212);
    SacnData synced = plain();
    // This matches the sacnSync(2) seed, so a sync datagram can meet data that names its address.
    synced.syncAddress = 2;
    const std::vector<Bytes> seeds = {artDmx(1, ramp(512)), artDmx(2, ramp(3)), artSync(), artPoll(),
                                      sacnData(plain()),    sacnData(synced),   sacnSync(2)};
    constexpr int Iterations = 20000;
    for (int i = 0; i < Iterations; ++i) {
        Bytes b = seeds[random() % seeds.size()];
        switch (random() % 5) {
        case 0: // flip a few bytes
            // The loop counts down to 0 inclusive, so it writes one to four bytes, and two writes
            // may hit the same one. The empty check keeps the modulo from dividing by zero.
            for (int k = int(random() % 4); k >= 0 && !b.empty(); --k)
                b[random() % b.size()] = uint8_t(random());
            break;
        // The + 1 lets the new length be anything from 0 to the unchanged size.
        case 1: b.resize(random() % (b.size() + 1)); break;
        // Adds 0 to 63 bytes of one value while the length fields inside still state the old size.
        case 2: b.resize(b.size() + random() % 64, uint8_t(random())); break;
        case 4: // a burst from more senders than a table holds, each at a priority of its choice
            for (int k = int(random() % 32); k > 0; --k) {
                SacnData p = random() % 2 ? plain() : synced;
                // There are 16 more sender ids than places in a table, so a full table has to deal
                // with newcomers.
                p.cid = cid(uint8_t(random() % (Sacn::MaxSourcesPerUniverse + 16)));
                p.universe = uint16_t(1 + random() % 2);
                // Reaches MaxPriority + 1, one above the valid range.
                p.priority = uint8_t(random() % (Sacn::MaxPriority + 2));
                // About one packet in 64 carries 0x40, the E1.31 Stream_Terminated bit, so that
                // senders also leave.
                p.options = random() % 64 ? 0 : 0x40;
                r.send(sacnData(p));
                ASSERT_TRUE(endsMatchSenders(r.sacn->getReceiver()->sources())) << "in the burst at " << i;
            }
            break;
        default: break; // valid packets keep the state machines moving
        }
        r.send(b);
        ASSERT_TRUE(endsMatchSenders(r.sacn->getReceiver()->sources())) << "after datagram " << i;
        // The devices are not started, so the poll hooks are called by hand, after a clock jump
        // that lets timeouts run out.
        if (i % 50 == 0) {
            clock.advance(int64_t(random() % 3000));
            r.artNet->getReceiver()->beforePoll();
            r.sacn->getReceiver()->beforePoll();
            r.sacn->getReceiver()->afterPoll();
            ASSERT_TRUE(endsMatchSenders(r.sacn->getReceiver()->sources())) << "after the poll at " << i;
        }
    }
    for (const auto& d : r.artOutput->deliveries)
        ASSERT_LE(d.data.size(), 512u);
    for (const auto& d : r.sacnOutput->deliveries)
        ASSERT_LE(d.data.size(), 512u);
    // Without these two checks, receivers that dropped everything would pass the size loops above.
    EXPECT_FALSE(r.artOutput->deliveries.empty());
    EXPECT_FALSE(r.sacnOutput->deliveries.empty());
}
