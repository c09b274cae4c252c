// Sampling a full-scale show from a 4096 x 2160 frame: 2000 layers of 20 x 13 pixels
// (520000 pixels), each sampler set against memcpy of the frame bytes each layer covers,
// timed in the same loop. The counter "ratio_to_memcpy" is the goal figure: at most 3 for
// the mix of 1:1 and rotated layers.
#include "panel_processing/pixel_buffer_writers.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

using namespace PanelProcessing;

namespace {

constexpr int32_t kFrameWidth = 4096;
constexpr int32_t kFrameHeight = 2160;
constexpr int kLayers = 2000;
constexpr int16_t kLayerWidth = 20;
constexpr int16_t kLayerHeight = 13;

// Holds one synthetic frame and the layers sampled from it. params points into the object's own
// members, so a Show has to stay where it was built; a copy would still refer to the first one's
// width, height and frame.
struct Show
{
    enum Kind { OneToOne, Rotated30, Scaled, Mixed };

    explicit Show(Kind kind) : frame(size_t(PixelBufferWriters::frameStride(kFrameWidth) * kFrameHeight))
    {
        // 31 is odd, so the bytes run through all 256 values before repeating, and neighbouring
        // pixels differ.
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = uint8_t(i * 31);
        width = kFrameWidth;
        height = kFrameHeight;
        params.width = &width;
        params.height = &height;
        params.frameData = frame.data();
        params.area = QRect(0, 0, kFrameWidth, kFrameHeight);
        // 50 layers across, 40 down, with room around each for rotation.
        for (int n = 0; n < kLayers; ++n) {
            LayerCacheEntry layer;
            layer.width = kLayerWidth;
            layer.height = kLayerHeight;
            layer.pixelBytes = uint32_t(3 * kLayerWidth * kLayerHeight);
            layer.workingBuffer = std::make_shared<std::vector<uint8_t>>(layer.pixelBytes);
            // Cells are 80 by 52 pixels: n = 123 lands in column 23, row 2, at x = 1848, y = 112.
            // The last layer starts at 3928, 2036, well inside the frame.
            const int32_t x = 8 + (n % 50) * 80;
            const int32_t y = 8 + (n / 50) * 52;
            // Origins and steps count in 1/256 pixel, so 256 is one whole pixel.
            layer.originX = x * 256;
            layer.originY = y * 256;
            if (kind == OneToOne || (kind == Mixed && n % 2 == 0)) {
                layer.columnStepX = 256;
                layer.rowStepY = 256;
            } else if (kind == Scaled) {
                // Starts about 0.3 pixel to the right and steps 333/256, about 1.3 pixels, so
                // samples mostly fall between frame pixels.
                layer.originX += 77;
                layer.columnStepX = 333;
                layer.rowStepY = 333;
            } else {
                const double a = 30.0 * M_PI / 180.0;
                layer.rotation = 30;
                // Gives a column step of (222, 128) and a row step of (-128, 222). By the last of
                // 13 rows the start has drifted 12 * 128 / 256 = 6 pixels left, which the 20 pixel
                // shift of the origin more than makes up for.
                layer.columnStepX = int16_t(std::lround(256 * std::cos(a)));
                layer.columnStepY = int16_t(std::lround(256 * std::sin(a)));
                layer.rowStepX = int16_t(-layer.columnStepY);
                layer.rowStepY = layer.columnStepX;
                layer.originX += 20 * 256;
            }
            layers.push_back(std::move(layer));
        }
    }

    std::vector<uint8_t> frame;
    int32_t width;
    int32_t height;
    FrameParameters params;
    std::vector<LayerCacheEntry> layers;
};

// The baseline: every layer's rows copied straight from the frame, the bytes a 1:1 layer
// touches.
void copyBaseline(Show &show)
{
    const int64_t stride = PixelBufferWriters::frameStride(kFrameWidth);
    for (LayerCacheEntry &layer : show.layers) {
        // Back to whole pixels. The steps are ignored, so the copy matches what a layer covers
        // only in a OneToOne show.
        const int64_t x = layer.originX >> 8;
        const int64_t y = layer.originY >> 8;
        uint8_t *out = layer.workingBuffer->data();
        for (int i = 0; i < layer.height; ++i, out += 3 * layer.width)
            std::memcpy(out, show.frame.data() + (y + i) * stride + x * 3, size_t(3 * layer.width));
    }
}

void runAgainstMemcpy(benchmark::State &state, Show::Kind kind)
{
    Show show(kind);
    // The baseline is OneToOne whatever kind is measured, which keeps the divisor comparable
    // between benchmarks. Its own frame and buffers mean neither side works on memory the other
    // has just brought into the cache.
    Show baseline(Show::OneToOne);
    double sampled = 0, copied = 0;
    for (auto _ : state) {
        // Both halves run in every iteration, so a change in machine load tends to affect them
        // alike.
        auto start = std::chrono::steady_clock::now();
        for (LayerCacheEntry &layer : show.layers)
            PixelBufferWriters::writeGridLayer(show.params, layer);
        // Makes the compiler treat the written pixels as observed before the clock is read, so the
        // stores cannot be dropped or moved past it.
        benchmark::ClobberMemory();
        sampled += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        copyBaseline(baseline);
        benchmark::ClobberMemory();
        copied += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // A ratio of summed wall-clock times, so long iterations weigh more than short ones. The time
    // the library reports itself covers sampling and copying together.
    state.counters["ratio_to_memcpy"] = sampled / copied;
}

void BM_OneToOneLayers(benchmark::State &state) { runAgainstMemcpy(state, Show::OneToOne); }
void BM_Rotated30Layers(benchmark::State &state) { runAgainstMemcpy(state, Show::Rotated30); }
void BM_ScaledLayers(benchmark::State &state) { runAgainstMemcpy(state, Show::Scaled); }
// Half the layers 1:1, half rotated 30 degrees.
void BM_MixedLayers(benchmark::State &state) { runAgainstMemcpy(state, Show::Mixed); }

BENCHMARK(BM_OneToOneLayers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rotated30Layers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScaledLayers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixedLayers)->Unit(benchmark::kMicrosecond);

} // namespace
