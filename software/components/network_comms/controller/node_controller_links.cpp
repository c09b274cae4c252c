// Start and stop, joining, bridges and the device tree of the node controller.
#include "network_comms/controller/node_controller.h"

#include "network_comms/controller/node_text.h"

#include "edmx/edmx_common/platform/network_adapters.h"

#include "pylon_core/log/debug_print.h"
#include "pylon_core/log/log.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

#include <QTimer>

#include <algorithm>

using ShowObjects::Node;

namespace {

// The link on the device's upstream port; 0 when neither port leads upstream.
uint64_t upstreamLink(const DiscoveredNode& record)
{
    // Port A is asked first, so its link wins if both ports claim to lead upstream.
    if (PortState::portAHasLink(record.portByte) && PortState::portAUpstream(record.portByte))
        return record.linkA;
    if (PortState::portBHasLink(record.portByte) && PortState::portBUpstream(record.portByte))
        return record.linkB;
    return 0;
}

} // namespace

// Shares 5000 ms among the adapter slots: 2 slots give 2500, 3 give 1666. Slots without an open
// link count too. The empty case is answered first, as it would divide by zero.
int NodeController::pollInterval() const
{
    return m_interfaces.empty() ? 0 : int(5000 / m_interfaces.size());
}

// Opens the adapter and records what is needed to watch it. On failure nothing has been changed,
// so the caller can put the adapter on the waiting list and try again later.
bool NodeController::installLink(int adapter, int ordinal)
{
    std::shared_ptr<NodeLink> opened = adapter >= 0 && m_linkOpener ? m_linkOpener(adapter) : nullptr;
    if (!opened)
        return false;
    {
        Pylon::RecursiveMutexLocker lock(&m_nodeMutex);
        // The adapter number is the slot index. Opening adapter 3 first leaves slots 0 to 2 null,
        // so whoever walks m_interfaces has to check each pointer.
        if (m_interfaces.size() < size_t(adapter) + 1)
            m_interfaces.resize(size_t(adapter) + 1);
        m_interfaces[size_t(adapter)] = std::move(opened);
        // Read by the video thread's frame sync; an adapter opened again keeps its place.
        if (std::find(m_openedAdapters.begin(), m_openedAdapters.end(), adapter) == m_openedAdapters.end())
            m_openedAdapters.push_back(adapter);
    }
    m_adapterOrdinals[adapter] = ordinal;
    SystemInterface system;
    // The system number at opening is the reference by which watchOpenedLinks later tells an
    // interface made again from the same one. Failing ticks start from 0.
    m_linkWatch[adapter] = {findSystemInterface(adapter, system) ? system.index : -1, 0};
    return true;
}

// Runs before start(): once m_pollTimer exists the call does nothing. Each adapter is claimed
// first and opened second, and ends up open, waiting, or left out because another program holds
// it. The last kind is not put on the waiting list.
void NodeController::createRawInterfaces(const std::vector<int>& adapterIndices)
{
    checkThread(__LINE__);
    if (m_pollTimer)
        return;
    for (size_t position = 0; position < adapterIndices.size(); ++position) {
        const int adapter = adapterIndices[position];
        // Another copy of the program on the adapter: this one leaves it alone, as if offline.
        std::string holder;
        // Without a claimer, or for a negative number, a dummy object stands in for the claim, so
        // that a null pointer means only that someone else holds the adapter.
        std::shared_ptr<void> claim = adapter >= 0 && m_claimer ? m_claimer(adapter, holder) : std::make_shared<int>(0);
        if (!claim) {
            const std::string name = adapterLabel(adapter);
            Pylon::logPrint(Pylon::LogNetworkWarning, "Device network adapter %s is in use by %s: not opened",
                            name.c_str(), holder.c_str());
            emit adapterHeld(QString::fromStdString(name), QString::fromStdString(holder));
            continue;
        }
        // Stored before the opening is tried, so an adapter that has to wait stays claimed
        // meanwhile. The claim lasts until stop().
        m_claims[adapter] = std::move(claim);
        if (installLink(adapter, int(position)))
            continue;
        Pylon::debugPrint("Unable to create raw interface for idx %d\n", adapter);
        if (adapter < 0)
            continue;
        // An adapter that is down right after the system started is opened once it comes up.
        m_waitingAdapters[adapter] = {int(position), adapterReady(adapter)};
        Pylon::logPrint(Pylon::LogNetworkWarning, "Device network adapter %s not ready: opened when it comes up",
                        adapterLabel(adapter).c_str());
    }
}

// Writes to out only when it returns true; callers must not read it otherwise.
bool NodeController::findSystemInterface(int adapter, SystemInterface& out)
{
    // Asked of the system itself, by name: the adapter list keeps what it read at the start,
    // and an interface made again gets another system number.
    std::string name;
    std::vector<SystemInterface> now;
    if (!NetworkAdapters::adapterName(adapter, name) || !NetworkAdapters::querySystemInterfaces(now))
        return false;
    for (const SystemInterface& s : now) {
        if (s.name == name) {
            out = s;
            return true;
        }
    }
    return false;
}

