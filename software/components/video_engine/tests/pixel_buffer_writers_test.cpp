#include "panel_processing/bilinear_row.h"
#include "panel_processing/pixel_buffer_writers.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace PanelProcessing;
namespace W = PanelProcessing::PixelBufferWriters;

namespace {

using Rgb = std::array<uint8_t, 3>;

// A frame whose pixel (x, y) is (10x + 1, 10y + 2, 200); row padding bytes hold 0xEE so a
// read of padding shows up as a wrong colour. Sized exactly, so AddressSanitizer sees any
// read past it.
struct TestFrame
{
    TestFrame(int32_t w, int32_t h) : width(w), height(h), data(size_t(W::frameStride(w) * h), 0xEE)
    {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t *p = &data[size_t(y * W::frameStride(w) + x * 3)];
                p[0] = uint8_t(10 * x + 1);
                p[1] = uint8_t(10 * y + 2);
                p[2] = 200;
            }
    }
    static Rgb pixel(int32_t x, int32_t y) { return {{uint8_t(10 * x + 1), uint8_t(10 * y + 2), 200}}; }

    FrameParameters parameters(QRect area = QRect(0, 0, 1, 1))
    {
        FrameParameters p;
        p.area = area;
        p.width = &width;
        p.height = &height;
        p.frameData = data.data();
        return p;
    }

    int32_t width;
    int32_t height;
    std::vector<uint8_t> data;
};

struct Geometry
{
    int16_t w, h;
    int32_t ox, oy;
    int16_t cx, cy, rx, ry;
    uint16_t rotation;
};

LayerCacheEntry gridLayer(const Geometry &g)
{
    LayerCacheEntry layer;
    layer.width = g.w;
    layer.height = g.h;
    layer.originX = g.ox;
    layer.originY = g.oy;
    layer.columnStepX = g.cx;
    layer.columnStepY = g.cy;
    layer.rowStepX = g.rx;
    layer.rowStepY = g.ry;
    layer.rotation = g.rotation;
    layer.pixelBytes = uint32_t(3 * g.w * g.h);
    layer.workingBuffer = std::make_shared<std::vector<uint8_t>>(layer.pixelBytes, 0x55);
    return layer;
}

Rgb out(const LayerCacheEntry &layer, int row, int column)
{
    const uint8_t *p = layer.workingBuffer->data() + 3 * (row * layer.width + column);
    return {{p[0], p[1], p[2]}};
}

} // namespace

