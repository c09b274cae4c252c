#pragma once
// Row levels over calibration entries: every coefficient c of row r (entry values 3r to
// 3r + 2 of each 3 x 3 matrix) becomes min(c x percent[r] / 100, 0xFFFF), computed in
// unsigned 32-bit integers with the division truncating. Entries are little-endian uint16.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace Calibration {

constexpr uint32_t kMaxCoefficient = 0xFFFF;

// One coefficient scaled by a percentage, held at the largest value a coefficient can take.
inline uint16_t scaledCoefficient(uint32_t coefficient, uint32_t percent)
{
    return uint16_t(std::min<uint32_t>(coefficient * percent / 100, kMaxCoefficient));
}

// `from` and `to` may be the same buffer.
void scaleEntryRows(const uint8_t* from, uint8_t* to, uint32_t entries, const std::array<uint32_t, 3>& percent);

} // namespace Calibration
