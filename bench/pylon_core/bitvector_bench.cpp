/*
 * Times three ways of reading a large Pylon::bitvector: counting its set bits, iterating over them
 * and walking its runs. Each benchmark builds its vector before the timed loop, once densely and
 * once sparsely filled.
 */
#include "pylon_core/containers/bitvector.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// A highlight-sized set with about one bit in `spacing` set.
Pylon::bitvector makeSet(uint64_t spacing)
{
    constexpr uint64_t kSize = 8192000;
    Pylon::bitvector v(kSize);
    std::mt19937_64 rng(1);
    // Draws may repeat, so spacing 2 makes 4096000 draws but sets fewer bits. The fixed seed gives
    // every run the same set; spacing must not be 0.
    for (uint64_t i = 0; i < kSize / spacing; ++i)
        v.set(rng() % kSize);
    return v;
}

void BM_BitvectorCount(benchmark::State &state)
{
    const Pylon::bitvector v = makeSet(static_cast<uint64_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(v.count());
    // Counts all bits, set or not, so rates compare across both spacings.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}
BENCHMARK(BM_BitvectorCount)->Arg(2)->Arg(1000);

void BM_BitvectorIterateSetBits(benchmark::State &state)
{
    const Pylon::bitvector v = makeSet(static_cast<uint64_t>(state.range(0)));
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint64_t bit : v)
            sum += bit;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}
BENCHMARK(BM_BitvectorIterateSetBits)->Arg(2)->Arg(1000);

void BM_BitvectorRanges(benchmark::State &state)
{
    const Pylon::bitvector v = makeSet(static_cast<uint64_t>(state.range(0)));
    for (auto _ : state) {
        uint64_t runs = 0;
        v.nextSetBitRange([&](uint64_t, uint64_t) { ++runs; });
        benchmark::DoNotOptimize(runs);
    }
}
BENCHMARK(BM_BitvectorRanges)->Arg(2)->Arg(1000);

} // namespace
