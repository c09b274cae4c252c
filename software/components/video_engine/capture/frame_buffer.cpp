/*
 * Fits images into a fixed buffer of padded RGB rows, cropping what is too large and blacking out
 * what the image does not cover, so no earlier frame shows through.
 */
#include "capture/frame_buffer.h"

#include <algorithm>
#include <cstring>

size_t FrameBuffer::usedLength(int32_t width, int32_t height)
{
    if (width < 0 || height < 0)
        return 0;
    return rowLength(width) * size_t(height);
}

void FrameBuffer::clear(size_t length)
{
    std::memset(m_bytes.data(), 0, std::min(length, m_bytes.size()));
}

bool FrameBuffer::copyImage(const QImage &image, int32_t width, int32_t height)
{
    // The sign is tested separately because usedLength gives 0 for a negative size, which fits
    // would accept.
    if (width < 0 || height < 0 || !fits(width, height))
        return false;
    const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    const size_t row = rowLength(width);
    const int rows = std::min(height, rgb.height());
    // For width 5 a row takes 16 bytes: 15 are copied from a wide enough image and the last is
    // zeroed.
    const size_t copied = std::min(size_t(std::max(0, std::min(width, rgb.width()))) * 3, row);
    for (int y = 0; y < rows; ++y) {
        uint8_t *target = m_bytes.data() + row * size_t(y);
        std::memcpy(target, rgb.constScanLine(y), copied);
        std::memset(target + copied, 0, row - copied);
    }
    const size_t done = row * size_t(std::max(rows, 0));
    const size_t used = usedLength(width, height);
    if (used > done)
        std::memset(m_bytes.data() + done, 0, used - done);
    return true;
}
