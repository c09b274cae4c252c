// Whether this controller may change a device: one place, where every change leaves for it.
#include "network_comms/controller/node_controller.h"

#include "network_comms/controller/node_text.h"

#include "pylon_core/log/log.h"
#include "show_objects/objects/devices/node.h"

#include <algorithm>

// Delegates to the list constructor, so one address is counted and registered exactly as a list of
// one would be.
NodeController::OperatorWord::OperatorWord(NodeController* controller, NodeAddress address)
    : OperatorWord(controller, std::vector<NodeAddress>{address})
{
}

// While it lives, an OperatorWord lets changes through for its addresses and collects the refusals
// that concern them. m_named keeps a count per address rather than a flag, so two words naming the
// same device can overlap and the first to end does not withdraw the other's permission. A null
// controller makes the word inert.
NodeController::OperatorWord::OperatorWord(NodeController* controller, const std::vector<NodeAddress>& addresses)
    : m_controller(controller), m_addresses(addresses)
{
    if (!m_controller)
        return;
    for (NodeAddress address : m_addresses)
        ++m_controller->m_named[address];
    // The controller keeps the bare pointer and mayChangeDevice writes refusals through it, so the
    // word must stay at this address until its destructor removes it.
    m_controller->m_words.push_back(this);
}

// Undoes the constructor step for step, and goes through m_controller to do so: the controller has
// to outlive its words.
NodeController::OperatorWord::~OperatorWord()
{
    if (!m_controller)
        return;
    auto& words = m_controller->m_words;
    words.erase(std::remove(words.begin(), words.end(), this), words.end());
    for (NodeAddress address : m_addresses) {
        const auto named = m_controller->m_named.find(address);
        // The entry has to go at zero, because mayChangeDevice asks only whether the address is
        // present and never looks at the count.
        if (named != m_controller->m_named.end() && --named->second <= 0)
            m_controller->m_named.erase(named);
    }
}

// True only if the whole address may be reached. For range 3-6 with device 5 refused, mayReach
// gives 3-4 and 6, so the answer is false.
bool NodeController::mayChange(NodeAddress address, bool resend, bool restart)
{
    const std::vector<NodeAddress> reach = mayReach(address, resend, restart);
    return reach.size() == 1 && reach.front() == address;
}

// Cuts the address into the runs of devices that may be changed. Range 1-6 with device 4 refused
// gives 1-3 and 5-6. An empty result means nothing may be sent.
std::vector<NodeAddress> NodeController::mayReach(NodeAddress address, bool resend, bool restart)
{
    const MacAddress mac = address.mac();
    const uint8_t first = address.firstIndex();
    const uint8_t last = address.lastIndex();
    const bool single = first == last;
    std::vector<NodeAddress> runs;
    bool refused = false;
    int runFirst = -1;
    int runLast = -1;
    // A device gone from the table (offline, or last seen passing to another controller) leaves
    // a gap in the range: it may answer again held by another before its status is read.
    static const std::map<uint8_t, bool> kNoneOut;
    const auto outOfUnit = m_devicesOut.find(mac);
    const std::map<uint8_t, bool>& out = outOfUnit == m_devicesOut.end() ? kNoneOut : outOfUnit->second;
    // Starts at 1 at the lowest, since index 0 is the bridge and is no gap in a range.
    auto nextOut = out.lower_bound(std::max<uint8_t>(first, 1));
    // Steps through the devices out alongside the known ones. Both are in rising order and nextOut
    // only moves forward, so calls must come with rising indices; each gap closes the run that is
    // open.
    const auto gapsBefore = [&](int index) {
        for (; nextOut != out.end() && int(nextOut->first) < index && nextOut->first <= last; ++nextOut) {
            if (restart && !nextOut->second)
                continue;
            refused = true;
            if (runFirst >= 0)
                runs.emplace_back(mac, uint8_t(runFirst), uint8_t(runLast));
            runFirst = -1;
        }
        if (nextOut != out.end() && int(nextOut->first) == index)
            ++nextOut; // back in the table: judged as it is
    };
    // Every device is judged, so that each one kept out is said.
    for (auto it = m_discoveredNodes.lower_bound(NodeAddress(mac, first, first));
         it != m_discoveredNodes.end() && it->first.mac() == mac; ++it) {
        const int index = it->first.deviceIndex();
        if (index > last)
            break;
        // A range reaches the devices behind the bridge, not the bridge itself.
        if (index < first || (index == 0 && !single))
            continue;
        gapsBefore(index);
        if (mayChangeDevice(address, it->first, it->second, resend)) {
            if (runFirst < 0)
                runFirst = index;
            runLast = index;
            continue;
        }
        refused = true;
        if (runFirst >= 0)
            runs.emplace_back(mac, uint8_t(runFirst), uint8_t(runLast));
        runFirst = -1;
    }
    // Gaps behind the last known device are still to be counted. The sum is made as int, so a last
    // index of 255 gives 256 and does not wrap to 0.
    if (!single)
        gapsBefore(int(last) + 1);
    if (runFirst >= 0)
        runs.emplace_back(mac, uint8_t(runFirst), uint8_t(runLast));
    // With nothing refused the address goes back as it was given, even if the known devices cover
    // less of it: range 1-10 with only 2-7 known still returns 1-10, which is what mayChange
    // compares against.
    if (!refused && !runs.empty())
        return {address};
    return runs;
}

