#include "panel_processing/bilinear_row.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KEL_BILINEAR_SSSE3 1
#endif

namespace PanelProcessing {
namespace PixelBufferWriters {

namespace {

void sampleGridScalar(const uint8_t *frameData, int64_t stride, const SampleGrid &grid, uint8_t *out)
{
    for (int64_t i = 0; i < grid.rows; ++i) {
        int64_t u = grid.u + i * grid.rowDu, v = grid.v + i * grid.rowDv;
        for (int64_t j = 0; j < grid.columns; ++j, out += 3, u += grid.du, v += grid.dv)
            sampleBilinear(frameData, stride, u, v, out);
    }
}

#if defined(__SSE2__)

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

// The low 16 bits of the positions of samples 0-7 from `p` on; their low bytes are the
// fractions, whatever the sign of the position.
inline __m128i positionLanes(int64_t p, int64_t step)
{
    const __m128i index = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm_add_epi16(_mm_set1_epi16(int16_t(uint16_t(p))),
                         _mm_mullo_epi16(_mm_set1_epi16(int16_t(uint16_t(step))), index));
}

// Sample J's pair in every 32-bit lane.
template <int J>
inline __m128i broadcastPair(const __m128i (&pairs)[2])
{
    return _mm_shuffle_epi32(pairs[J / 4], (J % 4) * 0x55);
}

struct Walk
{
    const uint8_t *frameData;
    int64_t stride;
    int64_t u, v, du, dv;
    uint8_t *out;

    const uint8_t *upperLeft() const { return frameData + (v >> 8) * stride + (u >> 8) * 3; }
    // Writes R, G, B from the low three bytes of `rgb`; all four bytes unless it ends the row,
    // the fourth being the next sample's first, written over right after.
    void put(uint32_t rgb, bool lastOfRow)
    {
        if (lastOfRow) {
            out[0] = uint8_t(rgb);
            out[1] = uint8_t(rgb >> 8);
            out[2] = uint8_t(rgb >> 16);
        } else {
            std::memcpy(out, &rgb, 4);
        }
        out += 3;
        u += du;
        v += dv;
    }
};

// Every kernel reads the upper pair and the two bytes after it (inside the lower row), and
// the lower pair with the two bytes before it (inside the upper row): nothing past the lower
// pair, which may end the frame. Sums of products stay below 2^16 (the weights add up to at
// most 256), so the 16-bit lanes and the byte picked from each sum are exact.

// The upper pair and the two bytes after it in the low half, the lower pair and the two
// bytes before it in the high half.
inline __m128i loadRows(const uint8_t *p00, int64_t stride)
{
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p00))),
                                         reinterpret_cast<const double *>(p00 + stride - 2)));
}

// SSE2: a sample's left and right pixel side by side in 16-bit lanes, each weight spread
// over its pixel's three lanes.
template <int J>
inline __m128i spreadPair(const __m128i (&pairs)[2])
{
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(broadcastPair<J>(pairs), _MM_SHUFFLE(1, 0, 0, 0)),
                               _MM_SHUFFLE(1, 1, 1, 1));
}

template <int J>
inline uint32_t samplePixelSse2(const Walk &walk, const ChunkWeights &weights)
{
    const uint8_t *p00 = walk.upperLeft();
    const __m128i zero = _mm_setzero_si128();
    const __m128i upper = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p00)), zero);
    const __m128i lower = _mm_unpacklo_epi8(
        _mm_srli_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p00 + walk.stride - 2)), 16), zero);
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(upper, spreadPair<J>(weights.upper)),
                                _mm_mullo_epi16(lower, spreadPair<J>(weights.lower)));
    sum = _mm_srli_epi16(_mm_add_epi16(sum, _mm_srli_si128(sum, 6)), 8);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
}

// Samples J.. of a chunk; `Tail`: the chunk may end early and holds the row's last sample.
template <class Kernel, bool Tail, int J>
inline void sampleChunk(Walk &walk, const ChunkWeights &weights, int64_t count)
{
    if constexpr (J < 8) {
        if (Tail && J >= count)
            return;
        walk.put(Kernel::template sample<J>(walk, weights), Tail && J == count - 1);
        sampleChunk<Kernel, Tail, J + 1>(walk, weights, count);
    }
}

