#pragma once

#include <QString>

#include <cstdint>

namespace VideoInput {

// An input of the capture hardware: kind 0 index 0 the internal clock, kind 0 index 1 the
// reference input, kind 1 DVI, kind 2 SDI A or B by index; as capture keys also 6 HDMI and
// 7 NDI. (0, 255) stands for no choice.
struct VideoInputKey
{
    uint32_t kind = 0;
    uint8_t index = 255;

    bool operator==(const VideoInputKey &o) const { return kind == o.kind && index == o.index; }
    bool operator!=(const VideoInputKey &o) const { return !(*this == o); }
    bool operator<(const VideoInputKey &o) const { return kind != o.kind ? kind < o.kind : index < o.index; }
    // The form the capture device's rate query takes.
    int32_t packed() const { return int32_t((kind << 8) | index); }
};

constexpr VideoInputKey kNoInputKey{0, 255};

// "Internal", "Ref In", "DVI", "SDI A", "SDI B" or "Invalid source".
QString captureSourceDisplayName(const VideoInputKey &key);

} // namespace VideoInput