TEST(PixelBufferWriters, WholePixelLayersCopyTheirSourcePixels)
{
    struct Case
    {
        const char *name;
        Geometry geometry;
        // Source pixel of output (row, column).
        std::pair<int, int> (*source)(int row, int column);
    };
    const Case cases[] = {
        {"1:1 upright", {4, 3, 2560, 2560, 256, 0, 0, 256, 0},
         [](int i, int j) { return std::make_pair(10 + j, 10 + i); }},
        {"every second pixel", {4, 3, 512, 256, 512, 0, 0, 512, 0},
         [](int i, int j) { return std::make_pair(2 + 2 * j, 1 + 2 * i); }},
        {"rotated 90", {4, 3, 12 * 256, 2 * 256, 0, 256, -256, 0, 90},
         [](int i, int j) { return std::make_pair(12 - i, 2 + j); }},
        {"rotated -90", {4, 3, 2 * 256, 14 * 256, 0, -256, 256, 0, W::kRotationMinus90},
         [](int i, int j) { return std::make_pair(2 + i, 14 - j); }},
        {"rotated 180", {4, 3, 15 * 256, 15 * 256, -256, 0, 0, -256, 180},
         [](int i, int j) { return std::make_pair(15 - j, 15 - i); }},
        {"rotated 90, two pixels a step", {3, 2, 12 * 256, 2 * 256, 0, 512, -512, 0, 90},
         [](int i, int j) { return std::make_pair(12 - 2 * i, 2 + 2 * j); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame frame(20, 20);
        LayerCacheEntry layer = gridLayer(c.geometry);
        W::writeGridLayer(frame.parameters(), layer);
        for (int i = 0; i < layer.height; ++i)
            for (int j = 0; j < layer.width; ++j) {
                const auto s = c.source(i, j);
                EXPECT_EQ(out(layer, i, j), TestFrame::pixel(s.first, s.second)) << i << "," << j;
            }
    }
}

// Whole-pixel steps from an origin between two pixels (a layer placed on half pixels): each
// sample is taken where the layer is drawn, half from either neighbour, not from the pixel
// the origin rounds down to.
TEST(PixelBufferWriters, WholeStepsFromHalfPixelOriginsSampleBetweenNeighbours)
{
    struct Case
    {
        const char *name;
        Geometry geometry;
        int firstColumn, columnStep;
    };
    const Case cases[] = {
        {"1:1 from x 3.5", {4, 2, 3 * 256 + 128, 10 * 256, 256, 0, 0, 256, 0}, 3, 1},
        {"two pixels a step from x 2.5", {4, 2, 2 * 256 + 128, 10 * 256, 512, 0, 0, 512, 0}, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame frame(20, 20);
        LayerCacheEntry layer = gridLayer(c.geometry);
        W::writeGridLayer(frame.parameters(), layer);
        const int rowStep = c.geometry.ry / 256;
        for (int i = 0; i < layer.height; ++i)
            for (int j = 0; j < layer.width; ++j) {
                const int x = c.firstColumn + j * c.columnStep;
                const int y = 10 + i * rowStep;
                const Rgb left = TestFrame::pixel(x, y);
                const Rgb right = TestFrame::pixel(x + 1, y);
                const Rgb mixed{{uint8_t((left[0] + right[0]) / 2), left[1], left[2]}};
                EXPECT_EQ(out(layer, i, j), mixed) << i << "," << j;
            }
    }
}

TEST(PixelBufferWriters, SampledAreaCornerIsSubtracted)
{
    TestFrame frame(20, 20);
    LayerCacheEntry layer = gridLayer({2, 2, 2560, 2560, 256, 0, 0, 256, 0});
    W::writeGridLayer(frame.parameters(QRect(4, 6, 10, 10)), layer);
    EXPECT_EQ(out(layer, 0, 0), TestFrame::pixel(6, 4));
    EXPECT_EQ(out(layer, 1, 1), TestFrame::pixel(7, 5));
}

TEST(PixelBufferWriters, BilinearWeightsNeighboursByTheFraction)
{
    // A frame of one grey level per pixel so the expected mix is easy to state.
    TestFrame frame(8, 8);
    auto setPixel = [&](int x, int y, uint8_t v) {
        uint8_t *p = &frame.data[size_t(y * W::frameStride(8) + x * 3)];
        p[0] = p[1] = p[2] = v;
    };
    setPixel(3, 3, 100);
    setPixel(4, 3, 200);
    setPixel(3, 4, 40);
    setPixel(4, 4, 0);
    // Steps of 1.5 pixels, first sample at (3.5, 3.5): each neighbour weighs 64/256.
    LayerCacheEntry layer = gridLayer({2, 2, 3 * 256 + 128, 3 * 256 + 128, 384, 0, 0, 384, 0});
    W::writeGridLayer(frame.parameters(), layer);
    EXPECT_EQ(out(layer, 0, 0), (Rgb{{85, 85, 85}}));

    // Any other angle goes through the general walk: (3.5, 3.5) again at 30 degrees.
    LayerCacheEntry rotated = gridLayer({2, 2, 3 * 256 + 128, 3 * 256 + 128, 222, 128, -128, 222, 30});
    W::writeGridLayer(frame.parameters(), rotated);
    EXPECT_EQ(out(rotated, 0, 0), (Rgb{{85, 85, 85}}));

    // Weights are rounded down on their own: at fx = fy = 100 they sum to 254, so 255
    // comes out as 253, never brighter.
    setPixel(5, 5, 255);
    setPixel(6, 5, 255);
    setPixel(5, 6, 255);
    setPixel(6, 6, 255);
    LayerCacheEntry quarter = gridLayer({1, 1, 5 * 256 + 100, 5 * 256 + 100, 384, 0, 0, 384, 0});
    W::writeGridLayer(frame.parameters(), quarter);
    EXPECT_EQ(out(quarter, 0, 0)[0], 253);
}

// Every channel weighed on its own, as the samplers are specified: the fast samplers must
// give these bytes exactly, also for bright pixels whose sums come closest to overflowing.
TEST(PixelBufferWriters, FastBilinearEqualsThePerChannelSumsByteForByte)
{
    TestFrame frame(64, 64);
    uint32_t seed = 12345;
    for (uint8_t &b : frame.data) {
        seed = seed * 1103515245u + 12345u;
        // Mostly the extremes, where a carry between channels would show.
        const uint32_t r = seed >> 16;
        b = r % 3 == 0 ? 255 : r % 3 == 1 ? 0 : uint8_t(r >> 4);
    }
    const int64_t stride = W::frameStride(64);
    auto expected = [&](int64_t u, int64_t v) {
        const uint32_t fx = uint32_t(u & 255), fy = uint32_t(v & 255);
        const uint32_t w[4] = {((256 - fx) * (256 - fy)) >> 8, (fx * (256 - fy)) >> 8, ((256 - fx) * fy) >> 8,
                               (fx * fy) >> 8};
        const uint8_t *p00 = frame.data.data() + (v >> 8) * stride + (u >> 8) * 3;
        const uint8_t *p01 = p00 + stride;
        Rgb rgb;
        for (int c = 0; c < 3; ++c)
            rgb[size_t(c)] = uint8_t((p00[c] * w[0] + p00[c + 3] * w[1] + p01[c] * w[2] + p01[c + 3] * w[3]) >> 8);
        return rgb;
    };
    const Geometry cases[] = {
        {12, 9, 20 * 256 + 37, 10 * 256 + 201, 222, 128, -128, 222, 30},    // rotated 30 degrees
        {12, 9, 30 * 256 + 5, 8 * 256 + 250, 200, -171, 171, 200, 319},     // rotated -41 degrees
        {10, 10, 3 * 256 + 77, 4 * 256 + 129, 333, 0, 0, 411, 0},           // scaled, upright
        {10, 10, 40 * 256 + 77, 4 * 256 + 129, 0, 301, -301, 0, 90},        // scaled, quarter turn
        {13, 7, 50 * 256 + 3, 2 * 256 + 250, 1, 256, -256, 1, 89},          // one step off a quarter turn
        {9, 11, 50 * 256 + 200, 50 * 256 + 9, -229, -115, 115, -229, 207},  // rotated 207 degrees
        {17, 3, 2 * 256 + 1, 30 * 256 + 255, 254, -31, 31, 254, 353},       // rotated -7 degrees, odd width
        {1, 5, 20 * 256 + 128, 20 * 256 + 128, 181, 181, -181, 181, 45},    // a single column
        // The last sample's lower-right neighbour is the frame's last pixel, the last bytes of
        // the exactly sized frame.
        {4, 4, 62 * 256 + 100 - 690, 62 * 256 + 100 - 810, 250, 20, -20, 250, 5},
    };
    for (const Geometry &g : cases) {
        LayerCacheEntry layer = gridLayer(g);
        W::writeGridLayer(frame.parameters(QRect(0, 0, 64, 64)), layer);
        for (int i = 0; i < g.h; ++i)
            for (int j = 0; j < g.w; ++j) {
                const int64_t u = g.ox + int64_t(i) * g.rx + int64_t(j) * g.cx;
                const int64_t v = g.oy + int64_t(i) * g.ry + int64_t(j) * g.cy;
                ASSERT_EQ(out(layer, i, j), expected(u, v)) << "rotation " << g.rotation << " pixel " << i << "," << j;
            }
    }
}

// Every pair of fractions once, each from other neighbours, through every grid sampler this
// processor has and through the layer writers' rotated and axis-aligned walks.
TEST(PixelBufferWriters, FastBilinearEqualsThePerChannelSumsForEveryFraction)
{
    TestFrame frame(260, 260);
    uint32_t seed = 99;
    for (uint8_t &b : frame.data) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t r = seed >> 16;
        b = r % 4 == 0 ? 255 : uint8_t(r >> 3);
    }
    const int64_t stride = W::frameStride(260);
    // Steps of one pixel and 1/256: sample (i, j) has the fractions (j, i) and its upper
    // left neighbour at (j, i).
    auto expected = [&](int i, int j) {
        const uint32_t fx = uint32_t(j), fy = uint32_t(i);
        const uint32_t w[4] = {((256 - fx) * (256 - fy)) >> 8, (fx * (256 - fy)) >> 8, ((256 - fx) * fy) >> 8,
                               (fx * fy) >> 8};
        const uint8_t *a = frame.data.data() + i * stride + j * 3;
        const uint8_t *b = a + stride;
        Rgb rgb;
        for (int c = 0; c < 3; ++c)
            rgb[size_t(c)] = uint8_t((a[c] * w[0] + a[c + 3] * w[1] + b[c] * w[2] + b[c + 3] * w[3]) >> 8);
        return rgb;
    };

    for (const W::NamedGridSampler &sampler : W::bilinearGridSamplers()) {
        SCOPED_TRACE(sampler.name);
        std::vector<uint8_t> grid(3 * 256 * 256 + 1, 0x55);
        sampler.sample(frame.data.data(), stride, {0, 0, 257, 0, 0, 257, 256, 256}, grid.data());
        for (int i = 0; i < 256; ++i)
            for (int j = 0; j < 256; ++j) {
                const uint8_t *p = &grid[size_t(3 * (256 * i + j))];
                ASSERT_EQ((Rgb{{p[0], p[1], p[2]}}), expected(i, j)) << "fractions " << j << "," << i;
            }
        ASSERT_EQ(grid.back(), 0x55) << "written past the grid";

        // Three rows of every length up to two chunks and beyond, so each tail is written.
        for (int count = 1; count <= 20; ++count) {
            std::vector<uint8_t> rows(size_t(3 * 3 * count + 1), 0x55);
            sampler.sample(frame.data.data(), stride, {0, 100 * 257, 257, 0, 0, 257, count, 3}, rows.data());
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < count; ++j) {
                    const uint8_t *p = &rows[size_t(3 * (count * i + j))];
                    ASSERT_EQ((Rgb{{p[0], p[1], p[2]}}), expected(100 + i, j)) << count << " columns, " << i << "," << j;
                }
            ASSERT_EQ(rows.back(), 0x55) << "written past rows of " << count;
        }
    }

    for (uint16_t rotation : {uint16_t(30), uint16_t(0)}) {
        SCOPED_TRACE(rotation);
        LayerCacheEntry layer = gridLayer({256, 256, 0, 0, 257, 0, 0, 257, rotation});
        W::writeGridLayer(frame.parameters(QRect(0, 0, 260, 260)), layer);
        for (int i = 0; i < 256; ++i)
            for (int j = 0; j < 256; ++j)
                ASSERT_EQ(out(layer, i, j), expected(i, j)) << "fractions " << j << "," << i;
    }
}

TEST(PixelBufferWriters, LayersOverTheFrameEdgeAreClippedToBlack)
{
    TestFrame frame(10, 10);
    // Starts one pixel left of the frame: column 0 is all outside, column 1 the frame's
    // column 0.
    LayerCacheEntry left = gridLayer({3, 2, -256, 256, 256, 0, 0, 256, 0});
    W::writeGridLayer(frame.parameters(), left);
    EXPECT_EQ(out(left, 0, 0), (Rgb{{0, 0, 0}}));
    EXPECT_EQ(out(left, 0, 1), TestFrame::pixel(0, 1));
    EXPECT_EQ(out(left, 1, 2), TestFrame::pixel(1, 2));

    // Half a pixel left of the frame: the first column mixes black with column 0.
    LayerCacheEntry half = gridLayer({2, 1, -128, 256, 256, 0, 0, 256, 0});
    W::writeGridLayer(frame.parameters(), half);
    EXPECT_EQ(out(half, 0, 0)[0], 0);
    EXPECT_EQ(out(half, 0, 0)[2], 100);
    EXPECT_EQ(out(half, 0, 1)[2], 200);

    // Wider than the frame on both sides: every corner is outside and the layer stays
    // black although its middle crosses the frame.
    LayerCacheEntry wide = gridLayer({14, 1, -512, 512, 256, 0, 0, 256, 0});
    W::writeGridLayer(frame.parameters(), wide);
    for (int j = 0; j < wide.width; ++j)
        EXPECT_EQ(out(wide, 0, j), (Rgb{{0, 0, 0}})) << j;
}

TEST(PixelBufferWriters, CornerFlagsPerRotation)
{
    struct Case
    {
        uint16_t rotation;
        int32_t ox, oy, ex, ey;
        uint32_t expected; // bit k = corner k
    };
    // Frame 10 x 10.
    const Case cases[] = {
        {0, 1, 1, 4, 4, 0x0},
        {0, -1, 1, 4, 4, 0x9},   // A: first column outside
        {0, 1, -1, 4, 4, 0x3},   // C: first row outside
        {0, 6, 1, 4, 4, 0x6},    // B: right edge reached
        {0, 1, 6, 4, 4, 0xC},    // D: bottom edge reached
        {180, 9, 5, -4, -4, 0x9},
        {90, 5, -1, 4, 4, 0x9},
        {W::kRotationMinus90, 2, 9, 4, 4, 0x9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rotation << " " << c.ox << "," << c.oy);
        const Pylon::bitvector flags = W::axisAlignedOutsideCorners(c.rotation, c.ox, c.oy, c.ex, c.ey, 10, 10);
        uint32_t got = 0;
        for (uint64_t b : flags)
            got |= 1u << b;
        EXPECT_EQ(got, c.expected);
    }
    EXPECT_DEATH(W::axisAlignedOutsideCorners(45, 0, 0, 1, 1, 10, 10), "Trap: '\"Incorrect optimal rotation\"' is TRUE");
}

TEST(PixelBufferWriters, FreePixelsRoundHalfDownAndHonourEnableBits)
{
    TestFrame frame(20, 20);
    LayerCacheEntry layer;
    layer.width = 5;
    layer.height = 1;
    layer.workingBuffer = std::make_shared<std::vector<uint8_t>>(15, 0x55);
    layer.freeX = {2688, 2689, 2688, 25 * 256, -200};
    layer.freeY = {512, 512, 512, 512, 512};
    layer.freeEnabled = Pylon::bitvector(5);
    for (uint64_t k : {0, 1, 3, 4})
        layer.freeEnabled.set(k);
    W::writeFreePixels(frame.data.data(), frame.width, frame.height, layer, 0, 0);
    EXPECT_EQ(out(layer, 0, 0), TestFrame::pixel(10, 2));
    EXPECT_EQ(out(layer, 0, 1), TestFrame::pixel(11, 2));
    EXPECT_EQ(out(layer, 0, 2), (Rgb{{0, 0, 0}})); // disabled
    EXPECT_EQ(out(layer, 0, 3), (Rgb{{0, 0, 0}})); // right of the frame
    EXPECT_EQ(out(layer, 0, 4), (Rgb{{0, 0, 0}})); // left of the frame

    // Fewer positions than pixels: the rest is black, nothing read past the vectors.
    layer.freeX.resize(2);
    W::writeFreePixels(frame.data.data(), frame.width, frame.height, layer, 0, 0);
    EXPECT_EQ(out(layer, 0, 3), (Rgb{{0, 0, 0}}));
}

// Frames of any size and layers anywhere: whatever the sampler, nothing is read outside the
// frame (AddressSanitizer watches the exactly-sized frame) and a padding byte never shows.
TEST(PixelBufferWriters, NoReadOutsideTheFrame)
{
    const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {2, 3}, {7, 5}, {13, 1}};
    const Geometry geometries[] = {
        {3, 3, 0, 0, 256, 0, 0, 256, 0},
        {3, 3, 128, 128, 384, 0, 0, 384, 0},
        {3, 3, 6 * 256, 4 * 256, -256, 0, 0, -256, 180},
        {3, 3, 0, 0, 0, 256, -256, 0, 90},
        {3, 3, 0, 0, 0, -256, 256, 0, W::kRotationMinus90},
        {4, 4, 300, -100, 222, 128, -128, 222, 30},
        {2, 2, 0, 0, 256, 0, 0, 256, 90}, // steps that do not follow the rotation
        {2, 2, 0, 0, 0, 0, 0, 0, 0},
        {3, 1, 1 << 30, 1 << 30, 256, 0, 0, 256, 0},
    };
    for (const auto &size : sizes)
        for (const Geometry &g : geometries) {
            TestFrame frame(size.first, size.second);
            LayerCacheEntry layer = gridLayer(g);
            W::writeGridLayer(frame.parameters(), layer);
            for (int i = 0; i < layer.height; ++i)
                for (int j = 0; j < layer.width; ++j)
                    EXPECT_NE(out(layer, i, j)[2], 0xEE);
        }

    // No frame, or a buffer too small for the layer: nothing read, nothing overrun.
    TestFrame frame(4, 4);
    FrameParameters noFrame = frame.parameters();
    noFrame.frameData = nullptr;
    LayerCacheEntry layer = gridLayer({2, 2, 0, 0, 256, 0, 0, 256, 0});
    W::writeGridLayer(noFrame, layer);
    EXPECT_EQ(out(layer, 1, 1), (Rgb{{0, 0, 0}}));
    layer.workingBuffer->resize(5);
    W::writeGridLayer(frame.parameters(), layer);
}
