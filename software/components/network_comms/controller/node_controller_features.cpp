// Feature writes with their acknowledgement, and the resend, poll and send queues.
#include "network_comms/controller/node_controller.h"

#include "network_comms/controller/node_text.h"

#include "pylon_core/log/debug_print.h"
#include "pylon_core/log/log.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/devices/node.h"

#include <QTimer>

using ShowObjects::Node;

namespace {

constexpr int kResendDelay = 120;
constexpr int kPollQueueDelay = 50;
constexpr int kSendQueueBatch = 20;

} // namespace

bool NodeController::writeFeature(NodeAddress address, uint8_t featureId, const QByteArray& value, bool requireKnown,
                                  bool force, bool store)
{
    checkThread(__LINE__);
    const auto it = m_discoveredNodes.find(address);
    if (it == m_discoveredNodes.end() || !mayChange(address))
        return false;
    DiscoveredNode& record = it->second;
    const Archive::TypedObjectPtr<Node> node = archivedNode(record.nodeId);
    if (!node || !record.writeQueue)
        return false;
    const QByteArray old = node->featureValue(featureId, true);
    const bool known = node->pendingFeatureValues.count(featureId) || node->currentFeatureValues.count(featureId);
    if (!known && requireKnown)
        return false;
    if (known) {
        if (old.size() != value.size())
            return false;
        // A feature never read has no value to write over. One the device flags as changed is
        // written all the same: its read waits for the write, which the acknowledgement judges.
        if (record.unreadMask & (uint64_t(1) << (featureId % 64)))
            return false;
        if (old == value && !force)
            return false;
    }
    NodeWriteQueue& queue = *record.writeQueue;
    const uint16_t sequence = queue.nextSequence();
    std::vector<uint8_t> message = makeFeatureWrite(sequence);
    if (!appendFeatureRecord(message, featureId, reinterpret_cast<const uint8_t*>(value.constData()), value.size()))
        return false;
    queuePacket(queue, record.nodeId, address, record.adapterIndex, std::move(message), sequence, featureId, value);
    if (now() < record.confirmUntil)
        record.writtenSinceTake |= uint64_t(1) << (featureId % 64);
    record.othersNumberSinceWrite &= ~(uint64_t(1) << (featureId % 64));
    if (!known)
        return true;
    notifyFeatureListeners(record, featureId, old, value);
    if (store) {
        try {
            Context context;
            if (auto n = modifiedNode(record.nodeId, context)) {
                ShowObjects::PendingFeatureWrite& pending = n->pendingFeatureValues[featureId];
                if (pending.writtenAgain)
                    pending = ShowObjects::PendingFeatureWrite{}; // a new value, not the one written again
                pending.append(sequence, value);
                context->commit();
            }
        } catch (const Archive::archive_exception&) {
        }
    }
    return true;
}

void NodeController::queuePacket(NodeWriteQueue& queue, int nodeId, NodeAddress address, int adapterIndex,
                                 std::vector<uint8_t> message, uint16_t sequence, uint16_t featureId,
                                 const QByteArray& value)
{
    setDestinationRange(message.data(), address);
    sendToNode(address, adapterIndex, message.data(), message.size());
    if (featureId <= 255) {
        // The answer to a read of this feature on its way may have left the device before the
        // write arrives: it is not taken for this feature.
        const auto device = m_discoveredNodes.find(address);
        const uint64_t bit = uint64_t(1) << (featureId % 64);
        if (device != m_discoveredNodes.end() && (device->second.readOnItsWay & bit))
            device->second.writtenSinceRead |= bit;
    }
    PendingWrite write;
    write.nodeObjectId = nodeId;
    write.sequence = sequence;
    write.featureId = featureId;
    write.message = std::make_shared<const std::vector<uint8_t>>(std::move(message));
    write.value = value;
    Pylon::RecursiveMutexLocker lock(&m_nodeMutex);
    queue.pending.push_back(std::move(write));
}

