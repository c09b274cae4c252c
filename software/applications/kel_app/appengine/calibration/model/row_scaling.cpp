#include "appengine/calibration/model/row_scaling.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
#include <immintrin.h>
#define KEL_ROW_SCALING_AVX2 1
#endif

namespace Calibration {

namespace {

constexpr size_t kValuesPerEntry = 9;

void scaleScalar(const uint8_t* from, uint8_t* to, size_t firstValue, size_t values, const uint32_t* rowPercent)
{
    for (size_t i = firstValue; i < values; ++i) {
        const uint16_t c = qFromLittleEndian<uint16_t>(from + 2 * i);
        qToLittleEndian<uint16_t>(scaledCoefficient(c, rowPercent[(i % kValuesPerEntry) / 3]), to + 2 * i);
    }
}

#ifdef KEL_ROW_SCALING_AVX2
// Sixteen entries are 144 values, nine vectors of sixteen: the row pattern repeats per block.
constexpr size_t kBlockValues = 144;

// Single precision is exact here: c x percent stays below 2^24 for levels up to 256 %, and
// with the product limited to 6553599 (what clamps to 0xFFFF anyway) the product times
// the smallest float not below 0.01 truncates to the integer quotient. Checked for every
// coefficient at every level from 0 to 256 %.
constexpr uint32_t kMaxFloatPercent = 256;

__attribute__((target("avx2"))) void scaleAvx2(const uint8_t* from, uint8_t* to, size_t blocks,
                                               const uint32_t* rowPercent)
{
    alignas(32) float pattern[kBlockValues];
    for (size_t i = 0; i < kBlockValues; ++i)
        pattern[i] = float(rowPercent[(i % kValuesPerEntry) / 3]);
    const __m256 limit = _mm256_set1_ps(6553599.0f);
    const __m256 hundredth = _mm256_set1_ps(std::nextafter(0.01f, 1.0f));
    for (size_t b = 0; b < blocks; ++b) {
        const uint8_t* in = from + 2 * kBlockValues * b;
        uint8_t* out = to + 2 * kBlockValues * b;
        for (size_t j = 0; j < kBlockValues / 16; ++j) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32 * j));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32 * j + 16));
            __m256 a = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(low));
            __m256 c = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(high));
            a = _mm256_mul_ps(_mm256_min_ps(_mm256_mul_ps(a, _mm256_load_ps(pattern + 16 * j)), limit), hundredth);
            c = _mm256_mul_ps(_mm256_min_ps(_mm256_mul_ps(c, _mm256_load_ps(pattern + 16 * j + 8)), limit), hundredth);
            // Packing works per 128-bit lane: put the quarters back in order.
            const __m256i packed = _mm256_packus_epi32(_mm256_cvttps_epi32(a), _mm256_cvttps_epi32(c));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * j), _mm256_permute4x64_epi64(packed, 0xD8));
        }
    }
}

bool haveAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

} // namespace

void scaleEntryRows(const uint8_t* from, uint8_t* to, uint32_t entries, const std::array<uint32_t, 3>& percent)
{
    const size_t values = size_t(entries) * kValuesPerEntry;
    size_t done = 0;
#ifdef KEL_ROW_SCALING_AVX2
    if (haveAvx2() && *std::max_element(percent.begin(), percent.end()) <= kMaxFloatPercent) {
        const size_t blocks = values / kBlockValues;
        scaleAvx2(from, to, blocks, percent.data());
        done = blocks * kBlockValues;
    }
#endif
    scaleScalar(from, to, done, values, percent.data());
}

} // namespace Calibration
