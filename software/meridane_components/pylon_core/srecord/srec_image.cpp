/*
 * Reads a Motorola S-record file into a map of flash sectors. reset() must lay out the sectors
 * first; load() then takes the file line by line, has parseRecord() check each record, and hands
 * the data of types 1 to 3 to place(), which spreads it over the sectors it touches. The padded
 * sizes are worked out afterwards from the address range written in each sector.
 */
#include "pylon_core/srecord/srec_image.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <cstring>

namespace Pylon {

namespace {

// The longest record (count 0xFF) has 514 characters; the read also holds its line end
// (CR LF at most) and the terminating null.
constexpr int kLongestRecord = 4 + 2 * 0xFF;
constexpr int kReadLimit = kLongestRecord + 2 + 1;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Byte at hexadecimal pair `index` (0 = the count); -1 when a digit is not hexadecimal.
int hexByte(const char *line, int index)
{
    // Pair 0 is characters 2 and 3, after the S and the type digit; pair 1 starts at character 4.
    const int high = hexDigit(line[2 + 2 * index]);
    const int low = hexDigit(line[3 + 2 * index]);
    return (high < 0 || low < 0) ? -1 : high * 16 + low;
}

} // namespace

void SrecImage::reset(const std::vector<SectorGroup> &layout, uint32_t baseAddress)
{
    m_blocks.clear();
    uint64_t address = baseAddress;
    for (const SectorGroup &group : layout) {
        for (uint32_t i = 0; i < group.count; ++i) {
            const uint64_t end = address + group.sectorSize;
            // Computed in 64 bits so that the sum cannot wrap. The end itself must fit 32 bits, as
            // usedEnd holds an address one past the data.
            if (group.sectorSize == 0 || end > 0xFFFFFFFFull)
                break;
            Block block;
            block.start = static_cast<uint32_t>(address);
            block.size = group.sectorSize;
            // Keyed by last address so that lower_bound() finds the sector holding an address: two
            // sectors of 0x1000 from 0 have keys 0xFFF and 0x1FFF, and 0x1000 leads to the second.
            m_blocks.emplace(static_cast<uint32_t>(end - 1), std::move(block));
            address = end;
        }
    }
}

int SrecImage::parseRecord(const char *line, int length, int *byteCount)
{
    if (byteCount)
        *byteCount = 0;
    if (!line || length < 2 || line[0] != 'S' || line[1] < '0' || line[1] > '9')
        return -1;
    if (length < 4)
        return -1;
    const int count = hexByte(line, 0);
    // The count covers the pairs after itself, so the line needs 4 + 2 * count characters; extra
    // ones, such as the line end, are accepted.
    if (count < 0 || length < 4 + 2 * count)
        return -1;
    const int type = line[1] - '0';
    // These types return before the checksum is looked at.
    if (type < 1 || type > 3)
        return type;

    // The checksum is the inverted low byte of the sum of count, address and data. For
    // S10500000102F7 the sum is 5 + 0 + 0 + 1 + 2 = 8, and ~8 is 0xF7. A count of 0 fails, since
    // pair 0 is then compared with 0xFF.
    unsigned sum = static_cast<unsigned>(count);
    for (int i = 1; i < count; ++i) {
        const int value = hexByte(line, i);
        if (value < 0)
            return -1;
        sum += static_cast<unsigned>(value);
    }
    const int checksum = hexByte(line, count);
    if (checksum < 0 || static_cast<uint8_t>(~sum) != checksum)
        return -1;
    if (byteCount)
        *byteCount = count;
    return type;
}

bool SrecImage::place(uint64_t address, const uint8_t *data, uint32_t length, bool swapBytes)
{
    // Each pass fills the part that lies in one sector: 4 bytes at 0xFFE with sectors of 0x1000 go
    // in as 2 and 2.
    while (length > 0) {
        // The offset can carry an address past 32 bits; the cast would wrap it onto a low sector,
        // so it is treated as not found.
        const auto it = address > 0xFFFFFFFFull ? m_blocks.end()
                                                : m_blocks.lower_bound(static_cast<uint32_t>(address));
        if (it == m_blocks.end()) {
            qDebug() << "Srec contains programming that doesn't fit in flash";
            return false;
        }
        Block &block = it->second;
        // reset() leaves no gaps between sectors, so this is an address below the first one.
        if (address < block.start) {
            qDebug() << "Srec record appears corrupted";
            return false;
        }
        const uint64_t blockEnd = uint64_t(block.start) + block.size;
        const uint64_t last = address + length - 1;
        m_lowest = std::min<uint64_t>(m_lowest, address);
        m_highest = static_cast<uint32_t>(std::max<uint64_t>(m_highest, std::min<uint64_t>(last, 0xFFFFFFFFull)));

        const uint32_t inBlock = static_cast<uint32_t>(std::min<uint64_t>(length, blockEnd - address));
        block.usedStart = static_cast<uint32_t>(std::min<uint64_t>(block.usedStart, address));
        block.usedEnd = static_cast<uint32_t>(std::max<uint64_t>(block.usedEnd, address + inBlock));

        // Allocated on the first write and filled with 0xFF, so bytes no record covers read as
        // erased.
        if (!block.data) {
            block.data.reset(new uint8_t[block.size]);
            std::memset(block.data.get(), 0xFF, block.size);
        }
        for (uint32_t k = 0; k < inBlock; ++k) {
            // XOR with 3 reverses the bytes within an aligned word of four: 0x1000 goes to 0x1003,
            // 0x1001 to 0x1002.
            const uint64_t target = swapBytes ? ((address + k) ^ 3u) : address + k;
            // Swapping can only leave a block whose start or size is not word aligned.
            if (target < block.start || target >= blockEnd) {
                qDebug() << "Srec record appears corrupted";
                return false;
            }
            block.data[target - block.start] = data[k];
        }
        address += inBlock;
        data += inBlock;
        length -= inBlock;
    }
    return true;
}

bool SrecImage::load(const QString &path, bool swapBytes, uint32_t addressOffset)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // The address limits start afresh with each load, while the sectors keep their contents until
    // reset().
    m_lowest = 0xFFFFFFFFu;
    m_highest = 0;

