#pragma once
#include "edmx/artnet/artnet_types.h"
#include "edmx/edmx_common/packet_handler.h"

namespace ArtNet {

// Stores ArtDmx of subscribed universes into the single-source bufferer.
class ArtDmxPacketHandler : public PacketHandler {
public:
    ArtDmxPacketHandler(Bufferer* bufferer, Edmx::bitvector* receivedUniverses);

    PacketKey packetKey() const override { return {PacketKey::ArtNetKind, DmxType}; }
    bool handlePacket(const ReceivedPacket& packet) override;

private:
    Bufferer* m_bufferer;
    Edmx::bitvector* m_received;
};

// Starts, releases and tracks synchronised output per sender.
class ArtSyncPacketHandler : public PacketHandler {
public:
    ArtSyncPacketHandler(SyncData* syncData, Bufferer* bufferer, std::shared_ptr<EdmxDataOutput> output);

    PacketKey packetKey() const override { return {PacketKey::ArtNetKind, SyncType}; }
    bool handlePacket(const ReceivedPacket& packet) override;

private:
    SyncData* m_syncData;
    Bufferer* m_bufferer;
    std::shared_ptr<EdmxDataOutput> m_output;
};

} // namespace ArtNet
