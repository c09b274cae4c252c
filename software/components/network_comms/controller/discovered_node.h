#pragma once
// What the node controller keeps per discovered device, and the unit's queue of feature
// writes waiting for the device to confirm them.
#include "network_comms/codec/node_address.h"

#include <QByteArray>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <vector>

struct PendingWrite
{
    int32_t nodeObjectId = -1;
    uint16_t sequence = 0;
    uint16_t featureId = 0xFFFF; // 0xFFFF for curves and colour targets
    std::shared_ptr<const std::vector<uint8_t>> message;
    QByteArray value;
};

// Shared by a unit's bridge and the devices behind it.
struct NodeWriteQueue
{
    uint16_t lastAcknowledged = 0;
    std::list<PendingWrite> pending;
    uint32_t retryCount = 0;
    uint16_t sequence = 0;
    // Times the unit's state was sent again since it last acknowledged a write: the first send
    // after a drop goes at once, each later one after a back-off that grows to a bound, so that
    // a unit that takes nothing is asked again and again without being flooded.
    uint32_t unansweredStates = 0;

    // The next sequence number: never 0, 0xFFFF wraps to 1.
    uint16_t nextSequence()
    {
        sequence = sequence == 0xFFFF ? 1 : uint16_t(sequence + 1);
        return sequence;
    }
};

struct StoredTopologyLink
{
    uint8_t flags = 0;
    uint64_t link = 0;
};

struct DiscoveredNode
{
    int nodeId = -1;
    std::shared_ptr<NodeWriteQueue> writeQueue;
    unsigned missCount = 0;
    int adapterIndex = 0;
    uint8_t protocolVersion = 0;
    uint8_t portByte = 0;
    uint64_t linkA = 0;
    uint64_t linkB = 0;
    bool joined = false;
    bool unjoinPending = false;
    MacAddress ownerMac{};
    uint64_t featureMask = 0;
    // It restarted: every feature it has is read again once nothing sent to it is on its way
    // (a read answered while a write waits would read as that write refused).
    bool readAgain = false;
    std::map<uint8_t, std::set<int>> subscriptions;
    std::vector<StoredTopologyLink> topologyLinks;
};

// One entry of the device tree; the root has address 0.
struct TopologyNode
{
    uint64_t address = 0;
    TopologyNode* parent = nullptr;
    std::vector<std::shared_ptr<TopologyNode>> children;
};
