/*
 * Fills a layer's working buffer, three bytes per pixel, by sampling the rendered frame at the
 * layer's positions, which are held in 1/256 pixels. writeGridLayer is the entry for layers laid
 * out as a grid: from the rotation, the steps and the corner checks it picks a plain copy, a
 * whole-pixel copy, an unchecked bilinear sampler or a clipped one. The unchecked writers receive
 * no frame size and depend on those corner checks having passed. writeFreePixels handles layers
 * whose pixels each have their own position and tests each pixel by itself.
 */
#include "panel_processing/pixel_buffer_writers.h"

#include "panel_processing/bilinear_row.h"

#include "pylon_core/log/debug_print.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace PanelProcessing {

// The shift rounds toward minus infinity, so an origin of -128 (half a pixel left of zero) gives
// -1 and not 0, which lets the corner checks see it as outside. An origin of 640 with areaLeft 2
// gives 2 - 2 = 0.
int32_t LayerCacheEntry::originPixelX(int32_t areaLeft) const
{
    return int32_t((int64_t(originX) >> 8) - areaLeft);
}

int32_t LayerCacheEntry::originPixelY(int32_t areaTop) const
{
    return int32_t((int64_t(originY) >> 8) - areaTop);
}

namespace PixelBufferWriters {
namespace {

// Floor division and the matching non-negative remainder for 1/256-pixel positions.
inline int64_t wholePixel(int64_t position)
{
    return position >> 8;
}

// Together with wholePixel this splits a negative position correctly: -1 becomes pixel -1 with
// fraction 255, since -256 + 255 = -1.
inline int64_t fraction(int64_t position)
{
    return position & 255;
}

// The layer's pixel count, or -1 when its working buffer cannot hold its pixels.
int64_t pixelCount(const LayerCacheEntry &layer)
{
    if (layer.width < 0 || layer.height < 0 || !layer.workingBuffer)
        return -1;
    // Widened before multiplying, so that large dimensions cannot overflow 32 bits. A layer of
    // zero width or height counts 0 pixels and is accepted.
    const int64_t count = int64_t(layer.width) * layer.height;
    return int64_t(layer.workingBuffer->size()) >= count * 3 ? count : -1;
}

// Clears the whole buffer, including bytes beyond the layer's pixels, and does nothing when there
// is no buffer.
void fillBlack(LayerCacheEntry &layer)
{
    if (layer.workingBuffer)
        std::fill(layer.workingBuffer->begin(), layer.workingBuffer->end(), uint8_t(0));
}

// The layer's origin measured from the frame's top left corner, still in 1/256 pixels; unlike
// originPixelX and originPixelY it keeps the fraction the bilinear samplers need.
struct RelativeOrigin
{
    int64_t x;
    int64_t y;
};

RelativeOrigin relativeOrigin(const LayerCacheEntry &layer, int32_t areaLeft, int32_t areaTop)
{
    return {int64_t(layer.originX) - 256 * int64_t(areaLeft), int64_t(layer.originY) - 256 * int64_t(areaTop)};
}

// The same sample where each neighbour outside the frame counts as black.
inline void sampleBilinearClipped(const uint8_t *frameData, int32_t width, int32_t height, int64_t stride,
                                  int64_t u, int64_t v, uint8_t *out)
{
    const int64_t x0 = wholePixel(u);
    const int64_t y0 = wholePixel(v);
    const uint32_t fx = uint32_t(fraction(u));
    const uint32_t fy = uint32_t(fraction(v));
    // Each weight is rounded down by itself, so their sum can fall short of 256: fractions 128 and
    // 128 give 64 four times, but 1 and 1 give 254, 0, 0, 0. The sum never exceeds 256, so the
    // result fits a byte. On a whole pixel the weights are 256, 0, 0, 0 and the pixel comes
    // through unchanged.
    const uint32_t weights[4] = {(256 - fx) * (256 - fy) / 256, fx * (256 - fy) / 256, (256 - fx) * fy / 256,
                                 fx * fy / 256};
    uint32_t sum[3] = {0, 0, 0};
    for (int n = 0; n < 4; ++n) {
        // Bit 0 of n selects the right neighbour and bit 1 the lower one, matching the order of
        // the weights.
        const int64_t x = x0 + (n & 1);
        const int64_t y = y0 + (n >> 1);
        // A skipped neighbour adds nothing while its weight is still counted, so the layer fades
        // to black across the frame's edge.
        if (x < 0 || x >= width || y < 0 || y >= height)
            continue;
        const uint8_t *p = frameData + y * stride + x * 3;
        for (int c = 0; c < 3; ++c)
            sum[c] += p[c] * weights[n];
    }
    for (int c = 0; c < 3; ++c)
        out[c] = uint8_t(sum[c] / 256);
}

bool isAxisAligned(uint16_t rotation)
{
    return rotation == 0 || rotation == 180 || rotation == 90 || rotation == kRotationMinus90;
}

// Whole pixels covered by `count` steps of `step`, rounded toward minus infinity; one more
// when the layer is not on whole pixels and the product falls between pixels.
int32_t extent(int64_t count, int64_t step, bool integral)
{
    // Ten steps of 300 make 3000, which is 11 whole pixels and a remainder of 184; a layer that is
    // not integral therefore gets 12.
    const int64_t product = count * step;
    int64_t whole = product >> 8;
    if (!integral && (product & 255) != 0)
        ++whole;
    return int32_t(whole);
}

// Corner flags as bits of a word, so that the per-layer choice of sampler allocates nothing.
uint32_t axisAlignedOutsideMask(uint16_t rotation, int32_t ox, int32_t oy, int32_t ex, int32_t ey, int32_t width,
                                int32_t height);
uint32_t rotatedOutsideMask(const LayerCacheEntry &layer, int32_t areaLeft, int32_t areaTop, int32_t width,
                            int32_t height);

// Bit k of the mask becomes flag k, in the corner order first pixel, end of the first row, end of
// the last row, start of the last row.
Pylon::bitvector cornerBits(uint32_t mask)
{
    Pylon::bitvector flags(4);
    for (uint64_t k = 0; k < 4; ++k)
        if (mask >> k & 1)
            flags.set(k);
    return flags;
}

} // namespace

void writeGridLayer(const FrameParameters &frame, LayerCacheEntry &layer)
{
    // A missing size counts as zero and leads to the black layer below, as does a missing frame or
    // a buffer that is too small.
    const int32_t width = frame.width ? *frame.width : 0;
    const int32_t height = frame.height ? *frame.height : 0;
    if (!frame.frameData || width <= 0 || height <= 0 || pixelCount(layer) < 0) {
        fillBlack(layer);
        return;
    }
    const int32_t left = frame.area.left();
    const int32_t top = frame.area.top();
    const int64_t stride = frameStride(width);

    if (!isAxisAligned(layer.rotation)) {
        const uint32_t flags = rotatedOutsideMask(layer, left, top, width, height);
        // Sample positions are linear in column and row, so they lie between the four corners;
        // when no corner is flagged, no sample or neighbour can leave the frame and the unchecked
        // sampler may run.
        if (flags) {
            writeBilinearClipped(frame.frameData, width, height, stride, layer, left, top, cornerBits(flags));
        } else {
            // A rotated walk crosses a new frame row every few samples and waits for each;
            // asked for all at once, they arrive together.
            prefetchGridLayer(frame, layer);
            writeBilinear(frame.frameData, stride, layer, left, top);
        }
        return;
    }

    const bool upright = layer.rotation == 0 || layer.rotation == 180;
    // a is the step from column to column and b the step from row to row, each taken on the one
    // frame axis it moves along at this rotation: at 90 degrees a row runs along y.
    const int32_t a = upright ? layer.columnStepX : layer.columnStepY;
    const int32_t b = upright ? layer.rowStepY : layer.rowStepX;
    // Copies take whole frame pixels from the origin down: only a layer that starts on a pixel
    // may use them. One that starts between pixels (a placement on half pixels) is sampled
    // where it is drawn, between its neighbours.
    const bool onPixel = (layer.originX & 255) == 0 && (layer.originY & 255) == 0;
    // Both steps must be the same whole number of pixels, apart from sign, for the copying writers
    // to apply. Steps of 512 and -512 from an origin of 1024, 2048 qualify; a step of 300 or an
    // origin of 1152 does not.
    const bool integral = std::abs(a) == std::abs(b) && a % 256 == 0 && onPixel;
    const int32_t extentX = extent(layer.width, a, integral);
    const int32_t extentY = extent(layer.height, b, integral);
    // The extents span the full width and height, one step past the last pixel, so a layer that
    // ends close to the right or lower edge is already sent to the clipped sampler. On whole
    // pixels that sampler returns the same values as a copy.
    const uint32_t flags = axisAlignedOutsideMask(layer.rotation, layer.originPixelX(left), layer.originPixelY(top),
                                                  extentX, extentY, width, height);
    // The unchecked samplers only ever read between the corners and their right and lower
    // neighbours; a layer whose steps do not follow its rotation is caught here too.
    if (flags || rotatedOutsideMask(layer, left, top, width, height)) {
        // The flags of the first check are passed on even if just the second one failed; they are
        // then empty, and the layer is sampled instead of being left black.
        writeBilinearClipped(frame.frameData, width, height, stride, layer, left, top, cornerBits(flags));
        return;
    }
    // A step of one pixel allows a straight copy, a larger whole step skips frame pixels without
    // blending, and the rest needs interpolation.
    if (integral && std::abs(a) == 256)
        copyPixels(frame.frameData, stride, layer, left, top);
    else if (integral)
        writeWholePixels(frame.frameData, stride, layer, left, top);
    else
        writeBilinearAxisAligned(frame.frameData, stride, layer, left, top);
}

// Asks for the cache lines a grid layer will read. It is a hint alone: returning early costs time
// but does not change the sampled pixels.
void prefetchGridLayer(const FrameParameters &frame, const LayerCacheEntry &layer)
{
    const int32_t width = frame.width ? *frame.width : 0;
    const int32_t height = frame.height ? *frame.height : 0;
    if (!frame.frameData || width <= 0 || height <= 0 || layer.width <= 0 || layer.height <= 0
        || !layer.freeX.empty())
        return;
    // The box around the four corners, with the lower and right neighbours, inside the frame.
    const RelativeOrigin origin = relativeOrigin(layer, frame.area.left(), frame.area.top());
    const int64_t columns = int64_t(layer.width) - 1;
    const int64_t rows = int64_t(layer.height) - 1;
    int64_t left = INT64_MAX, right = INT64_MIN, top = INT64_MAX, bottom = INT64_MIN;
    // Corners 1 and 2 lie at the last column, corners 2 and 3 at the last row. With rotation any
    // of them can be the extreme one, so the box is grown over all four.
    for (int k = 0; k < 4; ++k) {
        const int64_t j = (k == 1 || k == 2) ? columns : 0;
        const int64_t i = k >= 2 ? rows : 0;
        const int64_t x = wholePixel(origin.x + j * layer.columnStepX + i * layer.rowStepX);
        const int64_t y = wholePixel(origin.y + j * layer.columnStepY + i * layer.rowStepY);
        left = std::min(left, x);
        right = std::max(right, x + 1);
        top = std::min(top, y);
        bottom = std::max(bottom, y + 1);
    }
    // Clamping keeps the computed addresses inside the frame; a box entirely outside ends up with
    // its sides crossed and is left alone.
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, width - 1);
    bottom = std::min<int64_t>(bottom, height - 1);
    if (left > right || top > bottom)
        return;
    // Beyond a few hundred cache lines the first would be evicted before they are read.
    constexpr int64_t kLine = 64;
    // An upper estimate: the 2 covers the partly used lines at both ends of a row. A box 100
    // pixels wide and 60 high gives 60 * (300 / 64 + 2) = 360 lines and is fetched; at 65 rows it
    // gives 390 and is not.
    const int64_t lines = (bottom - top + 1) * ((right - left + 1) * 3 / kLine + 2);
    if (lines > 384)
        return;
    const int64_t stride = frameStride(width);
    for (int64_t y = top; y <= bottom; ++y) {
        const uint8_t *row = frame.frameData + y * stride;
        // Rounded down to a line boundary, so that stepping by 64 meets the line holding the last
        // byte even when the row starts in the middle of a line.
        const uintptr_t first = reinterpret_cast<uintptr_t>(row + left * 3) & ~uintptr_t(kLine - 1);
        const uintptr_t last = reinterpret_cast<uintptr_t>(row + right * 3 + 2);
        for (uintptr_t at = first; at <= last; at += kLine)
            __builtin_prefetch(reinterpret_cast<const void *>(at));
    }
}

