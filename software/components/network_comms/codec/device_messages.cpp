/*
 * Builds the messages sent to devices and reads their replies. Each request starts as a zeroed
 * buffer with its header filled in, after which the maker writes its fields at fixed offsets;
 * flash requests get their checksum last, because it covers the finished content. Readers check
 * the length before touching a field and return false if the message is too short. Fields are
 * big-endian except the curve selector and the feature mask, which are little-endian.
 */
#include "network_comms/codec/device_messages.h"

#include "network_comms/codec/byte_order.h"
#include "pylon_core/crc/crc32.h"

#include <algorithm>
#include <cstring>

using namespace NodeBytes;

namespace {

// The length goes into a 16-bit header field and must cover at least the header, which is written
// without a further check. Bytes that a maker does not set stay zero.
NodeMessageBytes message(NodeMessageType type, size_t length)
{
    NodeMessageBytes m(length, 0);
    NodePacketHeader::outgoing(type, uint16_t(length)).write(m.data());
    return m;
}

// Byte 3 holds the last layer and byte 4 the first, as the read response names them. With several
// layers both get the one-based number, so index 0 of 3 gives 1 and 1; a single-layer device gets
// 0xFF and 0 whatever the index.
void setLayerBytes(uint8_t* m, int layerIndex, int layerCount)
{
    if (layerCount > 1) {
        m[3] = uint8_t(layerIndex + 1);
        m[4] = uint8_t(layerIndex + 1);
    } else {
        m[3] = 0xFF;
        m[4] = 0x00;
    }
}

// Size and dataBytes are separate because read and erase requests name a size but carry no data.
// The checksum at byte 8 stays zero until the caller sets it.
NodeMessageBytes flashRequest(NodeMessageType type, uint32_t address, uint32_t size, size_t dataBytes)
{
    NodeMessageBytes m = message(type, kFlashHeaderSize + dataBytes);
    writeU32(m.data() + 12, address);
    writeU32(m.data() + 16, size);
    return m;
}

// Every reader calls this before using an offset; end is one past the last byte needed, and a null
// view never fits.
bool fits(const NodeMessageView& m, size_t end) { return m.data && end <= m.length; }

} // namespace

// Writes the header alone; the rest of the packet keeps what it held, so the caller must fill the
// pixel data.
T6PixelDataPacket* initPixelDataPacket(T6PixelDataPacket* packet)
{
    static const uint8_t header[kPixelDataHeaderSize] = {
        0x10, 0x00, 0xFF, 0xFF, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00,
        0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x40, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00};
    std::memcpy(packet->data, header, sizeof header);
    return packet;
}

NodeMessageBytes makePoll() { return message(NodeMessageType::Poll, 8); }

NodeMessageBytes makeJoin()
{
    NodeMessageBytes m = message(NodeMessageType::Join, 16);
    writeU32(m.data() + 12, 5000);
    return m;
}

NodeMessageBytes makeUnjoin() { return message(NodeMessageType::Unjoin, 8); }

NodeMessageBytes makeFrameSync(uint8_t frameCounter)
{
    NodeMessageBytes m = message(NodeMessageType::FrameSync, 10);
    m[8] = frameCounter;
    return m;
}

NodeMessageBytes makeReset()
{
    NodeMessageBytes m = message(NodeMessageType::Reset, 12);
    const uint8_t code[4] = {0x5A, 0xC3, 0x3C, 0xA5};
    std::copy(code, code + 4, m.begin() + 8);
    return m;
}

NodeMessageBytes makeCurve(uint16_t sequence, uint32_t selector, const std::array<uint16_t, kCurvePointCount>& points)
{
    NodeMessageBytes m = message(NodeMessageType::Curve, kCurveMessageSize);
    writeU16(m.data() + 8, sequence);
    // Length of the points in bytes, two for each point.
    writeU16(m.data() + 10, uint16_t(kCurvePointCount * 2));
    writeU32Le(m.data() + 12, selector);
    for (size_t i = 0; i < kCurvePointCount; ++i)
        writeU16(m.data() + 16 + 2 * i, points[i]);
    return m;
}

NodeMessageBytes makeFeatureReadRequest(uint64_t featureMask)
{
    NodeMessageBytes m = message(NodeMessageType::FeatureReadRequest, 40);
    // Little-endian, so the lowest mask bits land in byte 8; bytes 16 to 39 remain zero.
    writeU64Le(m.data() + 8, featureMask);
    return m;
}

// Starts a message without records; appendFeatureRecord adds them and keeps the length field up to
// date.
NodeMessageBytes makeFeatureWrite(uint16_t sequence)
{
    NodeMessageBytes m = message(NodeMessageType::FeatureWrite, 10);
    writeU16(m.data() + 8, sequence);
    return m;
}

NodeMessageBytes makeColourTargetWrite(uint16_t sequence, int layerIndex, int layerCount, const ColourTargetValues& v)
{
    NodeMessageBytes m = message(NodeMessageType::ColourTargetWrite, 30);
    setLayerBytes(m.data(), layerIndex, layerCount);
    writeU16(m.data() + 8, sequence);
    writeU32(m.data() + 10, v.luminance);
    // Eight 16-bit values fill bytes 14 to 29, the end of the 30-byte message.
    for (size_t i = 0; i < 8; ++i)
        writeU16(m.data() + 14 + 2 * i, v.chromaticity[i]);
    return m;
}

