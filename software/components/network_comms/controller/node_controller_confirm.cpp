// Writes the unit acknowledged without its own number, confirmed by reading them back: a write
// lost on the way and a later one taken, or an older write applied late over a newer one.
#include "network_comms/controller/node_controller.h"

#include "network_comms/controller/node_text.h"

#include "pylon_core/log/log.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/devices/node.h"

using ShowObjects::Node;

namespace {

uint64_t featureBit(uint8_t featureId)
{
    return uint64_t(1) << (featureId % 64);
}

} // namespace

void NodeController::rememberTakenWrite(NodeWriteQueue& queue, const PendingWrite& write, uint16_t acknowledged)
{
    if (write.featureId > 255)
        return;
    const uint8_t f = uint8_t(write.featureId);
    queue.taken.push_back({write.sequence, write.nodeObjectId, f});
    if (queue.taken.size() > NodeWriteQueue::kTakenKept) {
        queue.takenDropped = true;
        queue.lastDroppedTaken = queue.taken.front().sequence;
        queue.taken.pop_front();
    }
    const Archive::TypedObjectPtr<Node> node = archivedNode(write.nodeObjectId);
    const auto record = node ? m_discoveredNodes.find(NodeAddress(node->address)) : m_discoveredNodes.end();
    if (record == m_discoveredNodes.end() || record->second.nodeId != write.nodeObjectId)
        return;
    DiscoveredNode& device = record->second;
    const bool byDevice = device.changedByDevice & featureBit(f);
    device.changedByDevice &= ~featureBit(f);
    const auto again = device.writtenAgain.find(f);
    if (write.sequence == acknowledged) {
        // Its own number: the unit holds what was written.
        device.unconfirmed.erase(f);
        device.writtenAgain.erase(f);
        return;
    }
    if (again != device.writtenAgain.end() && again->second.first != write.value)
        device.writtenAgain.erase(again); // another value than the one written again
    if (byDevice)
        device.unconfirmed.erase(f); // what the read back brings is the device's own
    else
        device.unconfirmed[f] = write.value;
}

void NodeController::readBackAfterOlderNumber(NodeWriteQueue& queue, const MacAddress& mac, uint16_t reported)
{
    if (queue.olderReported == reported && queue.olderReportedAt == queue.lastAcknowledged)
        return;
    queue.olderReported = reported;
    queue.olderReportedAt = queue.lastAcknowledged;
    // The writes numbered after it, of those kept; all the unit's features when some of them may
    // have been dropped from what is kept.
    const bool all = queue.takenDropped && !NodeWriteQueue::atOrAfter(reported, queue.lastDroppedTaken);
    std::map<int32_t, uint64_t> after;
    for (const TakenWrite& write : queue.taken)
        if (write.sequence != reported && NodeWriteQueue::atOrAfter(write.sequence, reported))
            after[write.nodeObjectId] |= featureBit(write.featureId);
    if (after.empty() && !all)
        return;
    Pylon::logPrint(Pylon::LogNetworkInfo,
                    "Device unit %s reports write %u after write %u: it applied an older write late; what was "
                    "written after it is read back",
                    macText(mac).constData(), unsigned(reported), unsigned(queue.lastAcknowledged));
    for (auto it = m_discoveredNodes.lower_bound(NodeAddress(mac, 0, 0));
         it != m_discoveredNodes.end() && it->first.mac() == mac; ++it) {
        DiscoveredNode& record = it->second;
        const Archive::TypedObjectPtr<Node> node = archivedNode(record.nodeId);
        if (!node)
            continue;
        const auto written = after.find(record.nodeId);
        uint64_t features = written == after.end() ? 0 : written->second;
        if (all)
            features |= readableMask(*node);
        features &= readableMask(*node);
        if (features == 0)
            continue;
        // What the controller holds is what was written, unless a pending write of the feature
        // is still to be judged by its own acknowledgement.
        const uint64_t pending = pendingWriteMask(record);
        for (const auto& [f, value] : node->currentFeatureValues)
            if ((features & featureBit(f)) && written != after.end() && (written->second & featureBit(f))
                && !(pending & featureBit(f)))
                record.unconfirmed[f] = value;
        // An answer on its way may have left the device before the older write was applied.
        record.writtenSinceRead |= record.readOnItsWay & features;
        record.featureMask |= features;
        queueRead(it->first, record);
    }
}

void NodeController::deviceFlagged(DiscoveredNode& record, uint64_t features)
{
    // The device changed these itself: what it holds of them is its own, not a write lost.
    for (auto it = record.unconfirmed.begin(); it != record.unconfirmed.end();)
        it = (features & featureBit(it->first)) ? record.unconfirmed.erase(it) : std::next(it);
    if (record.writeQueue && !record.writeQueue->pending.empty())
        record.changedByDevice |= features & pendingWriteMask(record);
}

bool NodeController::confirmReadBack(DiscoveredNode& record, NodeAddress address, uint8_t featureId,
                                     const QByteArray& value, ReadBacks& out)
{
    const auto unconfirmed = record.unconfirmed.find(featureId);
    if (unconfirmed == record.unconfirmed.end())
        return true;
    const QByteArray written = unconfirmed->second;
    record.unconfirmed.erase(unconfirmed);
    // Agreeing, or no longer this controller's to write: what the device holds is taken.
    if (value == written || !holds(address) || !isOwnedHere(record)) {
        record.writtenAgain.erase(featureId);
        return true;
    }
    auto& again = record.writtenAgain[featureId];
    if (again.first != written)
        again = {written, 0};
    if (again.second < kWritesAgain) {
        ++again.second;
        out.writeAgain.emplace_back(featureId, written);
        return false;
    }
    record.writtenAgain.erase(featureId);
    out.givenUp.push_back(featureId);
    return true;
}

void NodeController::finishReadBacks(NodeAddress address, const ReadBacks& readBacks)
{
    // Held as the device's already: written again as it is, not stored as a new value.
    for (const auto& [f, value] : readBacks.writeAgain)
        writeFeature(address, f, value, true, true, false);
    if (readBacks.givenUp.empty())
        return;
    const auto record = m_discoveredNodes.find(address);
    if (record == m_discoveredNodes.end())
        return;
    try {
        Context context;
        const Archive::TypedObjectPtr<Node> n = modifiedNode(record->second.nodeId, context);
        if (!n)
            return;
        n->statusFlags |= Node::Flag_WRITE_NOT_TAKEN;
        const FixtureTemplate* type = FixtureLibrary::instance().findTemplate(n->typeKey);
        QByteArray what;
        for (uint8_t f : readBacks.givenUp) {
            QByteArray name = type ? type->feature(f).name.toUtf8() : QByteArray();
            if (name.isEmpty())
                name = "feature " + QByteArray::number(f);
            what += (what.isEmpty() ? "" : ", ") + name;
        }
        Pylon::logPrint(Pylon::LogNetworkWarning,
                        "%s did not confirm what was written to it (%s): given up after writing it %u times more; "
                        "it holds what was read",
                        deviceText(*n).constData(), what.constData(), unsigned(kWritesAgain));
        context->commit();
    } catch (const Archive::archive_exception&) {
    }
}
