// Writes the unit acknowledged without its own number, confirmed by reading them back: a write
// lost on the way and a later one taken, or an older write applied late over a newer one.
//
// A read back that differs from what was written is not always a lost write: the unit (a change
// made at the device) or another controller may have changed the feature between the write and
// its read back, and writing over that would undo it. So a value is written again only where
// the read back brings a value the feature held before the write (the write evidently never
// landed, or an older one undid it), the device has not flagged the feature as changed since it
// was last read, and the device is still held here; and only at the device's next status, which
// flags the feature if the device changed it after its answer left. Anything else is taken as
// the device reads, as before.
#include "network_comms/controller/node_controller.h"

#include "network_comms/controller/node_text.h"

#include "pylon_core/log/log.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/devices/node.h"

#include <algorithm>

using ShowObjects::Node;

namespace {

uint64_t featureBit(uint8_t featureId)
{
    return uint64_t(1) << (featureId % 64);
}

// What was written is now `value`; another value than before goes again from the start.
void setWritten(UnconfirmedWrite& write, const QByteArray& value)
{
    if (write.written != value) {
        write.written = value;
        write.writtenAgain = 0;
    }
    write.writeAgain = false;
}

// `value` is one the feature held before what was written: kept once, the oldest dropped past
// the bound.
void addBefore(UnconfirmedWrite& write, const QByteArray& value)
{
    if (value == write.written || std::find(write.before.begin(), write.before.end(), value) != write.before.end())
        return;
    if (write.before.size() >= UnconfirmedWrite::kBeforeKept)
        write.before.erase(write.before.begin());
    write.before.push_back(value);
}

} // namespace

bool NodeController::rememberTakenWrite(NodeWriteQueue& queue, const PendingWrite& write, uint16_t acknowledged,
                                        const QByteArray& before)
{
    if (write.featureId > 255)
        return false;
    const uint8_t f = uint8_t(write.featureId);
    queue.taken.push_back({write.sequence, write.nodeObjectId, f, before, write.value});
    if (queue.taken.size() > NodeWriteQueue::kTakenKept) {
        queue.takenDropped = true;
        queue.lastDroppedTaken = queue.taken.front().sequence;
        queue.taken.pop_front();
    }
    const Archive::TypedObjectPtr<Node> node = archivedNode(write.nodeObjectId);
    const auto record = node ? m_discoveredNodes.find(NodeAddress(node->address)) : m_discoveredNodes.end();
    if (record == m_discoveredNodes.end() || record->second.nodeId != write.nodeObjectId)
        return false;
    DiscoveredNode& device = record->second;
    if (write.sequence == acknowledged || (device.changedByDevice & featureBit(f))) {
        // Its own number: the unit holds what was written. Or the device changed the feature
        // itself since it was last read: what the read back brings is its own.
        device.unconfirmed.erase(f);
        return false;
    }
    UnconfirmedWrite& unconfirmed = device.unconfirmed[f];
    setWritten(unconfirmed, write.value);
    addBefore(unconfirmed, before);
    // Its read back already brought what the feature held before: nothing says it landed now.
    return unconfirmed.writtenAgain > 0;
}

void NodeController::dropWrittenAgain(int nodeId, uint64_t features, Context& context)
{
    const Archive::TypedObjectPtr<Node> node = archivedNode(nodeId);
    if (!node)
        return;
    const auto shown = [&](const auto& pending) {
        return pending.second.writtenAgain && (features & featureBit(pending.first));
    };
    if (std::none_of(node->pendingFeatureValues.begin(), node->pendingFeatureValues.end(), shown))
        return;
    if (const Archive::TypedObjectPtr<Node> n = modifiedNode(nodeId, context)) {
        for (auto it = n->pendingFeatureValues.begin(); it != n->pendingFeatureValues.end();)
            it = shown(*it) ? n->pendingFeatureValues.erase(it) : std::next(it);
    }
}

