#pragma once
#include "edmx/artnet/artnet_types.h"
#include "edmx/edmx_common/edmx_device.h"
#include "edmx/edmx_common/network_wrapper.h"

#include <memory>
#include <vector>

namespace ArtNet {
class ReceiveStrategy;
}

// Listens on UDP 6454 of the eDMX adapter: ArtDmx, ArtSync and ArtPoll.
class ArtNetDevice : public EdmxDevice {
public:
    ArtNetDevice(std::unique_ptr<ArtNetDeviceData> data, std::unique_ptr<Socket> socket,
                 std::unique_ptr<NetworkWrapper> network, std::unique_ptr<ArtNet::ReceiveStrategy> strategy);
    ~ArtNetDevice() override;

    ArtNet::ReceiveStrategy* getReceiver() { return m_receiver; }
    ArtNetDeviceData& deviceData() { return *m_data; }

    void useArtPollV3(const std::vector<uint32_t>& extraAddresses);
    void useArtPollV4();

    int minimumPacketLength() const override { return 10; }
    PacketKey classifyPacket(const ReceivedPacket& packet) override;

protected:
    bool openSocket(Socket& socket, NetworkWrapper& network, int adapter) override;

private:
    std::unique_ptr<PacketHandler> createPollHandler(int mode, const std::vector<uint32_t>& extraAddresses);

    ArtNet::ReceiveStrategy* m_receiver;
    std::unique_ptr<ArtNetDeviceData> m_data;
};

// What the live controller fills in before building the Art-Net device.
struct ArtNetBuilder {
    ArtNetNodeInfo nodeInfo;
    bool artNet4Replies = true;
    std::vector<uint32_t> extraAddresses;
    std::shared_ptr<EdmxDataOutput> output;
    bool syncEnabled = false;
    int32_t receiveBufferSize = 0;
    bool receiveBufferSizeSet = false;
    std::function<void(uint32_t universe, bool active)> syncCallback;
    // The network facts; the adapter list when not set (tests describe their own).
    std::unique_ptr<NetworkWrapper> network;

    std::unique_ptr<ArtNetDevice> build();
};
