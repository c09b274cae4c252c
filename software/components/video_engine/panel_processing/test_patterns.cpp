/*
 * Draws test patterns into 24-bit RGB buffers in two groups. The fixture patterns fill a layer's
 * working buffer in place and return untouched when its size does not match the layer. Of these,
 * the gradient and the device number turn with the layer through quadrant, while the number also
 * goes through drawGlyph and a bounds-checked canvas. The whole-frame patterns write straight to a
 * caller's unpadded frame. Their motion comes from a step the caller advances or, for the
 * alignment bar, from a position it keeps between calls.
 */
#include "panel_processing/test_patterns.h"

#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace PanelProcessing {
namespace TestPatterns {
namespace {

// 5 × 7 cells row by row from the top-left; '1' is lit.
constexpr const char *kDigits[10] = {
    "01110100011001110101110011000101110", "00100011000010000100001000010001110",
    "01110100010000100010001000100011111", "01110100010000100110000011000101110",
    "00010001100101010010111110001000010", "11111100001111000001000011000101110",
    "01110100011000011110100011000101110", "11111000010001000100010000100001000",
    "01110100011000101110100011000101110", "01110100011000101111000011000101110",
};
// Same 5 × 7 layout as the digits, so drawGlyph can turn and scale it in the same way.
constexpr const char *kArrow = "00100011101111100100001000010000100";
// Four rows of three cells, for layers too small for the 5 × 7 arrow; drawGlyph cannot read this
// layout.
constexpr const char *kMiniArrow = "010111010010";

const Rgb kMarker{{20, 40, 255}};
const Rgb kGlyph{{255, 255, 215}};

// Holds a reference to the layer, so it must not outlive it. The 64-bit sizes let far-off glyph
// positions be compared without overflow.
struct Canvas
{
    LayerCacheEntry &layer;
    int64_t width;
    int64_t height;

    // Positions outside the layer are dropped: small layers must not be drawn past.
    void set(int64_t row, int64_t column, const Rgb &c)
    {
        if (row < 0 || column < 0 || row >= height || column >= width)
            return;
        const size_t at = size_t((row * width + column) * 3);
        // A second guard against the real buffer length, in case it is shorter than the layer's
        // dimensions imply.
        if (at + 3 > layer.workingBuffer->size())
            return;
        std::memcpy(layer.workingBuffer->data() + at, c.data(), 3);
    }
};

// Halving as an unsigned shift: a negative span lands far outside the layer.
int64_t half(int64_t value)
{
    // For example half(-14) gives 2147483641, so a glyph block that does not fit is dropped whole
    // by Canvas::set instead of being drawn clipped.
    return int64_t(uint32_t(value) >> 1);
}

// Paints a 5 × 7 glyph as g × g pixel blocks with its top-left corner at (top, left). The loops
// walk the cells as they appear on the layer, and the switch finds the glyph cell that belongs
// there. Unlit cells are skipped, so whatever was drawn beneath them stays.
void drawGlyph(Canvas &canvas, int q, int64_t top, int64_t left, const char *glyph, int64_t g)
{
    // A quarter turn swaps the sides: 7 rows of 5 cells become 5 rows of 7.
    const int rows = q % 2 ? 5 : 7;
    const int columns = q % 2 ? 7 : 5;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            int c = 0;
            switch (q) {
            case 0: c = 5 * i + j; break;
            // The top-left drawn cell takes glyph cell 4, the top-right one, so the glyph's top
            // faces left. In the last case it takes cell 30, the bottom-left one, and the top
            // faces right.
            case 1: c = 5 * j - i + 4; break;
            case 2: c = 34 - 5 * i - j; break;
            default: c = i - 5 * j + 30; break;
            }
            if (glyph[c] != '1')
                continue;
            for (int64_t y = 0; y < g; ++y)
                for (int64_t x = 0; x < g; ++x)
                    canvas.set(top + i * g + y, left + j * g + x, kGlyph);
        }
}

// Requires a buffer that holds width × height × 3 bytes, which lets the fills and gradients below
// write without checking each pixel.
bool usable(const LayerCacheEntry &layer)
{
    return layer.workingBuffer && layer.width > 0 && layer.height > 0
        && layer.workingBuffer->size() >= size_t(layer.width) * size_t(layer.height) * 3;
}

} // namespace

