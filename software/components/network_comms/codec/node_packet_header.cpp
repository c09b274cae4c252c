/*
 * Converts the 8 header bytes to fields and back, and gates received messages. The readers here
 * check no bounds, so a received message goes through acceptNodeMessage first.
 */
#include "network_comms/codec/node_packet_header.h"

#include "network_comms/codec/byte_order.h"

NodePacketHeader NodePacketHeader::outgoing(NodeMessageType type, uint16_t length)
{
    NodePacketHeader h;
    h.type = uint8_t(type);
    h.length = length;
    return h;
}

NodePacketHeader NodePacketHeader::read(const uint8_t* m)
{
    NodePacketHeader h;
    h.version = m[0];
    h.firstDevice = m[1];
    h.lastDevice = m[2];
    h.lastLayer = m[3];
    h.firstLayer = m[4];
    h.type = m[5];
    h.length = NodeBytes::readU16(m + 6);
    return h;
}

void NodePacketHeader::write(uint8_t* m) const
{
    m[0] = version;
    m[1] = firstDevice;
    m[2] = lastDevice;
    m[3] = lastLayer;
    m[4] = firstLayer;
    m[5] = type;
    NodeBytes::writeU16(m + 6, length);
}

// The packet CRC covers bytes from 12 on, so changing bytes 1 and 2 after it was set leaves it
// valid.
void setDestinationRange(uint8_t* message, NodeAddress destination)
{
    message[1] = destination.firstIndex();
    message[2] = destination.lastIndex();
}

NodeAddress sourceAddress(const uint8_t* sourceMac, const uint8_t* message)
{
    return NodeAddress(sourceMac, message[1], message[2]);
}

bool acceptNodeMessage(const uint8_t* received, size_t receivedLength, NodeMessageView& out)
{
    if (!received || receivedLength < kNodeHeaderSize)
        return false;
    const uint16_t length = NodeBytes::readU16(received + 6);
    // With 60 bytes received, a length field of 52 gives a 52-byte view, while 61 is refused and
    // leaves `out` untouched.
    if (length < kNodeHeaderSize || length > receivedLength)
        return false;
    out.data = received;
    out.length = length;
    return true;
}
