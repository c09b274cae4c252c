#pragma once

#include "show_objects/objects/presets/video_capture_properties.h"

#include <cstdint>

// The size checks of the desktop-grabbing devices: the active area must be no larger than the
// maximum capture, not negative, and inside the input area. Gives 0 with the active size, or
// 2 ("Invalid Size"). A preset without a video part captures nothing (0 × 0).
int32_t checkCaptureAreas(const ShowObjects::VideoCaptureProperties *video, int32_t &width, int32_t &height);

// Whether a source of this size holds the input area (all four of its edges).
bool sourceHoldsInputArea(const ShowObjects::VideoCaptureProperties &video, int32_t sourceWidth,
                          int32_t sourceHeight);