bool NodeController::adapterReady(int adapter)
{
    // Up is enough: raw frames need no IPv4 address, and a link kept for the devices alone
    // never gets one. Another adapter given the name is not the one chosen.
    SystemInterface system;
    return findSystemInterface(adapter, system) && system.up && system.mac == NetworkAdapters::macAddress(adapter);
}

std::string NodeController::adapterLabel(int adapter)
{
    std::string name;
    return NetworkAdapters::adapterName(adapter, name) ? name : std::to_string(adapter);
}

// A link whose receiving fails is looked at each tick. Its adapter gone, or made again
// (another system number or MAC under the name), leaves the link dead for good: the output
// stops until the adapter is back. A failing link on an adapter that is up is given one more
// tick, as the capture of an adapter that was only down picks up again by itself.
void NodeController::watchOpenedLinks()
{
    // A copy is walked, because loseLink emits a signal and a slot connected to it could lead to a
    // change of the list.
    const std::vector<int> opened = m_openedAdapters;
    for (int adapter : opened) {
        const std::shared_ptr<NodeLink> l = link(adapter);
        LinkWatch& watch = m_linkWatch[adapter];
        // A lost adapter stays in m_openedAdapters, so its link is null here on later ticks and is
        // passed over; installLink writes a fresh watch entry when it opens again.
        if (!l || !l->failing()) {
            watch.failingTicks = 0;
            continue;
        }
        SystemInterface system;
        const bool present = findSystemInterface(adapter, system);
        const bool replaced = present
            && (system.index != watch.systemIndex || system.mac != NetworkAdapters::macAddress(adapter));
        // On an adapter that is up, the first failing tick counts to 1 and the link stays; the
        // second reaches 2 and drops it. One good tick in between starts the count over. An
        // adapter that is present but down is not counted at all. loseLink erases the entry that
        // watch refers to, so watch must not be used after it.
        if (!present || replaced || (system.up && ++watch.failingTicks >= 2))
            loseLink(adapter, l->failure());
    }
}

// Empties the adapter's slot without removing it, as the other adapters are found by their index,
// and moves the adapter to the waiting list under its old position.
void NodeController::loseLink(int adapter, const std::string& reason)
{
    {
        Pylon::RecursiveMutexLocker lock(&m_nodeMutex);
        m_interfaces[size_t(adapter)].reset(); // sends to it are skipped meanwhile
    }
    m_linkWatch.erase(adapter);
    // Readiness starts as false, so an adapter that is up right now counts as coming up.
    // onAdapterRetryTimer walks the waiting list after the watch, and so tries to reopen it within
    // the same tick.
    m_waitingAdapters[adapter] = {m_adapterOrdinals[adapter], false};
    // The entry in m_lostAdapters lasts until the adapter is reopened. It keeps the loss from
    // being announced twice and lets the retry tell an adapter that is back from one opened for
    // the first time.
    if (!m_lostAdapters.insert(adapter).second)
        return;
    const std::string name = adapterLabel(adapter);
    const std::string why = reason.empty() ? std::string("no reason given") : reason;
    Pylon::logPrint(Pylon::LogNetworkWarning, "Device network adapter %s went away (%s): output to the devices stopped",
                    name.c_str(), why.c_str());
    emit adapterLost(QString::fromStdString(name), QString::fromStdString(why));
}

// Watches the open links first and tries the waiting adapters second, so a link lost in this tick
// can be replaced in it. Does nothing once stop() has cleared m_pollTimer.
void NodeController::onAdapterRetryTimer()
{
    checkThread(__LINE__);
    if (!m_pollTimer)
        return;
    watchOpenedLinks();
    for (auto it = m_waitingAdapters.begin(); it != m_waitingAdapters.end();) {
        const int adapter = it->first;
        const bool ready = adapterReady(adapter);
        // One attempt each time the adapter comes up: one that fails for another reason
        // (no capture rights) is not retried every second.
        const bool cameUp = ready && !it->second.wasReady;
        // Stored before the attempt, whatever comes of it. Readings of down, up, up lead to one
        // attempt, at the second; after another down, the next up leads to a new one.
        it->second.wasReady = ready;
        if (!cameUp || !installLink(adapter, it->second.ordinal)) {
            ++it;
            continue;
        }
        it = m_waitingAdapters.erase(it);
        const std::string name = adapterLabel(adapter);
        if (m_lostAdapters.erase(adapter)) {
            Pylon::logPrint(Pylon::LogNetworkInfo, "Device network adapter %s is back: output to the devices runs again",
                            name.c_str());
            emit adapterRestored(QString::fromStdString(name));
        } else {
            Pylon::logPrint(Pylon::LogNetworkInfo, "Device network adapter %s is up: opened", name.c_str());
        }
        // start() gave the receive callback only to the links open at that time, so a link opened
        // later has to get it here.
        const std::shared_ptr<NodeLink> opened = link(adapter);
        opened->setReceiveCallback(&NodeController::receiveThunk, this);
        // The new adapter may have added slots, which shortens the interval: going from 1 slot to
        // 2 takes it from 5000 to 2500 ms. This also sets the timer going if start() found no
        // adapter open and left it idle.
        m_pollTimer->start(pollInterval());
        const std::vector<uint8_t> poll = makePoll();
        const MacAddress broadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        // Polled at once, so that its devices can answer without waiting for the adapter's turn.
        opened->send(broadcast.data(), poll.data(), poll.size());
    }
}