void NodeController::notifyFeatureListeners(const DiscoveredNode& entry, uint8_t featureId, const QByteArray& oldValue,
                                            const QByteArray& newValue)
{
    const auto subscribed = entry.subscriptions.find(featureId);
    if (subscribed == entry.subscriptions.end())
        return;
    const std::set<int> listeners = subscribed->second; // a listener may subscribe more
    for (int index : listeners)
        if (index >= 0 && size_t(index) < m_featureListeners.size() && m_featureListeners[size_t(index)])
            m_featureListeners[size_t(index)](entry.nodeId, featureId, oldValue, newValue);
}

void NodeController::applyPixelQuantity(Node& node, uint8_t featureId, uint32_t value)
{
    if (featureId != 0 && featureId == node.flexiblePixelQuantityFeatureId && !node.moduleSizes.isEmpty())
        node.moduleSizes[0] = QSize(int(std::min<uint32_t>(value, 0x7FFFFFFF)), 1);
}

void NodeController::applyFeatureToLayers(Node& node, uint8_t featureId) const
{
    const uint32_t value = node.featureInt(featureId);
    for (int layer = 0; layer < node.moduleSizes.size(); ++layer) {
        if (layer < node.widthFeatureIds.size() && node.widthFeatureIds[layer] == featureId)
            node.moduleSizes[layer].setWidth(int(std::min<uint32_t>(value, 0x7FFFFFFF)));
        else if (layer < node.heightFeatureIds.size() && node.heightFeatureIds[layer] == featureId)
            node.moduleSizes[layer].setHeight(int(std::min<uint32_t>(value, 0x7FFFFFFF)));
    }
}

void NodeController::dropPendingWrites(std::list<PendingWrite>& list, std::list<PendingWrite>::iterator first,
                                       std::list<PendingWrite>::iterator last, Context& context)
{
    for (auto it = first; it != last; ++it) {
        const Archive::TypedObjectPtr<Node> node = archivedNode(it->nodeObjectId);
        if (!node || node->pendingFeatureValues.count(uint8_t(it->featureId)) == 0 || it->featureId > 255)
            continue;
        if (auto n = modifiedNode(it->nodeObjectId, context))
            n->pendingFeatureValues.erase(uint8_t(it->featureId));
    }
    list.erase(first, last);
}

