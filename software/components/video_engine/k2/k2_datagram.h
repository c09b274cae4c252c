#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The motion-control datagram: a 30-byte header ("KINESYS NET\0", message type 3, header
// value, entry count at byte 20) followed by 10-byte entries (id, value, 4 unused bytes),
// every field big-endian.
namespace K2 {

constexpr uint16_t kPort = 6061;
// The longest datagram read; longer ones cannot be valid (at most 144 entries fit).
constexpr int kMaxDatagramLength = 1470;

struct Entry {
    uint16_t id = 0;
    int32_t value = 0;
};

struct Datagram {
    // The header value is taken from every datagram of at least 16 bytes, valid or not.
    bool hasHeaderValue = false;
    uint16_t headerValue = 0;
    // Exactly 30 + 10 × count bytes, the magic text and message type 3.
    bool valid = false;
    std::vector<Entry> entries;
};

Datagram parseDatagram(const uint8_t *data, size_t length);

// The entry id of one K2 object's entry; wraps at 65536.
inline uint16_t entryId(int objectNumber, int entry)
{
    return uint16_t(uint32_t(objectNumber) * 100u + uint32_t(entry));
}

} // namespace K2