// Needs at least one adapter open or waiting. m_pollTimer doubles as the mark that the controller
// runs: a second start() fails on it, and createRawInterfaces, onAdapterRetryTimer and stop() test
// it as well.
bool NodeController::start()
{
    checkThread(__LINE__);
    if ((m_interfaces.empty() && m_waitingAdapters.empty()) || m_pollTimer)
        return false;
    for (const std::shared_ptr<NodeLink>& l : m_interfaces)
        if (l)
            l->setReceiveCallback(&NodeController::receiveThunk, this);
    m_pollTimer = new QTimer(this);
    connect(m_pollTimer, &QTimer::timeout, this, &NodeController::onPollTimer);
    if (!m_interfaces.empty()) // else from the first adapter that comes up
        m_pollTimer->start(pollInterval());
    m_pollIndex = 0;
    m_pollQueueTimer = new QTimer(this);
    connect(m_pollQueueTimer, &QTimer::timeout, this, &NodeController::onPollQueueTimer);
    // Adapter 0, if open, is polled now instead of after the first interval. The index is set to 1
    // below in either case.
    if (const std::shared_ptr<NodeLink> first = link(0)) {
        const std::vector<uint8_t> poll = makePoll();
        const MacAddress broadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        first->send(broadcast.data(), poll.data(), poll.size());
    }
    m_pollIndex = 1;
    // This timer and the two after it are single-shot and are only created here, not started.
    m_sendQueueTimer = new QTimer(this);
    m_sendQueueTimer->setSingleShot(true);
    connect(m_sendQueueTimer, &QTimer::timeout, this, &NodeController::onSendQueueTimer);
    m_scheduledSendTimer = new QTimer(this);
    m_scheduledSendTimer->setSingleShot(true);
    connect(m_scheduledSendTimer, &QTimer::timeout, this, &NodeController::onScheduledSendTimer);
    m_stateRetryTimer = new QTimer(this);
    m_stateRetryTimer->setSingleShot(true);
    connect(m_stateRetryTimer, &QTimer::timeout, this, &NodeController::onStateRetryTimer);
    // Also watches the open adapters for one that goes away.
    m_adapterRetryTimer = new QTimer(this);
    connect(m_adapterRetryTimer, &QTimer::timeout, this, &NodeController::onAdapterRetryTimer);
    m_adapterRetryTimer->start(kAdapterRetryMs);
    return true;
}

// The order matters: devices are let go while the links and the device table still exist, then
// their objects leave the archive, and only then are the tables emptied. Calling it when not
// running does nothing.
void NodeController::stop()
{
    checkThread(__LINE__);
    if (!m_pollTimer)
        return;
    // A null m_pollTimer marks the controller as stopped, so createRawInterfaces and start() can
    // be used again afterwards.
    delete m_pollTimer;
    m_pollTimer = nullptr;

    // Only the devices this controller holds are let go: another controller's wall, or devices
    // no one holds, are none of its business.
    for (const auto& [address, record] : m_discoveredNodes) {
        // holds() is also true for a device that names one of our adapters as owner without being
        // joined, so those get the unjoin as well.
        if (holds(address))
            sendUnjoin(address, record.adapterIndex);
    }
    // An archive failure is swallowed here, so that the links, claims and timers below are
    // released regardless.
    try {
        Archive::ChangeContext context;
        Archive::ArrayIterator<Node> nodes(Archive::iterateInContext(ShowObjects::NODE_ARRAY_ID));
        // The nodes are gathered first and removed afterwards, so that the array is not changed
        // while the iterator is still walking it.
        std::vector<Archive::TypedObjectPtr<Node>> all;
        while (nodes.next())
            all.push_back(nodes.current());
        for (const Archive::TypedObjectPtr<Node>& node : all)
            Archive::removeObject(ShowObjects::NODE_ARRAY_ID, node);
        context.commit();
    } catch (const Archive::archive_exception&) {
    }

    {
        // Other threads read the adapter lists, so they are emptied under the same mutex that
        // installLink and loseLink take.
        Pylon::RecursiveMutexLocker lock(&m_nodeMutex);
        m_interfaces.clear();
        m_discoveredNodes.clear();
        m_devicesOut.clear();
        m_openedAdapters.clear();
    }
    {
        std::lock_guard<std::mutex> flash(m_flashMutex);
        m_flashAnswers.clear();
    }
    m_adapterOrdinals.clear();
    m_waitingAdapters.clear();
    m_linkWatch.clear();
    m_lostAdapters.clear();
    m_claims.clear(); // after the links: the next program may open the adapters
    m_unitsLostWrites.clear();
    m_stateRetries.clear();
    // Deleting a QTimer also stops it, so none of these handlers runs against the emptied tables.
    delete m_pollQueueTimer;
    delete m_sendQueueTimer;
    delete m_scheduledSendTimer;
    delete m_adapterRetryTimer;
    delete m_stateRetryTimer;
    m_pollQueueTimer = m_sendQueueTimer = m_scheduledSendTimer = m_adapterRetryTimer = m_stateRetryTimer = nullptr;
    m_pendingNodes.clear();
    m_bridgeDevices.clear();
    m_pollQueue.clear();
    m_resendSchedule.clear();
    m_sendQueue.clear();
    m_colourData.clear();
    m_pendingColourReads.clear();
    m_linkMap.clear();
    m_reportedLoops.clear();
    m_firmwareMismatchCount = 0;
}

