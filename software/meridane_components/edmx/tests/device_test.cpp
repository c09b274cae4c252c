// Start, stop and poll of a device on real sockets. Each test runs in a network
// namespace of its own (only loopback), so the protocol ports never clash with other
// tests running at the same time.
#include "edmx/artnet/artnet_device.h"
#include "edmx/artnet/artnet_receive_strategy.h"
#include "edmx/sacn/sacn_builder.h"
#include "test_support.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace EdmxTest;

namespace {

class PrivateNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_original < 0 || ::unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "a private network namespace needs root";
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq req{};
        std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
        ::ioctl(s, SIOCGIFFLAGS, &req);
        req.ifr_flags |= IFF_UP;
        const int up = ::ioctl(s, SIOCSIFFLAGS, &req);
        ::close(s);
        ASSERT_EQ(up, 0) << "loopback could not be brought up";
    }
    void TearDown() override
    {
        if (m_original >= 0) {
            ::setns(m_original, CLONE_NEWNET);
            ::close(m_original);
        }
    }
    int m_original = -1;
};

std::unique_ptr<SacnDevice> makeSacn(std::shared_ptr<EdmxDataOutput> output)
{
    auto receiver = std::make_unique<SacnReceiverBuilder>(std::move(output));
    receiver->enableSync();
    SacnDeviceBuilder builder;
    builder.network = std::make_unique<FakeNetwork>(ip(127, 0, 0, 1), ip(255, 0, 0, 0));
    return builder.build(std::move(receiver));
}

} // namespace

TEST_F(PrivateNetwork, FailedStartIsNotRetriedOnTheSameAdapterUntilStopped)
{
    Socket blocker;
    ASSERT_TRUE(blocker.open(false, 0));
    ASSERT_TRUE(blocker.bind(SocketAddress(0, 5568), -1));
    auto device = makeSacn(std::make_shared<RecordingOutput>());
    EXPECT_FALSE(device->start(0));
    blocker.close();
    EXPECT_FALSE(device->start(0)); // same adapter: nothing is reopened
    EXPECT_EQ(device->adapter(), 0);
    device->stop();
    EXPECT_EQ(device->adapter(), -1);
    EXPECT_TRUE(device->start(0));
    EXPECT_TRUE(device->start(0));
    device->stop();
}

// A flood of runts must not hold back the universes queued behind them: each is dropped
// alone and the same poll goes on to the next datagram.
TEST_F(PrivateNetwork, RuntDatagramIsDroppedAloneAndTheDrainGoesOn)
{
    auto output = std::make_shared<RecordingOutput>();
    ArtNetBuilder builder;
    builder.output = output;
    builder.network = std::make_unique<FakeNetwork>(ip(127, 0, 0, 1), ip(255, 0, 0, 0));
    auto device = builder.build();
    device->getReceiver()->subscribe(0);
    ASSERT_TRUE(device->start(0));

    Socket sender;
    ASSERT_TRUE(sender.open(false, 0));
    const SocketAddress to(ip(127, 0, 0, 1), 6454);
    const Bytes runt(9, 'A');
    const Bytes dmx = artDmx(0, channels({5, 6}));
    const Bytes empty;
    sender.sendTo(runt.data(), int(runt.size()), to);
    sender.sendTo(empty.data(), 0, to);
    sender.sendTo(dmx.data(), int(dmx.size()), to);
    device->poll();
    EXPECT_EQ(device->droppedPackets(), 2u);
    ASSERT_EQ(output->deliveries.size(), 1u);
    EXPECT_EQ(output->deliveries[0].data, channels({5, 6}));
    sender.close();

    // A poll after stop closes everything and tells nobody anything new.
    device->stop();
    device->poll();
    EXPECT_FALSE(device->isStarted());
}

// The drain takes the socket's datagrams in batches: a queue longer than one batch is read in
// one poll, in arrival order, each with its own sender (Art-Net drops senders outside the
// adapter's subnet, so a lost sender address would lose the packet).
TEST_F(PrivateNetwork, OnePollDrainsMoreThanABatchInArrivalOrder)
{
    auto output = std::make_shared<RecordingOutput>();
    ArtNetBuilder builder;
    builder.output = output;
    builder.network = std::make_unique<FakeNetwork>(ip(127, 0, 0, 1), ip(255, 0, 0, 0));
    auto device = builder.build();
    device->setReceiveBufferSize(1 << 20);
    device->getReceiver()->subscribe(0);
    ASSERT_TRUE(device->start(0));

    Socket sender;
    ASSERT_TRUE(sender.open(false, 0));
    const SocketAddress to(ip(127, 0, 0, 1), 6454);
    const int count = EdmxDevice::ReceiveBatch + EdmxDevice::ReceiveBatch / 2 + 3;
    for (int i = 0; i < count; ++i) {
        const Bytes dmx = artDmx(0, channels({i % 256, (i + 1) % 256}));
        ASSERT_EQ(sender.sendTo(dmx.data(), int(dmx.size()), to), int(dmx.size()));
    }
    device->poll();
    ASSERT_EQ(output->deliveries.size(), size_t(count));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(output->deliveries[size_t(i)].data, channels({i % 256, (i + 1) % 256})) << "datagram " << i;
    EXPECT_EQ(device->droppedPackets(), 0u);
    sender.close();
    device->stop();
}

