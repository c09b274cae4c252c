// Full-size device frames per second through RawInterface::send over the test
// network's veth pair, next to a plain packet socket sending the same frame in the same
// executable. The counter "x_1GbE" is the rate over the 81,274 frames/s of 1518-byte
// frames on a 1 Gb/s link; the goal is at least 2. The same socket sending batches of 64 frames
// per sendmmsg call shows what one call per frame costs (a frame of the full wall is about
// 1050 device frames).
#include "network/network_namespaces.h"
#include "network_comms/codec/node_packet_header.h"
#include "network_comms/transport/raw_interface.h"

#include <benchmark/benchmark.h>

#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

// Times three ways of putting the same device frame on the test network's link: one packet-socket
// sendto per frame, batches through sendmmsg, and RawInterface::send. All three take the network
// and the interface from link(), which sets them up once per process, and they skip with its error
// text when no interface was opened. The two socket cases build the Ethernet header themselves,
// while the RawInterface case hands over only the message from fullMessage(). Each reports its
// frames per second and that rate as a multiple of kGigabitFrameRate.
constexpr double kGigabitFrameRate = 81274.0;
const MacAddress kDevice{0x02, 0x00, 0x00, 0x00, 0x0E, 0x01};

// Members are destroyed in reverse order, so the interface goes before the network it was opened
// on. The error text is set only on paths that leave iface null.
struct TestLink {
    std::unique_ptr<KelTest::NetworkNamespaces> net;
    std::unique_ptr<RawInterface> iface;
    std::string error;
};

TestLink& link()
{
    // The lambda runs on the first call alone. Later callers get the same result, so a failed
    // set-up is not tried again and every case skips.
    static TestLink l = [] {
        TestLink t;
        t.net = std::make_unique<KelTest::NetworkNamespaces>();
        if (!t.net->setUp() || !t.net->enterController()) {
            t.error = t.net->skipReason().toStdString();
            return t;
        }
        // The adapters are enumerated after the controller's side has been entered, so the index
        // looked up next belongs to a list made on that side.
        NetworkAdapters::enumerate();
        const int adapter = NetworkAdapters::indexOfName(t.net->controllerLink().toStdString());
        t.iface = RawInterface::open(adapter, kNodeEtherType, false);
        if (!t.iface)
            t.error = "RawInterface::open failed";
        return t;
    }();
    return l;
}

std::vector<uint8_t> fullMessage()
{
    std::vector<uint8_t> m(kMaxSentMessageSize, 0x5A);
    // The header overwrites the start of the filled buffer and carries the length of the whole
    // message, so the size stays kMaxSentMessageSize and the rest keeps 0x5A.
    NodePacketHeader::outgoing(NodeMessageType::PixelData, uint16_t(m.size())).write(m.data());
    return m;
}

void reportRate(benchmark::State& state)
{
    state.SetItemsProcessed(int64_t(state.iterations()));
    // kIsRate divides the value by the measured time. 162,548 sends in one second give 162548 /
    // 81274 = 2.
    state.counters["x_1GbE"] = benchmark::Counter(double(state.iterations()) / kGigabitFrameRate,
                                                  benchmark::Counter::kIsRate);
}

void BM_PacketSocketBaseline(benchmark::State& state)
{
    TestLink& l = link();
    if (!l.iface) {
        state.SkipWithError(l.error.c_str());
        return;
    }
    const int fd = ::socket(AF_PACKET, SOCK_RAW, 0);
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_ifindex = int(if_nametoindex(l.net->controllerLink().toLocal8Bit().constData()));
    address.sll_halen = 6;
    std::vector<uint8_t> frame(kDevice.begin(), kDevice.end());
    frame.insert(frame.end(), l.iface->adapterMac().begin(), l.iface->adapterMac().end());
    // The EtherType follows the two six-byte addresses, high byte first. The raw socket sends the
    // buffer as it stands, so the header has to be complete before the message is appended.
    frame.push_back(0x89);
    frame.push_back(0x1C);
    const auto message = fullMessage();
    frame.insert(frame.end(), message.begin(), message.end());
    for (auto _ : state)
        benchmark::DoNotOptimize(::sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&address),
                                          sizeof address));
    ::close(fd);
    reportRate(state);
}
BENCHMARK(BM_PacketSocketBaseline);

void BM_PacketSocketSendmmsg(benchmark::State& state)
{
    TestLink& l = link();
    if (!l.iface) {
        state.SkipWithError(l.error.c_str());
        return;
    }
    constexpr unsigned kBatch = 64;
    const int fd = ::socket(AF_PACKET, SOCK_RAW, 0);
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_ifindex = int(if_nametoindex(l.net->controllerLink().toLocal8Bit().constData()));
    address.sll_halen = 6;
    std::vector<uint8_t> frame(kDevice.begin(), kDevice.end());
    frame.insert(frame.end(), l.iface->adapterMac().begin(), l.iface->adapterMac().end());
    frame.push_back(0x89);
    frame.push_back(0x1C);
    const auto message = fullMessage();
    frame.insert(frame.end(), message.begin(), message.end());
    // All 64 entries point at the one frame and the one address, so neither these vectors nor the
    // frame may be resized while the batch is in use.
    std::vector<iovec> parts(kBatch, iovec{frame.data(), frame.size()});
    std::vector<mmsghdr> batch(kBatch);
    for (unsigned i = 0; i < kBatch; ++i) {
        batch[i].msg_hdr.msg_name = &address;
        batch[i].msg_hdr.msg_namelen = sizeof address;
        batch[i].msg_hdr.msg_iov = &parts[i];
        batch[i].msg_hdr.msg_iovlen = 1;
    }
    int64_t sent = 0;
    for (auto _ : state) {
        const int n = ::sendmmsg(fd, batch.data(), kBatch, 0);
        // sendmmsg can accept part of a batch and returns -1 on failure: 40 accepted frames add
        // 40, a failure adds nothing. The rate therefore rests on accepted frames, not on 64 per
        // iteration.
        sent += n > 0 ? n : 0;
    }
    ::close(fd);
    state.SetItemsProcessed(sent);
    state.counters["x_1GbE"] = benchmark::Counter(double(sent) / kGigabitFrameRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PacketSocketSendmmsg);

void BM_RawInterfaceSend(benchmark::State& state)
{
    TestLink& l = link();
    if (!l.iface) {
        state.SkipWithError(l.error.c_str());
        return;
    }
    const auto message = fullMessage();
    int64_t failed = 0;
    for (auto _ : state)
        failed += l.iface->send(kDevice.data(), message.data(), message.size()) ? 0 : 1;
    // One refused send is enough to turn the whole result into an error, so a reported rate means
    // that every send returned true.
    if (failed)
        state.SkipWithError("sends failed");
    reportRate(state);
}
BENCHMARK(BM_RawInterfaceSend);

} // namespace