    char line[kReadLimit];
    uint8_t data[256];
    for (;;) {
        const qint64 length = file.readLine(line, sizeof line);
        // No more to read counts as success only at the end of the file and without a read error.
        if (length <= 0)
            return file.atEnd() && file.error() == QFileDevice::NoError;
        // A line longer than any record would be read in pieces, its rest taken for a record.
        if (length == kReadLimit - 1 && line[length - 1] != '\n')
            return false;
        int count = 0;
        const int type = parseRecord(line, static_cast<int>(length), &count);
        // A blank line is invalid too and fails the load.
        if (type < 0)
            return false;
        if (type < 1 || type > 3)
            continue;

        // Types 1, 2 and 3 carry 2, 3 and 4 address bytes.
        const int addressBytes = type + 1;
        // The count must cover the address and the checksum. Exactly that much means no data, and
        // place() then accepts a length of 0.
        if (count < addressBytes + 1) {
            qDebug() << "Srec record appears corrupted";
            return false;
        }
        // parseRecord() has already checked these digits, so hexByte() cannot return -1 here.
        uint64_t address = 0;
        for (int i = 1; i <= addressBytes; ++i)
            address = (address << 8) | static_cast<uint64_t>(hexByte(line, i));
        const int dataLength = count - addressBytes - 1;
        for (int i = 0; i < dataLength; ++i)
            data[i] = static_cast<uint8_t>(hexByte(line, addressBytes + 1 + i));
        if (!place(address + addressOffset, data, static_cast<uint32_t>(dataLength), swapBytes))
            return false;
    }
}

uint32_t SrecImage::blockPaddedSize(const Block &block)
{
    if (!block.data || block.usedEnd <= block.usedStart)
        return 0;
    // Rounds up to a multiple of four: 5 bytes used give 8, and 8 stay 8.
    return ((block.usedEnd - block.usedStart) + 3u) & ~3u;
}

uint64_t SrecImage::totalPaddedSize() const
{
    uint64_t total = 0;
    for (const auto &entry : m_blocks)
        total += blockPaddedSize(entry.second);
    return total;
}

} // namespace Pylon
