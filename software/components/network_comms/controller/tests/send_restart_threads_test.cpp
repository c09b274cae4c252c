#include "controller_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace ControllerTest {
namespace {

// The video thread sends pixel data and frame syncs while the GUI thread restarts the
// controller, as a change of the output adapter does: the interfaces are swapped under
// the node mutex and each send keeps the interface it took alive.
TEST_F(ControllerFixture, SendsWhileTheControllerRestarts)
{
    startOn({0, 1});
    discover(1);
    std::vector<T6PixelDataPacket> messages(4);
    for (T6PixelDataPacket& m : messages) {
        initPixelDataPacket(&m);
        m.data[51] = 10;
    }
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread video([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int frame = 0; !stop.load() && frame < 200000 && std::chrono::steady_clock::now() < deadline; ++frame) {
            controller->sendPackets(messages.data(), int(messages.size()), device(1), frame % 2 == 0);
            controller->sendFrameSync(uint8_t(frame));
            controller->resetFrameBudget();
            rounds.fetch_add(1);
        }
    });
    // The restarts begin once the video thread has sent its first round: a slow start of the
    // thread (under the sanitizer) must not let them all pass before it ran.
    const auto started = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rounds.load() == 0 && std::chrono::steady_clock::now() < started)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (rounds.load() == 0) {
        stop = true;
        video.join();
        FAIL() << "the video thread sent nothing within 20 s";
    }
    // Restarts go on until both sides have overlapped for a while, bounded in count and time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int restart = 0; restart < 20000 && (restart < 200 || rounds.load() < 2000)
         && std::chrono::steady_clock::now() < deadline;
         ++restart) {
        controller->stop();
        controller->createRawInterfaces({restart % 2, 1});
        ASSERT_TRUE(controller->start());
        status(0, Entry{kBridgeType}, restart % 2);
    }
    stop = true;
    video.join();
    EXPECT_GT(rounds.load(), 0);
}

} // namespace
} // namespace ControllerTest
