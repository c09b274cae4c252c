/*
 * Converts between sets of fixtures and sets of layer keys, and compares two sets by their bits.
 */
#include "selection_keys.h"

#include "bit_sets.h"

namespace SelectionKeys {

Pylon::bitvector layersOfFixtures(const Pylon::bitvector &fixtures)
{
    Pylon::bitvector layers(layerCount);
    for (uint64_t fixture : fixtures)
        for (uint32_t layer = 0; layer < layersPerFixture; ++layer)
            layers.set(layerKey(uint32_t(fixture), layer));
    return layers;
}

// Keys 20 to 23 all set bit 5, so several layers of one fixture give it once.
Pylon::bitvector fixturesOfLayers(const Pylon::bitvector &layerKeys)
{
    Pylon::bitvector fixtures(fixtureCount);
    for (uint64_t key : layerKeys)
        fixtures.set(fixtureOfLayerKey(uint32_t(key)));
    return fixtures;
}

// Both directions are needed: {1} against {1, 2} passes the first loop and fails in the second.
bool sameBits(const Pylon::bitvector &a, const Pylon::bitvector &b)
{
    for (uint64_t bit : a)
        if (!b.test(bit))
            return false;
    for (uint64_t bit : b)
        if (!a.test(bit))
            return false;
    return true;
}

} // namespace SelectionKeys
