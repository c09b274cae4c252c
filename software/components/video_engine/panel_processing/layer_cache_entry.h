#pragma once

#include "pylon_core/containers/bitvector.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace PanelProcessing {

// RGB pixels row by row. Shared so that the GUI can keep a published preview alive while
// the video thread exchanges its pair of buffers.
using PixelBuffer = std::shared_ptr<std::vector<uint8_t>>;

// One layer of a fixture as the frame path sees it: its size, where it lies in the captured
// frame (in 1/256 pixel) and the buffers its pixels are written to.
struct LayerCacheEntry
{
    int16_t width = 0;
    int16_t height = 0;
    double horizontalPitch = 0.0;
    double verticalPitch = 0.0;
    int32_t modulesAcross = 0;
    int32_t modulesDown = 0;
    uint32_t pixelBytes = 0;
    uint32_t bufferSize = 0;
    PixelBuffer workingBuffer;
    PixelBuffer previewBuffer;
    uint16_t packetEstimate = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    int16_t columnStepX = 0;
    int16_t columnStepY = 0;
    int16_t rowStepX = 0;
    int16_t rowStepY = 0;
    // Degrees, wrapping at 16 bits: 65446 is -90.
    uint16_t rotation = 0;
    uint8_t mirrored = 0;
    std::vector<int32_t> freeX;
    std::vector<int32_t> freeY;
    Pylon::bitvector freeEnabled;
    uint16_t referencePixel = 0xFFFF;
    uint16_t redScale = 0;
    uint16_t greenScale = 0;
    uint16_t blueScale = 0;

    // Origin in whole pixels relative to the sampled area's top-left corner.
    int32_t originPixelX(int32_t areaLeft) const;
    int32_t originPixelY(int32_t areaTop) const;
};

} // namespace PanelProcessing
