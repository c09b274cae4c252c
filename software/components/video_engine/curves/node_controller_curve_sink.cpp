/*
 * Adapts the curve builder's sink interface to the node controller: sends are forwarded with the
 * raw address wrapped in a NodeAddress, colour reports are copied into a ColourTarget, and the
 * controller's ready signal is relayed as the sink's own. Fixture lookup goes to the association
 * controller, fetched anew at each call.
 */
#include "curves/node_controller_curve_sink.h"

#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"

namespace Video {

bool ColourTarget::operator==(const ColourTarget &o) const
{
    if (luminance != o.luminance)
        return false;
    // NaN never equals itself, so two unset coordinates in the same place are counted as equal
    // here; otherwise a default target would differ from its own copy.
    for (size_t i = 0; i < xy.size(); ++i)
        if (!(xy[i] == o.xy[i] || (std::isnan(xy[i]) && std::isnan(o.xy[i]))))
            return false;
    return true;
}

NodeControllerCurveSink::NodeControllerCurveSink(NodeController *controller, QObject *parent)
    : CurveSink(parent), m_controller(controller)
{
    connect(controller, &NodeController::colourDataReady, this, &CurveSink::colourDataReady);
}

void NodeControllerCurveSink::sendCurve(uint64_t address, uint32_t selector, const std::vector<uint16_t> &points)
{
    m_controller->sendCurve(NodeAddress(address), selector, points);
}

void NodeControllerCurveSink::sendColourTarget(uint64_t address, int32_t luminance, uint8_t layer,
                                               const std::array<uint16_t, 8> &values)
{
    m_controller->sendColourTarget(NodeAddress(address), luminance, layer, values);
}

bool NodeControllerCurveSink::colourData(const ShowObjects::ColourTargetKey &key, ColourTarget &out) const
{
    // `out` is written only on success.
    ColourTargetData data;
    if (!m_controller->colourData(key, data))
        return false;
    out.luminance = data.luminance;
    out.xy = data.chromaticity;
    return true;
}

int32_t NodeControllerCurveSink::fixtureForNode(int32_t nodeId) const
{
    AssociationController *association = AssociationController::instance();
    return association ? association->fixtureForNode(nodeId) : -1;
}

} // namespace Video
