/*
 * Computes 32-bit CRCs in two bit orders from lookup tables built at run time. The
 * least-significant-first order goes byte by byte; the other takes eight bytes a step and finishes
 * the remainder singly. The register is taken and returned as it is, with no inversion at either
 * end, so a block can be split by passing one call's result as the next call's crc.
 */
#include "pylon_core/crc/crc32.h"

#include <array>
#include <cstddef>

namespace Pylon {

namespace {

using Table = std::array<uint32_t, 256>;

Table buildMsbTable()
{
    Table table{};
    for (uint32_t i = 0; i < 256; ++i) {
        // The index starts in the top byte because bits leave from the top. For i = 1 seven shifts
        // bring the bit to position 31 and the eighth pushes it out, leaving 0x04C11DB7 as the
        // entry.
        uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
    return table;
}

Table buildLsbTable()
{
    Table table{};
    for (uint32_t i = 0; i < 256; ++i) {
        // The mirrored case: the polynomial is the same with its bits reversed, and bits leave
        // from the bottom.
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

// Built once, on first use of each variant.
const Table &msbTable()
{
    static const Table table = buildMsbTable();
    return table;
}

// Eight tables for the MSB-first order, eight bytes a step: table k gives the register
// change of a byte followed by k zero bytes. The CRC of a whole datagram stays well
// below the rate datagrams can arrive at.
using SliceTables = std::array<Table, 8>;

SliceTables buildMsbSlices()
{
    SliceTables t{};
    t[0] = buildMsbTable();
    // Each table pushes the previous one's entries through one more zero byte, so they must be
    // built in ascending order.
    for (std::size_t k = 1; k < t.size(); ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
    return t;
}

const SliceTables &msbSlices()
{
    static const SliceTables tables = buildMsbSlices();
    return tables;
}

uint32_t bigEndian32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

const Table &lsbTable()
{
    static const Table table = buildLsbTable();
    return table;
}

} // namespace

uint32_t crc32(int variant, const void *data, int32_t length, uint32_t crc)
{
    if (length <= 0 || !data)
        return crc;
    const auto *bytes = static_cast<const uint8_t *>(data);
    const uint8_t *end = bytes + length;
    if (variant == CrcLsbFirst) {
        const Table &table = lsbTable();
        for (; bytes != end; ++bytes)
            crc = (crc >> 8) ^ table[(crc ^ *bytes) & 0xFFu];
    } else {
        const SliceTables &t = msbSlices();
        for (; end - bytes >= 8; bytes += 8) {
            // The register covers just the first four bytes. The first byte has seven more after
            // it in the step and so uses t[7], the last has none and uses t[0].
            const uint32_t high = crc ^ bigEndian32(bytes);
            const uint32_t low = bigEndian32(bytes + 4);
            crc = t[7][high >> 24] ^ t[6][(high >> 16) & 0xFFu] ^ t[5][(high >> 8) & 0xFFu] ^ t[4][high & 0xFFu]
                ^ t[3][low >> 24] ^ t[2][(low >> 16) & 0xFFu] ^ t[1][(low >> 8) & 0xFFu] ^ t[0][low & 0xFFu];
        }
        const Table &table = t[0];
        for (; bytes != end; ++bytes)
            crc = (crc << 8) ^ table[((crc >> 24) ^ *bytes) & 0xFFu];
    }
    return crc;
}

uint32_t crc32TableEntry(int variant, uint8_t index)
{
    return variant == CrcLsbFirst ? lsbTable()[index] : msbTable()[index];
}

} // namespace Pylon
