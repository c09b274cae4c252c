#pragma once

#include <QRect>

#include <bitset>
#include <cstdint>

namespace PanelProcessing {

struct AlignmentBarSettings
{
    int32_t colour = 0;
    int32_t penWidth = 0;
    int32_t angle = 0;
    bool moving = false;
    float positionOrSpeed = 0.0f;
};

// What the video thread hands the frame build every frame.
struct FrameParameters
{
    int32_t mode = 0;
    uint32_t loopCount = 0;
    // Sampled part of the frame; its top-left corner is subtracted from every position.
    QRect area;
    int32_t previewCode = 0;
    bool firstLayerOnly = false;
    uint16_t fadeLevel = 0xFFFF;
    uint8_t frameCounter = 0;
    int32_t *width = nullptr;
    int32_t *height = nullptr;
    // 24-bit R, G, B pixels, rows padded to a multiple of 4 bytes; may be null.
    const uint8_t *frameData = nullptr;
    AlignmentBarSettings alignmentBar;
    const std::bitset<50> *changedMotionControls = nullptr;
};

} // namespace PanelProcessing