// Returns whether the device counts as joined, not whether this call joined it. The device has to
// be in the table and be owned here; to get one from another controller, takeOverNode comes first.
bool NodeController::joinNode(NodeAddress address)
{
    checkThread(__LINE__);
    const auto it = m_discoveredNodes.find(address);
    if (it == m_discoveredNodes.end())
        return false;
    DiscoveredNode& record = it->second;
    if (record.joined && !record.unjoinPending) {
        Pylon::debugPrint("Device %s already joined\n", addressText(address).constData());
        return true;
    }
    // A device whose unjoin is still pending has joined set until finishUnjoin runs, so this can
    // return true even though no join is sent.
    if (!isOwnedHere(record))
        return record.joined;
    record.joined = true;
    // Clearing this also disarms a finishUnjoin that is still to fire: a device joined again
    // within the 120 ms stays joined.
    record.unjoinPending = false;
    record.takenOver = false;
    record.confirmUntil = now() + kTakeConfirmMs;
    record.writtenSinceTake = 0;
    sendToNode(address, record.adapterIndex, makeJoin());
    // The map holds a time limit per unit. Past the limit the entry is dropped; before it, the
    // device's state is requested and the entry stays, so other devices of the same unit that join
    // in time are read too.
    const auto lost = m_unitsLostWrites.find(address.mac());
    if (lost != m_unitsLostWrites.end() && now() > lost->second)
        m_unitsLostWrites.erase(lost);
    else if (lost != m_unitsLostWrites.end())
        requestDeviceState(address);
    if (const Archive::TypedObjectPtr<Node> node = archivedNode(record.nodeId)) {
        for (int layer = 0; layer < int(node->layerCount); ++layer) {
            // A layer without an entry in the list is treated as 255, and 255 leads to a read
            // whatever the mask says.
            const uint8_t id = layer < node->calibrationFeatureIds.size() ? node->calibrationFeatureIds[layer] : 255;
            // The remainder keeps the shift below 64, beyond which it would be undefined. Id 70
            // thus tests bit 6, the same bit as id 6.
            if (id == 255 || (record.featureMask & (uint64_t(1) << (id % 64))) == 0)
                requestColourTargetRead(*node, record.adapterIndex, layer);
        }
    }
    trackBridgeDevice(address, record.nodeId);
    // Another controller may have changed it since it was last read (it is read only when found
    // or flagged): the take is announced once it is read again.
    if (const Archive::TypedObjectPtr<Node> node = archivedNode(record.nodeId))
        record.featureMask |= readableMask(*node);
    record.takeRead = DiscoveredNode::TakeRead::Owed;
    queueRead(address, record);
    return true;
}

// Works in two steps: the unjoin is sent now and marked pending, and finishUnjoin clears joined
// 120 ms later. In between, joinNode treats the device as not joined and can take it back. A
// device not joined, or already on its way out, is left alone.
void NodeController::unjoinNode(NodeAddress address)
{
    checkThread(__LINE__);
    const auto it = m_discoveredNodes.find(address);
    if (it == m_discoveredNodes.end())
        return;
    DiscoveredNode& record = it->second;
    if (!record.joined || record.unjoinPending) {
        Pylon::debugPrint("Device %s already unjoined\n", addressText(address).constData());
        return;
    }
    record.unjoinPending = true;
    record.takeRead = DiscoveredNode::TakeRead::None;
    // The lambda copies the address and looks the record up again, as the record may be gone by
    // then. Passing this as context drops the call if the controller is destroyed first.
    QTimer::singleShot(120, this, [this, address] { finishUnjoin(address); });
    // Emitted ahead of the packet, so slots connected directly run before the device is told to
    // leave.
    emit aboutToUnjoinNode(record.nodeId);
    sendUnjoin(address, record.adapterIndex);
    untrackBridgeDevice(address, record.nodeId);
}

