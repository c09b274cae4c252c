/*
 * Computes the 257-point device input curve, a straight line with quadratic corrections at both
 * ends, and packs colour coordinates into 16-bit device values.
 */
#include "curves/curve_maths.h"

#include <algorithm>
#include <cmath>

namespace Video {

std::vector<uint16_t> buildInputCurve(uint16_t brightness, uint16_t contrast, uint16_t lowlight, uint16_t gain)
{
    // At the neutral 32768 this is 65536 / 5 - 13107 = 0, so the line starts at zero.
    const int32_t offset = (2 * int32_t(brightness)) / 5 - 13107;
    int32_t slope;
    if (contrast < 32767)
        slope = int32_t(contrast) + 32767;
    else if (contrast == 32767)
        slope = 65535;
    else
        slope = 2 * int32_t(contrast);
    std::vector<uint16_t> curve(257);
    for (int32_t i = 0; i <= 256; ++i) {
        int32_t v = offset + (i * slope) / 256;
        if (i < 64)
            v += (int32_t(lowlight) - 32768) * (64 - i) * (64 - i) / 4096;
        if (i > 192)
            v += (int32_t(gain) - 32768) * (i - 193) * (i - 193) / 4096;
        curve[size_t(i)] = uint16_t(std::clamp(v, 0, 65535));
    }
    return curve;
}

uint16_t colourCoordinate(double value)
{
    if (!std::isfinite(value))
        return 0xFFFF;
    // The clamp keeps the conversion to int64_t defined for huge values; 0.3127 becomes 312.
    const double thousandths = std::trunc(std::clamp(value * 1000.0, -1e15, 1e15));
    return uint16_t(int64_t(thousandths));
}

} // namespace Video
