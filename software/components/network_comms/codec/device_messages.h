#pragma once
// Builders of the messages the controller sends and readers of the replies it gets.
// Built messages carry the device range 0..255; the sender writes the destination's
// range (setDestinationRange) just before sending.
#include "network_comms/codec/node_packet_header.h"

#include <array>
#include <cstdint>
#include <vector>

using NodeMessageBytes = std::vector<uint8_t>;

// Frame buffer of one pixel-data message: the 42-byte header and up to 1458 bytes of
// per-device entries.
constexpr size_t kPixelDataHeaderSize = 42;
constexpr size_t kPixelDataPacketSize = 1500;
struct T6PixelDataPacket {
    uint8_t data[kPixelDataPacketSize];
};

constexpr size_t kCurvePointCount = 257;
constexpr size_t kCurveMessageSize = 530;
constexpr size_t kFlashHeaderSize = 20;
constexpr uint32_t kMaxFlashTransfer = 1024;
// appendFeatureRecord keeps a feature write at or below this length.
constexpr size_t kMaxFeatureWriteLength = 1499;
constexpr uint16_t kColourValueNotSet = 0xFFFF;
constexpr uint32_t kLuminanceNotSet = 0xFFFFFFFF;

// Writes the fixed 42 header bytes; returns the packet.
T6PixelDataPacket* initPixelDataPacket(T6PixelDataPacket* packet);

NodeMessageBytes makePoll();
NodeMessageBytes makeJoin();
NodeMessageBytes makeUnjoin();
NodeMessageBytes makeFrameSync(uint8_t frameCounter);
NodeMessageBytes makeReset();
// Selector is written least significant byte first.
NodeMessageBytes makeCurve(uint16_t sequence, uint32_t selector, const std::array<uint16_t, kCurvePointCount>& points);
// Feature ids 0..63 of the mask fill bytes 8..15; bytes 16..39 stay zero.
NodeMessageBytes makeFeatureReadRequest(uint64_t featureMask);
// A feature write without records (length 10); records follow with appendFeatureRecord.
NodeMessageBytes makeFeatureWrite(uint16_t sequence);

// Layer bytes of colour-target messages: the layer alone (index + 1 twice) on a device
// with more than one layer, all layers otherwise.
struct ColourTargetValues {
    uint32_t luminance = kLuminanceNotSet;
    // white x, y, red x, y, green x, y, blue x, y; each times 1000
    std::array<uint16_t, 8> chromaticity{kColourValueNotSet, kColourValueNotSet, kColourValueNotSet,
                                         kColourValueNotSet, kColourValueNotSet, kColourValueNotSet,
                                         kColourValueNotSet, kColourValueNotSet};
};
NodeMessageBytes makeColourTargetWrite(uint16_t sequence, int layerIndex, int layerCount, const ColourTargetValues& values);
NodeMessageBytes makeColourTargetReadRequest(int layerIndex, int layerCount, uint8_t calibrationLowByte);

// Flash requests carry their CRC already. A write takes 1..1024 bytes; other sizes give
// an empty message.
NodeMessageBytes makeFlashReadRequest(uint32_t address, uint32_t size);
NodeMessageBytes makeFlashEraseRequest(uint32_t address, uint32_t size);
NodeMessageBytes makeFlashWriteRequest(uint32_t address, const uint8_t* data, uint32_t size);

// Appends one record (id, value bytes) at the current length field and grows it; appends
// nothing and returns false when the message would pass 1499 bytes.
bool appendFeatureRecord(NodeMessageBytes& message, uint8_t featureId, const uint8_t* data, int width);

// CRC-32 (MSB first, start 0) of bytes 12 up to the length field, stored big-endian in
// bytes 8..11. setPacketCrc needs a length field of 12..size; it refuses others.
bool setPacketCrc(uint8_t* message, size_t size);
inline bool setPacketCrc(NodeMessageBytes& message) { return setPacketCrc(message.data(), message.size()); }
bool checkPacketCrc(const NodeMessageView& message);

// Readers of the device's replies; each reads only within the message's length field
// and returns false when a field it needs does not fit.
struct FlashReadResponse {
    bool crcValid = false;
    uint32_t size = 0;          // 0 reports a device failure
    const uint8_t* data = nullptr;
};
bool readFlashReadResponse(const NodeMessageView& message, FlashReadResponse& out);

struct FlashEraseResponse {
    bool crcValid = false;
    bool erased = false;
};
bool readFlashEraseResponse(const NodeMessageView& message, FlashEraseResponse& out);

struct FlashWriteResponse {
    bool crcValid = false;
    const uint8_t* data = nullptr; // what the device now holds
    size_t size = 0;
};
bool readFlashWriteResponse(const NodeMessageView& message, FlashWriteResponse& out);

struct ColourTargetReadResponse {
    uint8_t lastLayer = 0xFF;
    uint8_t firstLayer = 0;
    ColourTargetValues values;
};
bool readColourTargetReadResponse(const NodeMessageView& message, ColourTargetReadResponse& out);

// Walks the records of a feature read response or a feature write (body from `offset`).
// The value width of an id comes from `widthOf` (negative: unknown id, the walk ends);
// a record that does not fit ends the walk. Returns the number of records handed on.
template <typename WidthOf, typename Visit>
int forEachFeatureRecord(const NodeMessageView& message, size_t offset, WidthOf widthOf, Visit visit)
{
    int records = 0;
    size_t pos = offset;
    while (pos < message.length) {
        const uint8_t id = message.data[pos];
        const int width = widthOf(id);
        if (width < 0 || pos + 1 + size_t(width) > message.length)
            break;
        visit(id, message.data + pos + 1, width);
        pos += 1 + size_t(width);
        ++records;
    }
    return records;
}
