#include "kel_app/appengine/fixture_feature_model.h"

#include "network_comms/controller/node_controller.h"
#include "kel_app/main/show_access.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

namespace {

Archive::TypedObjectPtr<ShowObjects::Node> committedNode(uint32_t nodeId)
{
    return Archive::objectCast<ShowObjects::Node>(showObject(ShowObjects::NODE_ARRAY_ID, nodeId, false));
}

} // namespace

FixtureFeatureModel::FixtureFeatureModel(QObject *parent) : AbstractFixtureFeatureModel(parent) {}

FixtureTypeKey FixtureFeatureModel::nodeTypeKey(uint32_t nodeId) const
{
    const auto node = committedNode(nodeId);
    return node ? node->typeKey : FixtureTypeKey();
}

std::optional<QByteArray> FixtureFeatureModel::nodeFeatureValue(uint32_t nodeId, uint8_t featureId) const
{
    const auto node = committedNode(nodeId);
    if (!node)
        return std::nullopt;
    const QByteArray value = node->featureValue(featureId, true);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

bool FixtureFeatureModel::writeNodeFeature(uint32_t nodeId, uint8_t featureId, const QByteArray &value)
{
    NodeController *controller = NodeController::instance();
    const auto node = committedNode(nodeId);
    if (!controller || value.isEmpty() || !node)
        return false;
    // Only a feature the device has reported, only a change. Kept as pending until the device
    // acknowledges it (or refuses it), so that the table's refreshes show the value entered
    // rather than the one from before the write until the device's next report.
    const NodeController::OperatorWord named(controller, NodeAddress(node->address)); // the operator's edit
    return controller->writeFeature(NodeAddress(node->address), featureId, value, true, false, true);
}