// Checks everything anew, since the table may have changed in the 120 ms: the device may be gone,
// joined again, or the whole table emptied by stop(). In those cases nothing is done.
void NodeController::finishUnjoin(NodeAddress address)
{
    checkThread(__LINE__);
    const auto it = m_discoveredNodes.find(address);
    if (it != m_discoveredNodes.end() && it->second.joined && it->second.unjoinPending) {
        it->second.joined = false;
        it->second.unjoinPending = false;
    }
}

void NodeController::sendUnjoin(NodeAddress address, int adapterIndex)
{
    sendToNode(address, adapterIndex, makeUnjoin());
}

// Notes a joined device under its bridge in m_bridgeDevices, which maps the bridge's node id to
// the ids of its devices. Nothing is noted unless the bridge is in the table, has an archived node
// and is of a bridge type in the fixture library.
void NodeController::trackBridgeDevice(NodeAddress address, int nodeId)
{
    if (!address.isSingleDevice())
        return;
    const auto bridge = m_discoveredNodes.find(NodeAddress::bridge(address.mac()));
    if (bridge == m_discoveredNodes.end())
        return;
    const Archive::TypedObjectPtr<Node> bridgeNode = archivedNode(bridge->second.nodeId);
    if (!bridgeNode)
        return;
    const FixtureTemplate* type = FixtureLibrary::instance().findTemplate(bridgeNode->typeKey);
    if (!type || type->getCategory() != FixtureTemplate::Category_BRIDGE)
        return;
    auto tracked = m_bridgeDevices.find(bridge->second.nodeId);
    if (tracked != m_bridgeDevices.end()) {
        tracked->second.insert(nodeId);
        return;
    }
    // Only the first device creates the entry, so the bridge is logged once and not for each
    // device behind it.
    m_bridgeDevices[bridge->second.nodeId] = {nodeId};
    Pylon::logPrint(Pylon::LogNetworkInfo, "Bridge Device %d (S/N %s) tracked", deviceNumber(*bridgeNode),
                    deviceSerial(*bridgeNode).constData());
}

// Counterpart of trackBridgeDevice. With devices 7 and 9 tracked, removing 7 leaves the entry with
// 9; removing 9 then drops the entry, so the next device to join logs the bridge as tracked again.
void NodeController::untrackBridgeDevice(NodeAddress address, int nodeId)
{
    if (!address.isSingleDevice())
        return;
    const auto bridge = m_discoveredNodes.find(NodeAddress::bridge(address.mac()));
    if (bridge == m_discoveredNodes.end())
        return;
    const int bridgeId = bridge->second.nodeId;
    const auto tracked = m_bridgeDevices.find(bridgeId);
    if (tracked == m_bridgeDevices.end())
        return;
    if (tracked->second.size() > 1) {
        tracked->second.erase(nodeId);
        return;
    }
    const Archive::TypedObjectPtr<Node> bridgeNode = archivedNode(bridgeId);
    // The bridge's node may already have left the archive; -1 is logged in place of its number
    // then.
    Pylon::logPrint(Pylon::LogNetworkInfo, "Bridge Device %d offline", bridgeNode ? deviceNumber(*bridgeNode) : -1);
    m_bridgeDevices.erase(tracked);
}

// Gives -1 for an address not in the table.
int NodeController::nodeObjectId(NodeAddress address) const
{
    checkThread(__LINE__);
    const auto it = m_discoveredNodes.find(address);
    return it == m_discoveredNodes.end() ? -1 : it->second.nodeId;
}

// Groups the devices by the controller that holds them. Devices without a node id, without an
// owner or owned here are left out.
std::map<MacAddress, std::vector<int>> NodeController::nodesHeldElsewhere() const
{
    checkThread(__LINE__);
    std::map<MacAddress, std::vector<int>> held;
    for (const auto& [address, record] : m_discoveredNodes) {
        if (record.nodeId >= 0 && record.ownerMac != MacAddress{} && !isOwnedHere(record))
            held[record.ownerMac].push_back(record.nodeId);
    }
    for (auto& [owner, nodes] : held)
        std::sort(nodes.begin(), nodes.end());
    return held;
}

// Sends a join to a device held by another controller, without marking it joined. False means that
// nothing was sent: the device is unknown, unheld, already ours, or no longer with the holder
// given.
bool NodeController::takeOverNode(NodeAddress address, const MacAddress& holder)
{
    checkThread(__LINE__);
    const auto it = m_discoveredNodes.find(address);
    // Only from the holder the operator was shown: a device that changed hands since is not taken.
    if (it == m_discoveredNodes.end() || it->second.ownerMac == MacAddress{} || isOwnedHere(it->second)
        || it->second.ownerMac != holder)
        return false;
    Pylon::logPrint(Pylon::LogNetworkWarning, "Device %s taken over from the controller at %s",
                    addressText(address).constData(), macText(holder).constData());
    // Stays set until joinNode clears it, once the device is owned here.
    it->second.takenOver = true;
    sendToNode(address, it->second.adapterIndex, makeJoin());
    // Its next status names this controller; the association then joins and drives it.
    schedulePoll(address.mac());
    return true;
}

