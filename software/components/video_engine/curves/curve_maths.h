#pragma once

#include <cstdint>
#include <vector>

namespace ShowObjects {
class GammaSetting;
}

namespace Video {

// The device input curve (257 points) realising brightness, contrast, lowlight and gain,
// each 32768 when neutral.
std::vector<uint16_t> buildInputCurve(uint16_t brightness, uint16_t contrast, uint16_t lowlight, uint16_t gain);

// A colour coordinate as the devices take it: thousandths, low 16 bits; 0xFFFF (not set) for
// a value that is not finite.
uint16_t colourCoordinate(double value);

} // namespace Video