void writeFreePixels(const uint8_t *frameData, int32_t width, int32_t height, LayerCacheEntry &layer,
                     int32_t areaLeft, int32_t areaTop)
{
    const int64_t count = pixelCount(layer);
    if (count < 0) {
        fillBlack(layer);
        return;
    }
    const int64_t stride = frameStride(width);
    uint8_t *out = layer.workingBuffer->data();
    for (int64_t k = 0; k < count; ++k, out += 3) {
        // The position lists may be shorter than the layer; pixels past their end turn black, as
        // do disabled ones and those outside the frame.
        const bool known = size_t(k) < layer.freeX.size() && size_t(k) < layer.freeY.size();
        if (frameData && known && layer.freeEnabled.test(uint64_t(k))) {
            // Half-way positions round down.
            const int64_t x = ((int64_t(layer.freeX[size_t(k)]) + 127) >> 8) - areaLeft;
            const int64_t y = ((int64_t(layer.freeY[size_t(k)]) + 127) >> 8) - areaTop;
            if (x >= 0 && x < width && y >= 0 && y < height) {
                std::memcpy(out, frameData + y * stride + x * 3, 3);
                continue;
            }
        }
        out[0] = out[1] = out[2] = 0;
    }
}

// Copies one frame pixel per layer pixel without testing bounds, so the whole layer must lie
// inside the frame and start on a whole pixel. The direction comes from the rotation, not from the
// layer's steps. A buffer that is too small is left as it was.
void copyPixels(const uint8_t *frameData, int64_t stride, LayerCacheEntry &layer, int32_t areaLeft, int32_t areaTop)
{
    if (pixelCount(layer) < 0)
        return;
    const int64_t ox = layer.originPixelX(areaLeft);
    const int64_t oy = layer.originPixelY(areaTop);
    const int64_t w = layer.width;
    const int64_t h = layer.height;
    uint8_t *out = layer.workingBuffer->data();
    for (int64_t i = 0; i < h; ++i) {
        // Unrotated rows are contiguous in the frame and are copied in one piece; the other
        // rotations read a separate position for each pixel.
        if (layer.rotation == 0) {
            std::memcpy(out, frameData + (oy + i) * stride + ox * 3, size_t(w * 3));
            out += w * 3;
            continue;
        }
        for (int64_t j = 0; j < w; ++j, out += 3) {
            int64_t x = 0;
            int64_t y = 0;
            switch (layer.rotation) {
            case 180:
                x = ox - j;
                y = oy - i;
                break;
            // At 90 degrees a row runs down the frame and the following rows move left: from
            // origin (10, 5), row 1 and column 2 read pixel (9, 7).
            case 90:
                x = ox - i;
                y = oy + j;
                break;
            default: // -90
                x = ox + i;
                y = oy - j;
                break;
            }
            std::memcpy(out, frameData + y * stride + x * 3, 3);
        }
    }
}

