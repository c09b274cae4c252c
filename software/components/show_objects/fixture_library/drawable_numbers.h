#pragma once

// The ranges of the numbers from show files, MVR files and device-type files that the plans,
// the geometry and the video engine divide by, size with or convert to integers. Each is
// checked once where it is read; a value outside cannot be drawn or sent, and the file (or
// the one object the format lets go) is refused with the reason.

#include <QString>

#include <cstdint>

class FixtureTemplate;

// Positions in millimetres (fixture layers, groups, flexible and free pixels, MVR fixtures):
// 1000 km either way, well past any stage and past the largest workspace the show pitch
// allows, and where a float still places to a tenth of a metre.
constexpr double kMaximumCoordinate = 1e9;
// A device type's pixel pitch in millimetres; 0 where the file gives none. The top is also
// the largest show pitch.
constexpr double kMaximumLayerPitch = 100000.0;

// LED modules of one panel, across times down: the selection keys a module as fixture id x 20
// + module, so a panel holds at most 20. No module (0) is a panel without module calibration.
constexpr uint32_t kMaximumModulesPerPanel = 20;

// Both written so that NaN fails.
bool isUsableCoordinate(double millimetres);
bool isUsableLayerPitch(double millimetres);
// A side of a free-pixel outline: within the positions' range, as the library reads it (a
// negative side included), or infinite where the type leaves it out (the pixels then give the
// outline). NaN, which no library file gives, ends in an integer conversion of the lock icon.
bool isUsableOutlineSide(double millimetres);
// Multiplied in 64 bits, so that no two counts wrap into range.
bool isUsableModuleCount(uint32_t horizontal, uint32_t vertical);

// Why a device type's module count, pixel pitches, free-pixel outlines or positions cannot be drawn,
// naming the type; empty when they can.
QString unusableTemplateReason(const FixtureTemplate &fixtureTemplate);
// The sentence for a position that cannot be used, for the callers that name the object.
QString coordinateRangeText();
// The sentence for a module count that cannot be used.
QString moduleCountRangeText();
