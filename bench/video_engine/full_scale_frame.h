#pragma once
// The full-scale show of the frame-path benchmarks: 2000 fixtures of 20 x 13 pixels (520000
// pixels) sampled from a 4096 x 2160 frame, 1:1 or half of them rotated 30 degrees, 64
// single devices per unit.
#include "panel_processing/fixture_cache_entry.h"
#include "panel_processing/pixel_buffer_writers.h"
#include "panel_processing/processor.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace FullScaleFrame {

using namespace PanelProcessing;

constexpr int32_t kFrameWidth = 4096;
constexpr int32_t kFrameHeight = 2160;
constexpr int kFixtures = 2000;
constexpr int16_t kLayerWidth = 20;
constexpr int16_t kLayerHeight = 13;

struct Show
{
    // PixelMapped: every fixture driven by a Pixel Map or (in pixel mode) a Hybrid control of
    // 1-pixel segments, patched one after another over the live universes under the keep rule.
    enum Kind { OneToOne, Mixed, PixelMapped };
    static constexpr int kLiveUniverses = 256;

    explicit Show(Kind kind)
        : frame(size_t(PixelBufferWriters::frameStride(kFrameWidth) * kFrameHeight)), table(kFixtures),
          processor(&table, nullptr, nullptr, kind == PixelMapped ? kLiveUniverses : 1)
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
            if (kind == PixelMapped) {
                // Patches 783 channels apart start at every position of a universe over the fixtures.
                slot.controlKind = n % 2 ? HybridControl : PixelMapControl;
                slot.controlOffset = int32_t((int64_t(n) * 783) % (int64_t(kLiveUniverses - 2) * 512));
                slot.segmentPixels = 1;
                slot.keepRgbOnUniverse = true;
            }
        }
        if (kind == PixelMapped) {
            uint8_t *live = processor.allocateLiveControlBuffer();
            for (size_t i = 0; i < processor.liveControlBufferSize(); ++i)
                live[i] = uint8_t(i * 7 % 128);  // Hybrid switch below 128: pixel mode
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

} // namespace FullScaleFrame
