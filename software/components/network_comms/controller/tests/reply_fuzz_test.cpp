#include "controller_fixture.h"

#include <random>

namespace ControllerTest {
namespace {

// Device replies with bytes changed, cut or extended, each handed over with only the
// bytes it has: the controller reads within them and keeps going.
TEST_F(ControllerFixture, MutatedRepliesAreReadWithinTheirBytes)
{
    startOn({0});
    discover(1, Entry(), {{10, "\x01"}, {21, "\x05"}});
    discover(2);
    ASSERT_TRUE(controller->joinNode(device(1)));
    ASSERT_TRUE(controller->writeFeature(device(1), 10, "\x02", true, false, true));

    std::vector<std::vector<uint8_t>> seeds = {
        statusMessage(0, {Entry{kBridgeType}}),
        statusMessage(1, {Entry(), Entry(), Entry()}),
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

    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> message = seeds[random() % seeds.size()];
        switch (random() % 4) {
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
        if (round % 500 == 0) {
            controller->onSendQueueTimer();
            controller->onPollTimer();
        }
    }
    EXPECT_LE(controller->discoveredCount(), NodeController::kMaxDiscoveredNodes);
}

} // namespace
} // namespace ControllerTest
