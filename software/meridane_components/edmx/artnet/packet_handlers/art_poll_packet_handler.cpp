/*
 * Answers an ArtPoll by walking the subscribed universes in ascending order and packing them into
 * replies. One buffer is filled with the node's identity once, then reused: each reply only
 * changes its port slots, its net and sub-net and whatever the protocol variant alters between
 * replies. The variants at the end differ in how they identify successive replies and which
 * senders they take for this node.
 */
#include "edmx/artnet/packet_handlers/art_poll_packet_handler.h"

#include "edmx/edmx_common/edmx_data_output.h"
#include "edmx/edmx_common/platform/socket.h"

#include <algorithm>
#include <cstring>

namespace ArtNet {
namespace {

// Byte positions inside the reply; the multi-byte fields do not share one byte order, so each is
// written by hand.
enum Offset : int {
    IpAddress = 10,
    PortField = 14,
    VersInfo = 16,
    NetSwitch = 18,
    SubSwitch = 19,
    Oem = 20,
    Status1 = 23,
    EstaMan = 24,
    ShortName = 26,
    LongName = 44,
    NumPorts = 172,
    PortTypes = 174,
    GoodOutput = 182,
    SwOut = 190,
    Style = 200,
    Mac = 201,
    BindIp = 207,
    BindIndex = 211,
    Status2 = 212,
};

void putIpv4(uint8_t* at, uint32_t address)
{
    at[0] = uint8_t(address >> 24);
    at[1] = uint8_t(address >> 16);
    at[2] = uint8_t(address >> 8);
    at[3] = uint8_t(address);
}

// Cuts the text to field - 1 bytes and zeroes the rest, so the field always ends in a zero: an
// 18-byte field holds at most 17 characters.
void putText(uint8_t* at, const std::string& text, size_t field)
{
    const size_t n = std::min(text.size(), field - 1);
    std::memcpy(at, text.data(), n);
    std::memset(at + n, 0, field - n);
}

} // namespace

ArtPollPacketHandler::ArtPollPacketHandler(ArtNetDeviceData& data) : m_data(data)
{
    EDMX_ASSERT(data.socket);
    std::memset(m_reply, 0, sizeof m_reply);
}

void ArtPollPacketHandler::send(int ports, const SocketAddress& to)
{
    // Slots from the previous reply are still in the buffer: after a reply with 4 ports, one with
    // 1 port must clear slots 1 to 3.
    for (int p = ports; p < 4; ++p) {
        m_reply[PortTypes + p] = 0;
        m_reply[SwOut + p] = 0;
        m_reply[GoodOutput + p] = 0;
    }
    m_reply[NumPorts] = 0;
    m_reply[NumPorts + 1] = uint8_t(ports);
    m_data.socket->sendTo(m_reply, PollReplySize, to);
}

bool ArtPollPacketHandler::handlePacket(const ReceivedPacket& packet)
{
    if (opcodeOf(packet.data, packet.size) != OpPoll || !m_data.output)
        return false;
    // Replies go back to the poll's sender, or to the broadcast address on the same port if the
    // poll came from this node itself.
    SocketAddress to = packet.from;
    if (isOwnAddress(packet))
        to = SocketAddress(m_data.broadcast, packet.from.port());

    std::memset(m_reply, 0, sizeof m_reply);
    // Eight bytes, so the terminating zero is copied as part of the ID.
    std::memcpy(m_reply, "Art-Net", 8);
    m_reply[8] = uint8_t(OpPollReply & 0xFF);
    m_reply[9] = uint8_t(OpPollReply >> 8);
    putIpv4(m_reply + IpAddress, m_data.ip);
    // Low byte first, unlike the version and OEM code below: 6454 is 0x1936 and goes out as 36 19.
    m_reply[PortField] = uint8_t(Port & 0xFF);
    m_reply[PortField + 1] = uint8_t(Port >> 8);
    const ArtNetNodeInfo& info = m_data.nodeInfo;
    m_reply[VersInfo] = uint8_t(info.version >> 8);
    m_reply[VersInfo + 1] = uint8_t(info.version);
    m_reply[Oem] = uint8_t(info.oemCode >> 8);
    m_reply[Oem + 1] = uint8_t(info.oemCode);
    m_reply[Status1] = 0x10;
    m_reply[EstaMan] = uint8_t(info.estaCode);
    m_reply[EstaMan + 1] = uint8_t(info.estaCode >> 8);
    putText(m_reply + ShortName, info.shortName, 18);
    putText(m_reply + LongName, info.longName, 64);
    m_reply[Style] = uint8_t(m_data.style);
    std::memcpy(m_reply + Mac, m_data.mac.data(), 6);
    m_reply[Status2] = 0x08;
    // Must follow the memset above, which would wipe the address again.
    fillBindAddress(m_reply);

    const Edmx::bitvector subscribed = m_data.output->subscribed();
    int currentNet = -1, currentSub = -1;
    int ports = 0, sent = 0;
    // After the last identity the replies keep it (see prepareNextReply).
    auto nextReply = [&]() {
        send(ports, to);
        ++sent;
        // Past maxReplies() the identity is left as it is, which keeps the variants within their
        // address list or the one-byte index.
        if (sent <= maxReplies())
            prepareNextReply(m_reply, sent);
        ports = 0;
    };
    Edmx::forEachBit(subscribed, [&](uint32_t u) {
        // Universe 0x1234 splits into net 0x12, sub-net 3 and, for SwOut, port address 4.
        const int net = int((u >> 8) & 0x7F);
        const int sub = int((u >> 4) & 0x0F);
        if (net != currentNet || sub != currentSub) {
            currentNet = net;
            currentSub = sub;
            // The pending group has to leave before net and sub-net are overwritten: with
            // universes 14, 15 and 16, the first two share a reply and 16 opens the next under
            // sub-net 1.
            if (ports > 0)
                nextReply();
            m_reply[NetSwitch] = uint8_t(net);
            m_reply[SubSwitch] = uint8_t(sub);
        }
        m_reply[PortTypes + ports] = 0x80;
        m_reply[SwOut + ports] = uint8_t(u & 0x0F);
        m_reply[GoodOutput + ports] = 0;
        // Read and cleared together, so the flag reports data received since the universe was last
        // put in a reply.
        if (m_data.receivedUniverses.test(u)) {
            m_reply[GoodOutput + ports] = 0x80;
            m_data.receivedUniverses.clear(u);
        }
        ++ports;
        if (ports == portsPerReply())
            nextReply();
    });
    // A last, partly filled group is still waiting here; a full one was already sent and left
    // ports at 0.
    if (ports > 0)
        send(ports, to);
    return true;
}

ArtPollPacketHandler_V3::ArtPollPacketHandler_V3(ArtNetDeviceData& data, std::vector<uint32_t> extraAddresses)
    : ArtPollPacketHandler(data), m_extra(std::move(extraAddresses))
{
}

// With two extra addresses the first reply carries the node's own address, the second and third
// the extras, and later ones keep the last extra.
void ArtPollPacketHandler_V3::prepareNextReply(uint8_t* reply, int n)
{
    if (n >= 1 && n <= int(m_extra.size()))
        putIpv4(reply + IpAddress, m_extra[size_t(n - 1)]);
}

// Extra addresses count as own because replies announce them too.
bool ArtPollPacketHandler_V3::isOwnAddress(const ReceivedPacket& poll) const
{
    const uint32_t a = poll.from.address();
    return a == m_data.ip || std::find(m_extra.begin(), m_extra.end(), a) != m_extra.end();
}

void ArtPollPacketHandler_V4::fillBindAddress(uint8_t* reply) { putIpv4(reply + BindIp, m_data.ip); }

// The second reply gets index 2; the limit of 254 makes the highest value 255, which still fits
// the byte.
void ArtPollPacketHandler_V4::prepareNextReply(uint8_t* reply, int n) { reply[BindIndex] = uint8_t(n + 1); }

bool ArtPollPacketHandler_V4::isOwnAddress(const ReceivedPacket& poll) const
{
    return poll.from.address() == m_data.ip;
}

} // namespace ArtNet
