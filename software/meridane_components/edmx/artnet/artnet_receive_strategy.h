/*
 * Ties the subscriptions and per-sender sync records to the bufferer they act on, with
 * beforePoll() as the only poll hook that is not empty here.
 */
#pragma once
#include "edmx/edmx_common/packet_handler.h"
#include "edmx/artnet/artnet_types.h"

#include <memory>

namespace ArtNet {

// Subscriptions and the source and sync time-outs of the Art-Net receiver.
class ReceiveStrategy : public EdmxDeviceStrategy {
public:
    ReceiveStrategy(std::shared_ptr<EdmxDataOutput> output, std::unique_ptr<Bufferer> bufferer);

    void setSyncData(std::unique_ptr<SyncData> syncData);
    // Borrowed pointer: ownership stays in m_syncData, so it must not be used after this strategy
    // is gone.
    SyncData* syncData() { return m_syncData.get(); }
    Bufferer& bufferer() { return *m_bufferer; }

    void subscribe(uint32_t universe);
    void unsubscribeAll();

    void onStopped() override {}
    void beforePoll() override;
    void afterPoll() override {}

private:
    std::unique_ptr<SyncData> m_syncData;
    std::shared_ptr<EdmxDataOutput> m_output;
    std::unique_ptr<Bufferer> m_bufferer;
};

} // namespace ArtNet
