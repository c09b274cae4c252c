// Feature reads: one of a device on its way at a time, and what its answer brings.
#include "network_comms/controller/node_controller.h"

#include "network_comms/controller/node_text.h"

#include "fixture_features/firmware/firmware_library.h"
#include "pylon_core/log/log.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

#include <QDebug>
#include <QTimer>

using ShowObjects::Node;

namespace {

uint32_t bigEndianValue(const QByteArray& bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes.size() && i < 4; ++i)
        value = value << 8 | uint8_t(bytes[i]);
    return value;
}

bool lessVersion(const Pylon::SoftwareVersion& a, const Pylon::SoftwareVersion& b)
{
    // Release above RC above beta above debug; same kind by number.
    return std::make_tuple(a.major, a.minor, a.patch, uint8_t(b.kind()), a.tagNumber())
        < std::make_tuple(b.major, b.minor, b.patch, uint8_t(a.kind()), b.tagNumber());
}

Pylon::SoftwareVersion versionOf(const QByteArray& bytes)
{
    const auto at = [&](int i) { return i < bytes.size() ? uint8_t(bytes[i]) : uint8_t(0); };
    return Pylon::SoftwareVersion{at(0), at(1), at(2), at(3)};
}

// Walks the records of a feature read answer, each in the width the device's Node holds for
// it, handing each to `take` (which returns false to stop). False when the walk stopped
// part-way: at a feature the Node does not hold (its width is unknown), at a record running
// past the message (either is the record that could not be read, put in `unreadable`), or
// where `take` stopped it.
template <typename Take>
bool walkRecords(const NodeMessageView& message, const Node& node, NodeAddress address, Take&& take,
                 int* unreadable = nullptr)
{
    for (size_t pos = 8; pos < message.length;) {
        const uint8_t f = message.data[pos];
        const auto known = node.currentFeatureValues.find(f);
        if (known == node.currentFeatureValues.end()) {
            qDebug("Received feature read response for fixture %s, feature %d which is not valid",
                   addressText(address).constData(), f);
            if (unreadable)
                *unreadable = f;
            return false;
        }
        const size_t width = size_t(known->second.size());
        if (pos + 1 + width > message.length) {
            if (unreadable)
                *unreadable = f;
            return false;
        }
        const QByteArray fresh(reinterpret_cast<const char*>(message.data + pos + 1), int(width));
        pos += 1 + width;
        if (!take(f, fresh))
            return false;
    }
    return true;
}

// Whether a feature read answer walks as its read asked: each record of a feature the read named
// (`named`), none twice, each within the message, the last ending at its end. A value has no
// length field, so a record of another width than the Node holds shifts every record after it;
// where the walk shows that, `at` is the feature of the record where it did (-1 for none).
bool walksAsAsked(const NodeMessageView& message, const Node& node, uint64_t named, int* at)
{
    uint64_t walked = 0;
    size_t pos = 8;
    while (pos < message.length) {
        const uint8_t f = message.data[pos];
        const uint64_t bit = uint64_t(1) << (f % 64);
        const auto known = node.currentFeatureValues.find(f);
        if (f >= 64 || !(named & bit) || (walked & bit) || known == node.currentFeatureValues.end()
            || pos + 1 + size_t(known->second.size()) > message.length) {
            *at = f;
            return false;
        }
        walked |= bit;
        pos += 1 + size_t(known->second.size());
    }
    *at = -1;
    return pos == message.length;
}

} // namespace

bool NodeController::readOnItsWay(const DiscoveredNode& record) const
{
    return record.readOnItsWay != 0 && now() - record.readSentAt < uint64_t(kReadAnswerMs);
}

void NodeController::queueRead(NodeAddress address, DiscoveredNode& record)
{
    // One entry per device: the read names what is wanted when it goes. While one is on its
    // way its answer queues what is left.
    if (record.readQueued || record.featureMask == 0 || readOnItsWay(record))
        return;
    record.readQueued = true;
    m_sendQueue.push_back(address);
    if (m_sendQueueTimer && !m_sendQueueTimer->isActive())
        m_sendQueueTimer->start(0);
}

