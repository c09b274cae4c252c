/*
 * Lays out group limits in the datagram's byte buffer and turns a received buffer back into
 * partner entries. Sending has two steps in a fixed order: build writes header and entries, then
 * updateChecksum takes the length field that build wrote and seals the bytes before the checksum.
 * Receiving goes through fromDatagram, which copies the bytes and hands out a packet only after
 * its checks, ready for entries.
 */
#include "thermal_sync_packet.h"

#include "pylon_core/crc/crc32.h"

#include <cstring>

namespace Thermal {

namespace {
constexpr int kCountOffset = 8;
constexpr int kFirstEntry = 9;
// The slots end exactly here: 9 + 32 * 35 = 1129, and 4 checksum bytes make kSize.
constexpr int kChecksumOffset = ThermalSyncPacket::kSize - 4;
} // namespace

void ThermalSyncPacket::write16(int offset, uint16_t v)
{
    m_bytes[offset] = uint8_t(v >> 8);
    m_bytes[offset + 1] = uint8_t(v);
}

uint32_t ThermalSyncPacket::read32(int offset) const
{
    return uint32_t(m_bytes[offset]) << 24 | uint32_t(m_bytes[offset + 1]) << 16
        | uint32_t(m_bytes[offset + 2]) << 8 | m_bytes[offset + 3];
}

QString ThermalSyncPacket::wireName(const QString& name)
{
    const QByteArray latin1 = name.toLatin1().left(kNameField - 1);
    return QString::fromLatin1(latin1.constData(), int(strnlen(latin1.constData(), size_t(latin1.size()))));
}

void ThermalSyncPacket::build(const GroupLimits& values, const GroupNameLookup& names)
{
    // Clears unused slots, name tails and the old checksum, so updateChecksum has to follow each
    // build.
    m_bytes.fill(0);
    m_bytes[0] = 'T';
    m_bytes[1] = '6';
    write16(2, kType);
    write16(4, kSize);
    write16(6, kVersion);
    m_bytes[kCountOffset] = uint8_t(values.size());
    int i = 0;
    for (const auto& [group, limit] : values) {
        if (i == kEntrySlots)
            break;
        // Slot 1 starts at 9 + 35 = 44: flag at 44, name at 45 to 76, limit at 77 and 78.
        const int at = kFirstEntry + kEntrySize * i;
        m_bytes[at] = group == kGlobalGroup ? 1 : 0;
        QString name = QStringLiteral("Global");
        if (names) {
            if (std::optional<QString> shown = names(group))
                name = *shown;
        }
        const QByteArray latin1 = wireName(name).toLatin1();
        // At most 31 bytes are copied, so the zeroed field keeps a closing zero.
        std::memcpy(&m_bytes[at + 1], latin1.constData(), size_t(latin1.size()));
        write16(at + 1 + kNameField, limit);
        ++i;
    }
}

void ThermalSyncPacket::updateChecksum()
{
    const int covered = length() - 4;
    // The length comes from the packet itself; this bound keeps the four checksum bytes inside the
    // buffer.
    if (covered < 0 || covered > kChecksumOffset)
        return;
    const uint32_t crc = Pylon::crc32Msb(m_bytes.data(), covered, 0);
    const int at = covered;
    m_bytes[at] = uint8_t(crc >> 24);
    m_bytes[at + 1] = uint8_t(crc >> 16);
    m_bytes[at + 2] = uint8_t(crc >> 8);
    m_bytes[at + 3] = uint8_t(crc);
}

bool ThermalSyncPacket::isValid() const
{
    if (m_bytes[0] != 'T' || m_bytes[1] != '6')
        return false;
    const int covered = length() - 4;
    if (covered < 0 || covered > kChecksumOffset)
        return false;
    return Pylon::crc32Msb(m_bytes.data(), covered, 0) == read32(covered) && read16(6) == kVersion;
}

std::optional<ThermalSyncPacket> ThermalSyncPacket::fromDatagram(const uint8_t* data, int size)
{
    if (!data || size != kSize)
        return std::nullopt;
    ThermalSyncPacket packet;
    std::memcpy(packet.m_bytes.data(), data, kSize);
    if (packet.length() != kSize || packet.count() > kEntrySlots || !packet.isValid()
        || packet.type() != kType)
        return std::nullopt;
    return packet;
}

PartnerEntries ThermalSyncPacket::entries() const
{
    PartnerEntries out;
    const int n = std::min(count(), kEntrySlots);
    for (int i = 0; i < n; ++i) {
        const int at = kFirstEntry + kEntrySize * i;
        const char* name = reinterpret_cast<const char*>(&m_bytes[at + 1]);
        // A name that fills all 32 bytes has no closing zero, so the scan is bounded by the field.
        const int nameLength = int(strnlen(name, kNameField));
        PartnerGroupKey key{m_bytes[at] == 0, QString::fromLatin1(name, nameLength)};
        out[key] = read16(at + 1 + kNameField);
    }
    return out;
}

} // namespace Thermal
