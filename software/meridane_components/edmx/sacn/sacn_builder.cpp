/*
 * Wires the sACN receive parts together and hands them to a device. The receiver builder first
 * owns all parts, while the packet handlers hold plain pointers to the shared tables and the
 * buffer. Building moves those tables into the strategy and the handlers into the device; the
 * objects stay at their heap addresses, so the handlers' pointers remain valid. Options must
 * therefore be set before the receiver is created, and each builder serves for one device.
 */
#include "edmx/sacn/sacn_builder.h"

#include "edmx/edmx_common/network_wrapper.h"

SacnDevice::SacnDevice(std::unique_ptr<Socket> socket, std::unique_ptr<NetworkWrapper> network,
                       std::unique_ptr<Sacn::ReceiveStrategy> receiver)
    : EdmxDevice(std::move(socket), std::move(network)), m_receiver(receiver.get())
{
    // m_receiver was taken in the initialiser list, before this move empties the parameter.
    setReceiveStrategy(std::move(receiver));
}

bool SacnDevice::openSocket(Socket& socket, NetworkWrapper& network, int adapter)
{
    return m_receiver ? m_receiver->openSocket(socket, network, adapter) : false;
}

SacnReceiverBuilder::SacnReceiverBuilder(std::shared_ptr<EdmxDataOutput> out) : output(std::move(out))
{
    EDMX_ASSERT(output);
    sources = std::make_unique<Sacn::Sources>();
    sourceCountCallback = std::make_unique<Sacn::SourceCountCallback>();
    dataBuffer = std::make_unique<Sacn::Bufferer>(
        uint8_t(2), std::make_unique<Sacn::Bufferer::OutputBuffers>(), std::make_unique<Sacn::Bufferer::InputBuffers>(),
        std::make_unique<Edmx::bitvector>(), *output, std::make_unique<HighestTakesPrecedence<Sacn::InputBuffer>>());
    // Built last because it takes the raw pointers of the three objects created above.
    dataPacketHandler = std::make_unique<Sacn::DataPacketHandler>(sources.get(), dataBuffer.get(),
                                                                  sourceCountCallback.get());
}

void SacnReceiverBuilder::enableSync()
{
    EDMX_ASSERT(dataBuffer);
    EDMX_ASSERT(dataPacketHandler);
    syncData = std::make_unique<Sacn::SyncData>();
    syncPacketTimes = std::make_unique<Sacn::SyncPacketTimes>();
    syncPacketHandler = std::make_unique<Sacn::SyncPacketHandler>(syncData.get(), syncPacketTimes.get(),
                                                                  dataBuffer.get());
    // Without this call the data handler has no sync table and ignores the sync address in data
    // packets.
    dataPacketHandler->setSyncData(syncData.get());
}

void SacnReceiverBuilder::setSyncActiveCallback(Sacn::SyncCallback callback)
{
    EDMX_ASSERT(dataBuffer);
    // Copied here before the move below empties it; createReceiver() passes the second copy to the
    // strategy.
    dataBuffer->setSyncCallback(callback);
    syncCallback = std::move(callback);
}

void SacnReceiverBuilder::setSyncAddressCallback(Sacn::SyncAddressCallback callback)
{
    EDMX_ASSERT(dataPacketHandler);
    dataPacketHandler->setSyncAddressCallback(std::move(callback));
}

void SacnReceiverBuilder::setForceSyncCallback(Sacn::ForceSyncCallback callback)
{
    EDMX_ASSERT(dataPacketHandler);
    dataPacketHandler->setForceSyncCallback(std::move(callback));
}

std::unique_ptr<Sacn::ReceiveStrategy> SacnReceiverBuilder::createReceiver()
{
    EDMX_ASSERT(sources);
    EDMX_ASSERT(sourceCountCallback);
    EDMX_ASSERT(output);
    EDMX_ASSERT(dataBuffer);
    // Only output is copied and stays shared; the other parts leave the builder, so a second call
    // would fail the first assertion.
    auto receiver = std::make_unique<Sacn::ReceiveStrategy>(std::move(sources), std::move(sourceCountCallback),
                                                            output, std::move(dataBuffer));
    // The handler's presence is the mark that enableSync() was called.
    if (syncPacketHandler) {
        EDMX_ASSERT(syncData);
        EDMX_ASSERT(syncPacketTimes);
        auto subscribedSyncAddresses = std::make_unique<Sacn::SubscribedSyncAddresses>();
        receiver->enableSync(std::move(syncData), std::move(syncPacketTimes), std::move(subscribedSyncAddresses));
    }
    if (syncCallback)
        receiver->setSyncCallback(syncCallback);
    return receiver;
}

std::unique_ptr<SacnDevice> SacnDeviceBuilder::build(std::unique_ptr<SacnReceiverBuilder> receiver)
{
    EDMX_ASSERT(receiver);
    auto strategy = receiver->createReceiver();
    // Takes the builder's socket, and a default network wrapper if none was set.
    auto device = std::make_unique<SacnDevice>(std::move(socket), network ? std::move(network)
                                                                          : std::make_unique<EdmxNetwork>(),
                                               std::move(strategy));
    device->addPacketHandler(std::move(receiver->dataPacketHandler));
    if (receiver->syncPacketHandler)
        device->addPacketHandler(std::move(receiver->syncPacketHandler));
    // The flag decides, not the value: an explicit 0 is passed on too.
    if (receiveBufferSizeSet)
        device->setReceiveBufferSize(receiveBufferSize);
    return device;
}