void NodeController::queueReadsOfUnit(const MacAddress& mac)
{
    for (auto it = m_discoveredNodes.lower_bound(NodeAddress(mac, 0, 0));
         it != m_discoveredNodes.end() && it->first.mac() == mac; ++it)
        queueRead(it->first, it->second);
}

bool NodeController::numberChangingBeside(NodeAddress device, const FixtureTypeKey& type) const
{
    checkThread(__LINE__);
    const MacAddress unit = device.mac();
    for (auto it = m_discoveredNodes.lower_bound(NodeAddress(unit, 0, 0));
         it != m_discoveredNodes.end() && it->first.mac() == unit; ++it) {
        const DiscoveredNode& record = it->second;
        // Only a number the device says it changed, and whose read is still owed: a read this
        // controller asks for its own reasons (a take, a restart) brings no new number.
        const uint64_t owed = record.featureMask | record.readOnItsWay | record.readAtNextStatus;
        if (it->first == device || !(record.changedByDevice & owed & 1))
            continue;
        const Archive::TypedObjectPtr<Node> node = nodeOf(it->first, record);
        // Another controller's device fits none of this show's fixtures.
        if (node && node->typeKey == type && !(node->statusFlags & Node::Flag_JOINED_ELSEWHERE))
            return true;
    }
    return false;
}

bool NodeController::numberFlaggedChanged(NodeAddress address) const
{
    checkThread(__LINE__);
    const auto found = m_discoveredNodes.find(address);
    return found != m_discoveredNodes.end() && (found->second.changedByDevice & 1) != 0;
}

bool NodeController::sendRead(NodeAddress address, DiscoveredNode& record)
{
    record.readQueued = false;
    if (readOnItsWay(record))
        return false;
    // Only features the device's type holds: another's width is unknown, and its record in the
    // answer would stop the walk before the rest.
    if (const Archive::TypedObjectPtr<Node> node = nodeOf(address, record))
        record.featureMask &= readableMask(*node);
    // None of a feature whose write is pending: its acknowledgement says what the device holds,
    // and the read follows it.
    uint64_t mask = record.featureMask & ~pendingWriteMask(record);
    // Features whose answer did not walk as asked go one at a time, the lowest first (the number).
    if (const uint64_t single = mask & record.readSingly)
        mask = single & (~single + 1);
    if (mask == 0)
        return false;
    if (record.readOnItsWay == 0) {
        record.writtenSinceRead = 0;
        record.readSentAgain = false;
    } else {
        // Unanswered: it goes again, and its late answer may be taken for this one.
        record.readSentAgain = true;
    }
    if (record.takeRead == DiscoveredNode::TakeRead::Owed)
        record.takeRead = DiscoveredNode::TakeRead::Sent;
    record.readOnItsWay |= mask;
    record.readSentAt = now();
    sendToNode(address, record.adapterIndex, makeFeatureReadRequest(mask));
    return true;
}

void NodeController::reevaluateFirmware(Node& node, const QByteArray& oldValue, const QByteArray& newValue)
{
    if (!m_firmware)
        return;
    const Pylon::SoftwareVersion library = m_firmware->firmwareVersion(node.typeKey);
    if ((library.major | library.minor | library.patch) == 0)
        return;
    const Pylon::SoftwareVersion reported = versionOf(newValue);
    const uint32_t both = Node::Flag_FIRMWARE_OLDER | Node::Flag_FIRMWARE_NEWER;
    if (reported == library) {
        node.statusFlags &= ~both;
        --m_firmwareMismatchCount;
        return;
    }
    node.statusFlags = (node.statusFlags & ~both)
        | (lessVersion(reported, library) ? Node::Flag_FIRMWARE_OLDER : Node::Flag_FIRMWARE_NEWER);
    if (versionOf(oldValue) == library)
        ++m_firmwareMismatchCount;
}

uint64_t NodeController::readableMask(const Node& node)
{
    uint64_t mask = 0;
    for (const auto& feature : node.currentFeatureValues)
        mask |= uint64_t(1) << (feature.first % 64);
    return mask;
}

