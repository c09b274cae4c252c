/*
 * Declares the device that receives sACN and the two builders that assemble it. One builder
 * prepares the strategy and its packet handlers, the other joins them with a socket and a network
 * wrapper into a finished device.
 */
#pragma once
// Builds the sACN receiver (strategy and packet handlers) and the device around it.
#include "edmx/edmx_common/edmx_device.h"
#include "edmx/edmx_common/network_wrapper.h"
#include "edmx/sacn/sacn_receiver.h"

#include <memory>

class NetworkWrapper;

// Bound to UDP 5568 of the eDMX adapter, joined to the groups of the subscribed universes.
class SacnDevice : public EdmxDevice {
public:
    SacnDevice(std::unique_ptr<Socket> socket, std::unique_ptr<NetworkWrapper> network,
               std::unique_ptr<Sacn::ReceiveStrategy> receiver);

    // Not owned by the caller: the strategy was handed to the device base class.
    Sacn::ReceiveStrategy* getReceiver() { return m_receiver; }

    // Matches the smallest size classify() accepts: its last field is the four bytes at offset 40,
    // ending at byte 43.
    int minimumPacketLength() const override { return 44; }
    PacketKey classifyPacket(const ReceivedPacket& packet) override { return Sacn::classify(packet.data, packet.size); }

protected:
    bool openSocket(Socket& socket, NetworkWrapper& network, int adapter) override;

private:
    Sacn::ReceiveStrategy* m_receiver;
};

class SacnReceiverBuilder {
public:
    explicit SacnReceiverBuilder(std::shared_ptr<EdmxDataOutput> output);

    void enableSync();
    void setSyncActiveCallback(Sacn::SyncCallback callback);
    void setSyncAddressCallback(Sacn::SyncAddressCallback callback);
    void setForceSyncCallback(Sacn::ForceSyncCallback callback);

    std::unique_ptr<Sacn::ReceiveStrategy> createReceiver();

private:
    // build() moves the private packet handlers out.
    friend class SacnDeviceBuilder;

    Sacn::SyncCallback syncCallback;
    std::unique_ptr<Sacn::Sources> sources;
    std::unique_ptr<Sacn::SourceCountCallback> sourceCountCallback;
    std::unique_ptr<Sacn::SyncData> syncData;
    std::unique_ptr<Sacn::SyncPacketTimes> syncPacketTimes;
    std::shared_ptr<EdmxDataOutput> output;
    std::unique_ptr<Sacn::Bufferer> dataBuffer;
    std::unique_ptr<Sacn::DataPacketHandler> dataPacketHandler;
    // Stays null unless enableSync() was called, which is how the later steps tell.
    std::unique_ptr<Sacn::SyncPacketHandler> syncPacketHandler;
};

struct SacnDeviceBuilder {
    int32_t receiveBufferSize = 0;
    // Without it build() leaves the device's receive buffer size alone.
    bool receiveBufferSizeSet = false;
    std::unique_ptr<Socket> socket = std::make_unique<Socket>();
    std::unique_ptr<NetworkWrapper> network;

    std::unique_ptr<SacnDevice> build(std::unique_ptr<SacnReceiverBuilder> receiver);
};
