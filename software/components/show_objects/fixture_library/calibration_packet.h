#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <memory>

class FixtureTemplate;

// The flash image of one LED module's calibration bank: an 88-byte header (magic,
// length, CRC, 76 bytes of metadata) and one 3 x 3 matrix of 16-bit values per pixel.
// All numbers little-endian.
class CalibrationPacket
{
public:
    static constexpr uint32_t kMagic = 0x00C0EFF5;
    static constexpr int kHeaderSize = 88;
    static constexpr int kMetadataOffset = 12;
    static constexpr int kMetadataSize = 76;
    static constexpr int kEntrySize = 18;
    static constexpr uint16_t kNoCalibration = 0xFFFF;

    CalibrationPacket() = default;
    CalibrationPacket(const CalibrationPacket &other);
    CalibrationPacket &operator=(const CalibrationPacket &other);
    CalibrationPacket(CalibrationPacket &&) noexcept = default;
    CalibrationPacket &operator=(CalibrationPacket &&) noexcept = default;

    // Entries of one module of a layer: the layer's pixels shared out over its modules.
    static uint32_t entryCountForLayer(const FixtureTemplate &fixtureTemplate, int layer);

    void allocate(uint32_t entryCount);
    void finalise();
    bool isValid() const;
    uint32_t byteSize() const { return kHeaderSize + kEntrySize * m_entryCount; }
    bool hasBuffer() const { return m_entries != nullptr; }
    void reset();
    void freeBuffer();

    uint32_t entryCount() const { return m_entryCount; }
    uint32_t magic() const { return headerUInt32(0); }
    uint32_t length() const { return headerUInt32(4); }
    uint32_t crc() const { return headerUInt32(8); }
    const uint8_t *header() const { return m_header.data(); }
    uint8_t *header() { return m_header.data(); }
    const uint8_t *entries() const { return m_entries.get(); }
    uint8_t *entries() { return m_entries.get(); }

    uint16_t matrixElement(uint32_t entry, int row, int column) const;
    void setMatrixElement(uint32_t entry, int row, int column, uint16_t value);

    // Header then entries, exactly as stored in flash.
    QByteArray toBytes() const;
    // Fills header and entries from a flash region; the entry count comes from the
    // fixture type, never from the length field. False when the bytes are too few.
    bool fromBytes(const QByteArray &bytes, uint32_t entryCount);

private:
    uint32_t headerUInt32(int offset) const;
    void setHeaderUInt32(int offset, uint32_t value);
    uint32_t computeCrc() const;
    size_t entryBytes() const { return size_t(kEntrySize) * m_entryCount; }

    std::array<uint8_t, kHeaderSize> m_header{};
    std::unique_ptr<uint8_t[]> m_entries;
    uint32_t m_entryCount = 0;
};