// Either our own join or the owner the device reports is enough. A device with a pending unjoin
// therefore still counts as held while it names one of our adapters.
bool NodeController::holds(NodeAddress address) const
{
    checkThread(__LINE__);
    const auto it = m_discoveredNodes.find(address);
    if (it == m_discoveredNodes.end())
        return false;
    const DiscoveredNode& record = it->second;
    if (record.joined && !record.unjoinPending)
        return true;
    return isOwnAdapterMac(record.ownerMac);
}

// The address stored in the node has to lead back to the same node id. If the table now has
// another node at that address, the answer is false, not that other device's state.
bool NodeController::holdsNode(int nodeId) const
{
    const Archive::TypedObjectPtr<Node> node = archivedNode(nodeId);
    return node && nodeObjectId(NodeAddress(node->address)) == nodeId && holds(NodeAddress(node->address));
}

// A controller never heard, or dropped from the list to make room, counts as not answering. The
// limit itself still counts as answering.
bool NodeController::controllerAnswers(const MacAddress& controller) const
{
    const auto heard = m_controllersHeard.find(controller);
    return heard != m_controllersHeard.end() && now() - heard->second <= kControllerQuietMs;
}

// Notes when a foreign controller was last heard, for controllerAnswers. Our own adapters are left
// out, so they take no room in the limited list.
void NodeController::controllerHeard(const MacAddress& controller)
{
    if (isOwnAdapterMac(controller))
        return;
    auto heard = m_controllersHeard.find(controller);
    // Room is made only for a newcomer. A controller already listed just gets a new time, even
    // when the list is full.
    if (heard == m_controllersHeard.end() && m_controllersHeard.size() >= kMaxControllersHeard) {
        // The one heard longest ago makes room.
        m_controllersHeard.erase(std::min_element(m_controllersHeard.begin(), m_controllersHeard.end(),
                                                  [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    m_controllersHeard[controller] = now();
}

// Gathers changes into one signal: however many are posted before the event loop comes round,
// heldElsewhereChanged is emitted once.
void NodeController::postHeldElsewhereChanged()
{
    if (m_heldChangePosted)
        return;
    m_heldChangePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so that a change made by one of its slots is posted anew
            // and not swallowed.
            m_heldChangePosted = false;
            emit heldElsewhereChanged();
        },
        Qt::QueuedConnection);
}

// True as soon as one archived node is not owned by an adapter of ours. This includes nodes
// missing from the device table and nodes that nobody holds.
bool NodeController::hasNodesJoinedElsewhere() const
{
    Archive::ArrayIterator<Node> nodes(Archive::iterate(ShowObjects::NODE_ARRAY_ID));
    while (nodes.next()) {
        const auto it = m_discoveredNodes.find(NodeAddress(nodes.current()->address));
        if (it == m_discoveredNodes.end() || !isOwnAdapterMac(it->second.ownerMac))
            return true;
    }
    return false;
}

// m_linkMap keeps two sets per link: first the devices upstream of it, second those it leads down
// to. Taking a device out can leave both sets empty; pruneLinkMap clears such entries away.
void NodeController::updateLink(NodeAddress address, uint64_t link, bool parents, bool add)
{
    if (add) {
        auto& sets = m_linkMap[link];
        (parents ? sets.first : sets.second).insert(address);
        return;
    }
    const auto it = m_linkMap.find(link);
    if (it != m_linkMap.end())
        (parents ? it->second.first : it->second.second).erase(address);
}

// A port that leads upstream makes the device a child on that link, any other makes it a parent.
// To take a device out, pass the record as it was when added: with a changed port byte or link,
// the old entries would not be found.
void NodeController::updatePortLinks(NodeAddress address, const DiscoveredNode& record, bool add)
{
    if (PortState::portAHasLink(record.portByte))
        updateLink(address, record.linkA, !PortState::portAUpstream(record.portByte), add);
    if (PortState::portBHasLink(record.portByte))
        updateLink(address, record.linkB, !PortState::portBUpstream(record.portByte), add);
}

// Erasing gives back the next valid position, so the loop must not advance by itself in that case.
void NodeController::pruneLinkMap()
{
    for (auto it = m_linkMap.begin(); it != m_linkMap.end();)
        it = it->second.first.empty() && it->second.second.empty() ? m_linkMap.erase(it) : std::next(it);
}

// Searches every link and not just those in the record, so it works even if the record has changed
// or is already gone.
void NodeController::removeFromLinks(NodeAddress address)
{
    for (auto& entry : m_linkMap) {
        entry.second.first.erase(address);
        entry.second.second.erase(address);
    }
}

// Replaces the device's topology links by those of the block. The old ones leave the link map
// before the new ones enter; the other way round, a link found in both lists would end up removed.
void NodeController::handleTopologyBlock(uint8_t protocolVersion, const uint8_t* block, NodeAddress address)
{
    PYLON_ASSERT(protocolVersion == T6_PROTOCOL_VERSION_ONE_ONE);
    const auto it = m_discoveredNodes.find(address);
    if (it == m_discoveredNodes.end())
        return;
    DiscoveredNode& record = it->second;
    // Has to apply the same flag test as the adding loop below, so that exactly what was added is
    // taken out. A link with flags 0x04 was never in the map.
    for (const StoredTopologyLink& old : record.topologyLinks)
        if (old.flags & 0x03)
            updateLink(address, old.link, true, false);
    record.topologyLinks.clear();
    QVector<uint8_t> flags;
    for (const TopologyLink& link : readTopologyBlock(block)) {
        // Links with zero flags are kept as well, so that position k means the same link here and
        // in the node's topologyFlags; addTopologyChildren pairs the two by position.
        record.topologyLinks.push_back({link.flags, link.linkId});
        flags.append(link.flags);
    }
    for (const StoredTopologyLink& link : record.topologyLinks)
        if (link.flags & 0x03)
            updateLink(address, link.link, true, true);
    try {
        const Archive::TypedObjectPtr<Node> node = archivedNode(record.nodeId);
        // A block with unchanged flags opens no change in the archive. If the write fails, the
        // exception is dropped and the link map keeps the new links.
        if (node && node->topologyFlags != flags) {
            Context context;
            if (auto n = modifiedNode(record.nodeId, context))
                n->topologyFlags = flags;
            context->commit();
        }
    } catch (const Archive::archive_exception&) {
    }
}

// Climbs from device to device until one lists, among its topology links, the link it was reached
// by. If a device hangs on link 5 and its parent has 5 as a topology link, that parent is the
// answer; otherwise the climb goes on from the parent's own upstream link. An address of value 0
// means none was found.
NodeAddress NodeController::findUpstreamBridge(NodeAddress address, const DiscoveredNode& record, uint64_t arrivalLink,
                                               std::set<uint64_t>& visited, bool skipSelf) const
{
    if (!skipSelf && arrivalLink != 0) {
        for (const StoredTopologyLink& link : record.topologyLinks)
            if (link.link == arrivalLink)
                return address;
    }
    const uint64_t upstream = upstreamLink(record);
    // Each link is followed once. Without visited, devices that report links in a circle would
    // recurse without end.
    if (upstream == 0 || !visited.insert(upstream).second)
        return NodeAddress();
    const auto entry = m_linkMap.find(upstream);
    if (entry == m_linkMap.end())
        return NodeAddress();
    // Where a link has several parents, they are tried in address order and the first that leads
    // to a result wins.
    for (NodeAddress parent : entry->second.first) {
        const auto parentRecord = m_discoveredNodes.find(parent);
        if (parentRecord == m_discoveredNodes.end())
            continue;
        const NodeAddress found = findUpstreamBridge(parent, parentRecord->second, upstream, visited, false);
        if (found.value() != 0)
            return found;
    }
    return NodeAddress();
}

// An upstream link alone is not enough: a known device must be on its upper side. Otherwise
// buildTopology puts the device at the top of the tree.
bool NodeController::hasUpstreamDevice(const DiscoveredNode& record) const
{
    const uint64_t upstream = upstreamLink(record);
    if (upstream == 0)
        return false;
    const auto entry = m_linkMap.find(upstream);
    return entry != m_linkMap.end() && !entry->second.first.empty();
}

// Builds the tree in two passes under a root that stands for no device: first from the links
// without a parent, then from devices that have nothing above them and were not met. Both passes
// share placed, so no device appears twice.
void NodeController::buildTopology(std::shared_ptr<TopologyNode>& out) const
{
    checkThread(__LINE__);
    out = std::make_shared<TopologyNode>();
    std::set<NodeAddress> placed;
    std::set<NodeAddress> looped;
    for (const auto& entry : m_linkMap) {
        if (!entry.second.first.empty())
            continue;
        addTopologyChildren(entry.second.second, out.get(), placed, looped);
    }
    // A device with no device upstream of it stands at the top too: one that reports no links
    // at all (the walk above never meets it), or only links that lead away from it.
    std::set<NodeAddress> tops;
    for (const auto& [address, record] : m_discoveredNodes)
        if (!placed.count(address) && !hasUpstreamDevice(record))
            tops.insert(address);
    addTopologyChildren(tops, out.get(), placed, looped);
    // A loop is reported when it appears, not at every walk while it lasts.
    for (NodeAddress address : looped) {
        if (m_reportedLoops.count(address))
            continue;
        const auto record = m_discoveredNodes.find(address);
        const Archive::TypedObjectPtr<Node> node =
            record == m_discoveredNodes.end() ? Archive::TypedObjectPtr<Node>() : archivedNode(record->second.nodeId);
        Pylon::logPrint(Pylon::LogNetworkWarning, "Device %d (S/N %s) reports links in a loop: device tree cut there",
                        node ? deviceNumber(*node) : -1, node ? deviceSerial(*node).constData() : "???");
    }
    // Replaced, not added to, so a loop that goes away and comes back later is reported again.
    m_reportedLoops = std::move(looped);
}

void NodeController::addTopologyChildren(const std::set<NodeAddress>& children, TopologyNode* root,
                                         std::set<NodeAddress>& placed, std::set<NodeAddress>& looped) const
{
    // Depth first with a stack of its own, so that a long chain cannot exhaust the thread's
    // stack. Each device is placed once and each link followed once; a link that leads
    // back to a device on the way to it (a loop, as replies may claim) is not followed
    // there, so the tree shows the chain cut at the loop.
    struct Step
    {
        NodeAddress device;
        TopologyNode* parent;
        size_t depth;
        // Such a step is pushed beneath the device's children, so it comes up only after the whole
        // branch has been walked.
        bool leave; // the device's branch is done
    };
    std::vector<Step> pending;
    std::set<NodeAddress> onPath;
    std::set<uint64_t> followed;
    // The stack gives back the last one pushed first, so pushing in reverse makes the devices come
    // out in address order.
    const auto push = [&pending](const std::set<NodeAddress>& devices, TopologyNode* parent, size_t depth) {
        for (auto it = devices.rbegin(); it != devices.rend(); ++it)
            pending.push_back({*it, parent, depth, false});
    };
    // Devices of `devices` on the way here, looking through whichever set is smaller.
    const auto noteLoops = [&onPath, &looped](const std::set<NodeAddress>& devices) {
        const std::set<NodeAddress>& small = devices.size() < onPath.size() ? devices : onPath;
        const std::set<NodeAddress>& large = devices.size() < onPath.size() ? onPath : devices;
        for (NodeAddress device : small)
            if (large.count(device))
                looped.insert(device);
    };
    // No chain is longer than the devices known.
    const size_t depthLimit = m_discoveredNodes.size();
    push(children, root, 1);
    while (!pending.empty()) {
        const Step step = pending.back();
        pending.pop_back();
        if (step.leave) {
            onPath.erase(step.device);
            continue;
        }
        if (step.depth > depthLimit) {
            looped.insert(step.device);
            continue;
        }
        // A device reachable by several ways stays under the parent that got to it first.
        if (!placed.insert(step.device).second)
            continue;
        auto node = std::make_shared<TopologyNode>();
        node->address = step.device.value();
        node->parent = step.parent;
        // The parent owns the child, while the pointer back up is a plain one. The plain pointers
        // on the stack stay valid because the nodes are already part of the tree held from the
        // root.
        step.parent->children.push_back(node);
        const auto record = m_discoveredNodes.find(step.device);
        // From here on a device without a record or an archived node still shows in the tree, but
        // without anything below it.
        if (record == m_discoveredNodes.end())
            continue;
        const Archive::TypedObjectPtr<Node> archived = archivedNode(record->second.nodeId);
        if (!archived)
            continue;
        std::vector<uint64_t> follow;
        const uint8_t port = archived->portByte;
        // At most one port link is followed, and port A goes first. Port byte 0x10 follows linkA,
        // 0x41 fails on 0x40 and follows linkB, 0x44 follows neither.
        if ((port & 0xF0) != 0 && (port & 0x40) == 0)
            follow.push_back(record->second.linkA);
        else if ((port & 0x0F) != 0 && (port & 0x04) == 0)
            follow.push_back(record->second.linkB);
        // The flags come from the archive and the links from the record, so the lists can differ
        // in length; the size check keeps the index inside the shorter one.
        for (int k = 0; k < archived->topologyFlags.size(); ++k)
            if (archived->topologyFlags[k] != 0 && size_t(k) < record->second.topologyLinks.size())
                follow.push_back(record->second.topologyLinks[size_t(k)].link);
        onPath.insert(step.device);
        pending.push_back({step.device, nullptr, step.depth, true});
        std::vector<const std::set<NodeAddress>*> downstream;
        for (uint64_t link : follow) {
            const auto entry = link == 0 ? m_linkMap.end() : m_linkMap.find(link);
            if (entry == m_linkMap.end())
                continue;
            // Comes before the test on followed, so a way back to the path is noted even through a
            // link already walked. If A leads to B and B back to A, A is on the path when B's link
            // is looked at and is noted; its second step then ends at placed.
            noteLoops(entry->second.second);
            if (followed.insert(link).second)
                downstream.push_back(&entry->second.second);
        }
        // Pushed last first, so that the links are walked in their order.
        for (auto devices = downstream.rbegin(); devices != downstream.rend(); ++devices)
            push(**devices, node.get(), step.depth + 1);
    }
}