void NodeController::processWriteQueue(NodeWriteQueue& queue, const MacAddress& mac, uint16_t reported)
{
    Pylon::RecursiveMutexLocker lock(&m_nodeMutex);
    Context context;
    try {
        const uint16_t previous = queue.lastAcknowledged;
        uint16_t ack = reported;
        bool late = false;
        if (reported != 0 && reported != previous && !queue.wrote(reported)) {
            // A number this controller did not write: another controller wrote to the unit. What
            // was written here since a take may have been written over.
            // A device taken of late is read whole, whether this controller wrote to it since or
            // not, and sent the show's state again: what the other wrote is not the show's.
            for (auto it = m_discoveredNodes.lower_bound(NodeAddress(mac, 0, 0));
                 it != m_discoveredNodes.end() && it->first.mac() == mac; ++it) {
                DiscoveredNode& record = it->second;
                record.othersNumberSinceWrite |= record.writtenSinceTake;
                if (!it->first.isSingleDevice() || !record.joined || record.unjoinPending || now() >= record.confirmUntil)
                    continue;
                if (const Archive::TypedObjectPtr<Node> node = archivedNode(record.nodeId)) {
                    record.othersNumberSinceTake |= readableMask(*node);
                    record.featureMask |= readableMask(*node);
                    requestDeviceState(it->first);
                }
            }
        }
        if (reported == 0) {
            if (!queue.reportsZero) {
                // The device numbers its writes from the start again: it restarted, and what it
                // held is gone with what it was still to take. Our numbers go on forward from
                // where they are: a status that left it before the restart acknowledges none.
                queue.lastAcknowledged = queue.sequence;
                dropPendingWrites(queue.pending, queue.pending.begin(), queue.pending.end(), context);
                queue.retryCount = 0;
                for (auto it = m_discoveredNodes.lower_bound(NodeAddress(mac, 0, 0));
                     it != m_discoveredNodes.end() && it->first.mac() == mac; ++it)
                    it->second.readAgain = true;
                forgetTakenWrites(queue, mac, context);
                unitLostState(queue, mac, true, "numbers its writes from the start again");
            }
            // Nothing applied since it started numbering.
            queue.reportsZero = true;
            ack = queue.lastAcknowledged;
        } else if (!NodeWriteQueue::atOrAfter(reported, previous) || (reported == previous && queue.reportsZero)) {
            // It left the unit before a status already read (a unit reached through two
            // adapters, or from before a restart): it acknowledges nothing and numbers nothing.
            late = true;
            // Or the unit applied an older write after later ones (a late copy, or a write
            // overtaken through another adapter): what they wrote is read back. The lower number
            // is never taken as acknowledged.
            if (reported != previous)
                readBackAfterOlderNumber(queue, mac, reported);
        } else if (reported != previous) {
            queue.reportsZero = false;
        }
        bool took = false;
        if (!late) {
            queue.lastAcknowledged = ack;
            // The features of writes acknowledged only through a later number, per device: the
            // unit took a later write, but may have lost these; what it holds is read back. Until
            // then each is held as taken, as a unit that takes a batch reports its last number
            // only: the read back that brings what was written is then no change of the device's.
            std::map<int32_t, uint64_t> readBack;
            std::vector<PendingWrite> curveRunsAgain;
            while (!queue.pending.empty()) {
                PendingWrite& e = queue.pending.front();
                // A write is taken when the unit reports its number or a later one; a curve run
                // only through its own number (or once it was sent once more for that).
                if (!NodeWriteQueue::atOrAfter(ack, e.sequence))
                    break;
                if (e.curveRun && !e.sentOnceMore && e.sequence != ack)
                    curveRunsAgain.push_back(e);
                const Archive::TypedObjectPtr<Node> node = archivedNode(e.nodeObjectId);
                if (!node) {
                    Pylon::debugPrint("Entry in write queue no longer has a Node - address %s, nodeId %d, featureId %d\n",
                                      macText(mac).constData(), e.nodeObjectId, e.featureId);
                } else if (e.featureId <= 255 || (node->statusFlags & Node::Flag_WRITE_NOT_TAKEN)) {
                    if (auto n = modifiedNode(e.nodeObjectId, context)) {
                        // It takes writes again. A feature's write acknowledged only through a
                        // later number shows that once its read back agrees.
                        if (e.sequence == ack || e.featureId > 255)
                            n->statusFlags &= ~uint32_t(Node::Flag_WRITE_NOT_TAKEN);
                        if (e.featureId <= 255) {
                            const uint64_t bit = uint64_t(1) << (e.featureId % 64);
                            const auto before = n->currentFeatureValues.find(uint8_t(e.featureId));
                            // One written again after its read back brought what the device held
                            // stays pending as it was: its read back judges it.
                            if (!rememberTakenWrite(queue, e, ack,
                                                    before == n->currentFeatureValues.end() ? QByteArray()
                                                                                            : before->second))
                                applyTakenWrite(*n, uint8_t(e.featureId), e.value);
                            if (e.sequence == ack)
                                readBack[e.nodeObjectId] &= ~bit; // what it took last is known
                            else
                                readBack[e.nodeObjectId] |= bit;
                        }
                    }
                }
                queue.pending.pop_front();
                queue.retryCount = 0;
                took = true;
                if (queue.unansweredStates != 0) {
                    queue.unansweredStates = 0;
                    m_stateRetries.erase(mac);
                }
            }
            for (const auto& [nodeId, features] : readBack) {
                const Archive::TypedObjectPtr<Node> node = archivedNode(nodeId);
                const auto record = node ? m_discoveredNodes.find(NodeAddress(node->address)) : m_discoveredNodes.end();
                if (features != 0 && record != m_discoveredNodes.end() && record->second.nodeId == nodeId)
                    record->second.featureMask |= features;
            }
            // Numbers only move forward: past the unit's own when it reports a later one.
            if (reported != 0)
                queue.moveSequencePast(reported);
            if (!curveRunsAgain.empty())
                sendCurveRunsOnceMore(queue, mac, curveRunsAgain);
        }
        // A late status still says the unit has not reported our writes: they are resent, and
        // given up after six resends, as after a status that reports no progress.
        if (!queue.pending.empty()) {
            if (!late && ack != previous) {
                schedulePoll(mac);
            } else if (queue.retryCount > 5) {
                giveUpWrites(queue, mac, context, "took none of its writes after six resends");
            } else if (std::none_of(m_resendSchedule.begin(), m_resendSchedule.end(),
                                    [&](const auto& e) { return e.first == mac; })) {
                ++queue.retryCount;
                m_resendSchedule.emplace_back(mac, uint32_t(now() + kResendDelay));
                if (m_scheduledSendTimer && !m_scheduledSendTimer->isActive())
                    m_scheduledSendTimer->start(kResendDelay);
            }
        } else if (!late) {
            m_resendSchedule.erase(std::remove_if(m_resendSchedule.begin(), m_resendSchedule.end(),
                                                  [&](const auto& e) { return e.first == mac; }),
                                   m_resendSchedule.end());
            cancelScheduledPolls(mac);
        }
        if (took)
            queueReadsOfUnit(mac); // reads that waited for these writes
        markStateOwed(queue, mac, context);
        if (context)
            context->commit();
    } catch (const Archive::archive_exception&) {
    }
}

