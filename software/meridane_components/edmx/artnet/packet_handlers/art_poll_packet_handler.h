/*
 * Splits poll answering into a shared base, which builds and sends the replies, and two variants
 * that supply the hooks it calls on the way. The variants tell successive replies apart by IP
 * address or by bind index.
 */
#pragma once
#include "edmx/artnet/artnet_types.h"
#include "edmx/edmx_common/packet_handler.h"

#include <vector>

namespace ArtNet {

// Only this many bytes of the larger reply buffer are sent.
constexpr int PollReplySize = 239;

// Answers ArtPoll with one ArtPollReply per group of up to four subscribed universes
// that share a net and sub-net.
class ArtPollPacketHandler : public PacketHandler {
public:
    explicit ArtPollPacketHandler(ArtNetDeviceData& data);

    PacketKey packetKey() const override { return {PacketKey::ArtNetKind, PollType}; }
    bool handlePacket(const ReceivedPacket& packet) override;

protected:
    // Called once per poll, after the buffer is zeroed; without an override the bind address stays
    // 0.
    virtual void fillBindAddress(uint8_t* reply) {}
    // Runs after a reply has gone out, with the count sent so far, and edits the buffer for the
    // one that follows.
    virtual void prepareNextReply(uint8_t* reply, int repliesSent) = 0;
    virtual int maxReplies() const = 0;
    virtual int portsPerReply() const = 0;
    virtual bool isOwnAddress(const ReceivedPacket& poll) const = 0;

    // Held by reference, so the device data must outlive the handler.
    ArtNetDeviceData& m_data;

private:
    void send(int ports, const SocketAddress& to);

    uint8_t m_reply[1472];
};

class ArtPollPacketHandler_V3 : public ArtPollPacketHandler {
public:
    ArtPollPacketHandler_V3(ArtNetDeviceData& data, std::vector<uint32_t> extraAddresses);

protected:
    void prepareNextReply(uint8_t* reply, int repliesSent) override;
    int maxReplies() const override { return int(m_extra.size()); }
    int portsPerReply() const override { return 4; }
    bool isOwnAddress(const ReceivedPacket& poll) const override;

private:
    std::vector<uint32_t> m_extra;
};

class ArtPollPacketHandler_V4 : public ArtPollPacketHandler {
public:
    using ArtPollPacketHandler::ArtPollPacketHandler;

protected:
    void fillBindAddress(uint8_t* reply) override;
    void prepareNextReply(uint8_t* reply, int repliesSent) override;
    int maxReplies() const override { return 254; }
    int portsPerReply() const override { return 4; }
    bool isOwnAddress(const ReceivedPacket& poll) const override;
};

} // namespace ArtNet