void writeWholePixels(const uint8_t *frameData, int64_t stride, LayerCacheEntry &layer, int32_t areaLeft,
                      int32_t areaTop)
{
    if (pixelCount(layer) < 0)
        return;
    const bool upright = layer.rotation == 0 || layer.rotation == 180;
    // The division loses nothing for the layers writeGridLayer sends here, whose steps are
    // multiples of 256. The sign is kept, so -512 becomes -2 and walks backward over every second
    // pixel.
    const int64_t stepA = (upright ? layer.columnStepX : layer.columnStepY) / 256;
    const int64_t stepB = (upright ? layer.rowStepY : layer.rowStepX) / 256;
    const int64_t ox = layer.originPixelX(areaLeft);
    const int64_t oy = layer.originPixelY(areaTop);
    uint8_t *out = layer.workingBuffer->data();
    for (int64_t i = 0; i < layer.height; ++i) {
        for (int64_t j = 0; j < layer.width; ++j, out += 3) {
            const int64_t x = upright ? ox + j * stepA : ox + i * stepB;
            const int64_t y = upright ? oy + i * stepB : oy + j * stepA;
            std::memcpy(out, frameData + y * stride + x * 3, 3);
        }
    }
}

// Takes both components of each step, as a rotated row moves in x and y at once. No frame size is
// passed on, so the corners and their right and lower neighbours must have been checked before.
void writeBilinear(const uint8_t *frameData, int64_t stride, LayerCacheEntry &layer, int32_t areaLeft,
                   int32_t areaTop)
{
    if (pixelCount(layer) < 0)
        return;
    const RelativeOrigin origin = relativeOrigin(layer, areaLeft, areaTop);
    const SampleGrid grid{origin.x,       origin.y,    layer.columnStepX, layer.columnStepY, layer.rowStepX,
                          layer.rowStepY, layer.width, layer.height};
    sampleBilinearGrid(frameData, stride, grid, layer.workingBuffer->data());
}

