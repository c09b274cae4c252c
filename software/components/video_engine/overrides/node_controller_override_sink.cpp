/*
 * Connects the overrides to the node controller: each override goes out as a one-byte feature
 * write, and the controller's notice that a node is about to be unjoined is passed on as the
 * sink's own signal.
 */
#include "overrides/node_controller_override_sink.h"

#include "network_comms/controller/node_controller.h"

namespace Video {

NodeControllerOverrideSink::NodeControllerOverrideSink(NodeController *controller, QObject *parent)
    : OverrideFeatureSink(parent), m_controller(controller)
{
    connect(controller, &NodeController::aboutToUnjoinNode, this, &OverrideFeatureSink::aboutToUnjoinNode);
}

void NodeControllerOverrideSink::writeOverride(uint64_t nodeAddress, uint8_t featureId, uint8_t value, bool force)
{
    m_controller->writeFeature(NodeAddress(nodeAddress), featureId, QByteArray(1, char(value)), true, force, false);
}

} // namespace Video
