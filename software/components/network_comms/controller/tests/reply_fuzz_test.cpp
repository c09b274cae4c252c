#include "controller_fixture.h"

#include <random>

namespace ControllerTest {
namespace {

// A version-1.1 status of one device: its entry and a topology block of `links`
// (flags, link id).
std::vector<uint8_t> statusWithTopology(uint8_t device, const Entry& entry,
                                        const std::vector<std::pair<uint8_t, uint64_t>>& links)
{
    std::vector<uint8_t> m = statusMessage(device, {entry});
    m[0] = 0x11;
    m.resize(8 + 44 + 2296, 0);
    m[6] = uint8_t(m.size() >> 8);
    m[7] = uint8_t(m.size());
    uint8_t* block = m.data() + 8 + 44;
    block[0] = uint8_t(links.size());
    for (size_t i = 0; i < links.size(); ++i) {
        block[1 + 9 * i] = links[i].first;
        for (int b = 0; b < 8; ++b)
            block[2 + 9 * i + size_t(b)] = uint8_t(links[i].second >> (56 - 8 * b));
    }
    return m;
}

size_t treeSize(const TopologyNode& node)
{
    size_t size = 1;
    for (const auto& child : node.children)
        size += treeSize(*child);
    return size;
}

// Device replies with bytes changed, cut or extended, and statuses describing cables in
// every arrangement, each handed over with only the bytes it has: the controller reads
// within them, builds a finite device tree and keeps going.
TEST_F(ControllerFixture, MutatedRepliesAreReadWithinTheirBytes)
{
    startOn({0});
    discover(1, Entry(), {{10, "\x01"}, {21, "\x05"}});
    discover(2);
    ASSERT_TRUE(controller->joinNode(device(1)));
    ASSERT_TRUE(controller->writeFeature(device(1), 10, "\x02", true, false, true));

    // Devices 1 and 2 flag features, so that reads are on their way for the answers below.
    Entry flagged;
    flagged.mask = uint64_t(1) << 21 | uint64_t(1) << 10 | 3;
    std::vector<std::vector<uint8_t>> seeds = {
        statusMessage(0, {Entry{kBridgeType}}),
        statusMessage(1, {Entry(), Entry(), Entry()}),
        statusMessage(1, {flagged, flagged}),
        featureResponse(1, {{0, QByteArray(2, '\0')}, {1, "SN01"}, {10, "\x07"}, {21, "\x05"}}),
        featureResponse(2, {{0, QByteArray("\x00\x09", 2)}}),
    };
    std::vector<uint8_t> colour(29, 0);
    colour[0] = 0x10; colour[1] = colour[2] = 1; colour[3] = 0xFF; colour[5] = 21; colour[7] = 29;
    seeds.push_back(colour);
    for (uint8_t type : {9, 11, 13}) {
        std::vector<uint8_t> flash(40, 0);
        flash[0] = 0x10; flash[1] = flash[2] = 1; flash[5] = type; flash[7] = 40;
        seeds.push_back(flash);
    }

    // Statuses with topology blocks, the ports and links drawn from a few ids so that they
    // meet: chains, forks, links leading back (loops) and devices reached twice.
    Entry chained;
    chained.portByte = 0x15;
    chained.linkA = 2;
    chained.linkB = 1;
    seeds.push_back(statusWithTopology(1, chained, {{1, 2}, {1, 1}}));

    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> message = seeds[random() % seeds.size()];
        switch (random() % 5) {
        case 4: { // a device of the unit with new ports, links and topology links
            Entry entry = chained;
            entry.portByte = uint8_t(random());
            entry.linkA = random() % 6;
            entry.linkB = random() % 6;
            std::vector<std::pair<uint8_t, uint64_t>> links(random() % 4);
            for (auto& link : links)
                link = {uint8_t(random() % 4), random() % 6};
            const uint8_t device = uint8_t(random() % 6);
            message = random() % 4 ? statusWithTopology(device, entry, links)
                                   : featureResponse(device, {{0, QByteArray(2, char(device))}});
            if (random() % 8 == 0) // and now and then damaged as well
                message[random() % message.size()] = uint8_t(random());
            break;
        }
        case 0: // a few bytes changed, the header included
            for (int n = int(random() % 4) + 1; n > 0; --n)
                message[random() % message.size()] = uint8_t(random());
            break;
        case 1: // cut short, the length field still claiming the whole
            message.resize(random() % message.size());
            break;
        case 2: // a length field beyond the bytes
            if (message.size() >= 8)
                message[6] = uint8_t(random()), message[7] = uint8_t(random());
            break;
        default: // more bytes than the length field names
            message.resize(message.size() + random() % 64, uint8_t(random()));
            break;
        }
        // Exactly the bytes handed over are readable.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[message.size() + 1]);
        std::copy(message.begin(), message.end(), exact.get());
        controller->handlePacket(exact.get(), 0, int(message.size()), kUnit.data());
        if (round % 10 == 0)
            controller->onSendQueueTimer();
        if (round % 500 == 0)
            controller->onPollTimer();
        if (round % 50 == 0) {
            // The device tree as the layout and addressing views ask for it: each device once.
            std::shared_ptr<TopologyNode> root;
            controller->buildTopology(root);
            ASSERT_TRUE(root);
            ASSERT_LE(treeSize(*root), controller->discoveredCount() + 1) << "round " << round;
        }
    }
    EXPECT_LE(controller->discoveredCount(), NodeController::kMaxDiscoveredNodes);
}

} // namespace
} // namespace ControllerTest
