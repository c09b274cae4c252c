/*
 * Receives Art-Net over a UDP socket and sorts packets to the handlers for polls, DMX data and
 * syncs. The builder creates the parts, wires them together by raw pointers and then hands
 * ownership to the device, which keeps the shared data while its base class takes the socket,
 * network and receive strategy. Opening the socket fills in the adapter's addresses, and packet
 * classification later relies on them to tell local senders from others.
 */
#include "edmx/artnet/artnet_device.h"

#include "edmx/artnet/artnet_receive_strategy.h"
#include "edmx/artnet/packet_handlers/art_dmx_packet_handler.h"
#include "edmx/artnet/packet_handlers/art_poll_packet_handler.h"
#include "edmx/edmx_common/network_wrapper.h"

// m_receiver is taken while `strategy` still owns the object. Ownership passes to the base class
// in the body, so the member is a plain view and must not be deleted.
ArtNetDevice::ArtNetDevice(std::unique_ptr<ArtNetDeviceData> data, std::unique_ptr<Socket> socket,
                           std::unique_ptr<NetworkWrapper> network,
                           std::unique_ptr<ArtNet::ReceiveStrategy> strategy)
    : EdmxDevice(std::move(socket), std::move(network)), m_receiver(strategy.get()), m_data(std::move(data))
{
    EDMX_ASSERT(m_data);
    // The base class owns the socket; the data only points to it, for the handlers that are given
    // the data.
    m_data->socket = &EdmxDevice::socket();
    setReceiveStrategy(std::move(strategy));
}

ArtNetDevice::~ArtNetDevice() = default;

std::unique_ptr<PacketHandler> ArtNetDevice::createPollHandler(int mode, const std::vector<uint32_t>& extra)
{
    switch (mode) {
    case 0: return std::make_unique<ArtNet::ArtPollPacketHandler_V3>(*m_data, extra);
    case 1: return std::make_unique<ArtNet::ArtPollPacketHandler_V4>(*m_data);
    default: EDMX_ASSERT(false);
    }
    return nullptr;
}

void ArtNetDevice::useArtPollV3(const std::vector<uint32_t>& extraAddresses)
{
    addPacketHandler(createPollHandler(0, extraAddresses));
}

void ArtNetDevice::useArtPollV4() { addPacketHandler(createPollHandler(1, {})); }

PacketKey ArtNetDevice::classifyPacket(const ReceivedPacket& packet)
{
    // Senders outside the adapter's subnet get the empty key, whatever they sent.
    if ((packet.from.address() & m_data->mask) != m_data->network)
        return {};
    // opcodeOf() gives -1 for anything that is not Art-Net, which ends in the default case like an
    // unlisted opcode. The second number of a key is how a handler is found, so it must stay in
    // step with the handlers' own keys.
    const int opcode = ArtNet::opcodeOf(packet.data, packet.size);
    switch (opcode) {
    case 0x2000: return {PacketKey::ArtNetKind, 0};
    case 0x2100: return {PacketKey::ArtNetKind, 1};
    case 0x5000: return {PacketKey::ArtNetKind, 2};
    case 0x5200: return {PacketKey::ArtNetKind, 3};
    case 0x8000: return {PacketKey::ArtNetKind, 4};
    case 0x8100: return {PacketKey::ArtNetKind, 5};
    case 0x8300: return {PacketKey::ArtNetKind, 6};
    default: return {};
    }
}

bool ArtNetDevice::openSocket(Socket& socket, NetworkWrapper& network, int adapter)
{
    // A failure here is only logged, and opening goes on with the options the socket has.
    if (!socket.setOptions(Socket::Broadcast | Socket::ReuseAddress, 1) || !socket.setOptions(Socket::SendTimeout, 20))
        Pylon::debugPrint("Could not set ArtNet socket options %d\n", Socket::lastError());
    const uint32_t ip = network.ipv4Address(adapter);
    // Binding to address 0 comes first because it also takes in broadcasts. The adapter's own
    // address is the fallback, and only when both fail does the device stop and report false.
    if (!socket.bind(SocketAddress(0, ArtNet::Port), adapter)) {
        Pylon::debugPrint("Failed to create ArtNet socket on global address %d\n", Socket::lastError());
        if (!socket.bind(SocketAddress(ip, ArtNet::Port), adapter)) {
            Pylon::debugPrint("Failed to create ArtNet socket on adapter address %d\n", Socket::lastError());
            Pylon::debugPrint("Could not initialise ArtNet\n");
            stop();
            return false;
        }
        Pylon::debugPrint("ArtNet working in fixed adapter mode, you may not see some traffic\n");
    }
    const uint32_t mask = network.subnetMask(adapter);
    m_data->mac = network.macAddress(adapter);
    m_data->ip = ip;
    m_data->mask = mask;
    // The host bits are all set for the broadcast address and all cleared for the network: with a
    // 24 bit mask and a last byte of 5, they end in 255 and 0.
    m_data->broadcast = ip | ~mask;
    m_data->network = ip & mask;
    return true;
}

// Can be used once for a given `network`, because it is moved into the device; a further build
// falls back to EdmxNetwork. `output` must be set.
std::unique_ptr<ArtNetDevice> ArtNetBuilder::build()
{
    EDMX_ASSERT(output);
    auto socket = std::make_unique<Socket>();
    auto net = network ? std::move(network) : std::make_unique<EdmxNetwork>();
    auto data = std::make_unique<ArtNetDeviceData>();
    data->nodeInfo = nodeInfo;
    data->output = output;

    auto bufferer = std::make_unique<ArtNet::Bufferer>(
        uint8_t(1), std::make_unique<ArtNet::Bufferer::OutputBuffers>(),
        std::make_unique<ArtNet::Bufferer::InputBuffers>(), std::make_unique<Edmx::bitvector>(), *output);
    bufferer->setSyncCallback(syncCallback);
    // Taken before the bufferer moves into the strategy. The object itself stays where it is on
    // the heap, so the handlers' pointers remain valid as long as the device keeps the strategy.
    ArtNet::Bufferer* buffererPtr = bufferer.get();
    // Points into `data`, which the device takes over below without relocating it.
    auto dmxHandler = std::make_unique<ArtNet::ArtDmxPacketHandler>(buffererPtr, &data->receivedUniverses);
    auto strategy = std::make_unique<ArtNet::ReceiveStrategy>(output, std::move(bufferer));
    std::unique_ptr<ArtNet::ArtSyncPacketHandler> syncHandler;
    if (syncEnabled) {
        // Shared by the sync handler, which gets a pointer, and the strategy, which owns it and
        // drops senders that time out.
        auto syncData = std::make_unique<ArtNet::SyncData>();
        syncHandler = std::make_unique<ArtNet::ArtSyncPacketHandler>(syncData.get(), buffererPtr, output);
        strategy->setSyncData(std::move(syncData));
    }
    auto device = std::make_unique<ArtNetDevice>(std::move(data), std::move(socket), std::move(net),
                                                 std::move(strategy));
    // Exactly one poll handler is added, and the extra addresses matter only for the V3 one.
    if (artNet4Replies)
        device->useArtPollV4();
    else
        device->useArtPollV3(extraAddresses);
    if (receiveBufferSizeSet)
        device->setReceiveBufferSize(receiveBufferSize);
    device->addPacketHandler(std::move(dmxHandler));
    if (syncHandler)
        device->addPacketHandler(std::move(syncHandler));
    return device;
}