void NodeController::sendCurveRunsOnceMore(NodeWriteQueue& queue, const MacAddress& mac,
                                           const std::vector<PendingWrite>& runs)
{
    const auto bridge = m_discoveredNodes.lower_bound(NodeAddress(mac, 0, 0));
    if (bridge == m_discoveredNodes.end() || bridge->first.mac() != mac)
        return;
    for (const PendingWrite& run : runs) {
        if (!run.message || run.message->size() < 10 || !archivedNode(run.nodeObjectId))
            continue;
        const uint16_t sequence = queue.nextSequence();
        std::vector<uint8_t> message = *run.message;
        message[8] = uint8_t(sequence >> 8);
        message[9] = uint8_t(sequence & 0xFF);
        // Judged device by device as a resend is: a device that changed hands since is not reached.
        const NodeAddress sent(mac, message[1], message[2]);
        for (const NodeAddress to : mayReach(sent, true))
            sendToNode(to, bridge->second.adapterIndex, message.data(), message.size());
        PendingWrite again = run;
        again.sequence = sequence;
        again.message = std::make_shared<const std::vector<uint8_t>>(std::move(message));
        again.sentOnceMore = true;
        Pylon::RecursiveMutexLocker lock(&m_nodeMutex);
        queue.pending.push_back(std::move(again));
    }
}

void NodeController::applyTakenWrite(Node& n, uint8_t f, const QByteArray& value)
{
    if (n.currentFeatureValues.count(f))
        n.currentFeatureValues[f] = value;
    auto pending = n.pendingFeatureValues.find(f);
    if (pending != n.pendingFeatureValues.end() && pending->second.writtenAgain) {
        // The value written again is taken: nothing else of it is pending.
        n.pendingFeatureValues.erase(pending);
        applyPixelQuantity(n, f, n.featureInt(f));
    } else if (pending != n.pendingFeatureValues.end()) {
        if (!pending->second.removeOldest())
            n.pendingFeatureValues.erase(pending);
    } else {
        applyPixelQuantity(n, f, n.featureInt(f));
    }
    applyFeatureToLayers(n, f);
    for (int layer = 0; layer < n.moduleSizes.size(); ++layer) {
        const bool size = (layer < n.widthFeatureIds.size() && n.widthFeatureIds[layer] == f)
            || (layer < n.heightFeatureIds.size() && n.heightFeatureIds[layer] == f);
        if (!size && layer < n.calibrationFeatureIds.size() && n.calibrationFeatureIds[layer] == f) {
            const auto owner = m_discoveredNodes.find(NodeAddress(n.address));
            if (owner != m_discoveredNodes.end() && owner->second.joined)
                requestColourTargetRead(n, owner->second.adapterIndex, layer);
        }
    }
}

