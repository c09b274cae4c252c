#pragma once
// What quick addressing needs of the device network and the associations: the program's
// controllers, or a stand-in in tests.

#include "network_comms/codec/node_address.h"
#include "network_comms/controller/discovered_node.h"

#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>

class QuickAddressingNetwork
{
public:
    virtual ~QuickAddressingNetwork();
    // -1 when no Node has the address.
    virtual int nodeObjectId(NodeAddress address) const = 0;
    virtual std::shared_ptr<TopologyNode> buildTopology() const = 0;
    // What kept the new number from the device, for the operator; empty when it left.
    virtual QString renumberNode(NodeAddress address, uint16_t number) = 0;
    // The operator picked the device for the fixture of `number`: the association takes it for
    // that fixture though other devices come to fit it alike. Nothing where no association runs.
    virtual void nameForFixture(NodeAddress address, uint16_t number);
    // Whether the device flagged its number as changed since it was last read: held by another
    // controller, it is not read from here, so the number it carries is not known.
    virtual bool numberUnknown(NodeAddress address) const = 0;
    // -1 when the device drives no fixture.
    virtual int32_t fixtureForNode(int32_t nodeId) const = 0;
    virtual void refreshAssociations() = 0;
    // Adapter indexes of the device network's outputs.
    virtual QVector<int> outputInterfaces() const = 0;
};

// The node controller and association controller singletons; the outputs come from the
// application.
std::unique_ptr<QuickAddressingNetwork> makeProgramQuickAddressingNetwork(std::function<QVector<int>()> outputs);
