/*
 * Builds, checks and copies calibration images for one LED module. allocate sizes the entry
 * buffer, setMatrixElement and header() fill the image in, and finalise writes the magic, length
 * and CRC, so it must run again after a later change. Reading goes the other way: fromBytes copies
 * an image in without judging it, and isValid then tests magic and CRC.
 */
#include "fixture_library/calibration_packet.h"

#include "fixture_library/fixture_template.h"

#include "pylon_core/crc/crc32.h"

#include <algorithm>
#include <cstring>

CalibrationPacket::CalibrationPacket(const CalibrationPacket &other)
    : m_header(other.m_header), m_entryCount(other.m_entryCount)
{
    if (other.m_entries) {
        m_entries = std::make_unique<uint8_t[]>(other.entryBytes());
        std::memcpy(m_entries.get(), other.m_entries.get(), other.entryBytes());
    }
}

CalibrationPacket &CalibrationPacket::operator=(const CalibrationPacket &other)
{
    if (this != &other) {
        // The copy is complete before the move, so a failed allocation leaves this packet as it
        // was.
        CalibrationPacket copy(other);
        *this = std::move(copy);
    }
    return *this;
}

uint32_t CalibrationPacket::entryCountForLayer(const FixtureTemplate &fixtureTemplate, int layer)
{
    const uint64_t modules = fixtureTemplate.modulesPerPanel();
    // A type without modules has no calibration packet to size.
    if (modules == 0)
        return 0;
    const uint64_t pixels = uint64_t(fixtureTemplate.layerHorizontalPixels(layer))
        * fixtureTemplate.layerVerticalPixels(layer);
    // Whole pixels per module: 128 x 64 pixels over 8 modules give 1024 entries, and a remainder
    // is dropped.
    return uint32_t(pixels / modules);
}

void CalibrationPacket::allocate(uint32_t entryCount)
{
    m_entryCount = entryCount;
    m_entries = std::make_unique<uint8_t[]>(entryBytes());
    // All bits set makes every matrix value kNoCalibration until it is written.
    std::fill_n(m_entries.get(), entryBytes(), uint8_t(0xFF));
}

uint32_t CalibrationPacket::computeCrc() const
{
    // Bytes 0 to 11 (magic, length and the CRC itself) are left out. The metadata CRC is the start
    // value for the entries, so both form one running checksum.
    const uint32_t metadataCrc = Pylon::crc32Msb(m_header.data() + kMetadataOffset, kMetadataSize, 0);
    if (!m_entries)
        return metadataCrc;
    return Pylon::crc32Msb(m_entries.get(), int32_t(entryBytes()), metadataCrc);
}

void CalibrationPacket::finalise()
{
    setHeaderUInt32(0, kMagic);
    // Counts what follows the first 12 bytes: 2 entries give 76 + 36 = 112.
    setHeaderUInt32(4, kMetadataSize + kEntrySize * m_entryCount);
    setHeaderUInt32(8, computeCrc());
}

bool CalibrationPacket::isValid() const
{
    return magic() == kMagic && computeCrc() == crc();
}

void CalibrationPacket::reset()
{
    m_header.fill(0);
    freeBuffer();
    m_entryCount = 0;
}

void CalibrationPacket::freeBuffer()
{
    m_entries.reset();
}

uint16_t CalibrationPacket::matrixElement(uint32_t entry, int row, int column) const
{
    if (!m_entries || entry >= m_entryCount || row < 0 || row > 2 || column < 0 || column > 2)
        return kNoCalibration;
    // Entry 1, row 2, column 1 lies at 18 + 2 * 7 = 32.
    const uint8_t *at = m_entries.get() + size_t(entry) * kEntrySize + 2 * (3 * row + column);
    return uint16_t(at[0] | (at[1] << 8));
}

void CalibrationPacket::setMatrixElement(uint32_t entry, int row, int column, uint16_t value)
{
    if (!m_entries || entry >= m_entryCount || row < 0 || row > 2 || column < 0 || column > 2)
        return;
    uint8_t *at = m_entries.get() + size_t(entry) * kEntrySize + 2 * (3 * row + column);
    at[0] = uint8_t(value & 0xFF);
    at[1] = uint8_t(value >> 8);
}

QByteArray CalibrationPacket::toBytes() const
{
    QByteArray bytes(reinterpret_cast<const char *>(m_header.data()), kHeaderSize);
    if (m_entries)
        bytes.append(reinterpret_cast<const char *>(m_entries.get()), int(entryBytes()));
    return bytes;
}

bool CalibrationPacket::fromBytes(const QByteArray &bytes, uint32_t entryCount)
{
    // In 64 bits, so that a huge entry count cannot wrap round to a small size. Too few bytes
    // leave the packet unchanged; extra ones are ignored.
    const uint64_t needed = uint64_t(kHeaderSize) + uint64_t(kEntrySize) * entryCount;
    if (uint64_t(bytes.size()) < needed)
        return false;
    std::memcpy(m_header.data(), bytes.constData(), kHeaderSize);
    allocate(entryCount);
    std::memcpy(m_entries.get(), bytes.constData() + kHeaderSize, entryBytes());
    return true;
}

uint32_t CalibrationPacket::headerUInt32(int offset) const
{
    return uint32_t(m_header[offset]) | (uint32_t(m_header[offset + 1]) << 8)
        | (uint32_t(m_header[offset + 2]) << 16) | (uint32_t(m_header[offset + 3]) << 24);
}

void CalibrationPacket::setHeaderUInt32(int offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        m_header[offset + i] = uint8_t(value >> (8 * i));
}
