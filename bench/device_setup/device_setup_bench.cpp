// Device set-up over a full device table (8192 devices): lighting every device against a walk
// reading the same Node objects, and building the quick addressing queue against taking the
// topology snapshot it starts from (a fresh tree, as the node controller builds one), each
// baseline run in the same executable and timed in the thread's CPU time. vs_walk should stay
// at or below 2.
#include "kel_app/appengine/device_setup/device_test_patterns.h"
#include "quick_addressing_tool.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int kDevices = 8192;
// 8192 devices in chains of 16 make 512 units, so the unit number needs two bytes of the address.
constexpr int kPerBridge = 16;
const FixtureTypeKey kType{0x5A4D, 3, 2, 0};

// Devices chained sixteen to a unit: the bridge index is 0, the devices 1 to 16.
NodeAddress addressOf(int device)
{
    // Device 35 is in unit 2 at position 3 and gets index 4, since index 0 belongs to the bridge.
    // Unit 511 is split into the bytes 1 and 255.
    const int unit = device / kPerBridge;
    return NodeAddress(MacAddress{2, 0, 0, 0, uint8_t(unit >> 8), uint8_t(unit)}, uint8_t(device % kPerBridge + 1),
                       uint8_t(device % kPerBridge + 1));
}

// The device network's address lookup as a plain table read: the stand-in must cost next to
// nothing beside what is measured. The device number comes from the address and the table
// confirms it.
std::vector<uint64_t>& deviceAddresses()
{
    // The position is the device number, which is also the object id of its Node. DeviceTable
    // fills it.
    static std::vector<uint64_t> addresses;
    return addresses;
}

// Reverses addressOf: for device 35 the unit 2 and index 4 give 2 * 16 + 4 - 1 = 35. A bridge with
// index 0 would come out as the last device of the unit before it, or as -1 for unit 0. The range
// check and the comparison with the stored address turn both into -1.
int deviceIdOf(NodeAddress address)
{
    const uint64_t value = address.value();
    const int device = int((value >> 16) & 0xFFFF) * kPerBridge + int(address.firstIndex()) - 1;
    const std::vector<uint64_t>& addresses = deviceAddresses();
    return device >= 0 && size_t(device) < addresses.size() && addresses[size_t(device)] == value ? device : -1;
}

class NullNetwork : public PatternDeviceNetwork
{
public:
    int nodeObjectId(NodeAddress address) const override { return deviceIdOf(address); }
    // Sends nothing and reports success. Marking the arguments as used keeps the work of producing
    // them in the measurement.
    bool writeFeature(NodeAddress, uint8_t featureId, const QByteArray& value, bool, bool, bool) override
    {
        benchmark::DoNotOptimize(featureId);
        benchmark::DoNotOptimize(value.size());
        return true;
    }
};

class BenchNetwork : public QuickAddressingNetwork
{
public:
    int nodeObjectId(NodeAddress address) const override { return deviceIdOf(address); }
    // Hands out a deep copy each time, so a caller may change its tree without touching the one
    // used for the next snapshot.
    std::shared_ptr<TopologyNode> buildTopology() const override { return copyOf(*topology, nullptr); }
    static std::shared_ptr<TopologyNode> copyOf(const TopologyNode& from, TopologyNode* parent)
    {
        auto node = std::make_shared<TopologyNode>();
        node->address = from.address;
        // Has to be the copied parent, not the source's. It is a plain pointer without ownership:
        // nodes are held from above through children.
        node->parent = parent;
        node->children.reserve(from.children.size());
        for (const auto& child : from.children)
            node->children.push_back(copyOf(*child, node.get()));
        return node;
    }
    QString renumberNode(NodeAddress, uint16_t) override { return {}; }
    // No device belongs to a fixture, so none can be left out of the queue on that ground.
    int32_t fixtureForNode(int32_t) const override { return -1; }
    bool numberUnknown(NodeAddress) const override { return false; }
    void refreshAssociations() override {}
    QVector<int> outputInterfaces() const override { return {0}; }
    std::shared_ptr<TopologyNode> topology = std::make_shared<TopologyNode>();
};

