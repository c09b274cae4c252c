/*
 * Passes the questions and orders of quick addressing on to the node and association controller
 * singletons. The singleton is looked up again at each call and no pointer to it is kept, so while
 * a controller does not exist the answers are neutral: -1, an empty string, a null tree or false.
 * The one thing held is the function that lists the outputs, handed in through the factory.
 */
#include "quick_addressing_network.h"

#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"

QuickAddressingNetwork::~QuickAddressingNetwork() = default;

void QuickAddressingNetwork::nameForFixture(NodeAddress, uint16_t) {}

namespace {

class ProgramNetwork : public QuickAddressingNetwork
{
public:
    explicit ProgramNetwork(std::function<QVector<int>()> outputs) : m_outputs(std::move(outputs)) {}

    int nodeObjectId(NodeAddress address) const override
    {
        NodeController* nodes = NodeController::instance();
        return nodes ? nodes->nodeObjectId(address) : -1;
    }
    std::shared_ptr<TopologyNode> buildTopology() const override
    {
        // Stays null without a controller, which queueFor() takes as an empty queue.
        std::shared_ptr<TopologyNode> root;
        if (NodeController* nodes = NodeController::instance())
            nodes->buildTopology(root);
        return root;
    }
    QString renumberNode(NodeAddress address, uint16_t number) override
    {
        NodeController* nodes = NodeController::instance();
        if (!nodes)
            return QString();
        // Has to be in place before renumberNode() runs: the text returned is what it holds once
        // that call is over.
        const NodeController::OperatorWord named(nodes, address); // the operator's Quick Addressing
        nodes->renumberNode(address, number);
        return named.refusals();
    }
    bool numberUnknown(NodeAddress address) const override
    {
        NodeController* nodes = NodeController::instance();
        return nodes && nodes->numberFlaggedChanged(address);
    }
    void nameForFixture(NodeAddress address, uint16_t number) override
    {
        if (AssociationController* associations = AssociationController::instance())
            associations->nameDevice(address.value(), number);
    }
    int32_t fixtureForNode(int32_t nodeId) const override
    {
        AssociationController* associations = AssociationController::instance();
        return associations ? associations->fixtureForNode(nodeId) : -1;
    }
    void refreshAssociations() override
    {
        if (AssociationController* associations = AssociationController::instance())
            associations->refreshNow();
    }
    // Calling an empty std::function would throw, hence the test. With an empty list
    // selectOutputs() asks nothing.
    QVector<int> outputInterfaces() const override { return m_outputs ? m_outputs() : QVector<int>(); }

private:
    std::function<QVector<int>()> m_outputs;
};

} // namespace

std::unique_ptr<QuickAddressingNetwork> makeProgramQuickAddressingNetwork(std::function<QVector<int>()> outputs)
{
    return std::make_unique<ProgramNetwork>(std::move(outputs));
}
