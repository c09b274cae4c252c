// Datagrams per second one receiver thread merges into universes: 256 universes, each
// fed by two sources with full 512-channel frames; and one universe under a flood of senders.
#include "edmx/artnet/artnet_device.h"
#include "edmx/artnet/artnet_receive_strategy.h"
#include "edmx/sacn/sacn_builder.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t Universes = 256;

class NullOutput : public EdmxDataOutput {
public:
    void output(uint32_t, const uint8_t* data, uint32_t length) override { benchmark::DoNotOptimize(data[length - 1]); }
};

class FixedNetwork : public NetworkWrapper {
public:
    bool isConnected(int) override { return true; }
    uint32_t ipv4Address(int) override { return 0x7F000001; }
    uint32_t subnetMask(int) override { return 0xFF000000; }
    MacAddress macAddress(int) override { return {}; }
};

void put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

Bytes sacnFrame(uint16_t universe, uint8_t source)
{
    Bytes b(126 + 512, 0);
    put16(b, 0, 0x0010);
    std::memcpy(&b[4], "ASC-E1.17\0\0\0", 12);
    put16(b, 16, 0x7000 | uint32_t(b.size() - 16));
    put16(b, 20, 4);
    std::memset(&b[22], 0xA0 + source, 16);
    put16(b, 38, 0x7000 | uint32_t(b.size() - 38));
    put16(b, 42, 2);
    b[108] = 100;
    put16(b, 113, universe);
    put16(b, 115, 0x7000 | uint32_t(b.size() - 115));
    b[117] = 0x02;
    b[118] = 0xA1;
    put16(b, 121, 1);
    put16(b, 123, 513);
    for (size_t i = 0; i < 512; ++i)
        b[126 + i] = uint8_t(i * source + universe);
    return b;
}

Bytes artDmxFrame(uint16_t portAddress)
{
    Bytes b(18 + 512, 0);
    std::memcpy(b.data(), "Art-Net\0", 8);
    b[9] = 0x50;
    b[11] = 14;
    b[14] = uint8_t(portAddress);
    b[15] = uint8_t(portAddress >> 8);
    put16(b, 16, 512);
    for (size_t i = 0; i < 512; ++i)
        b[18 + i] = uint8_t(i + portAddress);
    return b;
}

// An sACN device on no real network, its receiver merging into nothing, with sync enabled.
auto dispatchingSacnDevice()
{
    auto receiver = std::make_unique<SacnReceiverBuilder>(std::make_shared<NullOutput>());
    receiver->enableSync();
    SacnDeviceBuilder builder;
    builder.network = std::make_unique<FixedNetwork>();
    return builder.build(std::move(receiver));
}

// Every frame dispatched as a datagram from one address, then one poll's bookkeeping, per
// iteration; items are datagrams.
template <typename Device>
void dispatchEachIteration(benchmark::State& state, Device& device, const std::vector<Bytes>& frames)
{
    ReceivedPacket packet;
    packet.from = SocketAddress(0x7F000002, 5568);
    for (auto _ : state) {
        for (const Bytes& f : frames) {
            packet.data = f.data();
            packet.size = int64_t(f.size());
            device.dispatch(packet);
        }
        device.getReceiver()->beforePoll();
        device.getReceiver()->afterPoll();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames.size()));
}

// sACN: two equal-priority sources per universe, merged highest-takes-precedence.
void BM_SacnTwoSourcesPerUniverse(benchmark::State& state)
{
    auto device = dispatchingSacnDevice();
    std::vector<Bytes> frames;
    for (uint32_t u = 1; u <= Universes; ++u) {
        device->getReceiver()->subscribe(u);
        frames.push_back(sacnFrame(uint16_t(u), 1));
        frames.push_back(sacnFrame(uint16_t(u), 2));
    }
    dispatchEachIteration(state, *device, frames);
}
BENCHMARK(BM_SacnTwoSourcesPerUniverse);

// One universe flooded by thousands of senders, each datagram from a sender of its own (a new
// CID), at the priority of the two that are merged; within the source time-out, so every sender
// is still remembered. Items are datagrams: its rate against BM_SacnTwoSourcesPerUniverse's
// tells what a sender table that grows with the flood costs each datagram.
void BM_SacnManySendersOneUniverse(benchmark::State& state)
{
    auto device = dispatchingSacnDevice();
    device->getReceiver()->subscribe(1);
    const uint32_t senders = uint32_t(state.range(0));
    std::vector<Bytes> frames;
    for (uint32_t n = 0; n < senders; ++n) {
        Bytes f = sacnFrame(1, uint8_t(1 + n % 2));
        std::memcpy(&f[22], &n, sizeof n);
        frames.push_back(std::move(f));
    }
    dispatchEachIteration(state, *device, frames);
}
BENCHMARK(BM_SacnManySendersOneUniverse)->Arg(4096);

// Art-Net: the second sender of each universe is refused (one source per universe).
void BM_ArtNetTwoSendersPerUniverse(benchmark::State& state)
{
    auto output = std::make_shared<NullOutput>();
    ArtNetBuilder builder;
    builder.output = output;
    builder.syncEnabled = true;
    builder.network = std::make_unique<FixedNetwork>();
    auto device = builder.build();
    std::vector<Bytes> frames;
    for (uint32_t u = 0; u < Universes; ++u) {
        device->getReceiver()->subscribe(u);
        frames.push_back(artDmxFrame(uint16_t(u)));
    }
    ReceivedPacket packet;
    for (auto _ : state) {
        for (uint32_t sender : {0x7F000002u, 0x7F000003u})
            for (const Bytes& f : frames) {
                packet.from = SocketAddress(sender, 6454);
                packet.data = f.data();
                packet.size = int64_t(f.size());
                device->dispatch(packet);
            }
        device->getReceiver()->beforePoll();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames.size()) * 2);
}
BENCHMARK(BM_ArtNetTwoSendersPerUniverse);

// The whole receive path: datagrams through a loopback socket, drained by poll.
void BM_SacnPollOverLoopback(benchmark::State& state)
{
    auto output = std::make_shared<NullOutput>();
    auto receiver = std::make_unique<SacnReceiverBuilder>(output);
    SacnDeviceBuilder builder;
    builder.network = std::make_unique<FixedNetwork>();
    builder.receiveBufferSize = 4 << 20;
    builder.receiveBufferSizeSet = true;
    auto device = builder.build(std::move(receiver));
    std::vector<Bytes> frames;
    for (uint32_t u = 1; u <= Universes; ++u) {
        device->getReceiver()->subscribe(u);
        frames.push_back(sacnFrame(uint16_t(u), 1));
        frames.push_back(sacnFrame(uint16_t(u), 2));
    }
    if (!device->start(0)) {
        state.SkipWithError("port 5568 is taken");
        return;
    }
    Socket sender;
    sender.open(false, 0);
    const SocketAddress to(0x7F000001, 5568);
    for (auto _ : state) {
        for (const Bytes& f : frames)
            sender.sendTo(f.data(), int(f.size()), to);
        device->poll();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames.size()));
    sender.close();
    device->stop();
}
BENCHMARK(BM_SacnPollOverLoopback);

} // namespace
