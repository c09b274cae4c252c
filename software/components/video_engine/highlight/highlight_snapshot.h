#pragma once

#include "pylon_core/containers/bitvector.h"

#include <array>
#include <cstdint>

// Highlight kinds the operator can have active at one time.
enum class HighlightMode : int32_t
{
    None = 0,
    Fixtures = 1,
    Modules = 2,
    Layers = 3,
    Pixel = 4,
    FixturesAndLayers = 5,
};

// Bit numbering of the highlight sets.
namespace HighlightBits {
constexpr uint32_t kFixtureCount = 2000;
constexpr uint32_t kLayersPerFixture = 4;
constexpr uint32_t kModulesPerFixture = 20;
constexpr uint32_t kPixelsPerFixture = 4096;
constexpr uint64_t kPixelBitCount = uint64_t(kFixtureCount) * kPixelsPerFixture;
} // namespace HighlightBits

// The whole highlight state as one value. The GUI thread publishes a new one after every
// change; the video thread takes one per frame and reads it without a lock, so a frame
// never sees a change half applied.
struct HighlightSnapshot
{
    HighlightSnapshot();

    Pylon::bitvector markedFixtures;
    Pylon::bitvector highlightedFixtures;
    Pylon::bitvector highlightedModules;
    Pylon::bitvector highlightedLayers;
    int32_t highlightedPixel = -1;
    std::array<uint8_t, 3> colour{{255, 255, 255}};
    HighlightMode highlightMode = HighlightMode::None;

    bool hasFixtureHighlights() const;
    bool hasLayerHighlights() const;
    bool hasModuleHighlights() const;
    bool hasPixelHighlight() const;
    // Ids must be valid object ids; ids past the sets answer false.
    bool isFixtureHighlighted(int32_t fixtureId) const;
    bool isLayerHighlighted(int32_t layerBit) const;
    bool isModuleHighlighted(int32_t moduleBit) const;
    bool isFixtureMarked(int32_t fixtureId) const;

private:
    bool fixtureModeActive() const;
    bool layerModeActive() const;
};
