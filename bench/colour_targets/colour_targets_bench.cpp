// One drag step of a primary on the chrominance diagram (the constrained move, the luminance
// over 64 profiles and the colour temperature range) against one 60 Hz frame spent in the
// same executable: a step should take at most 5 % of the frame. Also a gamut update over 64
// profiles.
#include "colour_targets/gamut_state.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace ColourTargets;
using ShowObjects::ColourGamut;
using ShowObjects::ColourTargetKey;

namespace {

constexpr int kProfiles = 64;

ColourGamut gamut(uint32_t luminance, double spread)
{
    ColourGamut g;
    g.luminance = luminance;
    g.whiteX = 0.3127;
    g.whiteY = 0.329;
    g.redX = 0.70 - spread;
    g.redY = 0.29 + spread / 2;
    g.greenX = 0.17 + spread / 2;
    g.greenY = 0.70 - spread;
    g.blueX = 0.14 + spread / 3;
    g.blueY = 0.05 + spread / 3;
    return g;
}

Video::ColourProfileMap profiles()
{
    Video::ColourProfileMap map;
    for (int i = 0; i < kProfiles; ++i)
        map[ColourTargetKey{uint64_t(i + 1), 0}] = {gamut(1000 + uint32_t(i), i * 0.0007), gamut(900, 0.06)};
    return map;
}

void SixtyHertzFrameBaseline(benchmark::State &state)
{
    const auto frame = std::chrono::nanoseconds(1000000000 / 60);
    for (auto _ : state) {
        const auto end = std::chrono::steady_clock::now() + frame;
        while (std::chrono::steady_clock::now() < end)
            benchmark::ClobberMemory();
    }
}
BENCHMARK(SixtyHertzFrameBaseline)->Unit(benchmark::kMicrosecond)->Iterations(30);

void DragStepOver64Profiles(benchmark::State &state)
{
    GamutState gamutState;
    const Video::ColourProfileMap map = profiles();
    gamutState.updateGamut(map, map.begin()->first);
    gamutState.setWhitePoint(6500, {0.3127, 0.329});
    int step = 0;
    for (auto _ : state) {
        const double t = (step++ % 100) / 100.0;
        const auto moved = gamutState.movePoint(Primary::Red, {0.58 + 0.06 * t, 0.31 + 0.02 * t});
        benchmark::DoNotOptimize(moved);
        benchmark::DoNotOptimize(gamutState.maxAchievableLuminance());
        benchmark::DoNotOptimize(gamutState.updateColourTempRange());
    }
}
BENCHMARK(DragStepOver64Profiles)->Unit(benchmark::kMicrosecond);

void GamutUpdateOf64Profiles(benchmark::State &state)
{
    GamutState gamutState;
    const Video::ColourProfileMap map = profiles();
    for (auto _ : state)
        benchmark::DoNotOptimize(gamutState.updateGamut(map, map.begin()->first));
}
BENCHMARK(GamutUpdateOf64Profiles)->Unit(benchmark::kMicrosecond);

} // namespace
