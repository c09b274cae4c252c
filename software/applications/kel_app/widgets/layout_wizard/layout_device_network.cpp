/*
 * Answers the wizard's questions about the cabled devices by asking the node and association
 * controller singletons. They are fetched anew on each call and nothing is stored here, so an
 * absent controller gives a null root, -1 or no action. The cabling tree is the one answer that is
 * edited on the way: devices without a reported link are taken out of its top level.
 */
#include "layout_device_network.h"

#include "network_comms/controller/association_controller.h"
#include "network_comms/codec/status_message.h"
#include "network_comms/controller/node_controller.h"

#include <algorithm>

LayoutDeviceNetwork::~LayoutDeviceNetwork() = default;

namespace {

class ProgramNetwork : public LayoutDeviceNetwork
{
public:
    std::shared_ptr<TopologyNode> buildTopology() const override
    {
        std::shared_ptr<TopologyNode> root;
        NodeController *nodes = NodeController::instance();
        if (!nodes)
            return root;
        nodes->buildTopology(root);
        // A device that reports no links at all is no daisy chain: where it sits on the cabling
        // is unknown, so the wizard does not lay it out as one.
        const auto unlinked = [nodes](const std::shared_ptr<TopologyNode> &entry) {
            if (!entry || !entry->children.empty())
                return false;
            // A device with no record stays in the tree; it is dropped only when a record exists
            // and shows no link on either port and no topology links.
            const std::optional<DiscoveredNode> record = nodes->discoveredNode(NodeAddress(entry->address));
            return record && !PortState::portAHasLink(record->portByte) && !PortState::portBHasLink(record->portByte)
                && record->topologyLinks.empty();
        };
        if (root)
            root->children.erase(std::remove_if(root->children.begin(), root->children.end(), unlinked),
                                 root->children.end());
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
        if (NodeController *nodes = NodeController::instance()) {
            // Has to be a named local: it then lives until renumberNode has returned, whereas an
            // unnamed temporary would be gone before that call.
            const NodeController::OperatorWord named(nodes, NodeAddress(address)); // the operator's layout
            nodes->renumberNode(NodeAddress(address), number);
        }
    }
};

} // namespace

std::unique_ptr<LayoutDeviceNetwork> makeProgramLayoutDeviceNetwork()
{
    return std::make_unique<ProgramNetwork>();
}
