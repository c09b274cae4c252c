/*
 * Answers highlight queries from one set of state: a mode and bit sets for fixtures, modules and
 * layers. The sets and the mode are independent, since a set may still hold bits while the mode
 * shows another kind. The queries for a whole kind therefore need both the matching mode and at
 * least one set bit.
 */
#include "highlight/highlight_snapshot.h"

#include "pylon_core/archive/object_base.h"
#include "pylon_core/log/debug_print.h"

using namespace HighlightBits;

// Each set is sized once for its whole id range: 2000 fixtures, 40000 module bits and 8000 layer
// bits.
HighlightSnapshot::HighlightSnapshot()
    : markedFixtures(kFixtureCount),
      highlightedFixtures(kFixtureCount),
      highlightedModules(uint64_t(kFixtureCount) * kModulesPerFixture),
      highlightedLayers(uint64_t(kFixtureCount) * kLayersPerFixture)
{
}

bool HighlightSnapshot::fixtureModeActive() const
{
    return highlightMode == HighlightMode::Fixtures || highlightMode == HighlightMode::FixturesAndLayers;
}

bool HighlightSnapshot::layerModeActive() const
{
    return highlightMode == HighlightMode::Layers || highlightMode == HighlightMode::FixturesAndLayers;
}

bool HighlightSnapshot::hasFixtureHighlights() const
{
    return fixtureModeActive() && highlightedFixtures.findFromWord(0) != Pylon::bitvector::none;
}

bool HighlightSnapshot::hasLayerHighlights() const
{
    return layerModeActive() && highlightedLayers.findFromWord(0) != Pylon::bitvector::none;
}

bool HighlightSnapshot::hasModuleHighlights() const
{
    return highlightMode == HighlightMode::Modules && highlightedModules.findFromWord(0) != Pylon::bitvector::none;
}

bool HighlightSnapshot::hasPixelHighlight() const
{
    // Pixel mode has no set of its own, so the marked fixture stands for the pixel.
    return highlightMode == HighlightMode::Pixel && markedFixtures.findFromWord(0) != Pylon::bitvector::none;
}

bool HighlightSnapshot::isFixtureHighlighted(int32_t id) const
{
    PYLON_ASSERT(id != Archive::INVALID_OBJECT);
    // A negative id is turned away before the cast, which would make it a huge bit index.
    return id >= 0 && highlightedFixtures.test(uint64_t(id)) && fixtureModeActive();
}

bool HighlightSnapshot::isLayerHighlighted(int32_t id) const
{
    PYLON_ASSERT(id != Archive::INVALID_OBJECT);
    return id >= 0 && highlightedLayers.test(uint64_t(id));
}

bool HighlightSnapshot::isModuleHighlighted(int32_t id) const
{
    PYLON_ASSERT(id != Archive::INVALID_OBJECT);
    return id >= 0 && highlightedModules.test(uint64_t(id));
}

bool HighlightSnapshot::isFixtureMarked(int32_t id) const
{
    PYLON_ASSERT(id != Archive::INVALID_OBJECT);
    return id >= 0 && markedFixtures.test(uint64_t(id));
}
