#pragma once

// The ranges of the numbers from show files, MVR files and device-type files that the plans,
// the geometry and the video engine divide by, size with or convert to integers. Each is
// checked once where it is read; a value outside cannot be drawn or sent, and the file (or
// the one object the format lets go) is refused with the reason.

#include <QString>

class FixtureTemplate;

// Positions in millimetres (fixture layers, groups, flexible and free pixels, MVR fixtures):
// 1000 km either way, well past any stage and past the largest workspace the show pitch
// allows, and where a float still places to a tenth of a metre.
constexpr double kMaximumCoordinate = 1e9;
// A device type's pixel pitch in millimetres; 0 where the file gives none. The top is also
// the largest show pitch.
constexpr double kMaximumLayerPitch = 100000.0;

// Both written so that NaN fails.
bool isUsableCoordinate(double millimetres);
bool isUsableLayerPitch(double millimetres);

// Why a device type's pixel pitches or free-pixel positions cannot be drawn, naming the type;
// empty when they can.
QString unusableTemplateReason(const FixtureTemplate &fixtureTemplate);
// The sentence for a position that cannot be used, for the callers that name the object.
QString coordinateRangeText();
