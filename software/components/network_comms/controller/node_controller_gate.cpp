// Whether this controller may change a device: one place, where every change leaves for it.
#include "network_comms/controller/node_controller.h"

#include "network_comms/controller/node_text.h"

#include "pylon_core/log/log.h"
#include "show_objects/objects/devices/node.h"

NodeController::OperatorWord::OperatorWord(NodeController* controller, NodeAddress address)
    : OperatorWord(controller, std::vector<NodeAddress>{address})
{
}

NodeController::OperatorWord::OperatorWord(NodeController* controller, const std::vector<NodeAddress>& addresses)
    : m_controller(controller), m_addresses(addresses)
{
    if (m_controller)
        for (NodeAddress address : m_addresses)
            ++m_controller->m_named[address];
}

NodeController::OperatorWord::~OperatorWord()
{
    if (!m_controller)
        return;
    for (NodeAddress address : m_addresses) {
        const auto named = m_controller->m_named.find(address);
        if (named != m_controller->m_named.end() && --named->second <= 0)
            m_controller->m_named.erase(named);
    }
}

bool NodeController::mayChange(NodeAddress address, bool resend)
{
    const MacAddress mac = address.mac();
    const uint8_t first = address.firstIndex();
    const uint8_t last = address.lastIndex();
    const bool single = first == last;
    bool any = false;
    for (auto it = m_discoveredNodes.lower_bound(NodeAddress(mac, first, first));
         it != m_discoveredNodes.end() && it->first.mac() == mac; ++it) {
        const int index = it->first.deviceIndex();
        if (index > last)
            break;
        // A range reaches the devices behind the bridge, not the bridge itself.
        if (index < first || (index == 0 && !single))
            continue;
        if (!mayChangeDevice(address, it->first, it->second, resend))
            return false;
        any = true;
    }
    return any;
}

bool NodeController::mayChangeDevice(NodeAddress sent, NodeAddress device, const DiscoveredNode& record, bool resend)
{
    // Held here through any adapter this controller opened: a unit may be heard through another.
    const bool heldElsewhere = record.ownerMac != MacAddress{} && !isOwnAdapterMac(record.ownerMac);
    bool allowed = false;
    if (!heldElsewhere) {
        const bool heldHere = (record.joined && !record.unjoinPending) || record.ownerMac != MacAddress{};
        allowed = heldHere || resend || m_named.count(sent) || m_named.count(device) || !m_claimTest
            || m_claimTest(record.nodeId);
    }
    if (allowed) {
        m_refusalsLogged.erase(device);
        return true;
    }
    const auto logged = m_refusalsLogged.find(device);
    if (logged != m_refusalsLogged.end() && logged->second == record.ownerMac)
        return false;
    m_refusalsLogged[device] = record.ownerMac;
    const Archive::TypedObjectPtr<ShowObjects::Node> node = archivedNode(record.nodeId);
    const QByteArray name = node ? deviceText(*node) : QByteArray("Device");
    if (heldElsewhere)
        Pylon::logPrint(Pylon::LogNetworkWarning,
                        "%s (device %d of unit %s) is held by the controller at %s: nothing is sent to it",
                        name.constData(), device.deviceIndex(), addressText(device).constData(),
                        macText(record.ownerMac).constData());
    else
        Pylon::logPrint(Pylon::LogNetworkWarning,
                        "%s (device %d of unit %s) is held by no controller and no fixture of the show claims it: "
                        "nothing is sent to it",
                        name.constData(), device.deviceIndex(), addressText(device).constData());
    return false;
}
