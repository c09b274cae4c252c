#pragma once

#include <cstdint>

namespace Pylon {

// Bit orders of the table-driven CRC-32.
enum CrcVariant : int {
    CrcMsbFirst = 0,   // polynomial 0x04C11DB7, shifted left
    CrcLsbFirst = 1,   // reflected polynomial 0xEDB88320, shifted right
};

// Updates the raw register `crc` with `length` bytes; no inversion on entry or exit, so a
// checksum over several pieces chains by passing each result as the next start value.
// A length of 0 or less returns `crc` unchanged; an unknown variant uses the MSB-first order.
uint32_t crc32(int variant, const void *data, int32_t length, uint32_t crc);

inline uint32_t crc32Msb(const void *data, int32_t length, uint32_t crc)
{
    return crc32(CrcMsbFirst, data, length, crc);
}

inline bool crc32Check(const void *data, int32_t length, uint32_t expected, uint32_t crc)
{
    return crc32Msb(data, length, crc) == expected;
}

// Entry `index` (0-255) of the variant's table.
uint32_t crc32TableEntry(int variant, uint8_t index);

} // namespace Pylon
