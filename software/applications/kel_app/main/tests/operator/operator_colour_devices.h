#pragma once

// A wall of the shipped "Cube Module" (a type with colour calibration) and its emulated devices,
// which report colour data and hold the colour targets the program sends them.

#include "composed_program.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>

namespace Operator {
namespace ColourDevices {

// A Cube Module wall like `wall` (whose type is replaced), written into the show folder.
QString writeCubeWall(QString *error, WallShow wall = {});

// The sRGB primaries, as "red x red y green x ..." in thousandths.
extern const char kSrgbPrimaries[];

// The wall's devices, each reporting `primaries` (as kSrgbPrimaries) at D65 and 1500 units of
// luminance on its one colour-target layer; with no primaries, they report nothing measured
// (luminance and every coordinate "not set"). They run the RAM calibration bank (mode 2): mode 0
// names no calibration, and the program asks no device in it for colour data.
::testing::AssertionResult start(EmulatedDevices &devices, const char *primaries = kSrgbPrimaries);

// The layer 0 colour target each device of the wall holds, as "luminance/white x/white y/red
// x/..." in the device's thousandths ("-": none).
QStringList heldTargets(EmulatedDevices &devices);

// The layer 0 luminance each device holds ("-": none).
QStringList heldLuminances(EmulatedDevices &devices);

// Whether every device holds layer 0 luminance `luminance` within the hang deadline.
bool everyDeviceHolds(EmulatedDevices &devices, uint32_t luminance);

} // namespace ColourDevices
} // namespace Operator
