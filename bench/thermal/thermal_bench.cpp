// Thermal limits against their budgets: a full recalculation of 2000 devices in 100
// groups against the 1000 ms timer tick (share_of_tick should stay at or below 0.001),
// and checking plus parsing partner datagrams against the rate at which they can arrive
// on 1 GbE, about 104 000 a second (times_wire_rate should stay at or above 2).
#include "appengine/thermal/protocol/thermal_sync_packet.h"
#include "appengine/thermal/state/thermal_manager.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace Thermal;

namespace {

class BenchEnvironment : public ThermalEnvironment {
public:
    uint64_t elapsedMilliseconds() const override { return elapsed; }
    uint64_t tickCountMs() const override { return elapsed; }
    bool deviceTemperature(uint64_t address, int8_t& celsius) const override
    {
        celsius = int8_t(30 + address % 40);
        return true;
    }
    void setFixtureSlotLevel(int, uint16_t level) override { benchmark::DoNotOptimize(level); }
    void sendThermalValues(const GroupLimits& limits) override { benchmark::DoNotOptimize(limits.size()); }
    bool isPartner(uint32_t) const override { return true; }
    uint64_t elapsed = 0;
};

void FullRecalculation(benchmark::State& state)
{
    BenchEnvironment env;
    ThermalManager manager(env);
    manager.setMode(1);
    const FixtureTypeKey types[] = {{1, 1, 1, 0}, {1, 1, 2, 0}, {1, 2, 1, 0}, {2, 1, 1, 0}};
    for (int fixture = 0; fixture < 2000; ++fixture) {
        const FixtureTypeKey& type = types[fixture % 4];
        const ThermalTypeSettings settings{45, 70, 20, 1};
        manager.addFixture(fixture % 100, type, fixture, 0x1000 + uint64_t(fixture), settings, true);
        manager.addFixture(kGlobalGroup, type, fixture, 0x1000 + uint64_t(fixture), settings, true);
    }
    for (auto _ : state)
        manager.recalculate(true, ThermalManager::kRampSteps);
    // Seconds per recalculation over the 1 s tick.
    state.counters["share_of_tick"] = benchmark::Counter(
        double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(FullRecalculation)->Unit(benchmark::kMicrosecond);

void CheckAndParseDatagram(benchmark::State& state)
{
    GroupLimits limits;
    for (int g = 0; g < 30; ++g)
        limits[g] = uint16_t(g * 2000);
    limits[kGlobalGroup] = 100;
    ThermalSyncPacket packet;
    packet.build(limits, [](int32_t id) { return std::optional<QString>(QStringLiteral("Zone %1").arg(id)); });
    packet.updateChecksum();
    const std::vector<uint8_t> datagram(packet.bytes().begin(), packet.bytes().end());
    for (auto _ : state) {
        const auto parsed = ThermalSyncPacket::fromDatagram(datagram.data(), int(datagram.size()));
        benchmark::DoNotOptimize(parsed->entries().size());
    }
    state.counters["times_wire_rate"] =
        benchmark::Counter(double(state.iterations()) / 104000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(CheckAndParseDatagram);

// The checks alone (size, header, checksum), to tell them from building the entries.
void CheckDatagram(benchmark::State& state)
{
    ThermalSyncPacket packet;
    packet.build({{1, 1}}, {});
    packet.updateChecksum();
    const std::vector<uint8_t> datagram(packet.bytes().begin(), packet.bytes().end());
    for (auto _ : state)
        benchmark::DoNotOptimize(ThermalSyncPacket::fromDatagram(datagram.data(), int(datagram.size())));
    state.counters["times_wire_rate"] =
        benchmark::Counter(double(state.iterations()) / 104000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(CheckDatagram);

} // namespace
