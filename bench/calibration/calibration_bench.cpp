// Rebuilding the working calibration of a 20-module layer of 1024 entries per module after
// one adjustment, against a memcpy of the same bytes run in the same executable: the
// rebuild should stay within 10 times the copy.
#include "appengine/calibration/fixture_tweaker.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace Calibration;

namespace {

constexpr int kModules = 20;
constexpr uint32_t kEntries = 1024;

std::unique_ptr<FixtureTweaker> readLayer()
{
    auto tweaker = std::make_unique<FixtureTweaker>(nullptr, FixtureFeature(), BankValues(), nullptr, kModules,
                                                    kEntries, QString());
    for (int m = 0; m < kModules; ++m) {
        CalibrationPacket& bank = tweaker->moduleCalibration(m).factory;
        bank.allocate(kEntries);
        for (uint32_t e = 0; e < kEntries; ++e)
            for (int k = 0; k < 9; ++k)
                bank.setMatrixElement(e, k / 3, k % 3, uint16_t(e * 9 + k));
        bank.finalise();
    }
    return tweaker;
}

void CopyLayerBaseline(benchmark::State& state)
{
    const size_t bytes = size_t(kModules) * (CalibrationPacket::kHeaderSize + CalibrationPacket::kEntrySize * kEntries);
    std::vector<uint8_t> from(bytes, 0x5A);
    std::vector<uint8_t> to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(CopyLayerBaseline)->Unit(benchmark::kMicrosecond);

void RebuildLayerForOneAdjustment(benchmark::State& state)
{
    auto tweaker = readLayer();
    tweaker->applyAdjustment(-1, {CalibrationAdjustment::RedLevel, 95, 0, 0});
    int32_t offset = 0;
    for (auto _ : state) {
        tweaker->applyAdjustment(-1, {CalibrationAdjustment::AbsoluteOffset, 1, 1, ++offset % 100});
        benchmark::DoNotOptimize(tweaker->moduleCalibration(kModules - 1).working.entries());
    }
}
BENCHMARK(RebuildLayerForOneAdjustment)->Unit(benchmark::kMicrosecond);

} // namespace
