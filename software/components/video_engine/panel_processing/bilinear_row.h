#pragma once

#include <cstdint>
#include <vector>

namespace PanelProcessing {
namespace PixelBufferWriters {

// A pixel's three channels in lanes 21 bits apart. The four weights of a sample add up to
// at most 256, so each lane's weighted sum stays below 2^16 and never carries into the next:
// one multiply per neighbour gives all three channels, exactly as three would.
inline uint64_t channelLanes(const uint8_t *p)
{
    return uint64_t(p[0]) | uint64_t(p[1]) << 21 | uint64_t(p[2]) << 42;
}

// One bilinear sample at (u, v) in 1/256 pixel. Each neighbour weighs its corner's product
// of fractions divided by 256, rounded down on its own; the weighted sum is divided by 256,
// rounded down. Reads the pixel at (u, v) rounded down, its right, lower and lower-right
// neighbours.
inline void sampleBilinear(const uint8_t *frameData, int64_t stride, int64_t u, int64_t v, uint8_t *out)
{
    const uint32_t fx = uint32_t(u & 255);
    const uint32_t fy = uint32_t(v & 255);
    const uint32_t w00 = ((256 - fx) * (256 - fy)) >> 8;
    const uint32_t w10 = (fx * (256 - fy)) >> 8;
    const uint32_t w01 = ((256 - fx) * fy) >> 8;
    const uint32_t w11 = (fx * fy) >> 8;
    const uint8_t *p00 = frameData + (v >> 8) * stride + (u >> 8) * 3;
    const uint8_t *p01 = p00 + stride;
    const uint64_t sum = channelLanes(p00) * w00 + channelLanes(p00 + 3) * w10 + channelLanes(p01) * w01
                         + channelLanes(p01 + 3) * w11;
    out[0] = uint8_t(sum >> 8);
    out[1] = uint8_t(sum >> 29);
    out[2] = uint8_t(sum >> 50);
}

// A grid of samples: row i, column j at (u + i * rowDu + j * du, v + i * rowDv + j * dv) in
// 1/256 pixel, written row by row, three bytes a sample.
struct SampleGrid
{
    int64_t u, v;
    int64_t du, dv;
    int64_t rowDu, rowDv;
    int64_t columns, rows;
};

// Byte for byte what `sampleBilinear` gives for every sample of the grid. The caller
// guarantees that every sample's four neighbours lie inside the frame; besides them only the
// two bytes after the upper pair are read, which then lie inside the frame too.
void sampleBilinearGrid(const uint8_t *frameData, int64_t stride, const SampleGrid &grid, uint8_t *out);

// The grid samplers this processor can run, the one `sampleBilinearGrid` uses first; all
// give the same bytes.
using BilinearGridSampler = void (*)(const uint8_t *frameData, int64_t stride, const SampleGrid &grid, uint8_t *out);
struct NamedGridSampler
{
    const char *name;
    BilinearGridSampler sample;
};
std::vector<NamedGridSampler> bilinearGridSamplers();

} // namespace PixelBufferWriters
} // namespace PanelProcessing