struct Sse2
{
    template <int J>
    static uint32_t sample(const Walk &walk, const ChunkWeights &weights)
    {
        return samplePixelSse2<J>(walk, weights);
    }
    template <bool Tail>
    static void chunk(Walk &walk, const ChunkWeights &weights, int64_t count)
    {
        sampleChunk<Sse2, Tail, 0>(walk, weights, count);
    }
};

#if defined(KEL_BILINEAR_SSSE3)
#define KEL_SSSE3 __attribute__((target("ssse3")))

// SSSE3: each channel's left and right bytes of a row as a 16-bit pair, so one multiply-add
// per row weighs both pixels, and the result bytes picked straight out of the sums.
template <int J>
KEL_SSSE3 inline uint32_t samplePixelSsse3(const Walk &walk, const ChunkWeights &weights)
{
    const __m128i both = loadRows(walk.upperLeft(), walk.stride);
    const __m128i upperPairs = _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
    const __m128i lowerPairs = _mm_setr_epi8(10, -1, 13, -1, 11, -1, 14, -1, 12, -1, 15, -1, -1, -1, -1, -1);
    const __m128i resultBytes = _mm_setr_epi8(1, 5, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi8(both, upperPairs), broadcastPair<J>(weights.upper)),
                                      _mm_madd_epi16(_mm_shuffle_epi8(both, lowerPairs), broadcastPair<J>(weights.lower)));
    return uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi8(sum, resultBytes)));
}

struct Ssse3
{
    template <int J>
    KEL_SSSE3 static uint32_t sample(const Walk &walk, const ChunkWeights &weights)
    {
        return samplePixelSsse3<J>(walk, weights);
    }
    template <bool Tail>
    KEL_SSSE3 static void chunk(Walk &walk, const ChunkWeights &weights, int64_t count)
    {
        sampleChunk<Ssse3, Tail, 0>(walk, weights, count);
    }
};

#define KEL_AVX2 __attribute__((target("avx2")))

// AVX2: the SSSE3 kernel on two samples at once, one in each 128-bit half.
template <bool Tail, int J>
KEL_AVX2 inline void sampleChunkAvx2(Walk &walk, const ChunkWeights &weights, __m256i upper, __m256i lower,
                                     int64_t count)
{
    if constexpr (J < 8) {
        if (Tail && J >= count)
            return;
        if (Tail && J + 1 == count) {
            walk.put(samplePixelSsse3<J>(walk, weights), true);
            return;
        }
        const __m128i first = loadRows(walk.upperLeft(), walk.stride);
        const uint8_t *second = walk.frameData + ((walk.v + walk.dv) >> 8) * walk.stride + ((walk.u + walk.du) >> 8) * 3;
        const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(first), loadRows(second, walk.stride), 1);
        const __m256i upperPairs = _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1,
                                                    0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
        const __m256i lowerPairs = _mm256_setr_epi8(10, -1, 13, -1, 11, -1, 14, -1, 12, -1, 15, -1, -1, -1, -1, -1,
                                                    10, -1, 13, -1, 11, -1, 14, -1, 12, -1, 15, -1, -1, -1, -1, -1);
        const __m256i resultBytes = _mm256_setr_epi8(1, 5, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                     1, 5, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m256i pick = _mm256_setr_epi32(J, J, J, J, J + 1, J + 1, J + 1, J + 1);
        const __m256i sum = _mm256_add_epi32(
            _mm256_madd_epi16(_mm256_shuffle_epi8(both, upperPairs), _mm256_permutevar8x32_epi32(upper, pick)),
            _mm256_madd_epi16(_mm256_shuffle_epi8(both, lowerPairs), _mm256_permutevar8x32_epi32(lower, pick)));
        const __m256i rgb = _mm256_shuffle_epi8(sum, resultBytes);
        walk.put(uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(rgb))), false);
        walk.put(uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(rgb, 1))), Tail && J + 2 == count);
        sampleChunkAvx2<Tail, J + 2>(walk, weights, upper, lower, count);
    }
}

