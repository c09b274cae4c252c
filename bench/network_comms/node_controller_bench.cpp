// The node controller's two hot paths: a status round in which nothing changed, and a
// frame's pixel data handed to the wire. Each is set against a baseline in this executable.
#include "network_comms/controller/node_controller.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/fixture_library/fixture_library.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const MacAddress kOwnMac{0x02, 0, 0, 0, 0, 0x01};
constexpr int kUnits = 8;
constexpr int kDevicesPerUnit = 250; // 2000 devices
constexpr int kFramePackets = 1079;

// A link whose every send is one datagram to the discard port of the loopback interface:
// a real system call per frame, as on the wire, without needing a raw socket.
class LoopbackLink : public NodeLink
{
public:
    LoopbackLink() : m_socket(::socket(AF_INET, SOCK_DGRAM, 0))
    {
        m_target.sin_family = AF_INET;
        m_target.sin_port = htons(9);
        m_target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~LoopbackLink() override { ::close(m_socket); }
    bool send(const uint8_t*, const uint8_t* message, size_t length) override
    {
        return ::sendto(m_socket, message, length, MSG_NOSIGNAL | MSG_DONTWAIT,
                        reinterpret_cast<const sockaddr*>(&m_target), sizeof m_target) >= 0;
    }
    MacAddress adapterMac() const override { return kOwnMac; }
    void setReceiveCallback(RawInterface::ReceiveCallback, void*) override {}

private:
    int m_socket;
    sockaddr_in m_target{};
};

// Timers of the controller need an application object.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "node_controller_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    Q_UNUSED(app);
}

MacAddress unitMac(int unit)
{
    return {0x00, 0x1B, 0xC5, 0x00, 0x01, uint8_t(unit)};
}

std::vector<uint8_t> header(uint8_t first, uint8_t last, uint8_t type)
{
    return {0x10, first, last, 0xFF, 0, type, 0, 0};
}

void finish(std::vector<uint8_t>& m)
{
    m[6] = uint8_t(m.size() >> 8);
    m[7] = uint8_t(m.size());
}

// One unit's status: its bridge alone, or devices first..last in 44-byte entries.
std::vector<uint8_t> status(uint8_t first, uint8_t last, uint16_t product)
{
    std::vector<uint8_t> m = header(first, last, 4);
    for (int d = first; d <= last; ++d) {
        std::vector<uint8_t> entry(44, 0);
        entry[1] = 7;
        entry[3] = d == 0 ? 1 : 2;
        entry[5] = uint8_t(d == 0 ? 1 : product);
        entry[14] = 20;
        entry[42] = 3;
        m.insert(m.end(), entry.begin(), entry.end());
    }
    finish(m);
    return m;
}

std::vector<uint8_t> numberResponse(uint8_t device)
{
    std::vector<uint8_t> m = header(device, device, 17);
    m.insert(m.end(), {0, 0, device});
    finish(m);
    return m;
}

struct Network
{
    Network()
    {
        ensureApplication();
        Archive::resetDatabasesForTest();
        Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
        config.autoSaveInterval = Archive::AutoSaveDisabled;
        Archive::createDatabase(config, Archive::showArrayTable());
        controller = std::make_unique<NodeController>(nullptr);
        link = std::make_shared<LoopbackLink>();
        controller->setLinkOpener([this](int) { return link; });
        controller->createRawInterfaces({0});
        controller->start();
        for (int unit = 0; unit < kUnits; ++unit) {
            const MacAddress mac = unitMac(unit);
            receive(status(0, 0, 1), mac);
            sendReads();
            receive(numberResponse(0), mac);
            for (int d = 1; d <= kDevicesPerUnit; d += 30) {
                const int last = std::min(kDevicesPerUnit, d + 29);
                receive(status(uint8_t(d), uint8_t(last), 1), mac);
                rounds.push_back({mac, status(uint8_t(d), uint8_t(last), 1)});
            }
            // Each device answers the read the controller sent it.
            sendReads();
            for (int d = 1; d <= kDevicesPerUnit; ++d)
                receive(numberResponse(uint8_t(d)), mac);
            rounds.push_back({mac, status(0, 0, 1)});
        }
        controller->onSendQueueTimer();
    }
    ~Network()
    {
        controller->stop();
        controller.reset();
        Archive::resetDatabasesForTest();
    }
    // The send queue's timer until every read queued has gone (20 a run).
    void sendReads()
    {
        for (int run = 0; run <= kDevicesPerUnit / 20 + 1; ++run)
            controller->onSendQueueTimer();
    }
    void receive(const std::vector<uint8_t>& m, const MacAddress& from)
    {
        controller->handlePacket(m.data(), 0, int(m.size()), from.data());
    }

    std::unique_ptr<NodeController> controller;
    std::shared_ptr<LoopbackLink> link;
    std::vector<std::pair<MacAddress, std::vector<uint8_t>>> rounds;
};

// Every status of a round, with nothing changed since the last one; the counter gives the
// round's share of the 5000 ms poll round (the goal is below 1 %).
void BM_UnchangedStatusRound(benchmark::State& state)
{
    Network network;
    if (network.controller->discoveredCount() != size_t(kUnits * (kDevicesPerUnit + 1)))
        state.SkipWithError("devices were not discovered");
    if (network.controller->nodeObjectId(NodeAddress(unitMac(kUnits - 1), kDevicesPerUnit, kDevicesPerUnit)) < 0)
        state.SkipWithError("devices were not read");
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& message : network.rounds)
            network.receive(message.second, message.first);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["percent_of_5000ms_round"] = 100.0 * (seconds / double(state.iterations())) / 5.0;
}
BENCHMARK(BM_UnchangedStatusRound)->Unit(benchmark::kMillisecond);

// A full frame through sendPackets, against the same sends made directly on the link.
void BM_SendPacketsAgainstPlainSends(benchmark::State& state)
{
    Network network;
    std::vector<T6PixelDataPacket> frame(kFramePackets);
    for (T6PixelDataPacket& packet : frame) {
        initPixelDataPacket(&packet);
        packet.data[6] = uint8_t(kPixelDataPacketSize >> 8);
        packet.data[7] = uint8_t(kPixelDataPacketSize & 0xFF);
    }
    const NodeAddress device(unitMac(0), 1, 1);
    const MacAddress mac = unitMac(0);
    double viaController = 0, plain = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        network.controller->resetFrameBudget();
        network.controller->sendPackets(frame.data(), kFramePackets, device, true);
        viaController += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        for (T6PixelDataPacket& packet : frame)
            network.link->send(mac.data(), packet.data, kPixelDataPacketSize);
        plain += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ratio_to_plain_sends"] = viaController / plain; // the goal is at most 1.2
}
BENCHMARK(BM_SendPacketsAgainstPlainSends)->Unit(benchmark::kMicrosecond);

} // namespace
