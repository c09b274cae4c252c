/*
 * Turns ArtDmx datagrams into stored universe data and ArtSync datagrams into the moment that data
 * goes out. The data handler fills one input buffer per sender. The sync handler reads those
 * buffers to find the universes its sender alone feeds, then starts holding them or releases what
 * is held.
 */
#include "edmx/artnet/packet_handlers/art_dmx_packet_handler.h"

#include <cstring>

namespace ArtNet {

ArtDmxPacketHandler::ArtDmxPacketHandler(Bufferer* bufferer, Edmx::bitvector* receivedUniverses)
    : m_bufferer(bufferer), m_received(receivedUniverses)
{
    EDMX_ASSERT(bufferer);
    EDMX_ASSERT(receivedUniverses);
}

bool ArtDmxPacketHandler::handlePacket(const ReceivedPacket& packet)
{
    if (opcodeOf(packet.data, packet.size) != OpDmx || packet.size < 18)
        return false;
    const uint8_t* d = packet.data;
    // Length is high byte first, the universe low byte first: 02 00 at byte 16 gives 512, while 01
    // 02 at byte 14 gives universe 513.
    const uint32_t length = (uint32_t(d[16]) << 8) | d[17];
    const uint32_t universe = d[14] | (uint32_t(d[15]) << 8);
    // A datagram shorter than its Length field claims is dropped, never read past.
    if (length < 2 || length > DmxChannels || packet.size < int64_t(18 + length))
        return false;
    if (!m_bufferer->output().isSubscribed(universe))
        return false;
    InputBuffer in;
    std::memcpy(in.data, d + 18, length);
    // The bufferer copies all 512 channels whatever the length, so the tail must not hold stack
    // leftovers.
    std::memset(in.data + length, 0, DmxChannels - length);
    in.length = length;
    in.source = packet.from.address();
    in.time = Edmx::elapsedMilliseconds();
    if (!m_bufferer->storePacket(universe, in))
        return false;
    // Set only after storing, so a sender refused for want of a free buffer does not mark the
    // universe.
    m_received->set(universe, true);
    return true;
}

ArtSyncPacketHandler::ArtSyncPacketHandler(SyncData* syncData, Bufferer* bufferer,
                                           std::shared_ptr<EdmxDataOutput> output)
    : m_syncData(syncData), m_bufferer(bufferer), m_output(std::move(output))
{
    EDMX_ASSERT(syncData);
    EDMX_ASSERT(bufferer);
    EDMX_ASSERT(m_output);
}

bool ArtSyncPacketHandler::handlePacket(const ReceivedPacket& packet)
{
    if (opcodeOf(packet.data, packet.size) != OpSync)
        return false;
    const uint32_t sender = packet.from.address();
    Edmx::bitvector synced;
    Edmx::bitvector release;
    Edmx::forEachBit(m_output->subscribed(), [&](uint32_t u) {
        const auto* buffers = m_bufferer->inputsOf(u);
        if (!buffers)
            return;
        const InputBuffer* only = nullptr;
        int active = 0;
        for (const InputBuffer& b : *buffers)
            if (isActive(b)) {
                ++active;
                only = &b;
            }
        // With two active senders neither one's sync may time the universe, so it stays out of
        // this sender's set.
        if (active != 1 || only->source != sender)
            return;
        synced.set(u, true);
        // The first sync only switches holding on, as earlier data already went out directly; each
        // later one releases what arrived since.
        if (m_bufferer->isSyncing(u))
            release.set(u, true);
        else
            m_bufferer->startSync(u);
    });
    m_bufferer->release(release);
    SyncEntry& entry = (*m_syncData)[sender];
    // Replaced whole, even by an empty set, so that universes missing from it can be found below.
    entry.universes = synced;
    entry.time = Edmx::elapsedMilliseconds();
    // A universe this sender no longer names (its data timed out, another source took it)
    // flows again unless another sender's sync still names it.
    endUnnamedSync(*m_syncData, *m_bufferer);
    return true;
}

} // namespace ArtNet
