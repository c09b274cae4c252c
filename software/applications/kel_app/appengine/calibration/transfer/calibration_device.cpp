#include "appengine/calibration/transfer/calibration_device.h"

#include "network_comms/controller/node_controller.h"
#include "network_comms/controller/node_text.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

#include "pylon_core/archive/archive.h"

namespace Calibration {

CalibrationDevice::~CalibrationDevice() = default;

bool NodeCalibrationDevice::isSameDevice(const CalibrationDevice& other) const
{
    const auto* node = dynamic_cast<const NodeCalibrationDevice*>(&other);
    return node && node->m_address == m_address;
}

QString NodeCalibrationDevice::text() const
{
    const QString index = m_address.firstIndex() == m_address.lastIndex() ? QStringLiteral(", %1").arg(m_address.firstIndex())
                                                                           : QString();
    return QString::fromLatin1(addressText(m_address)) + index;
}

int NodeCalibrationDevice::sendAndWait(std::vector<uint8_t> request, int timeoutMs, std::vector<uint8_t>* answer)
{
    NodeController* controller = NodeController::instance();
    return controller ? controller->sendAndWait(m_address, std::move(request), timeoutMs, answer) : 1;
}

std::optional<std::vector<uint32_t>> NodeCalibrationDevice::layerCalibrationValues() const
{
    NodeController* controller = NodeController::instance();
    if (!controller)
        return std::nullopt;
    const int id = controller->nodeObjectId(m_address);
    if (id < 0)
        return std::nullopt;
    const auto node = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, id);
    if (!node)
        return std::nullopt;
    std::vector<uint32_t> values;
    for (uint32_t layer = 0; layer < node->layerCount; ++layer) {
        // A layer without a calibration feature, or whose device has not reported it, has
        // no value: reading it as 0 could match a bank.
        const uint8_t id = int(layer) < node->calibrationFeatureIds.size() ? node->calibrationFeatureIds[int(layer)] : 255;
        const bool known = id != 255 && !node->featureValue(id, false).isEmpty();
        values.push_back(known ? node->layerCalibrationValue(int(layer)) : kNoValue);
    }
    return values;
}

bool NodeCalibrationDevice::writeCalibrationFeature(uint8_t featureId, uint8_t value)
{
    NodeController* controller = NodeController::instance();
    if (!controller)
        return false;
    // Only a feature the device has reported: a bank switch to a feature it lacks would
    // reach a device that does not understand it.
    return controller->writeFeature(m_address, featureId, QByteArray(1, char(value)), true, true, false);
}

} // namespace Calibration
