// The whole frame path of a full-scale show (2000 fixtures of 20 x 13 pixels, 520000 pixels)
// from a 4096 x 2160 frame: sampling, colour scales and packing into device messages, with
// the packets handed to a callback that only counts them. Two baselines run in the same loop:
// memcpy of the bytes the path touches (the frame rows each layer covers and the packet bytes
// it writes), goal "ratio_to_memcpy" at most 3 ("cpu_ratio_to_memcpy" the same in thread CPU
// time); and libswscale's bilinear scaling of the frame
// to 1040 x 500 (as many pixels), goal "ratio_to_swscale" at most 1.
#include "full_scale_frame.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

using namespace PanelProcessing;
using namespace FullScaleFrame;

namespace {

// The bytes the path touches, copied: each layer's frame rows into its buffer, then the
// buffer into a packet.
void copyBaseline(Show &show, std::vector<uint8_t> &packet)
{
    const int64_t stride = PixelBufferWriters::frameStride(kFrameWidth);
    for (FixtureCacheEntry &slot : show.table) {
        LayerCacheEntry &layer = slot.layers.front();
        const int64_t x = layer.originX >> 8;
        const int64_t y = layer.originY >> 8;
        uint8_t *out = layer.workingBuffer->data();
        for (int i = 0; i < layer.height; ++i, out += 3 * layer.width)
            std::memcpy(out, show.frame.data() + (y + i) * stride + x * 3, size_t(3 * layer.width));
        std::memcpy(packet.data() + 52, layer.workingBuffer->data(), layer.pixelBytes);
        benchmark::DoNotOptimize(packet.data());
    }
}

// This thread's CPU time in seconds: on a loaded machine the wall-clock ratio also counts
// the time the thread waited for a core.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void runAgainstMemcpy(benchmark::State &state, Show::Kind kind)
{
    Show show(kind);
    Show baseline(Show::OneToOne);
    std::vector<uint8_t> packet(1500);
    double built = 0, copied = 0, builtCpu = 0, copiedCpu = 0;
    for (auto _ : state) {
        FrameParameters p = show.parameters();
        auto start = std::chrono::steady_clock::now();
        double startCpu = threadCpuSeconds();
        benchmark::DoNotOptimize(show.processor.buildPackets(p));
        benchmark::ClobberMemory();
        builtCpu += threadCpuSeconds() - startCpu;
        built += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        startCpu = threadCpuSeconds();
        copyBaseline(baseline, packet);
        benchmark::ClobberMemory();
        copiedCpu += threadCpuSeconds() - startCpu;
        copied += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ratio_to_memcpy"] = built / copied;
    state.counters["cpu_ratio_to_memcpy"] = builtCpu / copiedCpu;
    state.counters["packets_per_frame"] = double(show.packets) / double(state.iterations());
}

void BM_FramePathOneToOne(benchmark::State &state) { runAgainstMemcpy(state, Show::OneToOne); }
// Half the fixtures 1:1, half rotated 30 degrees.
void BM_FramePathMixed(benchmark::State &state) { runAgainstMemcpy(state, Show::Mixed); }
// Every fixture laid from its light control's live channels instead of the frame.
void BM_FramePathPixelMapped(benchmark::State &state) { runAgainstMemcpy(state, Show::PixelMapped); }

void BM_FramePathAgainstSwscale(benchmark::State &state)
{
    Show show(Show::Mixed);
    const int stride = int(PixelBufferWriters::frameStride(kFrameWidth));
    SwsContext *scaler = sws_getContext(kFrameWidth, kFrameHeight, AV_PIX_FMT_RGB24, 1040, 500, AV_PIX_FMT_RGB24,
                                        SWS_BILINEAR, nullptr, nullptr, nullptr);
    std::vector<uint8_t> scaled(size_t(1040 * 500 * 3));
    const uint8_t *source[1] = {show.frame.data()};
    const int sourceStride[1] = {stride};
    uint8_t *target[1] = {scaled.data()};
    const int targetStride[1] = {1040 * 3};
    double built = 0, swscaled = 0;
    for (auto _ : state) {
        FrameParameters p = show.parameters();
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(show.processor.buildPackets(p));
        benchmark::ClobberMemory();
        built += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        sws_scale(scaler, source, sourceStride, 0, kFrameHeight, target, targetStride);
        benchmark::ClobberMemory();
        swscaled += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    sws_freeContext(scaler);
    state.counters["ratio_to_swscale"] = built / swscaled;
}

BENCHMARK(BM_FramePathOneToOne)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePathMixed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePathPixelMapped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePathAgainstSwscale)->Unit(benchmark::kMicrosecond);

} // namespace
