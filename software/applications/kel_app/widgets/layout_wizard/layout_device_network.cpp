#include "layout_device_network.h"

#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"

LayoutDeviceNetwork::~LayoutDeviceNetwork() = default;

namespace {

class ProgramNetwork : public LayoutDeviceNetwork
{
public:
    std::shared_ptr<TopologyNode> buildTopology() const override
    {
        std::shared_ptr<TopologyNode> root;
        if (NodeController *nodes = NodeController::instance())
            nodes->buildTopology(root);
        return root;
    }
    int nodeObjectId(uint64_t address) const override
    {
        NodeController *nodes = NodeController::instance();
        return nodes ? nodes->nodeObjectId(NodeAddress(address)) : -1;
    }
    int32_t fixtureForNode(int32_t nodeId) const override
    {
        AssociationController *associations = AssociationController::instance();
        return associations ? associations->fixtureForNode(nodeId) : -1;
    }
    void renumberNode(uint64_t address, uint16_t number) override
    {
        if (NodeController *nodes = NodeController::instance())
            nodes->renumberNode(NodeAddress(address), number);
    }
};

} // namespace

std::unique_ptr<LayoutDeviceNetwork> makeProgramLayoutDeviceNetwork()
{
    return std::make_unique<ProgramNetwork>();
}
