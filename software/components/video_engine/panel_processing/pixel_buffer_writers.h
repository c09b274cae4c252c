#pragma once

#include "panel_processing/frame_parameters.h"
#include "panel_processing/layer_cache_entry.h"

#include "pylon_core/containers/bitvector.h"

#include <cstdint>

namespace PanelProcessing {

// Sample a 24-bit frame into one layer's working buffer by the layer's precomputed
// geometry, in integer 1/256-pixel arithmetic. Every writer fills the whole buffer.
namespace PixelBufferWriters {

constexpr uint16_t kRotationMinus90 = 65446;

// Row length in bytes of a frame `width` pixels wide.
inline int64_t frameStride(int32_t width)
{
    return (int64_t(width) * 3 + 3) & ~int64_t(3);
}

// Picks the cheapest sampler that reads nothing outside the frame. A null frame or a frame
// without pixels leaves the layer black.
void writeGridLayer(const FrameParameters &frame, LayerCacheEntry &layer);

// Asks for the frame rows a grid layer will read to be brought into the cache, so that the
// sampler finds them there instead of waiting for each in turn. Only a hint: reads nothing,
// and does nothing for layers too large to gain from it.
void prefetchGridLayer(const FrameParameters &frame, const LayerCacheEntry &layer);

void writeFreePixels(const uint8_t *frameData, int32_t width, int32_t height, LayerCacheEntry &layer,
                     int32_t areaLeft, int32_t areaTop);
void copyPixels(const uint8_t *frameData, int64_t stride, LayerCacheEntry &layer, int32_t areaLeft,
                int32_t areaTop);
void writeWholePixels(const uint8_t *frameData, int64_t stride, LayerCacheEntry &layer, int32_t areaLeft,
                      int32_t areaTop);
void writeBilinear(const uint8_t *frameData, int64_t stride, LayerCacheEntry &layer, int32_t areaLeft,
                   int32_t areaTop);
void writeBilinearAxisAligned(const uint8_t *frameData, int64_t stride, LayerCacheEntry &layer,
                              int32_t areaLeft, int32_t areaTop);
void writeBilinearClipped(const uint8_t *frameData, int32_t width, int32_t height, int64_t stride,
                          LayerCacheEntry &layer, int32_t areaLeft, int32_t areaTop,
                          const Pylon::bitvector &cornerFlags);

// Bit k set: corner k of the layer (0 first pixel, 1 end of row 0, 2 end of the last row,
// 3 start of the last row), or a neighbour it would read, may lie outside the frame.
// `extentX`/`extentY` are the layer's extents in whole pixels along its columns and rows.
Pylon::bitvector axisAlignedOutsideCorners(uint16_t rotation, int32_t originPixelX, int32_t originPixelY,
                                           int32_t extentX, int32_t extentY, int32_t width, int32_t height);
Pylon::bitvector rotatedOutsideCorners(const LayerCacheEntry &layer, int32_t areaLeft, int32_t areaTop,
                                       int32_t width, int32_t height);

} // namespace PixelBufferWriters
} // namespace PanelProcessing