TEST_F(PrivateNetwork, SacnDeviceReceivesAFullUniverseOverItsSocket)
{
    auto output = std::make_shared<RecordingOutput>();
    auto device = makeSacn(output);
    device->getReceiver()->subscribe(3);
    ASSERT_TRUE(device->start(0));
    Socket sender;
    ASSERT_TRUE(sender.open(false, 0));
    SacnData p;
    p.universe = 3;
    p.data = ramp(512);
    const Bytes datagram = sacnData(p);
    sender.sendTo(datagram.data(), int(datagram.size()), SocketAddress(ip(127, 0, 0, 1), 5568));
    for (int i = 0; i < 100 && output->deliveries.empty(); ++i) {
        device->poll();
        ::usleep(1000);
    }
    ASSERT_EQ(output->deliveries.size(), 1u);
    EXPECT_EQ(output->deliveries[0].data, ramp(512));
    sender.close();
    device->stop();
}

TEST_F(PrivateNetwork, ArtNetSendersOutsideTheAdapterSubnetAreIgnoredOnceStarted)
{
    auto output = std::make_shared<RecordingOutput>();
    ArtNetBuilder builder;
    builder.output = output;
    builder.network = std::make_unique<FakeNetwork>(ip(2, 0, 0, 10), ip(255, 0, 0, 0));
    auto device = builder.build();
    device->getReceiver()->subscribe(1);
    ASSERT_TRUE(device->start(0));
    const Bytes outside = artDmx(1, channels({5, 5})), inside = artDmx(1, channels({6, 6}));
    device->dispatch(packetOf(outside, ip(10, 0, 0, 5)));
    device->dispatch(packetOf(inside, ip(2, 1, 2, 3)));
    ASSERT_EQ(output->deliveries.size(), 1u);
    EXPECT_EQ(output->deliveries[0].data, channels({6, 6}));
    EXPECT_EQ(device->deviceData().broadcast, ip(2, 255, 255, 255));
    EXPECT_EQ(device->deviceData().network, ip(2, 0, 0, 0));
    device->stop();
    EXPECT_EQ(device->adapter(), -1);
}

// Moving a started device to another adapter without stopping it first: the open socket
// is reused and its second bind fails. Art-Net gives up and stops itself, so the next
// start binds afresh; sACN keeps the new adapter recorded and refuses until stopped.
TEST_F(PrivateNetwork, StartOnAnotherAdapterWithTheSocketStillOpen)
{
    auto output = std::make_shared<RecordingOutput>();
    ArtNetBuilder builder;
    builder.output = output;
    builder.network = std::make_unique<FakeNetwork>(ip(127, 0, 0, 1), ip(255, 0, 0, 0));
    auto artNet = builder.build();
    ASSERT_TRUE(artNet->start(0));
    EXPECT_FALSE(artNet->start(1));
    EXPECT_FALSE(artNet->isStarted());
    EXPECT_EQ(artNet->adapter(), -1) << "the Art-Net device stopped itself";
    EXPECT_TRUE(artNet->start(1));
    EXPECT_EQ(artNet->adapter(), 1);
    artNet->stop();

    auto sacn = makeSacn(std::make_shared<RecordingOutput>());
    ASSERT_TRUE(sacn->start(0));
    EXPECT_FALSE(sacn->start(1));
    EXPECT_EQ(sacn->adapter(), 1);
    EXPECT_FALSE(sacn->start(1)) << "same adapter: the failed start is not retried";
    sacn->stop();
    EXPECT_TRUE(sacn->start(1));
    sacn->stop();
}

namespace {

// A handler that counts what it is given and tells when it is deleted.
class CountingHandler : public PacketHandler {
public:
    CountingHandler(PacketKey key, int* handled, bool* deleted) : m_key(key), m_handled(handled), m_deleted(deleted) {}
    ~CountingHandler() override { *m_deleted = true; }
    PacketKey packetKey() const override { return m_key; }
    bool handlePacket(const ReceivedPacket&) override
    {
        ++*m_handled;
        return true;
    }

private:
    PacketKey m_key;
    int* m_handled;
    bool* m_deleted;
};

} // namespace

TEST(EdmxDeviceHandlers, ASecondHandlerForAKeyReplacesTheFirstAndUnclassifiedOnesAreRefused)
{
    ArtNetBuilder builder;
    builder.output = std::make_shared<RecordingOutput>();
    builder.network = std::make_unique<FakeNetwork>();
    auto device = builder.build();
    const PacketKey artDmxKey{PacketKey::ArtNetKind, 2};

    int firstHandled = 0, secondHandled = 0, refusedHandled = 0;
    bool firstDeleted = false, secondDeleted = false, refusedDeleted = false;
    EXPECT_TRUE(device->addPacketHandler(std::make_unique<CountingHandler>(artDmxKey, &firstHandled, &firstDeleted)));
    EXPECT_TRUE(device->addPacketHandler(std::make_unique<CountingHandler>(artDmxKey, &secondHandled, &secondDeleted)));
    EXPECT_TRUE(firstDeleted) << "the replaced handler is deleted";
    EXPECT_FALSE(device->addPacketHandler(
        std::make_unique<CountingHandler>(PacketKey{PacketKey::Unclassified, 3}, &refusedHandled, &refusedDeleted)));
    EXPECT_TRUE(refusedDeleted) << "a handler that serves no packet kind is deleted";

    device->dispatch(packetOf(artDmx(1, channels({1, 2})), ip(2, 0, 0, 5)));
    EXPECT_EQ(firstHandled, 0);
    EXPECT_EQ(secondHandled, 1);
    EXPECT_EQ(refusedHandled, 0);
    EXPECT_FALSE(secondDeleted);
}