struct Avx2
{
    template <bool Tail>
    KEL_AVX2 static void chunk(Walk &walk, const ChunkWeights &weights, int64_t count)
    {
        // All eight samples' pairs in one register, so that one permute picks two samples'.
        const __m256i upper = _mm256_inserti128_si256(_mm256_castsi128_si256(weights.upper[0]), weights.upper[1], 1);
        const __m256i lower = _mm256_inserti128_si256(_mm256_castsi128_si256(weights.lower[0]), weights.lower[1], 1);
        sampleChunkAvx2<Tail, 0>(walk, weights, upper, lower, count);
    }
};
#endif

template <class Kernel>
inline void sampleGrid(const uint8_t *frameData, int64_t stride, const SampleGrid &grid, uint8_t *out)
{
    const __m128i chunkU = _mm_set1_epi16(int16_t(uint16_t(8 * grid.du)));
    const __m128i chunkV = _mm_set1_epi16(int16_t(uint16_t(8 * grid.dv)));
    const __m128i lowByte = _mm_set1_epi16(255);
    for (int64_t i = 0; i < grid.rows; ++i, out += 3 * grid.columns) {
        const int64_t u = grid.u + i * grid.rowDu, v = grid.v + i * grid.rowDv;
        Walk walk{frameData, stride, u, v, grid.du, grid.dv, out};
        __m128i lanesU = positionLanes(u, grid.du);
        __m128i lanesV = positionLanes(v, grid.dv);
        for (int64_t left = grid.columns; left > 0; left -= 8) {
            const ChunkWeights weights = chunkWeights(_mm_and_si128(lanesU, lowByte), _mm_and_si128(lanesV, lowByte));
            lanesU = _mm_add_epi16(lanesU, chunkU);
            lanesV = _mm_add_epi16(lanesV, chunkV);
            if (left > 8)
                Kernel::template chunk<false>(walk, weights, 8);
            else
                Kernel::template chunk<true>(walk, weights, left);
        }
    }
}

// Flattened, so that the whole walk is compiled for its kernel's instruction set.
__attribute__((flatten)) void sampleGridSse2(const uint8_t *frameData, int64_t stride, const SampleGrid &grid,
                                             uint8_t *out)
{
    sampleGrid<Sse2>(frameData, stride, grid, out);
}

#if defined(KEL_BILINEAR_SSSE3)
KEL_SSSE3 __attribute__((flatten)) void sampleGridSsse3(const uint8_t *frameData, int64_t stride,
                                                        const SampleGrid &grid, uint8_t *out)
{
    sampleGrid<Ssse3>(frameData, stride, grid, out);
}

KEL_AVX2 __attribute__((flatten)) void sampleGridAvx2(const uint8_t *frameData, int64_t stride,
                                                      const SampleGrid &grid, uint8_t *out)
{
    sampleGrid<Avx2>(frameData, stride, grid, out);
}
#endif

#endif // __SSE2__

} // namespace

std::vector<NamedGridSampler> bilinearGridSamplers()
{
    std::vector<NamedGridSampler> samplers;
#if defined(KEL_BILINEAR_SSSE3)
    if (__builtin_cpu_supports("avx2"))
        samplers.push_back({"avx2", sampleGridAvx2});
    if (__builtin_cpu_supports("ssse3"))
        samplers.push_back({"ssse3", sampleGridSsse3});
#endif
#if defined(__SSE2__)
    samplers.push_back({"sse2", sampleGridSse2});
#endif
    samplers.push_back({"scalar", sampleGridScalar});
    return samplers;
}

void sampleBilinearGrid(const uint8_t *frameData, int64_t stride, const SampleGrid &grid, uint8_t *out)
{
    static const BilinearGridSampler sampler = bilinearGridSamplers().front().sample;
    sampler(frameData, stride, grid, out);
}

} // namespace PixelBufferWriters
} // namespace PanelProcessing
