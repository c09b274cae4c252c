#pragma once
// The emulator's own field access and checksum, written from the protocol tables so
// that a mistake in the controller's codec cannot hide behind a shared helper.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Emu {

using Mac = std::array<uint8_t, 6>;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kEtherType = 0x891C;
const Mac kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

inline uint32_t be(const uint8_t* p, int width)
{
    uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = v << 8 | p[i];
    return v;
}
inline uint64_t be64(const uint8_t* p) { return uint64_t(be(p, 4)) << 32 | be(p + 4, 4); }

inline void putBe(Bytes& out, size_t at, uint64_t v, int width)
{
    for (int i = 0; i < width; ++i)
        out[at + size_t(i)] = uint8_t(v >> (8 * (width - 1 - i)));
}

// CRC-32, polynomial 0x04C11DB7, most significant bit first, start 0, no final XOR;
// one bit at a time.
inline uint32_t crc32BitByBit(const uint8_t* data, size_t length)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool in = (data[i] >> bit) & 1;
            const bool top = (crc >> 31) & 1;
            crc <<= 1;
            if (in != top)
                crc ^= 0x04C11DB7u;
        }
    }
    return crc;
}

std::string macText(const Mac& mac);
bool parseMac(const std::string& text, Mac& out);
std::string hexText(const uint8_t* data, size_t length);
bool parseHex(const std::string& text, Bytes& out);

} // namespace Emu
