#pragma once
// Fills the default database with a show at the platform's full scale: 2000
// fixtures of up to 4 layers, 100 groups, 51 capture presets, 2000 colour
// controls, 50 motion controls, every singleton, and some run-time objects.

#include <cstdint>

namespace ShowObjectsTest {

struct FullShowCounts {
    uint32_t fixtures = 2000;
    uint32_t groups = 100;
    uint32_t presets = 51;
    uint32_t colourControls = 2000;
    uint32_t motionControls = 50;
    uint32_t gammaSettings = 8;
    // Every layer kind the plan draws (panel, modular, free pixel, single pixel, flexible;
    // installPlanFixtureTypes), 520000 pixels for 2000 fixtures, laid out in a grid inside
    // the workspace; otherwise the four show types in a row.
    bool planLayerKinds = false;
};

// Needs installShowFixtureTypes in the library and a default show database.
void populateFullShow(const FullShowCounts& counts = FullShowCounts());

}  // namespace ShowObjectsTest
