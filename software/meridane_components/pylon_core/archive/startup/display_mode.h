#pragma once

#include <cstdint>
#include <tuple>

namespace Pylon {

// Width, height and refresh rate of a video mode; ordered by width, then height, then
// the lower refresh rate first.
struct DisplayMode
{
    int32_t width = 0;
    int32_t height = 0;
    float refreshRate = 0.0f;

    bool operator<(const DisplayMode &other) const
    {
        return std::tie(width, height, refreshRate) < std::tie(other.width, other.height, other.refreshRate);
    }
    bool operator==(const DisplayMode &other) const
    {
        return width == other.width && height == other.height && refreshRate == other.refreshRate;
    }
};

} // namespace Pylon
