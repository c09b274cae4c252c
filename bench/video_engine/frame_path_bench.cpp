// The whole frame path of a full-scale show (2000 fixtures of 20 x 13 pixels, 520000 pixels)
// from a 4096 x 2160 frame: sampling, colour scales and packing into device messages, with
// the packets handed to a callback that only counts them. Two baselines run in the same loop:
// memcpy of the bytes the path touches (the frame rows each layer covers and the packet bytes
// it writes), goal "ratio_to_memcpy" at most 3; and libswscale's bilinear scaling of the frame
// to 1040 x 500 (as many pixels), goal "ratio_to_swscale" at most 1.
#include "panel_processing/fixture_cache_entry.h"
#include "panel_processing/pixel_buffer_writers.h"
#include "panel_processing/processor.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

using namespace PanelProcessing;

namespace {

constexpr int32_t kFrameWidth = 4096;
constexpr int32_t kFrameHeight = 2160;
constexpr int kFixtures = 2000;
constexpr int16_t kLayerWidth = 20;
constexpr int16_t kLayerHeight = 13;

struct Show
{
    enum Kind { OneToOne, Mixed };

    explicit Show(Kind kind)
        : frame(size_t(PixelBufferWriters::frameStride(kFrameWidth) * kFrameHeight)), table(kFixtures),
          processor(&table, nullptr, nullptr, 1)
    {
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = uint8_t(i * 31);
        for (int n = 0; n < kFixtures; ++n) {
            LayerCacheEntry layer;
            layer.width = kLayerWidth;
            layer.height = kLayerHeight;
            layer.pixelBytes = uint32_t(3 * kLayerWidth * kLayerHeight);
            layer.bufferSize = layer.pixelBytes + 10;
            layer.workingBuffer = std::make_shared<std::vector<uint8_t>>(layer.pixelBytes);
            layer.previewBuffer = std::make_shared<std::vector<uint8_t>>(layer.pixelBytes);
            layer.redScale = layer.greenScale = layer.blueScale = 0xFFFF;
            const int32_t x = 8 + (n % 50) * 80;
            const int32_t y = 8 + (n / 50) * 52;
            layer.originX = x * 256;
            layer.originY = y * 256;
            if (kind == OneToOne || n % 2 == 0) {
                layer.columnStepX = 256;
                layer.rowStepY = 256;
            } else {
                const double a = 30.0 * M_PI / 180.0;
                layer.rotation = 30;
                layer.columnStepX = int16_t(std::lround(256 * std::cos(a)));
                layer.columnStepY = int16_t(std::lround(256 * std::sin(a)));
                layer.rowStepX = int16_t(-layer.columnStepY);
                layer.rowStepY = layer.columnStepX;
                layer.originX += 20 * 256;
            }
            FixtureCacheEntry &slot = table[size_t(n)];
            slot.inUse = true;
            slot.outputIndex = 0;
            // 64 single devices per unit, as daisy chains are cabled.
            const uint64_t unit = 0x020000000000ull + uint64_t(n / 64);
            const uint8_t index = uint8_t(n % 64 + 1);
            slot.deviceAddress = unit << 16 | uint64_t(index) << 8 | index;
            slot.layers.push_back(std::move(layer));
        }
        width = kFrameWidth;
        height = kFrameHeight;
        processor.setFixtureCheck([](FixtureCacheEntry &, const std::bitset<50> &) { return false; });
        processor.setPacketCallback([this](T6PixelDataPacket *, unsigned count, uint64_t) {
            packets += count;
            return true;
        });
    }

    FrameParameters parameters()
    {
        FrameParameters p;
        p.mode = 0;
        p.width = &width;
        p.height = &height;
        p.frameData = frame.data();
        p.area = QRect(0, 0, kFrameWidth, kFrameHeight);
        return p;
    }

    std::vector<uint8_t> frame;
    int32_t width = 0;
    int32_t height = 0;
    FixtureSlots table;
    Processor processor;
    uint64_t packets = 0;
};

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

void runAgainstMemcpy(benchmark::State &state, Show::Kind kind)
{
    Show show(kind);
    Show baseline(Show::OneToOne);
    std::vector<uint8_t> packet(1500);
    double built = 0, copied = 0;
    for (auto _ : state) {
        FrameParameters p = show.parameters();
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(show.processor.buildPackets(p));
        benchmark::ClobberMemory();
        built += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        copyBaseline(baseline, packet);
        benchmark::ClobberMemory();
        copied += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ratio_to_memcpy"] = built / copied;
    state.counters["packets_per_frame"] = double(show.packets) / double(state.iterations());
}

void BM_FramePathOneToOne(benchmark::State &state) { runAgainstMemcpy(state, Show::OneToOne); }
// Half the fixtures 1:1, half rotated 30 degrees.
void BM_FramePathMixed(benchmark::State &state) { runAgainstMemcpy(state, Show::Mixed); }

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
BENCHMARK(BM_FramePathAgainstSwscale)->Unit(benchmark::kMicrosecond);

} // namespace