void NodeController::handleFeatureReadResponse(const NodeMessageView& message, NodeAddress address)
{
    const auto it = m_discoveredNodes.find(address);
    if (it == m_discoveredNodes.end()) {
        qDebug("Received feature read response from unknown fixture %s", addressText(address).constData());
        return;
    }
    DiscoveredNode& record = it->second;
    Archive::TypedObjectPtr<Node> node = nodeOf(address, record);
    if (record.readOnItsWay == 0) {
        // Answers no read of ours on its way: a copy of one already taken, one that came after
        // another was, or the true answer of a read whose place such a one took. Its values are
        // not taken; a feature it says otherwise than the controller holds is read again.
        qDebug("Feature read response from fixture %s answers no read on its way: not taken",
               addressText(address).constData());
        if (!node)
            return;
        const uint64_t pending = pendingWriteMask(record);
        uint64_t differing = 0;
        walkRecords(message, *node, address, [&](uint8_t f, const QByteArray& value) {
            const uint64_t bit = uint64_t(1) << (f % 64);
            if (!(pending & bit) && node->currentFeatureValues.at(f) != value)
                differing |= bit;
            return true;
        });
        record.featureMask |= differing;
        queueRead(address, record);
        return;
    }
    // It answers the read on its way, and only for what that read named. A feature written
    // since the read went, or with a write still pending, keeps its value: the answer may
    // have left the device before the write arrived, and the write is judged by its
    // acknowledgement alone; the feature is read again once that write is acknowledged.
    const uint64_t named = record.readOnItsWay;
    const uint64_t unsure = record.writtenSinceRead | pendingWriteMask(record);
    const bool sentAgain = record.readSentAgain;
    // The read a take owes: one sent again may be answered by its first sending's late answer,
    // which may have left before the take; the read that follows is the take's.
    bool takeRead = false;
    if (record.takeRead == DiscoveredNode::TakeRead::Sent) {
        takeRead = !sentAgain;
        record.takeRead = sentAgain ? DiscoveredNode::TakeRead::Owed : DiscoveredNode::TakeRead::None;
    }
    record.readOnItsWay = 0;
    record.writtenSinceRead = 0;
    record.readSentAgain = false;
    const uint64_t wasUnread = record.unreadMask & named;
    // An answer that does not walk as asked went wrong somewhere before the point where that
    // shows: none of its values is taken, a device's number least of all. What it named is read
    // again a feature at a time; a read of one feature answered so is the record that cannot be
    // read, said once and asked again at the device's next status.
    int misreadAt = -1;
    const bool asAsked = !node || walksAsAsked(message, *node, named, &misreadAt);
    if (asAsked) {
        record.featureMask &= ~named;
        record.unreadMask &= ~named;
    } else {
        record.readSingly |= named;
        if ((named & (named - 1)) == 0) {
            record.featureMask &= ~named;
            record.readAtNextStatus |= named;
            if (!(record.unreadableSaid & named)) {
                record.unreadableSaid |= named;
                int feature = 0;
                while (feature < 63 && !(named >> feature & 1))
                    ++feature;
                Pylon::logPrint(Pylon::LogNetworkWarning,
                                "%s (device %d of unit %s) answers feature %d in a record that cannot be read: none "
                                "of the answer is taken, and it is asked again at each status until it answers it "
                                "whole",
                                (record.unreadMask & 1) ? "A device" : deviceText(*node).constData(),
                                address.deviceIndex(), addressText(address).constData(), feature);
            }
        }
        qDebug("Feature read response from fixture %s does not walk as asked (at feature %d): none of it is taken",
               addressText(address).constData(), misreadAt);
    }
    uint64_t taken = 0;
    uint64_t reached = 0; // features whose records the walk reached
    const bool registered = record.nodeId >= 0;
    if (!node)
        return;
    Context context;
    Node* target = registered ? nullptr : node.get();
    std::vector<std::pair<uint8_t, QByteArray>> refused;
    std::vector<uint8_t> givenUpFeatures;
    std::vector<uint8_t> writtenOver;
    bool confirmed = false; // a write acknowledged through a later number read back as written
    const bool anotherControllerHeard =
        std::any_of(m_controllersHeard.begin(), m_controllersHeard.end(),
                    [this](const auto& heard) { return now() - heard.second <= kControllerQuietMs; });
    // The device held here was given another number at the device: as it was named, and the new one.
    QByteArray renumberedFrom;
    int renumberedTo = -1;
    bool whole = true;
    int unreadable = -1;

    try {
        whole = !asAsked || walkRecords(message, *node, address, [&](uint8_t f, const QByteArray& fresh) {
            const uint64_t bit = uint64_t(1) << (f % 64);
            reached |= bit;
            if (!(named & bit) || (unsure & bit))
                return true;
            ReadBack judged = ReadBack::Taken;
            if (registered) {
                judged = confirmReadBack(record, address, f, fresh);
                if (judged == ReadBack::WriteAgain) {
                    // Written again at its next status. Meanwhile the Node holds what the device
                    // holds, with what was written pending; what follows the value (sizes, the
                    // fixture by its number) follows the pending one, as for any write on its way.
                    if (!target)
                        target = modifiedNode(record.nodeId, context).get();
                    if (!target)
                        return false;
                    target->currentFeatureValues[f] = fresh;
                    ShowObjects::PendingFeatureWrite& pending = target->pendingFeatureValues[f];
                    pending.value = record.unconfirmed.at(f).written;
                    pending.writtenAgain = true;
                    return true;
                }
                if (judged == ReadBack::Confirmed)
                    confirmed = true;
                else if (judged == ReadBack::GivenUp)
                    givenUpFeatures.push_back(f);
            }
            taken |= bit;

            if (registered && !target)
                target = modifiedNode(record.nodeId, context).get();
            if (!target)
                return false;
            // As shown until now: a value written again was shown pending.
            const QByteArray old = target->featureValue(f, true);
            const auto shown = target->pendingFeatureValues.find(f);
            if (shown != target->pendingFeatureValues.end() && shown->second.writtenAgain)
                target->pendingFeatureValues.erase(shown); // taken, given up, or the device's own
            // With no validator installed every reported value is taken as it is.
            if (m_validator && !m_validator->validate(*target, f, fresh)) {
                refused.emplace_back(f, old);
                return true;
            }
            if (registered && f == 0 && judged == ReadBack::Taken && fresh.size() == 2
                && target->currentFeatureValues[f] != fresh && holds(address)) {
                renumberedFrom = deviceText(*target);
                renumberedTo = int(bigEndianValue(fresh));
            }
            target->currentFeatureValues[f] = fresh;
            applyPixelQuantity(*target, f, bigEndianValue(fresh));
            applyFeatureToLayers(*target, f);
            if (registered) {
                // A change with no number since that this controller did not write is the
                // device's own: flagged, or with no other controller heard on the network (another
                // that writes numbers the unit alike ours as this one does is heard polling). One
                // after another's number may be a controller's that had not yet seen the take,
                // whether this controller wrote the feature since or not.
                const bool own = !((record.othersNumberSinceWrite | record.othersNumberSinceTake) & bit)
                    && ((record.changedByDevice & bit) || !anotherControllerHeard);
                if (((record.writtenSinceTake | record.othersNumberSinceTake) & bit) && !own && fresh != old
                    && now() < record.confirmUntil)
                    writtenOver.push_back(f);
                for (int layer = 0; layer < target->calibrationFeatureIds.size(); ++layer)
                    if (target->calibrationFeatureIds[layer] == f && record.joined && fresh != old)
                        requestColourTargetRead(*target, record.adapterIndex, layer);
                if (f == 2 && fresh.left(3) != old.left(3))
                    reevaluateFirmware(*target, old, fresh);
                notifyFeatureListeners(record, f, old, fresh);
            } else if (f == 2 && m_firmware) {
                const Pylon::SoftwareVersion library = m_firmware->firmwareVersion(target->typeKey);
                if ((library.major | library.minor | library.patch) != 0 && versionOf(fresh) != library) {
                    target->statusFlags |= lessVersion(versionOf(fresh), library) ? Node::Flag_FIRMWARE_OLDER
                                                                                 : Node::Flag_FIRMWARE_NEWER;
                    ++m_firmwareMismatchCount;
                }
            }
            return true;
        }, &unreadable);
        // What the device holds of these is read: a change it makes after shows as a new flag.
        record.changedByDevice &= ~taken;
        record.othersNumberSinceTake &= ~taken;
        if (target && confirmed)
            target->statusFlags &= ~uint32_t(Node::Flag_WRITE_NOT_TAKEN); // it takes writes again
        if (target && !givenUpFeatures.empty())
            sayGivenUpAfterReadBack(*target, givenUpFeatures);
        // A walk that stopped part-way loses nothing that was asked: what it did not reach is
        // read again (unread still), at the next status: asked at once, a device that keeps
        // answering so would be read without end. One that ran to its end answered all it named.
        record.unreadableSaid &= ~reached;
        record.readSingly &= ~reached;
        if (!whole) {
            const uint64_t missed = named & ~reached;
            record.readAtNextStatus |= missed;
            record.unreadMask |= wasUnread & missed;
            const uint64_t bit = unreadable < 0 ? 0 : uint64_t(1) << (unreadable % 64);
            if (bit && !(record.unreadableSaid & bit)) {
                record.unreadableSaid |= bit;
                Pylon::logPrint(Pylon::LogNetworkWarning,
                                "%s (device %d of unit %s) answers feature %d in a record that cannot be read: it is "
                                "asked again at each status until it answers it whole",
                                deviceText(*node).constData(), address.deviceIndex(), addressText(address).constData(),
                                unreadable);
            }
        }

        if (!registered && ((record.featureMask & record.readSingly) || (record.unreadMask & 1))) {
            // Still read a feature at a time, or its number not read whole: added once it is.
        } else if (!registered) {
            if ((named & ~taken) && !(record.unreadMask & 4)) {
                // Something asked for did not come: the firmware flags from what the Node holds, once
                // it holds the version read.
                const uint32_t both = Node::Flag_FIRMWARE_OLDER | Node::Flag_FIRMWARE_NEWER;
                const uint32_t wanted = firmwareFlags(*node);
                if (wanted && (node->statusFlags & both) == 0) {
                    node->statusFlags |= wanted;
                    ++m_firmwareMismatchCount;
                }
            }
            if (!context)
                context.emplace();
            const uint32_t id = Archive::addObject(ShowObjects::NODE_ARRAY_ID, -1, node);
            // Known by its id before the commit: whoever hears of the new Node asks this
            // controller about it at once (who holds it, whether it is joined).
            record.nodeId = int(id);
            try {
                context->commit();
            } catch (const Archive::archive_exception&) {
                record.nodeId = -1;
                throw;
            }
            m_pendingNodes.erase(address);
            if (record.joined) {
                for (int layer = 0; layer < int(node->layerCount); ++layer)
                    requestColourTargetRead(*node, record.adapterIndex, layer);
            }
        } else if (context) {
            context->commit();
        }
    } catch (const Archive::archive_exception&) {
        if (record.nodeId < 0)
            record.featureMask |= named; // read again at its next status, to be added then
    }
    // A value held back as unsure is read again, once its write is acknowledged.
    record.featureMask |= named & unsure;
    // A read that went again may have been answered by the late answer of its first sending:
    // what it brought is read once more.
    if (sentAgain)
        record.featureMask |= taken;
    queueRead(address, record);

    for (const auto& value : refused)
        writeFeature(address, value.first, value.second, true, true, false);
    // A controller has evidently not yet seen the take: it is looked for as long again.
    if (!writtenOver.empty())
        record.confirmUntil = now() + kTakeConfirmMs;
    const int nodeId = record.nodeId; // the record may go with what a receiver does
    if (takeRead && record.joined && !record.unjoinPending)
        emit nodeJoined(nodeId);
    if (!renumberedFrom.isEmpty())
        Pylon::logPrint(Pylon::LogNetworkWarning,
                        "%s (device %d of unit %s) was renumbered at the device: it is Device %d now",
                        renumberedFrom.constData(), address.deviceIndex(), addressText(address).constData(),
                        renumberedTo);
    for (uint8_t f : writtenOver) {
        Pylon::logPrint(Pylon::LogNetworkWarning,
                        "%s (device %d of unit %s) holds another value of feature %d than was written to it after "
                        "it was taken here: a controller that had not yet seen the take wrote over it",
                        deviceText(*node).constData(), address.deviceIndex(), addressText(address).constData(),
                        int(f));
        emit writtenOverAfterTake(nodeId, int(f));
    }
}
