/*
 * Turns the raw bytes of one datagram into a header value and a list of entries. Each length check
 * comes before the reads that rely on it, so a short or foreign datagram gives a partly filled
 * result rather than an error.
 */
#include "k2/k2_datagram.h"

#include <cstring>

namespace K2 {

namespace {

constexpr char kMagic[12] = {'K', 'I', 'N', 'E', 'S', 'Y', 'S', ' ', 'N', 'E', 'T', '\0'};
constexpr size_t kHeaderLength = 30;
constexpr size_t kEntryLength = 10;
constexpr uint16_t kMessageType = 3;

uint16_t be16(const uint8_t *p)
{
    return uint16_t((uint32_t(p[0]) << 8) | p[1]);
}

uint32_t be32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

} // namespace

Datagram parseDatagram(const uint8_t *data, size_t length)
{
    Datagram out;
    if (!data || length < 16)
        return out;
    out.hasHeaderValue = true;
    out.headerValue = be16(data + 14);
    if (length < kHeaderLength || std::memcmp(data, kMagic, sizeof kMagic) != 0 || be16(data + 12) != kMessageType)
        return out;
    const size_t count = data[20];
    // Two entries need exactly 30 + 10 × 2 = 50 bytes; 49 or 51 leave the result invalid and
    // without entries, and the loop below cannot read past the data.
    if (length > size_t(kMaxDatagramLength) || length != kHeaderLength + kEntryLength * count)
        return out;
    out.valid = true;
    out.entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *entry = data + kHeaderLength + kEntryLength * i;
        out.entries.push_back({be16(entry), int32_t(be32(entry + 2))});
    }
    return out;
}

} // namespace K2
