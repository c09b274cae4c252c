// The receive ring under ThreadSanitizer: the receive thread fills slots while the
// owner thread drains them and a second thread sends, as the video thread does.
#include "network_comms/codec/device_messages.h"
#include "network_comms/transport/raw_interface.h"
#include "peer_frame_sender.h"
#include "support/hang_deadline.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Qt is not built with ThreadSanitizer: its posted-event queue is guarded by a lock the
// sanitizer cannot see, so what Qt's own code does with that queue is left out here. The
// ring, its semaphores and counters stay checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt5Core.so.5\n";
}

namespace {

struct Order {
    int count = 0;
    int last = 0;
    bool inOrder = true;
};

void record(const uint8_t*, const uint8_t*, int, const uint8_t* message, int length, void* user)
{
    auto* o = static_cast<Order*>(user);
    if (length < 12)
        return;
    const int sequence = message[8] << 24 | message[9] << 16 | message[10] << 8 | message[11];
    o->inOrder = o->inOrder && sequence > o->last;
    o->last = sequence;
    ++o->count;
}

TEST(RawInterfaceThreads, RingFilledDrainedAndSentFromThreeThreads)
{
    KelTest::NetworkNamespaces net;
    if (!net.setUp())
        GTEST_SKIP() << qPrintable(net.skipReason());
    if (!net.enterController())
        GTEST_SKIP() << qPrintable(net.skipReason());
    NetworkAdapters::cleanup();
    NetworkAdapters::enumerate();
    const int adapter = NetworkAdapters::indexOfName(net.controllerLink().toStdString());
    ASSERT_GE(adapter, 0);
    auto iface = RawInterface::open(adapter, kNodeEtherType, false);
    ASSERT_NE(iface, nullptr);
    Order order;
    iface->setReceiveCallback(record, &order);

    // The "video thread": frame syncs while frames arrive.
    std::atomic<bool> stop{false};
    std::atomic<int> sends{0};
    std::thread video([&] {
        for (int i = 0; i < 3000 && !stop.load(); ++i) {
            const auto sync = makeFrameSync(uint8_t(i));
            if (iface->send(MacAddress{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, sync))
                ++sends;
        }
    });

    const int frames = 1500;
    const MacAddress to = iface->adapterMac();
    const int sent = NetworkCommsTest::sendFromPeer(
        net,
        [&](int i, std::vector<uint8_t>& frame) {
            if (i >= frames)
                return false;
            frame.assign(to.begin(), to.end());
            const uint8_t rest[] = {0x02, 0, 0, 0, 0x0D, 0x01, 0x89, 0x1C, 0x10, 0x01, 0x01, 0xFF, 0x00, 0x04, 0x00, 0x0C};
            frame.insert(frame.end(), rest, rest + sizeof rest);
            const int sequence = i + 1;
            for (int b = 3; b >= 0; --b)
                frame.push_back(uint8_t(sequence >> (8 * b)));
            if (i % 16 == 15) // paced for a sanitized receiver; the kernel drops what it cannot queue
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        },
        [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 2); });
    ASSERT_EQ(sent, frames);
    // Until every frame is in, or nothing more came for two seconds after the first (the kernel
    // may drop some); how long the first takes depends on the machine, so only a hang ends that.
    QElapsedTimer t, quiet;
    t.start();
    quiet.start();
    for (int seen = -1; iface->receivedCount() + iface->droppedCount() < frames && t.elapsed() < KelTest::kHangDeadlineMs
                        && (seen <= 0 || quiet.elapsed() < 2000);) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (iface->receivedCount() != seen) {
            seen = iface->receivedCount();
            quiet.restart();
        }
    }
    QCoreApplication::processEvents();
    stop = true;
    video.join();

    EXPECT_GT(sends.load(), 0);
    EXPECT_EQ(order.count, iface->receivedCount());
    EXPECT_GE(order.count, 100) << "enough frames crossed the ring to exercise it";
    EXPECT_LE(iface->receivedCount() + iface->droppedCount(), frames);
    EXPECT_TRUE(order.inOrder) << "frames leave the ring in arrival order";
    iface.reset(); // stops the receive thread while frames may still arrive
    NetworkAdapters::cleanup();
}

} // namespace
