#pragma once

#include "panel_processing/frame_parameters.h"
#include "panel_processing/layer_cache_entry.h"

#include <array>
#include <cstdint>

namespace PanelProcessing {

// The test patterns: drawn per fixture on layer 0, or over the whole workspace-sized frame
// that is then sampled like video.
namespace TestPatterns {

using Rgb = std::array<uint8_t, 3>;

// Turn of the drawing with the layer: 0 upright, 1 a quarter turn, 2 half, 3 three quarters.
int quadrant(int16_t rotation);

void fillSolidColour(LayerCacheEntry &layer, const Rgb &colour);
void drawGradient(LayerCacheEntry &layer, const Rgb &colour);
// The fixture number's last four digits and an arrow showing which way is up; small layers
// get an arrow or a marker only. Nothing is drawn outside the layer.
void drawDeviceNumber(LayerCacheEntry &layer, int32_t fixtureNumber);

// Whole-frame patterns: `frame` holds `width` × `height` RGB pixels without row padding.
void drawColourBars(uint8_t *frame, int32_t width, int32_t height);
void drawMovingGradient(uint8_t *frame, int32_t width, int32_t height, uint32_t step);
void drawMovingLines(uint8_t *frame, int32_t width, int32_t height, uint32_t step);
void drawAlignmentBar(uint8_t *frame, int32_t width, int32_t height, const AlignmentBarSettings &settings,
                      float &position);

} // namespace TestPatterns
} // namespace PanelProcessing
