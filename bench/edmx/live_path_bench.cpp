// A datagram's way through the sACN receiver, the live controller and the video engine's
// universe table into the panel processor's live-control buffer, for 256 universes of
// two sources each; BM_SacnTwoSourcesPerUniverse (the receiver alone) is the baseline.
#include "kel_app/appengine/live_control/live_controller.h"

#include "edmx/sacn/sacn_builder.h"
#include "highlight/highlight_state.h"
#include "panel_processing/panel_processor.h"
#include "remote/remote_control_input.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_support/test_templates.h"

#include <benchmark/benchmark.h>

#include "edmx/edmx_common/platform/network_adapters.h"
#include "network/network_namespaces.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

using namespace ShowObjects;

namespace {

// Measures what it costs to carry sACN frames from a device through LiveController and an
// EngineTable into a PanelProcessor. makeShow creates the controls that call for the universes;
// each benchmark then starts the processor, gives the controller an EngineTable, calls rebuild and
// checks that all universes were subscribed before it times anything. The first benchmark
// dispatches ready-made frames in-process and counts datagrams, while the second receives traffic
// from other processes and reads the CPU clock of a thread that only polls.
constexpr uint16_t kUniverses = 256;

std::vector<uint8_t> liveSacnFrame(uint16_t universe, uint8_t source)
{
    std::vector<uint8_t> b(126 + 512, 0);
    // Writes big-endian and keeps the low 16 bits of v, so callers may pass wider sums.
    auto put16 = [&b](size_t at, uint32_t v) {
        b[at] = uint8_t(v >> 8);
        b[at + 1] = uint8_t(v);
    };
    put16(0, 0x0010);
    std::memcpy(&b[4], "ASC-E1.17\0\0\0", 12);
    // Each length field counts from its own offset to the end of the 638-byte frame: 622 here, 600
    // at offset 38 and 523 at offset 115. With the 0x7000 flags this one becomes 0x726E.
    put16(16, 0x7000 | uint32_t(b.size() - 16));
    put16(20, 4);
    // Fills the CID with 0xA1 for source 1 and 0xA2 for source 2, which makes the two frames of a
    // universe come from different senders.
    std::memset(&b[22], 0xA0 + source, 16);
    put16(38, 0x7000 | uint32_t(b.size() - 38));
    put16(42, 2);
    // Both sources carry the same priority, so neither displaces the other and the two have to be
    // merged.
    b[108] = 100;
    put16(113, universe);
    put16(115, 0x7000 | uint32_t(b.size() - 115));
    b[117] = 0x02;
    b[118] = 0xA1;
    put16(121, 1);
    // One start code plus 512 channels; the start code at offset 125 keeps the zero from the
    // initial fill.
    put16(123, 513);
    // Values wrap at 256: for universe 3 and source 2, index 5 holds 5 * 2 + 3 = 13, and index 200
    // holds 403 - 256 = 147.
    for (size_t i = 0; i < 512; ++i)
        b[126 + i] = uint8_t(i * source + universe);
    return b;
}

// The engine side as the program has it: the universe table feeding the panel processor.
class EngineTable : public LiveController::EngineLink
{
public:
    explicit EngineTable(PanelProcessor *processor) : table(processor) {}
    // Keeps a bare pointer and takes no lock itself: a caller that changes the list while another
    // thread may poll must hold lockEdmx.
    void addDevice(EdmxDevice *device) override { devices.push_back(device); }
    void removeDevice(EdmxDevice *device) override
    {
        // Removes each occurrence of the device; one that is not listed leaves the list as it was.
        devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
    }
    void lockEdmx() override { mutex.lock(); }
    void unlockEdmx() override { mutex.unlock(); }
    void setUniverseData(uint32_t protocol, uint16_t universe, const uint8_t *data, size_t length) override
    {
        table.setUniverseData(protocol, universe, data, length);
    }
    bool universeState(uint32_t protocol, uint16_t universe) override { return table.universeState(protocol, universe); }

    // One frame's poll, as the video thread does it.
    void poll()
    {
        // If another thread holds the lock, this frame's poll is skipped instead of making the
        // video thread wait.
        if (!mutex.try_lock())
            return;
        for (EdmxDevice *device : devices)
            device->poll();
        mutex.unlock();
    }