void NodeController::giveUpWrites(NodeWriteQueue& queue, const MacAddress& mac, Context& context, const char* why)
{
    // What each device was to take, in the order written.
    std::map<int32_t, std::vector<uint16_t>> given;
    for (const PendingWrite& write : queue.pending) {
        std::vector<uint16_t>& features = given[write.nodeObjectId];
        if (std::find(features.begin(), features.end(), write.featureId) == features.end())
            features.push_back(write.featureId);
    }
    dropPendingWrites(queue.pending, queue.pending.begin(), queue.pending.end(), context);
    queue.retryCount = 0;
    const FixtureLibrary& library = FixtureLibrary::instance();
    for (const auto& [nodeId, features] : given) {
        const Archive::TypedObjectPtr<Node> n = modifiedNode(nodeId, context);
        if (!n)
            continue;
        n->statusFlags |= Node::Flag_WRITE_NOT_TAKEN;
        const FixtureTemplate* type = library.findTemplate(n->typeKey);
        QByteArray what;
        for (uint16_t f : features) {
            QByteArray name = f > 255 ? QByteArray("a curve or colour target")
                                      : (type ? type->feature(uint8_t(f)).name.toUtf8() : QByteArray());
            if (name.isEmpty())
                name = "feature " + QByteArray::number(f);
            what += (what.isEmpty() ? "" : ", ") + name;
        }
        Pylon::logPrint(Pylon::LogNetworkWarning, "%s did not confirm what was written to it (%s): given up; it is read again",
                        deviceText(*n).constData(), what.constData());
        // What it holds now is read, whatever it took of what was given up.
        const auto record = m_discoveredNodes.find(NodeAddress(n->address));
        if (record == m_discoveredNodes.end() || record->second.nodeId != nodeId)
            continue;
        for (const auto& feature : n->currentFeatureValues)
            record->second.featureMask |= uint64_t(1) << (feature.first % 64);
        record->second.unconfirmed.clear(); // what that read brings is taken
        dropWrittenAgain(nodeId, ~uint64_t(0), context);
        queueRead(record->first, record->second);
    }
    unitLostState(queue, mac, false, why);
}

void NodeController::unitLostState(NodeWriteQueue& queue, const MacAddress& mac, bool restarted, const char* why)
{
    // The dropped messages are not sent again: their numbers mean nothing to a unit that
    // restarted, and what they carried may be out of date. What the devices should hold is
    // built again from the show instead.
    if (restarted)
        queue.unansweredStates = 0;
    const uint32_t before = queue.unansweredStates;
    if (queue.unansweredStates < 0xFFFFFFFFu)
        ++queue.unansweredStates;
    if (before == 0) {
        m_stateRetries.erase(mac);
        Pylon::logPrint(Pylon::LogNetworkWarning,
                        "Device unit %s %s: writes dropped; its devices are sent their state again",
                        macText(mac).constData(), why);
        requestUnitState(mac);
        return;
    }
    // What it was sent again was dropped too: sent once more after a wait that grows with each
    // drop, however many came before, until the unit acknowledges a write.
    const uint32_t doublings = std::min<uint32_t>(before - 1, 16);
    const int wait = int(std::min<int64_t>(int64_t(kStateRetryFirstMs) << doublings, kStateRetryLastMs));
    Pylon::logPrint(Pylon::LogNetworkWarning,
                    "Device unit %s %s: writes dropped again; its devices are sent their state again in %d s",
                    macText(mac).constData(), why, (wait + 999) / 1000);
    m_stateRetries[mac] = now() + uint64_t(wait);
    if (m_stateRetryTimer) {
        const uint64_t time = now();
        uint64_t next = m_stateRetries.begin()->second;
        for (const auto& retry : m_stateRetries)
            next = std::min(next, retry.second);
        m_stateRetryTimer->start(int(next > time ? std::min<uint64_t>(next - time, kStateRetryLastMs) : 0));
    }
}

