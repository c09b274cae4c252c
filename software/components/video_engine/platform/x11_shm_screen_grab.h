#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>

// Copies a region of the X screen through the X server's shared-memory extension, on Qt's own
// connection to the server: the server writes the pixels into a segment both share, and one
// pass turns them into the frame buffer's 24-bit rows. `QScreen::grabWindow` instead moves the
// picture through the connection and two more copies.
//
// `open` gives nothing where this cannot work: not on X11, a server without the extension
// (a remote display), a segment the server cannot attach, more than one X screen, or pixels
// other than 32-bit little-endian xRGB. The caller then grabs through Qt.
class X11ShmScreenGrab
{
public:
    // A grab of at most `size` pixels; null with the reason in `whyNot`.
    static std::unique_ptr<X11ShmScreenGrab> open(const QSize &size, QString *whyNot = nullptr);
    ~X11ShmScreenGrab();
    X11ShmScreenGrab(const X11ShmScreenGrab &) = delete;
    X11ShmScreenGrab &operator=(const X11ShmScreenGrab &) = delete;

    QSize size() const { return m_size; }
    // The X screen's size in pixels.
    QSize screenSize() const { return m_screenSize; }

    // Copies `region` of the screen (in the screen's pixels, within the screen and the size
    // opened with) into the segment. False when the server refuses it.
    bool grab(const QRect &region);
    // The last grab's pixels as an image over the segment (no copy); valid until the next grab.
    QImage image() const;
    // Writes the last grab as 24-bit RGB rows `stride` bytes apart.
    void copyRgb(uint8_t *target, size_t stride) const;

private:
    X11ShmScreenGrab() = default;

    void *m_connection = nullptr;
    uint32_t m_root = 0;
    uint32_t m_segment = 0;
    int m_shmId = -1;
    uint8_t *m_pixels = nullptr;
    QSize m_size;
    QSize m_screenSize;
    QSize m_grabbed;
};

// One row of 32-bit little-endian xRGB pixels as 24-bit RGB (R, G, B); `count` pixels.
void xrgbRowToRgb(const uint8_t *source, uint8_t *target, int count);
