/*
 * Gives the array ids, the lengths of their id sets and the packing of fixture and layer into one
 * key.
 */
#pragma once

#include "pylon_core/containers/bitvector.h"

#include <cstdint>

// Key spaces of the program's selection arrays.
namespace SelectionKeys {

constexpr uint32_t fixtureArray = 1;
constexpr uint32_t groupArray = 6;
constexpr uint32_t nodeArray = 8;
constexpr uint32_t moduleArray = 9;
constexpr uint32_t pixelArray = 10;
constexpr uint32_t layerArray = 14;
constexpr uint32_t controllerArray = 15;

constexpr uint64_t fixtureCount = 2000;
constexpr uint64_t groupCount = 100;
constexpr uint64_t nodeCount = 8192;
constexpr uint64_t modulesPerFixture = 20;
constexpr uint64_t pixelsPerFixture = 4096;
constexpr uint64_t layersPerFixture = 4;
constexpr uint64_t moduleCount = fixtureCount * modulesPerFixture;
constexpr uint64_t pixelCount = fixtureCount * pixelsPerFixture;
constexpr uint64_t layerCount = fixtureCount * layersPerFixture;

// Fixture 5, layer 2 gives 5 * 4 + 2 = 22; back again, 22 & 3 = 2 and 22 >> 2 = 5. The layer must
// be 0 to 3, or the key lands in the next fixture. The 4 here and the 3 and 2 below follow from
// layersPerFixture and have to change with it.
inline uint32_t layerKey(uint32_t fixture, uint32_t layer) { return fixture * 4 + layer; }
inline uint32_t layerOfLayerKey(uint32_t key) { return key & 3; }
inline uint32_t fixtureOfLayerKey(uint32_t key) { return key >> 2; }

// Every layer key of every given fixture (8000 bits).
Pylon::bitvector layersOfFixtures(const Pylon::bitvector &fixtures);
// The fixture of every given layer key (2000 bits).
Pylon::bitvector fixturesOfLayers(const Pylon::bitvector &layerKeys);
bool sameBits(const Pylon::bitvector &a, const Pylon::bitvector &b);

} // namespace SelectionKeys