struct DeviceTable
{
    // Fills the archive, the template library and the device tree from the same addressOf(), so
    // all three agree on every address. The members declared further down are already initialised
    // when this body runs.
    DeviceTable()
    {
        Archive::resetDatabasesForTest();
        Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
        config.autoSaveInterval = Archive::AutoSaveDisabled;
        Archive::createDatabase(config, Archive::showArrayTable());

        FixtureTemplate type;
        type.typeKey = kType;
        type.name = QStringLiteral("Panel");
        // The two ids are the ones named at the start of testPattern below. Both features span 0
        // to 100 and are encoded in one byte as 0 to 255.
        for (uint8_t id : {10, 11}) {
            FixtureFeature feature;
            feature.id = id;
            feature.encodeByteCount = 1;
            feature.rangeMin = 0;
            feature.rangeMax = 100;
            feature.encodeMin = 0;
            feature.encodeMax = 255;
            type.features.append(feature);
        }
        type.configurationOptions.testPattern = {10, 11, 0, 1, 2, 3, 4, 5};
        library.addShowTemplate(type, 280);

        Archive::ChangeContext context;
        for (int i = 0; i < kDevices; ++i) {
            auto node = std::make_unique<ShowObjects::Node>();
            node->typeKey = kType;
            node->address = addressOf(i).value();
            Archive::addObject(ShowObjects::NODE_ARRAY_ID, i, Archive::ObjectPtr(std::move(node)));
            // Appended in the order of the object ids, as deviceIdOf() takes the position for the
            // id.
            deviceAddresses().push_back(addressOf(i).value());
        }
        auto fixture = std::make_unique<ShowObjects::Fixture>();
        fixture->fixTypeKey = kType;
        Archive::addObject(ShowObjects::FIXTURE_ARRAY_ID, -1, Archive::ObjectPtr(std::move(fixture)));
        context.commit();

        // Root, 512 bridges, 16 devices under each: 8705 nodes in all. The bridges keep their
        // default address.
        for (int unit = 0; unit < kDevices / kPerBridge; ++unit) {
            auto bridge = std::make_shared<TopologyNode>();
            bridge->parent = network->topology.get();
            for (int d = 0; d < kPerBridge; ++d) {
                auto device = std::make_shared<TopologyNode>();
                device->address = addressOf(unit * kPerBridge + d).value();
                device->parent = bridge.get();
                bridge->children.push_back(device);
            }
            network->topology->children.push_back(bridge);
        }
    }

    FixtureLibrary library;
    std::unique_ptr<BenchNetwork> ownedNetwork = std::make_unique<BenchNetwork>();
    // Must stay below ownedNetwork, because members are initialised in the order of their
    // declaration.
    BenchNetwork* network = ownedNetwork.get();
};

DeviceTable& table()
{
    // One table for both benchmarks. A second one would reset the archive and append every address
    // again, so that positions and sizes no longer fit the devices.
    static DeviceTable devices;
    return devices;
}

// The thread's CPU time: on a busy machine wall time also counts the other processes.
double cpuSeconds()
{
    timespec now{};
    // Counts this thread only. Work handed to other threads would not appear in either side of the
    // ratio.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

template <typename Work>
double secondsPerRun(Work&& work, int runs)
{
    // The clock is read once around all runs and the mean returned, so that its resolution matters
    // little for short work.
    const double start = cpuSeconds();
    for (int i = 0; i < runs; ++i)
        work();
    return (cpuSeconds() - start) / runs;
}

// What any pass over the devices costs: each Node read once.
void walkNodes()
{
    uint64_t sum = 0;
    auto it = Archive::ArrayIterator<ShowObjects::Node>(Archive::iterate(ShowObjects::NODE_ARRAY_ID));
    // Both fields go into the sum, so neither read can be optimised away.
    while (it.next())
        sum += it.current()->address ^ it.current()->typeKey.productId;
    benchmark::DoNotOptimize(sum);
}

void walkTopology(const TopologyNode& node, uint64_t& sum)
{
    sum += node.address;
    for (const auto& child : node.children)
        walkTopology(*child, sum);
}

void LightAll(benchmark::State& state)
{
    DeviceTable& devices = table();
    DeviceTestPatterns patterns(std::make_unique<NullNetwork>(), &devices.library, nullptr);
    // Measured right before the loop, in the same process and over the same nodes, so the ratio
    // depends less on the machine.
    const double baseline = secondsPerRun(walkNodes, 200);
    int colour = 1;
    const double start = cpuSeconds();
    for (auto _ : state) {
        patterns.lightAll(colour);
        // Alternates between 1 and 3, so no pass asks for the colour that is already shown.
        colour = colour == 1 ? 3 : 1;
    }
    const double seconds = cpuSeconds() - start;
    // Time per pass over time per walk: 2 s for 100 passes are 20 ms, and with a walk of 10 ms the
    // counter shows 2.
    state.counters["vs_walk"] = seconds / double(state.iterations()) / baseline;
}
BENCHMARK(LightAll)->Unit(benchmark::kMillisecond);

void QuickAddressingQueue(benchmark::State& state)
{
    DeviceTable& devices = table();
    DeviceTestPatterns patterns(std::make_unique<NullNetwork>(), &devices.library, nullptr);
    auto network = std::make_unique<BenchNetwork>();
    // The tool gets a network of its own, which it takes over, but the source tree is shared with
    // the table and only read through buildTopology().
    network->topology = devices.network->topology;
    QuickAddressingTool tool(nullptr, &patterns, std::move(network), &devices.library);
    // Starts the run whose queue is built below. If it fails, the benchmark is reported as an
    // error instead of giving a meaningless time.
    if (!tool.start())
        state.SkipWithError("the run did not start");
    const double baseline = secondsPerRun(
        [&] {
            uint64_t sum = 0;
            // The snapshot is a temporary that lives until the walk returns, so the baseline
            // covers building, reading and freeing the tree.
            walkTopology(*devices.network->buildTopology(), sum);
            benchmark::DoNotOptimize(sum);
        },
        200);
    const double start = cpuSeconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(tool.buildQueue(1).size());
    const double seconds = cpuSeconds() - start;
    state.counters["vs_walk"] = seconds / double(state.iterations()) / baseline;
}
BENCHMARK(QuickAddressingQueue)->Unit(benchmark::kMillisecond);

} // namespace
