#pragma once
// What the layout wizard needs of the device network: the cabling snapshot, the Node object of
// an address, the association of devices with fixtures and the writing of a device's number.
// The program goes to the running controllers; tests give their own.

#include <cstdint>
#include <memory>

struct TopologyNode;

class LayoutDeviceNetwork
{
public:
    virtual ~LayoutDeviceNetwork();
    // Root entry without an address; its children are the devices with no upstream device,
    // except those that report no links at all (their place on the cabling is unknown).
    virtual std::shared_ptr<TopologyNode> buildTopology() const = 0;
    // -1 when no Node has the address.
    virtual int nodeObjectId(uint64_t address) const = 0;
    // -1 when the device drives no fixture.
    virtual int32_t fixtureForNode(int32_t nodeId) const = 0;
    virtual void renumberNode(uint64_t address, uint16_t number) = 0;
};

// Over the node controller and association controller singletons; without them there are no
// devices.
std::unique_ptr<LayoutDeviceNetwork> makeProgramLayoutDeviceNetwork();
