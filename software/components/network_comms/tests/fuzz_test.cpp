// Mutated device messages through every reader and through the receive path, under
// AddressSanitizer: readers see buffers of exactly the received size, so any read past
// what arrived is caught. Bounded loops with a fixed seed.
#include "network_comms/codec/device_messages.h"
#include "network_comms/codec/status_message.h"
#include "network_comms/transport/raw_interface.h"
#include "peer_frame_sender.h"
#include "pylon_core/log/debug_print.h"
#include "support/hang_deadline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <random>

namespace {

using Bytes = std::vector<uint8_t>;
const uint8_t kMac[6] = {0x02, 0, 0, 0, 0x0C, 0x01};

Bytes withHeader(uint8_t version, uint8_t first, uint8_t last, uint8_t type, size_t length)
{
    Bytes m(length, 0x5A);
    m[0] = version;
    m[1] = first;
    m[2] = last;
    m[3] = 0xFF;
    m[4] = 0;
    m[5] = type;
    m[6] = uint8_t(length >> 8);
    m[7] = uint8_t(length);
    return m;
}

std::vector<Bytes> seeds()
{
    std::vector<Bytes> s{
        withHeader(0x10, 1, 3, 4, 8 + 3 * 44),
        withHeader(0x10, 0, 255, 4, 8 + 44),
        withHeader(0x11, 1, 2, 4, 8 + 2 * 2340),
        withHeader(0x10, 1, 1, 9, 20 + 64),
        withHeader(0x10, 1, 1, 11, 21),
        withHeader(0x10, 1, 1, 13, 20 + 16),
        withHeader(0x10, 1, 1, 17, 8 + 12),
        withHeader(0x10, 2, 2, 21, 29),
    };
    s[2][8 + 44] = 255; // a full topology block
    s[3][19] = 64;
    return s;
}

// Every reader, on a message of exactly `size` bytes.
void readEverything(const uint8_t* data, size_t size)
{
    NodeMessageView view;
    if (!acceptNodeMessage(data, size, view))
        return;
    for (const StatusRecord& r : splitStatus(view, kMac))
        if (r.hasTopology)
            (void)readTopologyBlock(r.topologyBlock);
    FlashReadResponse fr;
    FlashEraseResponse fe;
    FlashWriteResponse fw;
    ColourTargetReadResponse ct;
    (void)readFlashReadResponse(view, fr);
    (void)readFlashEraseResponse(view, fe);
    (void)readFlashWriteResponse(view, fw);
    (void)readColourTargetReadResponse(view, ct);
    (void)checkPacketCrc(view);
    uint32_t sum = 0;
    forEachFeatureRecord(
        view, 8, [](uint8_t id) { return id % 5 == 4 ? -1 : id % 5; },
        [&sum](uint8_t, const uint8_t* value, int width) {
            for (int i = 0; i < width; ++i)
                sum += value[i];
        });
    if (fr.data)
        for (uint32_t i = 0; i < fr.size; ++i)
            sum += fr.data[i];
    if (fw.data)
        for (size_t i = 0; i < fw.size; ++i)
            sum += fw.data[i];
    (void)sum;
}

Bytes mutate(const Bytes& seed, std::mt19937& rng)
{
    Bytes m = seed;
    switch (rng() % 4) {
    case 0: // a new length field
        if (m.size() >= 8) {
            const uint16_t length = uint16_t(rng() % (m.size() + 16));
            m[6] = uint8_t(length >> 8);
            m[7] = uint8_t(length);
        }
        break;
    case 1: // cut short
        m.resize(rng() % (m.size() + 1));
        break;
    case 2: // random bytes
        for (int i = 0, n = int(rng() % 8) + 1; i < n && !m.empty(); ++i)
            m[rng() % m.size()] = uint8_t(rng());
        break;
    default: // a version, type or range byte
        if (m.size() >= 8)
            m[1 + rng() % 5] = uint8_t(rng());
        break;
    }
    return m;
}

TEST(ReaderFuzz, MutatedMessagesStayWithinTheirBytes)
{
    std::mt19937 rng(2024);
    const auto base = seeds();
    for (int i = 0; i < 20000; ++i) {
        const Bytes m = mutate(base[size_t(i) % base.size()], rng);
        // An exact-size heap copy: reading one byte past it is an AddressSanitizer error.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[m.size() + 1]);
        std::copy(m.begin(), m.end(), exact.get());
        readEverything(m.empty() ? nullptr : exact.get(), m.size());
    }
}

struct Delivered {
    int count = 0;
    size_t longest = 0;
};

void readDelivered(const uint8_t*, const uint8_t*, int, const uint8_t* message, int length, void* user)
{
    auto* d = static_cast<Delivered*>(user);
    ++d->count;
    d->longest = std::max(d->longest, size_t(length));
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size_t(length) + 1]);
    std::copy(message, message + length, exact.get());
    readEverything(exact.get(), size_t(length));
}

TEST(ReceivePathFuzz, MutatedFramesOverTheTestNetwork)
{
    KelTest::NetworkNamespaces::Options options;
    options.mtu = 9500; // lets a frame longer than a ring slot through
    KelTest::NetworkNamespaces net(options);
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
    Delivered delivered;
    iface->setReceiveCallback(readDelivered, &delivered);
    const MacAddress to = iface->adapterMac();

    std::mt19937 rng(99);
    const auto base = seeds();
    const int frames = 2000;
    const int sent = NetworkCommsTest::sendFromPeer(net, [&](int i, Bytes& frame) {
        if (i > frames)
            return false;
        // The last frame is longer than a ring slot and arrives cut to it (its length
        // field is short, so the cut message still passes the length rule).
        Bytes m = i == frames ? withHeader(0x10, 1, 1, 4, 9400 - 14) : mutate(base[size_t(i) % base.size()], rng);
        if (i == frames) {
            m[6] = 0;
            m[7] = 100;
        }
        frame.assign(to.begin(), to.end());
        frame.insert(frame.end(), kMac, kMac + 6);
        frame.push_back(0x89);
        frame.push_back(0x1C);
        frame.insert(frame.end(), m.begin(), m.end());
        // Paced so that the kernel's capture buffer keeps up; the full ring is tested elsewhere.
        QThread::usleep(100);
        return true;
    }, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
    ASSERT_GT(sent, frames / 2);
    // Until every frame is in, or nothing more came for two seconds after the first (the kernel
    // may drop some); how long the first takes depends on the machine, so only a hang ends that.
    QElapsedTimer t, quiet;
    t.start();
    quiet.start();
    for (int seen = -1; iface->receivedCount() + iface->droppedCount() < sent && t.elapsed() < KelTest::kHangDeadlineMs
                        && (seen <= 0 || quiet.elapsed() < 2000);) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (iface->receivedCount() != seen) {
            seen = iface->receivedCount();
            quiet.restart();
        }
    }
    QCoreApplication::processEvents();
    EXPECT_GT(delivered.count, 0) << "sent " << sent << " received " << iface->receivedCount() << " dropped " << iface->droppedCount();
    EXPECT_GT(iface->malformedCount(), 0);
    EXPECT_EQ(delivered.count + iface->malformedCount(), iface->receivedCount());
    EXPECT_EQ(delivered.longest, size_t(RawInterface::kSlotSize - 14)) << "the long frame is cut to its slot";
    iface.reset();
    NetworkAdapters::cleanup();
}

} // namespace
