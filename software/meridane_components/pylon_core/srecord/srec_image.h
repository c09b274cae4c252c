#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Pylon {

// A model of a device's flash, one block per sector, filled from a Motorola S-record file.
// Bytes never written read as erased (0xFF).
class SrecImage
{
public:
    struct Block {
        uint32_t start = 0;
        uint32_t size = 0;
        uint32_t usedStart = 0xFFFFFFFFu;  // lowest address written, 0xFFFFFFFF while none
        uint32_t usedEnd = 0;              // one past the highest address written, 0 while none
        std::unique_ptr<uint8_t[]> data;   // size bytes once anything was written
    };

    struct SectorGroup {
        uint32_t count;
        uint32_t sectorSize;
    };

    // One empty block per sector, laid out upward from `base`. Sectors of size 0 and
    // sectors that would reach past the 32-bit address space are left out.
    void reset(const std::vector<SectorGroup> &layout, uint32_t baseAddress);

    // True when the whole file was read and placed. A failed load leaves the blocks
    // filled so far; reset before the next use.
    bool load(const QString &path, bool swapBytes, uint32_t addressOffset);

    // The record type 0-9, or -1 for an invalid record; for types 1-3 the byte count goes
    // to `byteCount`, for the others 0. `length` counts the line end.
    static int parseRecord(const char *line, int length, int *byteCount);

    static uint32_t blockPaddedSize(const Block &block);
    uint64_t totalPaddedSize() const;

    // Keyed by each block's last address.
    const std::map<uint32_t, Block> &blocks() const { return m_blocks; }
    uint32_t lowestAddress() const { return m_lowest; }
    uint32_t highestAddress() const { return m_highest; }

private:
    bool place(uint64_t address, const uint8_t *data, uint32_t length, bool swapBytes);

    std::map<uint32_t, Block> m_blocks;
    uint32_t m_lowest = 0xFFFFFFFFu;
    uint32_t m_highest = 0;
};

} // namespace Pylon