void NodeController::forgetTakenWrites(NodeWriteQueue& queue, const MacAddress& mac, Context& context)
{
    // A unit that restarted holds nothing of them; it is read again in full.
    queue.taken.clear();
    queue.takenDropped = false;
    queue.olderReported = 0;
    queue.olderReportedAt = 0;
    for (auto it = m_discoveredNodes.lower_bound(NodeAddress(mac, 0, 0));
         it != m_discoveredNodes.end() && it->first.mac() == mac; ++it) {
        it->second.unconfirmed.clear();
        dropWrittenAgain(it->second.nodeId, ~uint64_t(0), context);
    }
}

void NodeController::readBackAfterOlderNumber(NodeWriteQueue& queue, const MacAddress& mac, uint16_t reported)
{
    if (queue.olderReported == reported && queue.olderReportedAt == queue.lastAcknowledged)
        return;
    queue.olderReported = reported;
    queue.olderReportedAt = queue.lastAcknowledged;
    // What was written after it, of the writes kept, per device and feature: the last value, and
    // those the feature held before each (the older write's own value among them). All the
    // unit's features when some of those writes may have been dropped from what is kept.
    struct After
    {
        QByteArray last;
        std::vector<QByteArray> before;
    };
    using Key = std::pair<int32_t, uint8_t>;
    std::map<Key, After> after;
    std::map<Key, QByteArray> older;
    for (const TakenWrite& write : queue.taken) {
        const Key key{write.nodeObjectId, write.featureId};
        if (write.sequence == reported) {
            older[key] = write.value;
        } else if (NodeWriteQueue::atOrAfter(write.sequence, reported)) {
            After& written = after[key];
            written.last = write.value;
            written.before.push_back(write.before);
        }
    }
    const bool all = queue.takenDropped && !NodeWriteQueue::atOrAfter(reported, queue.lastDroppedTaken);
    // The number is of a write of ours: what changed the features is that write, not the device,
    // whatever the device flagged.
    const bool ours = queue.wrote(reported);
    if (after.empty() && !all)
        return;
    // A status reordered through two adapters reports a lower number too: its read back finds
    // what was written and changes nothing.
    Pylon::logPrint(Pylon::LogNetworkInfo,
                    "Device unit %s reports write %u after write %u: an older write may have been applied late; "
                    "what was written after it is read back",
                    macText(mac).constData(), unsigned(reported), unsigned(queue.lastAcknowledged));
    for (auto it = m_discoveredNodes.lower_bound(NodeAddress(mac, 0, 0));
         it != m_discoveredNodes.end() && it->first.mac() == mac; ++it) {
        DiscoveredNode& record = it->second;
        const Archive::TypedObjectPtr<Node> node = archivedNode(record.nodeId);
        if (!node)
            continue;
        uint64_t features = all ? readableMask(*node) : 0;
        const uint64_t pending = pendingWriteMask(record);
        for (const auto& [key, written] : after) {
            if (key.first != record.nodeId)
                continue;
            const uint64_t bit = featureBit(key.second);
            features |= bit;
            // Judged by its read back only where the controller still holds what was written last
            // (a value read since is the device's), nothing newer is pending (its acknowledgement
            // judges it) and, after another controller's number, the device has not flagged it.
            const auto held = node->currentFeatureValues.find(key.second);
            if ((pending & bit) || (!ours && (record.changedByDevice & bit)) || held == node->currentFeatureValues.end()
                || held->second != written.last)
                continue;
            record.changedByDevice &= ~bit;
            UnconfirmedWrite& unconfirmed = record.unconfirmed[key.second];
            setWritten(unconfirmed, written.last);
            for (const QByteArray& before : written.before)
                addBefore(unconfirmed, before);
            const auto applied = older.find(key);
            if (applied != older.end())
                addBefore(unconfirmed, applied->second);
        }
        features &= readableMask(*node);
        if (features == 0)
            continue;
        // An answer on its way may have left the device before the older write was applied.
        record.writtenSinceRead |= record.readOnItsWay & features;
        record.featureMask |= features;
        queueRead(it->first, record);
    }
}