    Video::RemoteControlInput table;
    // Recursive, so a thread that already holds it, as during poll, can call lockEdmx again
    // without deadlocking; each lock needs its own unlock.
    std::recursive_mutex mutex;
    std::vector<EdmxDevice *> devices;
};

// One panel and 256 RGB colour controls on sACN universes 1 to 256.
void makeShow()
{
    registerShowTypes();
    // Google Benchmark may call a benchmark function several times while it settles the iteration
    // count, so each call starts from fresh databases.
    Archive::resetDatabasesForTest();
    Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable());
    FixtureLibrary &library = FixtureLibrary::instance();
    ShowObjectsTest::installShowFixtureTypes(library);
    Archive::ChangeContext context;
    Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, Archive::ObjectPtr(std::make_unique<ProjectProperties>()));
    // Stored under id 0, the id that the colour controls below pass along with FIXTURE_ARRAY_ID.
    Archive::addObject(FIXTURE_ARRAY_ID, 0,
                       Archive::ObjectPtr(std::make_unique<Fixture>(*library.findTemplate(ShowObjectsTest::kOneLayerKey),
                                                                    QVector<QSize>(), QUuid())));
    // u is both the object id and the universe number, so each control brings a universe of its
    // own.
    for (uint16_t u = 1; u <= kUniverses; ++u)
        Archive::addObject(COLOUR_CONTROL_ARRAY_ID, u,
                           Archive::ObjectPtr(std::make_unique<ColourControl>(int32_t(Control::sACN), u, 1, FIXTURE_ARRAY_ID,
                                                                              0, Control::Colour::Rgb, 0, 0, 1, false)));
    context.commit();
}

void BM_SacnThroughLiveControllerIntoPanelProcessor(benchmark::State &state)
{
    makeShow();
    PanelProcessor processor(std::make_shared<HighlightState>(), nullptr, kUniverses);
    processor.start();
    // With fewer universes the path would do less work and the rate would look better than it is,
    // so the run is skipped instead.
    if (processor.universeSet().size() != kUniverses) {
        state.SkipWithError("the panel processor does not hold the 256 control universes");
        return;
    }
    auto engine = std::make_shared<EngineTable>(&processor);
    LiveController::Settings settings;
    // Datagrams are handed to dispatch directly, so no real adapter is chosen.
    settings.edmxAdapter = [] { return -1; };
    LiveController live(settings, engine);
    live.rebuild();
    if (live.subscribedSacn().size() != kUniverses) {
        state.SkipWithError("the live controller did not subscribe the 256 universes");
        return;
    }
    std::vector<std::vector<uint8_t>> frames;
    for (uint16_t u = 1; u <= kUniverses; ++u) {
        frames.push_back(liveSacnFrame(u, 1));
        frames.push_back(liveSacnFrame(u, 2));
    }
    SacnDevice &device = *live.sacnDevice();
    ReceivedPacket packet;
    // Both sources share this address; the CID in the frame is what tells them apart.
    packet.from = SocketAddress(0x7F000002, 5568);
    uint32_t round = 0;
    for (auto _ : state) {
        // A changing channel each round, so that every universe is copied into the buffer.
        ++round;
        for (auto &f : frames) {
            // Writes the first channel of both sources, so the merged value changes whichever one
            // wins. The byte wraps after 255, but two successive rounds still differ.
            f[126] = uint8_t(round);
            packet.data = f.data();
            packet.size = int64_t(f.size());
            device.dispatch(packet);
        }
        // dispatch bypasses the device's poll, so the receiver's bookkeeping around a poll is
        // called by hand, once per round of 512 datagrams.
        device.getReceiver()->beforePoll();
        device.getReceiver()->afterPoll();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames.size()));
    // The controller stops first because it feeds the processor.
    live.stop();
    processor.stop();
    Archive::resetDatabasesForTest();
    FixtureLibrary::instance().removeShowTemplates();
}
BENCHMARK(BM_SacnThroughLiveControllerIntoPanelProcessor);