int quadrant(int16_t rotation)
{
    // Adding 404, which is 360 + 44, centres each range on its quarter turn: -44 to 45 degrees
    // gives 0 and 46 to 135 gives 1. The remainder can still be negative, as for -405, hence the
    // correction that follows.
    int v = (int(rotation) + 404) % 360;
    if (v < 0)
        v += 360;
    return v / 90;
}

void fillSolidColour(LayerCacheEntry &layer, const Rgb &colour)
{
    if (!usable(layer))
        return;
    const size_t pixels = size_t(layer.width) * size_t(layer.height);
    uint8_t *out = layer.workingBuffer->data();
    for (size_t i = 0; i < pixels; ++i, out += 3)
        std::memcpy(out, colour.data(), 3);
}

// Fades between the full colour and black along the axis chosen by the quadrant. Upright layers
// start with full colour in the top row.
void drawGradient(LayerCacheEntry &layer, const Rgb &colour)
{
    if (!usable(layer))
        return;
    int16_t rotation = int16_t(layer.rotation);
    // Layers with free pixel positions only run upright or upside down. The unsigned compare is
    // true for magnitudes 91 to 269, since smaller ones wrap to huge values.
    if (!layer.freeX.empty())
        rotation = uint32_t(std::abs(int(rotation)) - 91) < 179u ? 180 : 0;
    const int q = quadrant(rotation);
    const int64_t w = layer.width;
    const int64_t h = layer.height;
    uint8_t *buffer = layer.workingBuffer->data();
    // Level of step k of n along the gradient, descending or ascending.
    auto level = [](uint8_t c, int64_t k, int64_t n, bool descending) -> uint8_t {
        // A single step has no gradient and shows the full colour; this also avoids dividing by
        // zero.
        if (n <= 1)
            return c;
        // Multiplying before dividing makes the last step reach c exactly: with c = 255 and n = 5
        // the parts are 0, 63, 127, 191 and 255.
        const int64_t part = k * c / (n - 1);
        return uint8_t(descending ? c - part : part);
    };
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            int64_t k = 0;
            int64_t n = 1;
            bool descending = true;
            // A layer one pixel high or wide can only fade along its length, so the quadrant picks
            // the direction alone.
            if (h == 1) {
                k = x, n = w, descending = q < 2;
            } else if (w == 1) {
                k = y, n = h, descending = q < 2;
            } else if (q == 0 || q == 2) {
                k = y, n = h, descending = q == 0;
            } else {
                k = x, n = w, descending = q == 1;
            }
            uint8_t *px = buffer + (y * w + x) * 3;
            for (int c = 0; c < 3; ++c)
                px[c] = level(colour[size_t(c)], k, n, descending);
        }
}

