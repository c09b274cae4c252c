#pragma once

#include "panel_processing/layer_cache_entry.h"

#include <cstdint>
#include <vector>

namespace PanelProcessing {

// How a bound colour control drives a slot.
enum ControlKind : int32_t {
    NoControl = 0,
    RgbControl = 1,
    IntensityControl = 8,
    BasicControl = 10,
    DeviceDmxControl = 11,
    HybridControl = 12,
    PixelMapControl = 13,
};

// What the frame path keeps of one fixture: its layers with their sampling geometry and
// buffers, its device address and the controls that drive it. Slot n belongs to the fixture
// with object id n.
struct FixtureCacheEntry
{
    bool inUse = false;
    uint64_t deviceAddress = 0;
    int32_t outputIndex = -1;
    bool split = false;
    uint16_t level = 0xFFFF;
    int32_t motionControl = -1;
    bool motionViaGroup = false;
    bool geometryDirty = false;
    int32_t controlKind = NoControl;
    int32_t controlOffset = 0;
    int32_t controlChannels = 0;
    int32_t segmentPixels = 0;
    bool reversePixels = false;
    bool keepRgbOnUniverse = true;
    int32_t fixtureNumber = 0;
    std::vector<LayerCacheEntry> layers;
    uint16_t packetCount = 0;

    bool singleDevice() const { return uint8_t(deviceAddress >> 8) == uint8_t(deviceAddress); }
    uint8_t deviceIndex() const { return uint8_t(deviceAddress); }
    uint64_t mac() const { return deviceAddress >> 16; }
    void swapBuffers()
    {
        for (LayerCacheEntry &layer : layers)
            layer.workingBuffer.swap(layer.previewBuffer);
    }
};

using FixtureSlots = std::vector<FixtureCacheEntry>;

} // namespace PanelProcessing
