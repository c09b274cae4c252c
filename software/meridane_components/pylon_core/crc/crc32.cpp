#include "pylon_core/crc/crc32.h"

#include <array>

namespace Pylon {

namespace {

using Table = std::array<uint32_t, 256>;

Table buildMsbTable()
{
    Table table{};
    for (uint32_t i = 0; i < 256; ++i) {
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
        const Table &table = msbTable();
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
