#pragma once

#include <cstdint>

namespace Pylon {

// A video mode: size in pixels and refresh rate. Ordered by width, then height, then the
// lower refresh rate first.
struct DisplayMode {
    int32_t width = 0;
    int32_t height = 0;
    float refreshRate = 0.0f;

    bool operator==(const DisplayMode &other) const
    {
        // A rate that is not a number never compares equal.
        return width == other.width && height == other.height && refreshRate == other.refreshRate;
    }
    bool operator!=(const DisplayMode &other) const { return !(*this == other); }

    bool operator<(const DisplayMode &other) const
    {
        const auto w = static_cast<uint32_t>(width), ow = static_cast<uint32_t>(other.width);
        if (w != ow)
            return w < ow;
        const auto h = static_cast<uint32_t>(height), oh = static_cast<uint32_t>(other.height);
        if (h != oh)
            return h < oh;
        return refreshRate < other.refreshRate;
    }
};

} // namespace Pylon