// Clears the layer, then picks a drawing by size: a single marker pixel below 4 pixels on either
// side, an arrow with a corner marker below 24, and otherwise four digits, an arrow and corner
// brackets.
void drawDeviceNumber(LayerCacheEntry &layer, int32_t fixtureNumber)
{
    if (!usable(layer))
        return;
    std::fill(layer.workingBuffer->begin(), layer.workingBuffer->end(), uint8_t(0));
    Canvas canvas{layer, layer.width, layer.height};
    const int64_t W = layer.width;
    const int64_t H = layer.height;
    const int q = quadrant(int16_t(layer.rotation));

    if (W < 4 || H < 4) {
        // A reference pixel of 0xFFFF falls back to the first pixel. Otherwise the index is split
        // by the width: pixel 5 on a layer 3 wide is row 1, column 2.
        const int64_t pixel = layer.referencePixel == 0xFFFF ? 0 : layer.referencePixel;
        canvas.set(pixel / W, pixel % W, kMarker);
        return;
    }
    if (W < 24 || H < 24) {
        canvas.set(0, 0, kMarker);
        if (W >= 7 && H >= 7) {
            // The largest whole scale at which the arrow's 7 cells fit the shorter side. The extra
            // d in the offsets keeps the arrow off the marker's edge: a 14 × 14 upright layer has
            // d = 2 and the arrow in columns 3 to 12.
            const int64_t d = std::min(W, H) / 7;
            if (q % 2 == 0)
                drawGlyph(canvas, q, half(H - 7 * d + 1), d + half(W - 6 * d + 1), kArrow, d);
            else
                drawGlyph(canvas, q, d + half(H - 6 * d + 1), half(W - 7 * d + 1), kArrow, d);
            return;
        }
        // The small arrow is drawn unscaled, and the added 1 again keeps it clear of the corner
        // marker.
        const int rows = q % 2 ? 3 : 4;
        const int columns = q % 2 ? 4 : 3;
        const int64_t top = q % 2 ? half(H - 3) + 1 : half(H - 3);
        const int64_t left = q % 2 ? half(W - 3) : half(W - 3) + 1;
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < columns; ++j) {
                int f = 0;
                switch (q) {
                case 0: f = 3 * i + j; break;
                case 1: f = 3 * j - i + 2; break;
                case 2: f = 11 - 3 * i - j; break;
                default: f = i - 3 * j + 9; break;
                }
                if (kMiniArrow[f] == '1')
                    canvas.set(top + i, left + j, kGlyph);
            }
        return;
    }

    // g is the pixel size of a glyph cell and o the distance between digit starts, normally 5 * g
    // + 1 to leave a one-pixel gap. At a width of 24 the digits touch so that all four fit.
    int64_t g = 3, o = 16;
    if (W < 25)
        g = 1, o = 5;
    else if (W < 45)
        g = 1, o = 6;
    else if (W < 65)
        g = 2, o = 11;
    const uint32_t n = uint32_t(fixtureNumber);
    // Numbers keep their leading zeros and lose anything above the thousands: 7 shows as 0007 and
    // 12345 as 2345.
    const uint32_t digits[4] = {n / 1000 % 10, n / 100 % 10, n / 10 % 10, n % 10};
    for (int i = 0; i < 4; ++i) {
        int64_t row = 0, column = 0;
        switch (q) {
        // The block is 15 cells high: 7 for the arrow, 1 of gap and 7 for the digits. The other
        // cases turn this layout, and use 3 - i where the number runs against the row or column
        // order.
        case 0: row = half(H - 15 * g + 1) + 8 * g, column = half(W - 4 * o + g + 1) + i * o; break;
        case 1: row = half(H - 4 * o + g + 1) + (3 - i) * o, column = half(W - 15 * g + 1) + 8 * g; break;
        case 2: row = half(H - 15 * g + 1), column = half(W - 4 * o + g + 1) + (3 - i) * o; break;
        default: row = half(H - 4 * o + g + 1) + i * o, column = half(W - 15 * g + 1); break;
        }
        drawGlyph(canvas, q, row, column, kDigits[digits[i]], g);
    }
    int64_t row = 0, column = 0;
    switch (q) {
    // The arrow's 5 cells sit in the middle of a 23-cell span, with 9 on each side.
    case 0: row = half(H - 15 * g + 1), column = half(W - 23 * g + 1) + 9 * g; break;
    case 1: row = half(H - 23 * g + 1) + 9 * g, column = half(W - 15 * g + 1); break;
    case 2: row = half(H - 15 * g + 1) + 8 * g, column = half(W - 23 * g + 1) + 9 * g; break;
    default: row = half(H - 23 * g + 1) + 9 * g, column = half(W - 15 * g + 1) + 8 * g; break;
    }
    drawGlyph(canvas, q, row, column, kArrow, g);

    for (int64_t y = 0; y < H; ++y) {
        int64_t run = 0;
        // Rows at the top and bottom edge get a run of 4 * g and the next 3 * g rows a run of g,
        // which mirrored left and right makes an L in each corner. Drawn last, the brackets cover
        // any glyph pixels they meet.
        if (y < g || y >= H - g)
            run = 4 * g;
        else if ((y >= g && y < 4 * g) || (y >= H - 4 * g && y < H - g))
            run = g;
        for (int64_t x = 0; x < run; ++x) {
            canvas.set(y, x, kMarker);
            canvas.set(y, W - 1 - x, kMarker);
        }
    }
}

void drawColourBars(uint8_t *frame, int32_t width, int32_t height)
{
    if (!frame || width <= 0 || height <= 0)
        return;
    static const Rgb bars[3] = {{{255, 0, 0}}, {{0, 255, 0}}, {{0, 0, 255}}};
    // Bars are 4 pixels wide and repeat every 12. Only the first row is computed; the others are
    // copied from it, so it has to be complete first.
    for (int32_t x = 0; x < width; ++x)
        std::memcpy(frame + size_t(x) * 3, bars[(x / 4) % 3].data(), 3);
    const size_t row = size_t(width) * 3;
    for (int32_t y = 1; y < height; ++y)
        std::memcpy(frame + row * size_t(y), frame, row);
}

