#pragma once

#include <QMetaType>

#include <cstdint>
#include <cstring>

// A colour as six bytes: red, green, blue, alpha, a fifth value, and a mask whose bits 0 to 4
// mark bytes 0 to 4 as set.
struct RGBData
{
    static constexpr uint8_t kAllSet = 0x1F;
    static constexpr uint8_t kColourSet = 0x0F; // red, green, blue and alpha

    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 255;
    uint8_t fifth = 0;
    uint8_t mask = 0;

    bool isSet() const { return (mask & kAllSet) == kAllSet; }
    bool hasColour() const { return (mask & kColourSet) == kColourSet; }

    bool operator==(const RGBData &o) const
    {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha && fifth == o.fifth
            && mask == o.mask;
    }
    bool operator!=(const RGBData &o) const { return !(*this == o); }
};
static_assert(sizeof(RGBData) == 6, "RGBData is six bytes");

Q_DECLARE_METATYPE(RGBData)
Q_DECLARE_TYPEINFO(RGBData, Q_MOVABLE_TYPE);
