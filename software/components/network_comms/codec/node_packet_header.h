#pragma once
// The 8-byte header every device-protocol message starts with, the message types, and
// the length rule a received message must pass before anything reads its body.
#include "network_comms/codec/node_address.h"

#include <cstddef>
#include <cstdint>

enum class NodeMessageType : uint8_t {
    PixelData = 1,
    FrameSync = 2,
    Poll = 3,
    Status = 4,
    Join = 5,
    Unjoin = 6,
    Curve = 7,
    FlashReadRequest = 8,
    FlashReadResponse = 9,
    FlashEraseRequest = 10,
    FlashEraseResponse = 11,
    FlashWriteRequest = 12,
    FlashWriteResponse = 13,
    Reset = 14,
    FeatureReadRequest = 16,
    FeatureReadResponse = 17,
    FeatureWrite = 18,
    ColourTargetWrite = 19,
    ColourTargetReadRequest = 20,
    ColourTargetReadResponse = 21,
    DeviceDataBlock = 22,
};

constexpr uint16_t kNodeEtherType = 0x891C;
constexpr uint8_t kNodeProtocolVersion = 0x10;
constexpr uint8_t T6_PROTOCOL_VERSION_ONE_ONE = 0x11;
constexpr size_t kNodeHeaderSize = 8;
// Longest message the controller sends; a longer one is cut to this.
constexpr size_t kMaxSentMessageSize = 1504;
constexpr size_t kEthernetHeaderSize = 14;

struct NodePacketHeader {
    uint8_t version = kNodeProtocolVersion;
    uint8_t firstDevice = 0;
    uint8_t lastDevice = 0xFF;
    uint8_t lastLayer = 0xFF;
    uint8_t firstLayer = 0x00;
    uint8_t type = 0;
    uint16_t length = 0;

    // A header for a message the controller sends: version 0x10, all layers, device
    // range 0..255 until the destination fills it.
    static NodePacketHeader outgoing(NodeMessageType type, uint16_t length);
    // Reads the first 8 bytes; the caller has checked that they exist.
    static NodePacketHeader read(const uint8_t* message);
    void write(uint8_t* message) const;
};

// Device range bytes 1 and 2 from the destination address.
void setDestinationRange(uint8_t* message, NodeAddress destination);
// Address of a received message: source MAC and header bytes 1 and 2.
NodeAddress sourceAddress(const uint8_t* sourceMac, const uint8_t* message);

// A received message that passed the length rule; `length` is the header's length
// field, so readers never look past it or past what was received.
struct NodeMessageView {
    const uint8_t* data = nullptr;
    size_t length = 0;

    NodePacketHeader header() const { return NodePacketHeader::read(data); }
    uint8_t version() const { return data[0]; }
    uint8_t type() const { return data[5]; }
};

// The length rule: at least 8 bytes received, a length field of at least 8 and not
// above what was received. Bytes beyond the length field are ignored.
bool acceptNodeMessage(const uint8_t* received, size_t receivedLength, NodeMessageView& out);
