#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

// The frame buffer of one capture device: the largest capture size, 24-bit RGB, allocated
// once. Rows are padded to 4 bytes.
class FrameBuffer
{
public:
    static constexpr int32_t kMaxWidth = 4096;
    static constexpr int32_t kMaxHeight = 2160;
    static constexpr size_t kCapacity = size_t(kMaxWidth) * kMaxHeight * 3;

    FrameBuffer() : m_bytes(kCapacity, 0) {}

    static size_t rowLength(int32_t width) { return (size_t(3) * size_t(width) + 3) & ~size_t(3); }
    // The bytes a frame of this size takes; 0 for a negative size.
    static size_t usedLength(int32_t width, int32_t height);
    // Whether a frame of this size fits the buffer.
    static bool fits(int32_t width, int32_t height) { return usedLength(width, height) <= kCapacity; }

    // Zeroes the first `length` bytes (clamped to the buffer).
    void clear(size_t length);
    // Copies an image of exactly width × height into the buffer (converted to RGB888 when
    // needed) and zeroes the rest of the used length. False when it does not fit.
    bool copyImage(const QImage &image, int32_t width, int32_t height);

    const uint8_t *data() const { return m_bytes.data(); }
    uint8_t *data() { return m_bytes.data(); }

private:
    std::vector<uint8_t> m_bytes;
};