void NodeController::onStateRetryTimer()
{
    checkThread(__LINE__);
    const uint64_t time = now();
    std::vector<MacAddress> due;
    uint64_t next = 0;
    for (const auto& retry : m_stateRetries) {
        if (retry.second <= time)
            due.push_back(retry.first);
        else if (next == 0 || retry.second < next)
            next = retry.second;
    }
    for (const MacAddress& mac : due) {
        m_stateRetries.erase(mac);
        const auto bridge = m_discoveredNodes.find(NodeAddress::bridge(mac));
        if (bridge != m_discoveredNodes.end() && bridge->second.writeQueue
            && bridge->second.writeQueue->unansweredStates != 0)
            requestUnitState(mac);
    }
    if (next != 0 && m_stateRetryTimer)
        m_stateRetryTimer->start(int(std::min<uint64_t>(next - time, kStateRetryLastMs)));
}

void NodeController::requestUnitState(const MacAddress& mac)
{
    for (auto it = m_discoveredNodes.lower_bound(NodeAddress(mac, 0, 0));
         it != m_discoveredNodes.end() && it->first.mac() == mac; ++it) {
        const DiscoveredNode& record = it->second;
        // Only what this controller holds: a device no controller holds belongs to no show here.
        if (it->first.isSingleDevice() && record.joined && !record.unjoinPending)
            requestDeviceState(it->first);
    }
}

void NodeController::markStateOwed(NodeWriteQueue& queue, const MacAddress& mac, Context& context)
{
    // A unit that owes nothing and shows nothing costs its status no look at its devices.
    if (queue.unansweredStates == 0 && !queue.owedMarked)
        return;
    const auto requested = m_stateRequests.lower_bound(NodeAddress(mac, 0, 0));
    const bool owed = queue.unansweredStates != 0
        && (!queue.pending.empty() || m_stateRetries.count(mac)
            || (requested != m_stateRequests.end() && requested->mac() == mac));
    if (!owed && !queue.owedMarked)
        return;
    queue.owedMarked = owed;
    for (auto it = m_discoveredNodes.lower_bound(NodeAddress(mac, 0, 0));
         it != m_discoveredNodes.end() && it->first.mac() == mac; ++it) {
        if (!it->first.isSingleDevice())
            continue;
        const bool mark = owed && it->second.joined && !it->second.unjoinPending;
        const Archive::TypedObjectPtr<Node> node = archivedNode(it->second.nodeId);
        if (!node || ((node->statusFlags & Node::Flag_STATE_OWED) != 0) == mark)
            continue;
        if (auto n = modifiedNode(it->second.nodeId, context))
            n->statusFlags = mark ? (n->statusFlags | Node::Flag_STATE_OWED)
                                  : (n->statusFlags & ~uint32_t(Node::Flag_STATE_OWED));
    }
}

void NodeController::requestDeviceState(int nodeId)
{
    if (const Archive::TypedObjectPtr<Node> node = archivedNode(nodeId))
        requestDeviceState(NodeAddress(node->address));
}

void NodeController::requestDeviceState(NodeAddress address)
{
    // After the message at hand: the receiver writes into the queue being worked through.
    if (m_stateRequests.empty())
        QMetaObject::invokeMethod(this, &NodeController::sendRequestedStates, Qt::QueuedConnection);
    m_stateRequests.insert(address);
}

void NodeController::sendRequestedStates()
{
    const std::set<NodeAddress> requested = std::move(m_stateRequests);
    m_stateRequests.clear();
    for (NodeAddress address : requested) {
        const auto it = m_discoveredNodes.find(address);
        // A device this controller still holds.
        if (it != m_discoveredNodes.end() && it->second.nodeId >= 0 && it->second.joined && !it->second.unjoinPending)
            emit deviceNeedsState(it->second.nodeId);
    }
}

void NodeController::schedulePoll(const MacAddress& mac)
{
    if (std::any_of(m_pollQueue.begin(), m_pollQueue.end(), [&](const auto& e) { return e.first == mac; }))
        return;
    if (m_pollQueue.empty() && m_pollQueueTimer)
        m_pollQueueTimer->start(kPollQueueDelay);
    m_pollQueue.emplace_back(mac, now() + kPollQueueDelay);
}

