#include "panel_processing/bilinear_row.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace PanelProcessing {
namespace PixelBufferWriters {

#if defined(__SSE2__)
namespace {

// The weights of eight consecutive samples, as (upper left, upper right) and (lower left,
// lower right) pairs of 16-bit lanes, samples 0-3 in [0] and 4-7 in [1].
struct ChunkWeights
{
    __m128i upper[2];
    __m128i lower[2];
};

// With q = fx * fy the four rounded-down corner products need only one multiply:
// (256-fx)(256-fy)/256 = 256 - fx - fy + floor(q/256), fx(256-fy)/256 = fx - ceil(q/256),
// (256-fx)fy/256 = fy - ceil(q/256) and fx fy/256 = floor(q/256); q < 2^16 fits a lane.
inline ChunkWeights chunkWeights(__m128i fx, __m128i fy)
{
    const __m128i q = _mm_mullo_epi16(fx, fy);
    const __m128i w11 = _mm_srli_epi16(q, 8);
    const __m128i up = _mm_srli_epi16(_mm_add_epi16(q, _mm_set1_epi16(255)), 8);
    const __m128i w10 = _mm_sub_epi16(fx, up);
    const __m128i w01 = _mm_sub_epi16(fy, up);
    const __m128i w00 = _mm_add_epi16(_mm_sub_epi16(_mm_sub_epi16(_mm_set1_epi16(256), fx), fy), w11);
    return {{_mm_unpacklo_epi16(w00, w10), _mm_unpackhi_epi16(w00, w10)},
            {_mm_unpacklo_epi16(w01, w11), _mm_unpackhi_epi16(w01, w11)}};
}

// Sample J's pair spread over the lanes of a left and a right pixel: (l, l, l, r, r, r, r, r).
template <int J>
inline __m128i spreadPair(const __m128i (&pairs)[2])
{
    const __m128i pair = _mm_shuffle_epi32(pairs[J / 4], (J % 4) * 0x55);
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pair, _MM_SHUFFLE(1, 0, 0, 0)), _MM_SHUFFLE(1, 1, 1, 1));
}

struct Walk
{
    const uint8_t *frameData;
    int64_t stride;
    int64_t u, v, du, dv;
    uint8_t *out;
};

// Sums of products stay below 2^16 in every lane (the weights add up to at most 256), so
// 16-bit lanes give the exact sums of the scalar sample.
inline void samplePixel(Walk &walk, __m128i upperWeights, __m128i lowerWeights, bool lastOfRow)
{
    const uint8_t *p00 = walk.frameData + (walk.v >> 8) * walk.stride + (walk.u >> 8) * 3;
    const __m128i zero = _mm_setzero_si128();
    // The upper pair and the two bytes after it (inside the lower row); the lower pair
    // loaded from two bytes before it (inside the upper row), so nothing past the lower pair
    // is read: it may end the frame.
    const __m128i upper = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p00)), zero);
    const __m128i lower = _mm_unpacklo_epi8(
        _mm_srli_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p00 + walk.stride - 2)), 16), zero);
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(upper, upperWeights), _mm_mullo_epi16(lower, lowerWeights));
    sum = _mm_srli_epi16(_mm_add_epi16(sum, _mm_srli_si128(sum, 6)), 8);
    const uint32_t rgb = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
    if (lastOfRow) {
        walk.out[0] = uint8_t(rgb);
        walk.out[1] = uint8_t(rgb >> 8);
        walk.out[2] = uint8_t(rgb >> 16);
    } else {
        // The fourth byte is the next sample's first, written over right after.
        std::memcpy(walk.out, &rgb, 4);
    }
    walk.out += 3;
    walk.u += walk.du;
    walk.v += walk.dv;
}

template <int J>
inline void sampleChunk(Walk &walk, const ChunkWeights &weights, int64_t count, int64_t last)
{
    if constexpr (J < 8) {
        if (J >= count)
            return;
        samplePixel(walk, spreadPair<J>(weights.upper), spreadPair<J>(weights.lower), J == last);
        sampleChunk<J + 1>(walk, weights, count, last);
    }
}

// The low 16 bits of the positions of samples 0-7 from `p` on; their low bytes are the
// fractions, whatever the sign of the position.
inline __m128i positionLanes(int64_t p, int64_t step)
{
    const __m128i index = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm_add_epi16(_mm_set1_epi16(int16_t(uint16_t(p))),
                         _mm_mullo_epi16(_mm_set1_epi16(int16_t(uint16_t(step))), index));
}

} // namespace

void sampleBilinearRow(const uint8_t *frameData, int64_t stride, int64_t u, int64_t v, int64_t du, int64_t dv,
                       int64_t count, uint8_t *out)
{
    Walk walk{frameData, stride, u, v, du, dv, out};
    __m128i lanesU = positionLanes(u, du);
    __m128i lanesV = positionLanes(v, dv);
    const __m128i chunkU = _mm_set1_epi16(int16_t(uint16_t(8 * du)));
    const __m128i chunkV = _mm_set1_epi16(int16_t(uint16_t(8 * dv)));
    const __m128i lowByte = _mm_set1_epi16(255);
    for (int64_t j = 0; j < count; j += 8) {
        const ChunkWeights weights = chunkWeights(_mm_and_si128(lanesU, lowByte), _mm_and_si128(lanesV, lowByte));
        lanesU = _mm_add_epi16(lanesU, chunkU);
        lanesV = _mm_add_epi16(lanesV, chunkV);
        const int64_t n = std::min<int64_t>(8, count - j);
        sampleChunk<0>(walk, weights, n, j + 8 >= count ? n - 1 : 8);
    }
}

#else

void sampleBilinearRow(const uint8_t *frameData, int64_t stride, int64_t u, int64_t v, int64_t du, int64_t dv,
                       int64_t count, uint8_t *out)
{
    for (int64_t j = 0; j < count; ++j, out += 3, u += du, v += dv)
        sampleBilinear(frameData, stride, u, v, out);
}

#endif

} // namespace PixelBufferWriters
} // namespace PanelProcessing