void writeBilinearAxisAligned(const uint8_t *frameData, int64_t stride, LayerCacheEntry &layer, int32_t areaLeft,
                              int32_t areaTop)
{
    if (pixelCount(layer) < 0)
        return;
    const bool upright = layer.rotation == 0 || layer.rotation == 180;
    const RelativeOrigin origin = relativeOrigin(layer, areaLeft, areaTop);
    // Along a row only the position across it moves, from row to row only the other.
    const SampleGrid grid{origin.x,
                          origin.y,
                          upright ? layer.columnStepX : 0,
                          upright ? 0 : layer.columnStepY,
                          upright ? 0 : layer.rowStepX,
                          upright ? layer.rowStepY : 0,
                          layer.width,
                          layer.height};
    sampleBilinearGrid(frameData, stride, grid, layer.workingBuffer->data());
}

void writeBilinearClipped(const uint8_t *frameData, int32_t width, int32_t height, int64_t stride,
                          LayerCacheEntry &layer, int32_t areaLeft, int32_t areaTop,
                          const Pylon::bitvector &cornerFlags)
{
    // Blackened first, so that the early return below leaves a black layer and not the previous
    // frame's pixels.
    fillBlack(layer);
    // Four flagged corners skip the sampling altogether. Just the number of flags matters here;
    // which corners they are has no effect on the sampling.
    if (pixelCount(layer) < 0 || cornerFlags.count() >= 4)
        return;
    const RelativeOrigin origin = relativeOrigin(layer, areaLeft, areaTop);
    uint8_t *out = layer.workingBuffer->data();
    for (int64_t i = 0; i < layer.height; ++i) {
        // Each row starts again from the origin, in 64-bit arithmetic, so a long layer with large
        // steps cannot overflow.
        int64_t u = origin.x + i * layer.rowStepX;
        int64_t v = origin.y + i * layer.rowStepY;
        for (int64_t j = 0; j < layer.width; ++j, out += 3, u += layer.columnStepX, v += layer.columnStepY)
            sampleBilinearClipped(frameData, width, height, stride, u, v, out);
    }
}

