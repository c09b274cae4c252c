#pragma once
// What a device hands its packet handlers: the key that selects a handler and one
// received datagram.
#include "edmx/edmx_common/platform/socket.h"

#include <cstdint>

struct PacketKey {
    enum Kind : uint8_t { Unclassified = 0, ArtNetKind = 1, SacnKind = 2 };
    uint8_t kind = Unclassified;
    uint8_t type = 0;

    bool operator<(const PacketKey& o) const
    {
        if (kind != o.kind)
            return kind < o.kind;
        // Only kinds 1 to 3 tell packet types apart.
        if (kind >= 1 && kind <= 3)
            return type < o.type;
        return false;
    }
};

struct ReceivedPacket {
    SocketAddress from;
    const uint8_t* data = nullptr;
    int64_t size = 0;
};

class PacketHandler {
public:
    virtual ~PacketHandler() = default;
    virtual PacketKey packetKey() const = 0;
    virtual bool handlePacket(const ReceivedPacket& packet) = 0;
};

class EdmxDeviceStrategy {
public:
    virtual ~EdmxDeviceStrategy() = default;
    virtual void onStopped() = 0;
    virtual void beforePoll() = 0;
    virtual void afterPoll() = 0;
};
