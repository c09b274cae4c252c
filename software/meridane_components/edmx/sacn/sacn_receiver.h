#pragma once
// The sACN receive strategy and its data and synchronisation packet handlers.
#include "edmx/edmx_common/packet_handler.h"
#include "edmx/sacn/sacn_types.h"

#include "edmx/edmx_common/platform/socket.h"

#include <map>
#include <memory>
#include <vector>

class NetworkWrapper;

namespace Sacn {

class ReceiveStrategy : public EdmxDeviceStrategy {
public:
    ReceiveStrategy(std::unique_ptr<Sources> sources, std::unique_ptr<SourceCountCallback> sourceCountCallback,
                    std::shared_ptr<EdmxDataOutput> output, std::unique_ptr<Bufferer> bufferer);

    void enableSync(std::unique_ptr<SyncData> syncData, std::unique_ptr<SyncPacketTimes> syncPacketTimes,
                    std::unique_ptr<SubscribedSyncAddresses> subscribedSyncAddresses);
    void setSyncCallback(SyncCallback callback) { m_syncCallback = std::move(callback); }

    void subscribe(uint32_t universe);
    void unsubscribeAll();
    bool openSocket(Socket& socket, NetworkWrapper& network, int adapter);

    void onStopped() override;
    void beforePoll() override;
    void afterPoll() override;

    Bufferer& bufferer() { return *m_bufferer; }
    // The senders remembered per universe.
    const Sources& sources() const { return *m_sources; }
    const SubscribedSyncAddresses* subscribedSyncAddresses() const { return m_subscribedSyncAddresses.get(); }
    // Universes (and sync addresses) whose multicast group could not be joined.
    const Edmx::bitvector& failedMemberships() const { return m_failedMemberships; }
    bool membershipFailed(uint32_t universe) const { return m_failedMemberships.test(universe); }
    // Groups one socket may join: the kernel's igmp_max_memberships (20 when unreadable).
    static int membershipsPerSocket();

private:
    // A socket that never binds and only holds group memberships: the kernel limits
    // the groups per socket, and the bound socket receives every group joined on the
    // host (IP_MULTICAST_ALL), so its one poll drains them all.
    struct MembershipHolder {
        Socket socket;
        int joined = 0;
    };

    void lostSyncAddress(uint32_t address);
    void setMembership(uint32_t address, bool join);
    bool joinOn(Socket& socket, int& joined, uint32_t address);
    void dropMemberships();

    int32_t m_adapter = -1;
    std::unique_ptr<Sources> m_sources;
    std::unique_ptr<SourceCountCallback> m_sourceCountCallback;
    std::unique_ptr<SyncData> m_syncData;
    std::unique_ptr<SyncPacketTimes> m_syncPacketTimes;
    std::shared_ptr<EdmxDataOutput> m_output;
    std::unique_ptr<Bufferer> m_bufferer;
    std::unique_ptr<SubscribedSyncAddresses> m_subscribedSyncAddresses;
    SyncCallback m_syncCallback;
    Socket* m_socket = nullptr;
    int m_socketJoined = 0;
    const int m_membershipLimit = membershipsPerSocket();
    std::vector<MembershipHolder> m_holders;
    std::map<uint32_t, int> m_joinedOn; // address -> holder index, -1 for the bound socket
    Edmx::bitvector m_failedMemberships;
};

class DataPacketHandler : public PacketHandler {
public:
    DataPacketHandler(Sources* sources, Bufferer* bufferer, SourceCountCallback* sourceCountCallback);

    void setSyncData(SyncData* syncData) { m_syncData = syncData; }
    void setSyncAddressCallback(SyncAddressCallback callback) { m_syncAddressCallback = std::move(callback); }
    void setForceSyncCallback(ForceSyncCallback callback) { m_forceSyncCallback = std::move(callback); }

    PacketKey packetKey() const override { return {PacketKey::SacnKind, DataType}; }
    bool handlePacket(const ReceivedPacket& packet) override;

private:
    void handleSyncAddress(uint32_t address, bool wait);
    void endSync();
    // Frees the input buffer of the universe being handled that holds this sender's data, when
    // that data came at a priority above `above`.
    void clearInputOf(const Cid& cid, int above = -1);

    uint32_t m_universe = 0;
    Sources* m_sources;
    SyncData* m_syncData = nullptr;
    Bufferer* m_bufferer;
    SourceCountCallback* m_sourceCountCallback;
    SyncAddressCallback m_syncAddressCallback;
    ForceSyncCallback m_forceSyncCallback;
    std::map<uint32_t, uint8_t> m_reportedCounts;
};

class SyncPacketHandler : public PacketHandler {
public:
    SyncPacketHandler(SyncData* syncData, SyncPacketTimes* syncPacketTimes, Bufferer* bufferer);

    PacketKey packetKey() const override { return {PacketKey::SacnKind, SyncType}; }
    bool handlePacket(const ReceivedPacket& packet) override;

private:
    SyncData* m_syncData;
    SyncPacketTimes* m_syncPacketTimes;
    Bufferer* m_bufferer;
};

// Root-layer and framing-layer checks of the device's classification.
PacketKey classify(const uint8_t* data, int64_t size);

} // namespace Sacn
