/*
 * Decodes a status message into device records, and a record's topology block into links.
 * splitStatus checks type, version and length before it calls DeviceStatusEntry::read, which
 * checks nothing itself. Topology pointers refer into the message, so its buffer must outlive the
 * records.
 */
#include "network_comms/codec/status_message.h"

#include "network_comms/codec/byte_order.h"

#include <algorithm>

using namespace NodeBytes;

DeviceStatusEntry DeviceStatusEntry::read(const uint8_t* p)
{
    DeviceStatusEntry e;
    e.manufacturerId = readU16(p);
    e.seriesId = readU16(p + 2);
    e.productId = readU16(p + 4);
    std::copy(p + 8, p + 14, e.ownerMac.begin());
    // Signed byte: 0xF6 reads as -10.
    e.temperature = int8_t(p[14]);
    e.portByte = p[15];
    e.linkA = readU64(p + 16);
    e.linkB = readU64(p + 24);
    e.featureMask = readU64Le(p + 32);
    e.lastFeatureSequence = readU16(p + 40);
    e.flags = p[42];
    // Bytes 6, 7 and 43 have no field of their own and survive only in this copy.
    std::copy(p, p + kDeviceStatusEntrySize, e.raw.begin());
    return e;
}

std::vector<TopologyLink> readTopologyBlock(const uint8_t* block)
{
    std::vector<TopologyLink> links;
    const int count = block[0]; // 255 records always fit the block
    links.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        // Record i starts at 1 + 9 * i, after the count byte; the last possible one, i = 254, ends
        // exactly at 2296.
        const uint8_t* r = block + 1 + size_t(i) * kTopologyLinkSize;
        links.push_back({r[0], readU64(r + 1)});
    }
    return links;
}

std::vector<StatusRecord> splitStatus(const NodeMessageView& message, const uint8_t* sourceMac)
{
    std::vector<StatusRecord> records;
    if (message.length < kNodeHeaderSize || message.type() != uint8_t(NodeMessageType::Status))
        return records;
    const uint8_t version = message.version();
    size_t recordSize;
    if (version == kNodeProtocolVersion)
        recordSize = kDeviceStatusEntrySize;
    else if (version == T6_PROTOCOL_VERSION_ONE_ONE)
        recordSize = kStatusRecordSizeOneOne;
    else
        return records;

    // Entries stand in fixed places with no length of their own: where the length is no whole
    // number of them, one was cut somewhere and every entry after it would be read shifted.
    // Such a status judges no device.
    if ((message.length - kNodeHeaderSize) % recordSize != 0)
        return records;
    // A version 0x10 message of 96 bytes gives (96 - 8) / 44 = 2 entries; a bare header gives
    // none.
    const size_t count = (message.length - kNodeHeaderSize) / recordSize;
    const uint8_t first = message.data[1];
    const uint8_t last = message.data[2];
    const bool wholeUnit = first == 0 && last == 255;
    for (size_t j = 0; j < count; ++j) {
        // Range 3..4 with three entries stops at j = 2, because 3 + 2 passes 4. The sum is taken
        // as size_t so it cannot wrap past 255.
        if (!wholeUnit && size_t(first) + j > last)
            break;
        const uint8_t* p = message.data + kNodeHeaderSize + j * recordSize;
        StatusRecord r;
        r.address = wholeUnit ? NodeAddress(sourceMac, 0, 255)
                              : NodeAddress(sourceMac, uint8_t(first + j), uint8_t(first + j));
        r.entry = DeviceStatusEntry::read(p);
        if (recordSize == kStatusRecordSizeOneOne) {
            r.hasTopology = true;
            r.topologyBlock = p + kDeviceStatusEntrySize;
        }
        records.push_back(r);
        // Further entries would all get the same 0..255 address, so only the first is kept.
        if (wholeUnit)
            break;
    }
    return records;
}
