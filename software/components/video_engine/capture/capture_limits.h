#pragma once

#include <QSize>

#include <cstdint>

// The largest capture the model allows; the capture devices check every active area
// against it. Video::initialise stores the model's size; until then it is the frame buffer's.
namespace CaptureLimits {

void setMaxCaptureSize(const QSize &size);
QSize maxCaptureSize();
// Width × height of the maximum capture size; 0 while it is invalid.
int64_t maxActiveArea();

} // namespace CaptureLimits