NodeMessageBytes makeColourTargetReadRequest(int layerIndex, int layerCount, uint8_t calibrationLowByte)
{
    NodeMessageBytes m = message(NodeMessageType::ColourTargetReadRequest, 9);
    setLayerBytes(m.data(), layerIndex, layerCount);
    m[8] = calibrationLowByte;
    return m;
}

NodeMessageBytes makeFlashReadRequest(uint32_t address, uint32_t size)
{
    NodeMessageBytes m = flashRequest(NodeMessageType::FlashReadRequest, address, size, 0);
    setPacketCrc(m);
    return m;
}

NodeMessageBytes makeFlashEraseRequest(uint32_t address, uint32_t size)
{
    NodeMessageBytes m = flashRequest(NodeMessageType::FlashEraseRequest, address, size, 0);
    setPacketCrc(m);
    return m;
}

NodeMessageBytes makeFlashWriteRequest(uint32_t address, const uint8_t* data, uint32_t size)
{
    // An empty result means the request was refused, so callers must check for it before sending.
    if (size == 0 || size > kMaxFlashTransfer || !data)
        return {};
    NodeMessageBytes m = flashRequest(NodeMessageType::FlashWriteRequest, address, size, size);
    std::copy(data, data + size, m.begin() + kFlashHeaderSize);
    setPacketCrc(m);
    return m;
}

// Adds a record, one id byte and then the data, at the end given by the length field rather than
// the buffer size. On a new 10-byte message a 4-byte feature puts its id at 10, its data at 11 to
// 14 and sets the length to 15. On false the message is unchanged. The data must not lie inside
// the message, since resizing may move it.
bool appendFeatureRecord(NodeMessageBytes& message, uint8_t featureId, const uint8_t* data, int width)
{
    if (message.size() < kNodeHeaderSize || width < 0 || (width > 0 && !data))
        return false;
    const size_t length = readU16(message.data() + 6);
    const size_t newLength = length + 1 + size_t(width);
    if (length > message.size() || newLength > kMaxFeatureWriteLength)
        return false;
    // Grows the buffer if needed but never shrinks it, so a buffer allocated larger can be filled
    // in place.
    message.resize(std::max(message.size(), newLength));
    message[length] = featureId;
    std::copy(data, data + width, message.begin() + long(length) + 1);
    writeU16(message.data() + 6, uint16_t(newLength));
    return true;
}

// Covers the bytes from 12 up to the length in the header, which must therefore be final. Changing
// the first 12 bytes, apart from that length, does not affect the checksum; changing a later byte
// requires a new one.
bool setPacketCrc(uint8_t* message, size_t size)
{
    if (!message || size < 12)
        return false;
    const size_t length = readU16(message + 6);
    if (length < 12 || length > size)
        return false;
    writeU32(message + 8, Pylon::crc32Msb(message + 12, int32_t(length - 12), 0));
    return true;
}

bool checkPacketCrc(const NodeMessageView& m)
{
    if (!fits(m, 12))
        return false;
    // The span here comes from the view's length, not the header's, so the view must end exactly
    // where the message does.
    return readU32(m.data + 8) == Pylon::crc32Msb(m.data + 12, int32_t(m.length - 12), 0);
}

// True means the layout could be read, not that the content is intact: callers must look at
// crcValid as well. The data pointer refers into the received message and is valid only as long as
// that buffer.
bool readFlashReadResponse(const NodeMessageView& m, FlashReadResponse& out)
{
    if (!fits(m, kFlashHeaderSize))
        return false;
    const uint32_t size = readU32(m.data + 16);
    // Subtracting from the length, already known to cover the header, cannot wrap, whereas adding
    // a huge size to the header size could.
    if (size > m.length - kFlashHeaderSize)
        return false;
    out.crcValid = checkPacketCrc(m);
    out.size = size;
    out.data = m.data + kFlashHeaderSize;
    return true;
}

bool readFlashEraseResponse(const NodeMessageView& m, FlashEraseResponse& out)
{
    if (!fits(m, 21))
        return false;
    out.crcValid = checkPacketCrc(m);
    out.erased = m.data[20] == 1;
    return true;
}

bool readFlashWriteResponse(const NodeMessageView& m, FlashWriteResponse& out)
{
    if (!fits(m, kFlashHeaderSize))
        return false;
    out.crcValid = checkPacketCrc(m);
    out.data = m.data + kFlashHeaderSize;
    // Taken from the message length, unlike the read response, which goes by its size field.
    out.size = m.length - kFlashHeaderSize;
    return true;
}

// The values start at byte 9, one earlier than in the write request, which has a two-byte sequence
// at 8; 13 plus eight 16-bit values gives the 29 bytes required.
bool readColourTargetReadResponse(const NodeMessageView& m, ColourTargetReadResponse& out)
{
    if (!fits(m, 29))
        return false;
    out.lastLayer = m.data[3];
    out.firstLayer = m.data[4];
    out.values.luminance = readU32(m.data + 9);
    for (size_t i = 0; i < 8; ++i)
        out.values.chromaticity[i] = readU16(m.data + 13 + 2 * i);
    return true;
}
