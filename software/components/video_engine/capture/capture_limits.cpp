/*
 * Keeps the largest capture size in process-wide atomics, readable from any thread without a lock.
 */
#include "capture/capture_limits.h"

#include "capture/frame_buffer.h"

#include <atomic>

namespace {

std::atomic<int32_t> g_maxWidth{FrameBuffer::kMaxWidth};
std::atomic<int32_t> g_maxHeight{FrameBuffer::kMaxHeight};

} // namespace

namespace CaptureLimits {

void setMaxCaptureSize(const QSize &size)
{
    g_maxWidth = size.width();
    g_maxHeight = size.height();
}

QSize maxCaptureSize()
{
    return QSize(g_maxWidth, g_maxHeight);
}

int64_t maxActiveArea()
{
    const QSize size = maxCaptureSize();
    // A default QSize is -1 × -1, whose product would be 1; the validity test gives 0 instead.
    return size.isValid() ? int64_t(size.width()) * size.height() : 0;
}

} // namespace CaptureLimits