// A device held by another controller is refused whatever else applies, even for a resend or an
// operator's word. Otherwise one reason is enough: held here, a resend, a word naming the address
// sent or the device, or a claim by the show. Without a claim test, unheld devices are allowed.
bool NodeController::mayChangeDevice(NodeAddress sent, NodeAddress device, const DiscoveredNode& record, bool resend)
{
    // Held here through any adapter this controller opened: a unit may be heard through another.
    const bool heldElsewhere = record.ownerMac != MacAddress{} && !isOwnAdapterMac(record.ownerMac);
    bool allowed = false;
    if (!heldElsewhere) {
        // Foreign holders are ruled out by now, so an owner that is set can only be one of our own
        // adapters.
        const bool heldHere = (record.joined && !record.unjoinPending) || record.ownerMac != MacAddress{};
        allowed = heldHere || resend || m_named.count(sent) || m_named.count(device) || !m_claimTest
            || m_claimTest(record.nodeId);
    }
    if (allowed) {
        // Forgetting the refusal lets a later one for the same device be logged again.
        m_refusalsLogged.erase(device);
        return true;
    }
    const Archive::TypedObjectPtr<ShowObjects::Node> node = archivedNode(record.nodeId);
    const QByteArray name = node ? deviceText(*node) : QByteArray("Device");
    // What the operator asked for is said to the operator each time; what nobody asked for is
    // logged once per device and holder.
    const auto concerns = [sent, device](const OperatorWord* word) {
        return std::any_of(word->m_addresses.begin(), word->m_addresses.end(), [&](NodeAddress named) {
            // A word naming the bridge hears of refusals for every device of the unit, though that
            // alone does not permit changing them.
            return named == sent || named == device || named == NodeAddress::bridge(device.mac());
        });
    };
    if (std::any_of(m_words.begin(), m_words.end(), concerns)) {
        const QString said = heldElsewhere
            ? tr("%1 (device %2 of unit %3) is held by the controller at %4: nothing was sent to it.")
                  .arg(QString::fromUtf8(name))
                  .arg(device.deviceIndex())
                  .arg(QString::fromLatin1(addressText(device)), QString::fromLatin1(macText(record.ownerMac)))
            : tr("%1 (device %2 of unit %3) is held by no controller and no fixture of the show claims it: "
                 "nothing was sent to it.")
                  .arg(QString::fromUtf8(name))
                  .arg(device.deviceIndex())
                  .arg(QString::fromLatin1(addressText(device)));
        for (OperatorWord* word : m_words)
            if (concerns(word) && !word->m_refusals.contains(said))
                word->m_refusals << said;
    } else {
        const auto logged = m_refusalsLogged.find(device);
        // Silent only while the holder is the same as last logged; a device passing from one
        // foreign controller to another is logged once more.
        if (logged != m_refusalsLogged.end() && logged->second == record.ownerMac)
            return false;
    }
    m_refusalsLogged[device] = record.ownerMac;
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