uint64_t threadCpuNanoseconds()
{
    // Reads the clock of the calling thread alone, so it must be called on the thread being
    // measured; time spent asleep does not count.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

// The receiving thread's share of one core while two senders (their own CIDs) send 256 sACN
// universes each at some 40 Hz over the test network: polled once per 60 Hz frame, through
// the live controller into the panel processor. Goal "cpu_percent_of_one_core" under 5.
// Needs root for the namespaces and python3 for the senders.
void BM_Sacn256UniversesReceivingThreadCpu(benchmark::State &state)
{
    // QCoreApplication keeps references to argc and argv, so they must outlive this function; the
    // application itself is never deleted here.
    static int argc = 1;
    static char name[] = "edmx_bench";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    KelTest::NetworkNamespaces::Options options;
    options.prefix = "lcpu";
    options.controllerAddress = "10.205.0.1/24";
    options.peerAddress = "10.205.0.2/24";
    KelTest::NetworkNamespaces net(options);
    if (!net.setUp() || !net.enterController()) {
        state.SkipWithError(qPrintable(net.skipReason()));
        return;
    }
    // Enumerated after entering the controller's namespace, so that the link made by setUp can be
    // found by name.
    NetworkAdapters::cleanup();
    NetworkAdapters::enumerate();
    const int adapter = NetworkAdapters::indexOfName(net.controllerLink().toStdString());
    makeShow();
    PanelProcessor processor(std::make_shared<HighlightState>(), nullptr, kUniverses);
    processor.start();
    auto engine = std::make_shared<EngineTable>(&processor);
    LiveController::Settings settings;
    settings.edmxAdapter = [adapter] { return adapter; };
    LiveController live(settings, engine);
    // Waits at most 300 * 10 ms = 3 s for the link; running out is no error here, as the check
    // after rebuild covers it.
    for (int i = 0; i < 300 && !NetworkAdapters::isConnected(adapter); ++i)
        QThread::msleep(10);
    live.rebuild();
    if (!live.receiversStarted() || live.subscribedSacn().size() != kUniverses) {
        state.SkipWithError("the receivers did not start on the veth end");
        return;
    }
    // Both senders cover the same universes and differ only in the cid argument, so each universe
    // has two sources.
    for (const char *cid : {"1", "2"})
        if (!net.startInPeer("python3", {QStringLiteral(EDMX_SACN_SENDER), net.peerIp(), "1", "256", "30", cid})) {
            state.SkipWithError("python3 did not start");
            return;
        }
    const double seconds = double(state.range(0));
    double cpuShare = 0;
    for (auto _ : state) {
        std::atomic<uint64_t> cpu{0};
        const auto start = std::chrono::steady_clock::now();
        // Polling gets a thread of its own, so that its CPU clock holds nothing of the setup.
        std::thread video([&] {
            const uint64_t from = threadCpuNanoseconds();
            auto next = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
                engine->poll();
                // Steps from the previous deadline, not from the present time, so lateness does
                // not add up: 20 s hold about 1200 polls. After an overrun sleep_until returns at
                // once.
                next += std::chrono::microseconds(16667);
                std::this_thread::sleep_until(next);
            }
            cpu = threadCpuNanoseconds() - from;
        });
        video.join();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // 0.6 s of CPU over 20 s of wall time gives 0.03, reported as 3 percent. It is assigned,
        // not summed, which fits the single iteration registered below.
        cpuShare = double(cpu.load()) / 1e9 / wall;
    }
    // Counts universes still reported as live; below 256, the CPU figure stands for less traffic
    // than intended.
    int arriving = 0;
    for (uint16_t u = 1; u <= kUniverses; ++u)
        arriving += engine->table.universeState(Control::sACN, u);
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpuShare;
    state.counters["universes_arriving"] = arriving;
    live.stop();
    processor.stop();
    Archive::resetDatabasesForTest();
    FixtureLibrary::instance().removeShowTemplates();
    NetworkAdapters::cleanup();
}
// Real time is used because the benchmark's own thread mostly waits in join.
BENCHMARK(BM_Sacn256UniversesReceivingThreadCpu)->Arg(20)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
