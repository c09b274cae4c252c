#pragma once
// The datagram in which controllers of one installation exchange their group limits.
// Fixed size, big-endian, closed by a CRC-32 (MSB first, start 0, no inversion).
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace Thermal {

// A partner's entry: the global group (named = false, name unused for matching) or a
// group named by its text.
struct PartnerGroupKey {
    bool named = false;
    QString name;
    bool operator<(const PartnerGroupKey& o) const
    {
        return named != o.named ? named < o.named : name < o.name;
    }
    bool operator==(const PartnerGroupKey& o) const { return named == o.named && name == o.name; }
};
using PartnerEntries = std::map<PartnerGroupKey, uint16_t>;

// Group limits by group id in the order they go on the wire: ids compared as unsigned
// 32-bit values, so the global group (-1) comes last.
struct UnsignedGroupOrder {
    bool operator()(int32_t a, int32_t b) const { return uint32_t(a) < uint32_t(b); }
};
using GroupLimits = std::map<int32_t, uint16_t, UnsignedGroupOrder>;

constexpr int32_t kGlobalGroup = -1;

class ThermalSyncPacket {
public:
    static constexpr int kSize = 1133;
    static constexpr int kEntrySlots = 32;
    static constexpr int kMaxEntriesSent = 31;
    static constexpr int kEntrySize = 35;
    static constexpr int kNameField = 32;
    static constexpr uint16_t kType = 1;
    static constexpr uint16_t kVersion = 1;

    // Name of a group id in the show; nullopt when there is no such group (the global
    // group never has one and is sent as "Global").
    using GroupNameLookup = std::function<std::optional<QString>(int32_t group)>;

    ThermalSyncPacket() { m_bytes.fill(0); }

    // A group's name as a partner reads it from the datagram: Latin-1 (a character beyond it
    // becomes '?'), cut to kNameField - 1 bytes and at a zero byte.
    static QString wireName(const QString& name);

    // Fills header and entries (at most 32 are encoded; the sender passes at most 31).
    void build(const GroupLimits& values, const GroupNameLookup& names);
    void updateChecksum();

    // Accepts only a datagram of exactly kSize bytes whose length field says kSize, with
    // magic, version, type and checksum right and at most 32 entries in use.
    static std::optional<ThermalSyncPacket> fromDatagram(const uint8_t* data, int size);
    // Magic, version and checksum over the first length − 4 bytes; false for a length
    // field outside 4..kSize.
    bool isValid() const;
    uint16_t type() const { return read16(2); }
    uint16_t length() const { return read16(4); }
    int count() const { return m_bytes[8]; }
    // The entries in use; names decoded as Latin-1, as they are sent; a later entry with
    // the same key wins.
    PartnerEntries entries() const;

    const std::array<uint8_t, kSize>& bytes() const { return m_bytes; }

private:
    uint16_t read16(int offset) const { return uint16_t(m_bytes[offset] << 8 | m_bytes[offset + 1]); }
    void write16(int offset, uint16_t v);
    uint32_t read32(int offset) const;

    std::array<uint8_t, kSize> m_bytes;
};

} // namespace Thermal
