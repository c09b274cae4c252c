/*
 * Answers the manager's questions from the program's live state and passes its results on. A
 * temperature or type request goes from the node address through the controller's object id to the
 * archived node, looked up anew on each call, so no node is cached here. Levels and limits are
 * dropped while their sink or comms manager is unset.
 */
#include "program_thermal_environment.h"

#include "appengine/thermal/transport/processor_comms_manager.h"

#include "network_comms/controller/node_controller.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/threads/clocks.h"

namespace Thermal {

namespace {

// The result is empty without a controller, for address 0 and for an address with no object id,
// which the controller reports as a negative number.
Archive::TypedObjectPtr<ShowObjects::Node> nodeAt(uint64_t address)
{
    NodeController* controller = NodeController::instance();
    if (!controller || address == 0)
        return {};
    const int id = controller->nodeObjectId(NodeAddress(address));
    if (id < 0)
        return {};
    return Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, id);
}

} // namespace

uint64_t ProgramThermalEnvironment::elapsedMilliseconds() const
{
    return uint64_t(Pylon::elapsedMilliseconds());
}

uint64_t ProgramThermalEnvironment::tickCountMs() const
{
    return Pylon::tickCountMs();
}

bool ProgramThermalEnvironment::deviceTemperature(uint64_t nodeAddress, int8_t& celsius) const
{
    // On failure celsius keeps the caller's value, so the result must be checked first.
    const auto node = nodeAt(nodeAddress);
    if (!node)
        return false;
    celsius = int8_t(node->temperature); // the device reports a signed byte
    return true;
}

bool ProgramThermalEnvironment::deviceType(uint64_t nodeAddress, FixtureTypeKey& type) const
{
    const auto node = nodeAt(nodeAddress);
    if (!node)
        return false;
    type = node->typeKey;
    return true;
}

void ProgramThermalEnvironment::setFixtureSlotLevel(int fixture, uint16_t level)
{
    if (m_levelSink)
        m_levelSink(fixture, level);
}

void ProgramThermalEnvironment::sendThermalValues(const GroupLimits& limits)
{
    if (m_comms)
        m_comms->sendThermalValues(limits);
}

bool ProgramThermalEnvironment::isPartner(uint32_t address) const
{
    // Read on each call, so an edited partner list applies at once.
    const auto settings = Archive::getObject<ShowObjects::UserThermalSettings>(
        ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::UserThermalSettingsId);
    return settings && settings->syncIpAddresses.count(address) != 0;
}

} // namespace Thermal
