/*
 * Validates the areas of a capture preset in two independent steps: the sizes against each other
 * and the global limit, then the input area's position against a source's real size.
 */
#include "capture/area_checks.h"

#include "capture/capture_device.h"
#include "capture/capture_limits.h"

int32_t checkCaptureAreas(const ShowObjects::VideoCaptureProperties *video, int32_t &width, int32_t &height)
{
    // Cleared before any check, so a refused preset leaves 0 × 0 and not a stale size.
    width = height = 0;
    if (!video)
        return CaptureDevice::Ok;
    const int32_t w = video->activeArea.width();
    const int32_t h = video->activeArea.height();
    // Widened before multiplying: 65536 × 65536 would overflow 32 bits. Only sizes are compared
    // here, not positions.
    if (w < 0 || h < 0 || int64_t(w) * int64_t(h) > CaptureLimits::maxActiveArea()
        || video->inputArea.width() < w || video->inputArea.height() < h)
        return CaptureDevice::InvalidSize;
    width = w;
    height = h;
    return CaptureDevice::Ok;
}

bool sourceHoldsInputArea(const ShowObjects::VideoCaptureProperties &video, int32_t sourceWidth,
                          int32_t sourceHeight)
{
    // An area starting left of or above the source would be grabbed from before its first pixel.
    if (video.inputArea.x() < 0 || video.inputArea.y() < 0)
        return false;
    // The right edge is exclusive: x 100 with width 1820 just fits a 1920 source.
    const int64_t right = int64_t(video.inputArea.x()) + video.inputArea.width();
    const int64_t bottom = int64_t(video.inputArea.y()) + video.inputArea.height();
    return right <= sourceWidth && bottom <= sourceHeight;
}
