/*
 * Measures the throughput of Pylon::crc32 over a repeatable byte pattern, for the variant and
 * buffer size given as arguments.
 */
#include "pylon_core/crc/crc32.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_Crc32(benchmark::State &state)
{
    const int variant = static_cast<int>(state.range(0));
    std::vector<uint8_t> data(static_cast<size_t>(state.range(1)));
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 31);
    uint32_t crc = 0;
    for (auto _ : state) {
        // Each result seeds the next call, so every iteration depends on the one before it.
        crc = Pylon::crc32(variant, data.data(), static_cast<int32_t>(data.size()), crc);
        benchmark::DoNotOptimize(crc);
    }
    // Reported as bytes per second (MB/s in the output).
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Crc32)->ArgNames({"variant", "bytes"})->Args({0, 1024})->Args({0, 1 << 20})->Args({1, 1 << 20});

} // namespace