void NodeController::deviceFlagged(DiscoveredNode& record, uint64_t features, uint16_t reported,
                                   Context& context)
{
    // A number of ours below the one acknowledged: the unit applied an older write of this
    // controller late, and that is the change. The flag says only that there is a value to read;
    // what was written after that write is judged by its read back, flagged or not.
    const NodeWriteQueue* queue = record.writeQueue.get();
    if (queue && !NodeWriteQueue::atOrAfter(reported, queue->lastAcknowledged) && queue->wrote(reported))
        return;
    // The device changed these itself: what it holds of them is its own, not a write lost.
    record.changedByDevice |= features;
    for (auto it = record.unconfirmed.begin(); it != record.unconfirmed.end();)
        it = (features & featureBit(it->first)) ? record.unconfirmed.erase(it) : std::next(it);
    dropWrittenAgain(record.nodeId, features, context);
}

NodeController::ReadBack NodeController::confirmReadBack(DiscoveredNode& record, NodeAddress address,
                                                         uint8_t featureId, const QByteArray& value)
{
    const auto found = record.unconfirmed.find(featureId);
    if (found == record.unconfirmed.end())
        return ReadBack::Taken;
    UnconfirmedWrite& write = found->second;
    if (value == write.written) {
        record.unconfirmed.erase(found);
        return ReadBack::Confirmed;
    }
    const bool earlier = std::find(write.before.begin(), write.before.end(), value) != write.before.end();
    // A value the feature did not hold before the write (the device's own change, or another's),
    // or a device no longer this controller's to write: what it holds is taken.
    if (!earlier || !holds(address) || !isOwnedHere(record)) {
        record.unconfirmed.erase(found);
        return ReadBack::Taken;
    }
    if (write.writtenAgain < kWritesAgain) {
        // Written again at the device's next status; the Node shows what the device holds with
        // what was written pending meanwhile.
        write.writeAgain = true;
        return ReadBack::WriteAgain;
    }
    record.unconfirmed.erase(found);
    return ReadBack::GivenUp;
}

void NodeController::writeAgainAfterReadBack(NodeAddress address, DiscoveredNode& record)
{
    // A status flagging the feature (deviceFlagged, before this) said the device changed it
    // after its answer left: that entry is gone, and the flag's read takes the device's value.
    const uint64_t pending = pendingWriteMask(record);
    std::vector<std::pair<uint8_t, QByteArray>> again;
    for (auto& [f, write] : record.unconfirmed) {
        if (!write.writeAgain)
            continue;
        write.writeAgain = false;
        if (pending & featureBit(f))
            continue; // a newer write of it, judged by its own acknowledgement
        ++write.writtenAgain;
        again.emplace_back(f, write.written);
    }
    const Archive::TypedObjectPtr<Node> node = archivedNode(record.nodeId);
    uint64_t notWritten = 0;
    for (const auto& [f, value] : again) {
        // Shown pending already: written again as it is, not stored as a new value.
        if (node && holds(address) && isOwnedHere(record) && writeFeature(address, f, value, true, true, false)) {
            Pylon::logPrint(Pylon::LogNetworkInfo,
                            "%s read back feature %d as it was before a write acknowledged only through a later "
                            "number: written again",
                            deviceText(*node).constData(), int(f));
            continue;
        }
        // Not written: what the device holds is read and taken.
        record.unconfirmed.erase(f);
        record.featureMask |= featureBit(f);
        notWritten |= featureBit(f);
    }
    if (notWritten == 0)
        return;
    try {
        Context context;
        dropWrittenAgain(record.nodeId, notWritten, context);
        if (context)
            context->commit();
    } catch (const Archive::archive_exception&) {
    }
}

void NodeController::sayGivenUpAfterReadBack(Node& node, const std::vector<uint8_t>& features)
{
    node.statusFlags |= Node::Flag_WRITE_NOT_TAKEN;
    const FixtureTemplate* type = FixtureLibrary::instance().findTemplate(node.typeKey);
    QByteArray what;
    for (uint8_t f : features) {
        QByteArray name = type ? type->feature(f).name.toUtf8() : QByteArray();
        if (name.isEmpty())
            name = "feature " + QByteArray::number(f);
        what += (what.isEmpty() ? "" : ", ") + name;
    }
    Pylon::logPrint(Pylon::LogNetworkWarning,
                    "%s did not take what was written to it (%s): read back as before after it was written %u times "
                    "more; given up, it holds what was read",
                    deviceText(node).constData(), what.constData(), unsigned(kWritesAgain));
}