void drawMovingGradient(uint8_t *frame, int32_t width, int32_t height, uint32_t step)
{
    if (!frame || width <= 0 || height <= 0)
        return;
    const size_t row = size_t(width) * 3;
    for (int32_t y = 0; y < height; ++y) {
        // The ramp climbs from black over about 72 rows and then wraps: at step 0, row 36 is 127,
        // row 72 is 255 and row 73 is 2. Each step moves the picture up one row, and it repeats
        // after 72 steps.
        const uint8_t grey = uint8_t(((step % 72 + uint32_t(y)) * 255 / 72) % 256);
        std::memset(frame + row * size_t(y), grey, row);
    }
}

void drawMovingLines(uint8_t *frame, int32_t width, int32_t height, uint32_t step)
{
    if (!frame || width <= 0 || height <= 0)
        return;
    const size_t row = size_t(width) * 3;
    std::memset(frame, 0, row * size_t(height));
    // Both sets of lines share this offset, so the 48-pixel grid moves one pixel right and down
    // per step.
    const uint32_t b = step % 48;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *line = frame + row * size_t(y);
        if (uint32_t(y) % 48 == b) {
            std::memset(line, 255, row);
            continue;
        }
        for (uint32_t x = b; x < uint32_t(width); x += 48)
            std::memset(line + x * 3, 255, 3);
    }
}

// Draws one line across the frame at the given angle. The position runs from 0 to 100 along the
// line's direction of travel and is written back in both modes, so a switch to moving carries on
// from the fixed place.
void drawAlignmentBar(uint8_t *frame, int32_t width, int32_t height, const AlignmentBarSettings &settings,
                      float &position)
{
    if (!frame || width <= 0 || height <= 0)
        return;
    const size_t row = size_t(width) * 3;
    std::memset(frame, 0, row * size_t(height));
    const float c = float(width / 2);
    const float d = float(height / 2);
    const float D = std::sqrt(c * c + d * d);
    float pos;
    if (settings.moving) {
        // The advance shrinks as the frame's diagonal grows: at 1920 × 1080 and speed 1 it is 40 /
        // 2203, about 0.018 per call.
        pos = settings.positionOrSpeed * 40.0f / (2.0f * D) + position;
        if (pos > 100.0f)
            pos = 0.0f;
    } else {
        pos = settings.positionOrSpeed;
    }
    position = pos;
    const float a = float(settings.angle * M_PI / 180.0);
    float L;
    // Handled apart because the general formula divides by the cosine, which is practically zero
    // here.
    if (settings.angle == 90) {
        L = c;
    } else {
        const float a2 = a > float(M_PI / 2) ? float(M_PI) - a : a;
        const float ca = std::cos(a2);
        // This reduces to d * cos(a2) + c * sin(a2), the distance from the centre at which the
        // line just touches a corner of the frame. Angles above 90 degrees are mirrored first to
        // keep the cosine positive.
        L = d / ca + (c - std::sqrt(d * d / (ca * ca) - d * d)) * std::sin(a2);
    }
    // Maps the position to a signed distance: 0 gives L, 50 the centre and 100 gives -L. At angle
    // 0 the line therefore travels from top to bottom.
    L = L - (pos / 100.0f) * 2.0f * L;
    const float cx = std::sin(a) * L + c;
    const float cy = d - std::cos(a) * L;
    // The line runs at right angles to its travel and extends half the diagonal each way, enough
    // to cross the whole frame at any position.
    const double ex = std::sin(M_PI / 2 - double(a)) * -1.0 * double(D);
    const double ey = std::cos(M_PI / 2 - double(a)) * -1.0 * double(D);
    static const QColor colours[4] = {Qt::white, Qt::red, Qt::green, Qt::blue};
    const QColor colour = colours[settings.colour >= 0 && settings.colour < 4 ? settings.colour : 0];
    // The image wraps the caller's frame without copying, so painting lands in it directly. The
    // row length is passed because QImage would otherwise assume rows aligned to 4 bytes.
    QImage image(frame, width, height, int(row), QImage::Format_RGB888);
    QPainter painter(&image);
    painter.setPen(QPen(colour, settings.penWidth, Qt::SolidLine));
    painter.drawLine(int(double(cx) - ex), int(double(cy) - ey), int(double(cx) + ex), int(double(cy) + ey));
}

} // namespace TestPatterns
} // namespace PanelProcessing