namespace {

// ex is the signed extent along a row and ey the one from row to row, so at 90 and -90 degrees ex
// is added to y and ey to x. The sums are made in 64 bits to avoid overflow.
uint32_t axisAlignedOutsideMask(uint16_t rotation, int32_t ox, int32_t oy, int32_t ex, int32_t ey, int32_t width,
                                int32_t height)
{
    const int64_t x = ox;
    const int64_t y = oy;
    bool a = false, b = false, c = false, d = false;
    switch (rotation) {
    case 0:
        a = x < 0;
        // The 1 makes room for the right neighbour a bilinear sample reads. With x = 95, ex = 10
        // and a width of 100 this gives 106 >= 100; if the other three sides are inside, b alone
        // is set and the mask is 6, corners 1 and 2.
        b = x + ex + 1 >= width;
        c = y < 0;
        d = y + ey + 1 >= height;
        break;
    case 180:
        // The layer runs left and up from its origin here, so the origin is tested against the
        // right and lower edges and the extents are negative.
        a = x + 1 >= width;
        b = x + ex < 0;
        c = y + 1 >= height;
        d = y + ey < 0;
        break;
    case 90:
        a = y < 0;
        b = y + ex + 1 >= height;
        c = x + 1 >= width;
        d = x + ey < 0;
        break;
    case kRotationMinus90:
        a = y + 1 >= height;
        b = y + ex < 0;
        c = x + ey + 1 >= width;
        d = x < 0;
        break;
    default:
        PYLON_TRAP("Incorrect optimal rotation");
    }
    // A corner is outside when either of the two sides that meet in it is.
    return uint32_t(a || c) | uint32_t(b || c) << 1 | uint32_t(b || d) << 2 | uint32_t(a || d) << 3;
}

uint32_t rotatedOutsideMask(const LayerCacheEntry &layer, int32_t areaLeft, int32_t areaTop, int32_t width,
                            int32_t height)
{
    // Works from the steps themselves and not from the rotation, which is why writeGridLayer also
    // uses it to check axis-aligned layers.
    const RelativeOrigin origin = relativeOrigin(layer, areaLeft, areaTop);
    // The corners are the positions of the last pixels, so one step less than the pixel count.
    const int64_t columns = int64_t(layer.width) - 1;
    const int64_t rows = int64_t(layer.height) - 1;
    const int64_t k0x = origin.x, k0y = origin.y;
    const int64_t k1x = k0x + columns * layer.columnStepX, k1y = k0y + columns * layer.columnStepY;
    const int64_t k2x = k1x + rows * layer.rowStepX, k2y = k1y + rows * layer.rowStepY;
    const int64_t k3x = k0x + rows * layer.rowStepX, k3y = k0y + rows * layer.rowStepY;
    const int64_t corners[4][2] = {{k0x, k0y}, {k1x, k1y}, {k2x, k2y}, {k3x, k3y}};
    uint32_t flags = 0;
    for (int k = 0; k < 4; ++k) {
        const int64_t x = wholePixel(corners[k][0]);
        const int64_t y = wholePixel(corners[k][1]);
        // The right and lower neighbours must exist too: in a frame 100 wide, whole pixel 98
        // passes and 99 is flagged, even if its fraction is zero.
        if (!(x >= 0 && x + 1 < width && y >= 0 && y + 1 < height))
            flags |= 1u << k;
    }
    return flags;
}

} // namespace

Pylon::bitvector axisAlignedOutsideCorners(uint16_t rotation, int32_t ox, int32_t oy, int32_t ex, int32_t ey,
                                           int32_t width, int32_t height)
{
    return cornerBits(axisAlignedOutsideMask(rotation, ox, oy, ex, ey, width, height));
}

Pylon::bitvector rotatedOutsideCorners(const LayerCacheEntry &layer, int32_t areaLeft, int32_t areaTop,
                                       int32_t width, int32_t height)
{
    return cornerBits(rotatedOutsideMask(layer, areaLeft, areaTop, width, height));
}

} // namespace PixelBufferWriters
} // namespace PanelProcessing