void NodeController::cancelScheduledPolls(const MacAddress& mac)
{
    m_pollQueue.erase(std::remove_if(m_pollQueue.begin(), m_pollQueue.end(), [&](const auto& e) { return e.first == mac; }),
                      m_pollQueue.end());
    if (m_pollQueue.empty() && m_pollQueueTimer)
        m_pollQueueTimer->stop();
}

void NodeController::onPollQueueTimer()
{
    checkThread(__LINE__);
    const uint64_t time = now();
    while (!m_pollQueue.empty() && m_pollQueue.front().second <= time) {
        const MacAddress mac = m_pollQueue.front().first;
        m_pollQueue.erase(m_pollQueue.begin());
        const auto bridge = m_discoveredNodes.find(NodeAddress::bridge(mac));
        const int adapter = bridge == m_discoveredNodes.end() ? 0 : bridge->second.adapterIndex;
        sendToNode(NodeAddress::bridge(mac), adapter, makePoll());
    }
    if (m_pollQueue.empty() && m_pollQueueTimer)
        m_pollQueueTimer->stop();
}

void NodeController::onSendQueueTimer()
{
    checkThread(__LINE__);
    for (int taken = 0; taken < kSendQueueBatch && !m_sendQueue.empty(); ++taken) {
        const NodeAddress address = m_sendQueue.front();
        m_sendQueue.pop_front();
        const auto it = m_discoveredNodes.find(address);
        if (it != m_discoveredNodes.end())
            sendRead(address, it->second);
    }
    if (!m_sendQueue.empty() && m_sendQueueTimer)
        m_sendQueueTimer->start(kPollQueueDelay);
}

uint64_t NodeController::pendingWriteMask(const DiscoveredNode& record)
{
    uint64_t mask = 0;
    if (record.writeQueue && record.nodeId >= 0)
        for (const PendingWrite& write : record.writeQueue->pending)
            if (write.nodeObjectId == record.nodeId && write.featureId <= 255)
                mask |= uint64_t(1) << (write.featureId % 64);
    return mask;
}

void NodeController::onScheduledSendTimer()
{
    checkThread(__LINE__);
    const uint32_t time = uint32_t(now());
    while (!m_resendSchedule.empty()) {
        const auto entry = m_resendSchedule.front();
        const int32_t wait = int32_t(entry.second - time);
        if (wait > 0) {
            if (m_scheduledSendTimer)
                m_scheduledSendTimer->start(wait);
            return;
        }
        m_resendSchedule.erase(m_resendSchedule.begin());
        const NodeAddress low(entry.first, 0, 0);
        const auto it = m_discoveredNodes.lower_bound(low);
        if (it == m_discoveredNodes.end() || it->first.mac() != entry.first || !it->second.writeQueue)
            continue;
        const std::shared_ptr<NodeLink> l = link(it->second.adapterIndex);
        if (!l)
            continue;
        for (const PendingWrite& write : it->second.writeQueue->pending) {
            // Not to a device gone since, nor to one that passed to another controller since the
            // write left (the gate decides and says so).
            const Archive::TypedObjectPtr<Node> node = archivedNode(write.nodeObjectId);
            const auto device = node ? m_discoveredNodes.find(NodeAddress(node->address)) : m_discoveredNodes.end();
            if (device == m_discoveredNodes.end() || device->second.nodeId != write.nodeObjectId)
                continue;
            // A message to a range (a unit-wide curve, kept under its first device) is judged
            // device by device again, as when it first left: it goes again to the runs of it that
            // may still be changed.
            const std::vector<uint8_t>& message = *write.message;
            const NodeAddress sent(entry.first, message[1], message[2]);
            if (sent.isSingleDevice() || sent.deviceIndex() == 0) {
                if (mayChange(device->first, true))
                    l->send(entry.first.data(), message.data(), message.size());
                continue;
            }
            for (const NodeAddress run : mayReach(sent, true))
                sendToNode(run, it->second.adapterIndex, message.data(), message.size());
        }
    }
}
