// Frames per second the engine's output path puts on the wire for the full-scale show: each
// frame is sampled and packed, handed through the engine's node-controller output to the raw
// interface on one end of the test network's veth pair, then its frame sync. The kernel's
// interface counters give the bytes per frame; the goal is "ratio_to_wire_rate" of at least
// 1: the path keeps up with a 1 GbE link carrying that frame (some 70 to 75 fps).
// Needs root for the network namespaces; skipped with the failing command otherwise.
#include "full_scale_frame.h"

#include "engine/pixel_output.h"
#include "edmx/edmx_common/platform/network_adapters.h"
#include "network/network_namespaces.h"
#include "network_comms/controller/node_controller.h"
#include "network_comms/transport/raw_interface.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

#include <chrono>

using namespace FullScaleFrame;

namespace {

struct LinkCounters {
    uint64_t bytes = 0;
    uint64_t packets = 0;
};

// The link's transmit counters in the calling thread's namespace.
LinkCounters transmitted(const QString &link)
{
    QFile file(QStringLiteral("/proc/thread-self/net/dev"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != link.toLatin1())
            continue;
        const QList<QByteArray> fields = line.mid(colon + 1).simplified().split(' ');
        // Receive: bytes packets errs drop fifo frame compressed multicast; then transmit.
        if (fields.size() >= 10)
            return {fields[8].toULongLong(), fields[9].toULongLong()};
    }
    return {};
}

void BM_OutputRateAgainstGigabitWire(benchmark::State &state)
{
    static int argc = 1;
    static char name[] = "video_engine_bench";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);

    KelTest::NetworkNamespaces::Options options;
    options.prefix = "vrate";
    options.controllerAddress = "10.204.0.1/24";
    options.peerAddress = "10.204.0.2/24";
    KelTest::NetworkNamespaces net(options);
    if (!net.setUp() || !net.enterController()) {
        state.SkipWithError(qPrintable(net.skipReason()));
        return;
    }
    NetworkAdapters::cleanup();
    NetworkAdapters::enumerate();
    const int adapter = NetworkAdapters::indexOfName(net.controllerLink().toStdString());
    if (adapter < 0 || !RawInterface::initialisePacketCapture()) {
        state.SkipWithError("no raw interface on the veth end");
        return;
    }
    NodeController *controller = NodeController::createInstance(nullptr);
    controller->setFrameBudgetLimit(uint64_t(kFixtures) * kLayerWidth * kLayerHeight);
    controller->createRawInterfaces({adapter});
    if (controller->openedAdapters().empty()) {
        NodeController::destroyInstance();
        state.SkipWithError("libpcap cannot open the veth end");
        return;
    }

    Show show(Show::OneToOne);
    Video::NodeControllerPixelOutput output;
    show.processor.setPacketCallback([&output](T6PixelDataPacket *packets, unsigned count, uint64_t destination) {
        return output.sendPackets(packets, int(count), destination, true) >= 0;
    });
    const LinkCounters before = transmitted(net.controllerLink());
    uint8_t counter = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        FrameParameters p = show.parameters();
        show.processor.buildPackets(p);
        output.sendFrameSync(counter++);
        output.resetFrameBudget();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const LinkCounters after = transmitted(net.controllerLink());
    const double frames = double(state.iterations());
    const double packetsPerFrame = double(after.packets - before.packets) / frames;
    // Each Ethernet frame also takes its preamble, frame check sequence and gap on the wire.
    const double wireBytesPerFrame = double(after.bytes - before.bytes) / frames + 24.0 * packetsPerFrame;
    const double wireRateFps = 125e6 / wireBytesPerFrame;
    const double fps = frames / seconds;
    state.counters["fps"] = fps;
    state.counters["wire_rate_fps"] = wireRateFps;
    state.counters["ratio_to_wire_rate"] = fps / wireRateFps;
    state.counters["packets_per_frame"] = packetsPerFrame;
    NodeController::destroyInstance();
    NetworkAdapters::cleanup();
}

} // namespace

BENCHMARK(BM_OutputRateAgainstGigabitWire)->Unit(benchmark::kMillisecond)->MinTime(2.0);
