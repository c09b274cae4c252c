// Curves, colour targets, pixel output under the frame budget, frame sync, renumber and reset.
#include "network_comms/controller/node_controller.h"

#include "network_comms/controller/node_text.h"

#include "pylon_core/log/debug_print.h"
#include "pylon_core/threads/frame_stages.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour/colour_maths.h"
#include "show_objects/objects/devices/node.h"

#include <QDebug>

using ShowObjects::Node;

namespace {

// Sends curves, colour targets, pixel data, frame syncs, renumbering writes, resets and polls to
// the devices recorded in m_discoveredNodes, and caches the colour targets read back from them.
// Curves and colour target writes take a sequence number from the unit's write queue and go
// through queuePacket, while pixel data and syncs go straight to a NodeLink. The pixel and sync
// paths hold m_nodeMutex only while picking links, then send with it released. A colour target
// read is noted as pending when requested, and its answer moves it to the cache and announces it
// by colourDataReady.
const MacAddress kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr size_t kPixelCountOffset = 8;     // within a device entry
// Counted from the start of the message, so limitFrameBudget can read the pixel count without
// parsing the entries.
constexpr size_t kFirstEntryPixels = 50;    // first entry's pixel count within the message
constexpr size_t kBudgetCountByte = 11;

// Joins two bytes with the high byte first: 0x01, 0x2C gives 300. The caller must make sure that
// both bytes are there.
uint16_t readU16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

// Reads the calibration feature belonging to a layer. A layer with no calibration feature gives
// 255, which requestColourTargetRead still treats as readable; only 0 makes it skip the read.
uint16_t calibrationValueOf(const Node& node, int layer)
{
    if (layer < 0 || layer >= node.calibrationFeatureIds.size())
        return 255;
    return uint16_t(node.featureInt(node.calibrationFeatureIds[layer]));
}

} // namespace

// Queues one curve message for each run of devices that may be changed and take curves. A curve of
// any length other than kCurvePointCount is dropped without a message. The lock taken here stays
// held to the end, so the map iterators stay usable while runs are worked out and queued.
void NodeController::sendCurve(NodeAddress address, uint32_t selector, const std::vector<uint16_t>& points)
{
    if (points.size() != kCurvePointCount)
        return;
    Pylon::RecursiveMutexLocker lock(&m_nodeMutex);
    NodeMap::iterator entry;
    if (address.isAllDevices()) {
        entry = m_discoveredNodes.find(address);
    } else {
        // Any discovered device of the unit will do here, since the entry supplies the write queue
        // and the adapter. The search starts at device 1, so the bridge at index 0 is never
        // picked, and a hit beyond index 255 of this unit belongs to another one.
        entry = m_discoveredNodes.lower_bound(NodeAddress(address.mac(), 1, 1));
        if (entry != m_discoveredNodes.end() && NodeAddress(address.mac(), 255, 255) < entry->first)
            entry = m_discoveredNodes.end();
    }
    if (entry == m_discoveredNodes.end()) {
        Pylon::debugPrint("Tried to send curve to %s who is not on wire\n", addressText(address).constData());
        return;
    }
    std::array<uint16_t, kCurvePointCount> curve{};
    std::copy(points.begin(), points.end(), curve.begin());
    NodeWriteQueue& queue = *entry->second.writeQueue;
    // A unit-wide curve reaches the devices of the range that may be changed and take curves: a
    // spare nobody holds, or a device of a type that takes none, keeps no panel of the show from
    // its curve, wherever it stands in the chain. Each run is a message of its own, kept under
    // its first device, and each is acknowledged by its own number alone: a curve is not read
    // back, so a later number (another run's, or a feature write's sent after it) tells nothing of it.
    const std::vector<NodeAddress> runs = curveRuns(mayReach(address));
    // This curve supersedes what was sent of it before: an earlier one, acknowledged only through
    // a later number, is never sent once more after it (it would leave the old curve on the unit).
    {
        Pylon::RecursiveMutexLocker locked(&m_nodeMutex);
        for (PendingWrite& earlier : queue.pending) {
            const std::vector<uint8_t>* m = earlier.message.get();
            // Bytes 12 to 15 hold the selector, low byte first. The size test must come before
            // they are read, and curves with another selector keep their own resend.
            if (earlier.curveRun && m && m->size() >= 16
                && (uint32_t((*m)[12]) | uint32_t((*m)[13]) << 8 | uint32_t((*m)[14]) << 16 | uint32_t((*m)[15]) << 24) == selector)
                earlier.sentOnceMore = true;
        }
    }
    for (const NodeAddress to : runs) {
        // A curve to one device is kept under that device, not the unit's first.
        const auto first = to == address && !address.isSingleDevice()
            ? entry
            : m_discoveredNodes.find(NodeAddress(to.mac(), to.firstIndex(), to.firstIndex()));
        // A run is queued under its first device, whose nodeId it needs, so a run whose first
        // index has no record of its own is passed over.
        if (first == m_discoveredNodes.end())
            continue;
        const uint16_t sequence = queue.nextSequence();
        queuePacket(queue, first->second.nodeId, to, entry->second.adapterIndex, makeCurve(sequence, selector, curve),
                    sequence, 0xFFFF, QByteArray());
        Pylon::RecursiveMutexLocker locked(&m_nodeMutex);
        // Relies on queuePacket having put this message at the back of pending. The mark is what
        // lets a later curve with the same selector find and supersede it.
        queue.pending.back().curveRun = true;
    }
}

// Splits each range of reach around the discovered devices that do not take curves. With devices 1
// to 5 discovered and only 3 refusing, the range 1-5 becomes 1-2 and 4-5. An index with no record
// does not split a run, and a range in which no device takes curves yields nothing.
std::vector<NodeAddress> NodeController::curveRuns(const std::vector<NodeAddress>& reach) const
{
    std::vector<NodeAddress> runs;
    for (const NodeAddress run : reach) {
        const MacAddress mac = run.mac();
        const bool single = run.firstIndex() == run.lastIndex();
        const size_t before = runs.size();
        bool split = false;
        int runFirst = -1;
        int runLast = -1;
        for (auto it = m_discoveredNodes.lower_bound(NodeAddress(mac, run.firstIndex(), run.firstIndex()));
             it != m_discoveredNodes.end() && it->first.mac() == mac && it->first.deviceIndex() <= run.lastIndex(); ++it) {
            const int index = it->first.deviceIndex();
            // The bridge at index 0 counts only when it is addressed by itself; inside a range it
            // neither joins a run nor splits one.
            if (index < run.firstIndex() || (index == 0 && !single))
                continue;
            const Archive::TypedObjectPtr<Node> node = archivedNode(it->second.nodeId);
            if (node && (node->statusFlags & Node::Flag_ACCEPTS_CURVES)) {
                if (runFirst < 0)
                    runFirst = index;
                runLast = index;
                continue;
            }
            // A device whose Node cannot be found lands here too, and is treated like one that
            // takes no curves.
            split = true;
            if (runFirst >= 0)
                runs.emplace_back(mac, uint8_t(runFirst), uint8_t(runLast));
            // Clearing runFirst is enough to close the run, because runLast is set again whenever
            // a new one opens.
            runFirst = -1;
        }
        if (runFirst >= 0)
            runs.emplace_back(mac, uint8_t(runFirst), uint8_t(runLast));
        // Without a split the walk added at most one run, cut to the devices found. If 1-255 was
        // addressed and devices 1 to 3 all take curves, the 1-3 gathered above is replaced by
        // 1-255.
        if (!split && runs.size() > before) {
            // Every device of it takes curves: it leaves as it was addressed.
            runs.resize(before);
            runs.push_back(run);
        }
    }
    return runs;
}

// Queues a colour target for one layer of the device recorded under exactly this address. It is
// dropped unless the device still accepts colour targets, a flag that an out-of-gamut read answer
// clears, and may be changed by this controller.
void NodeController::sendColourTarget(NodeAddress address, int32_t luminance, uint8_t layer,
                                      const std::array<uint16_t, 8>& values)
{
    Pylon::RecursiveMutexLocker lock(&m_nodeMutex);
    const auto entry = m_discoveredNodes.find(address);
    if (entry == m_discoveredNodes.end()) {
        Pylon::debugPrint("Tried to send colour target to %s who is not on wire\n", addressText(address).constData());
        return;
    }
    const Archive::TypedObjectPtr<Node> node = archivedNode(entry->second.nodeId);
    if (!node || !(node->statusFlags & Node::Flag_ACCEPTS_COLOUR_TARGETS) || !mayChange(address))
        return;
    ColourTargetValues target;
    target.luminance = uint32_t(luminance);
    target.chromaticity = values;
    NodeWriteQueue& queue = *entry->second.writeQueue;
    const uint16_t sequence = queue.nextSequence();
    queuePacket(queue, entry->second.nodeId, address, entry->second.adapterIndex,
                makeColourTargetWrite(sequence, layer, int(node->layerCount), target), sequence, 0xFFFF, QByteArray());
}

// Asks for a layer's colour target unless it is cached or already asked for. The key is made of
// device type, calibration value and layer, not the address, so ten identical devices with equal
// settings cause one read between them.
void NodeController::requestColourTargetRead(const Node& node, int adapterIndex, int layer)
{
    const uint16_t value = calibrationValueOf(node, layer);
    if (!(node.statusFlags & Node::Flag_ACCEPTS_COLOUR_TARGETS) || value == 0)
        return;
    const auto key = makeColourTargetKey(node.typeKey.manufacturerId, node.typeKey.seriesId, node.typeKey.productId,
                                         value, uint8_t(layer));
    if (m_colourData.count(key) || m_pendingColourReads.count(key))
        return;
    // Noted before sending, so that another device with the same key finds the read already under
    // way.
    m_pendingColourReads[key] = {NodeAddress(node.address), now()};
    sendToNode(NodeAddress(node.address), adapterIndex,
               makeColourTargetReadRequest(layer, int(node.layerCount), uint8_t(value)));
}

// Stores the answer under the key of each layer it covers, using the calibration values the Node
// holds now, and announces each one.
void NodeController::handleColourTargetReadResponse(const NodeMessageView& message, NodeAddress address)
{
    const auto entry = m_discoveredNodes.find(address);
    if (entry == m_discoveredNodes.end()) {
        qDebug("Received colour target read response from unknown fixture %s", addressText(address).constData());
        return;
    }
    const Archive::TypedObjectPtr<Node> node = archivedNode(entry->second.nodeId);
    ColourTargetReadResponse response;
    if (!node || !readColourTargetReadResponse(message, response))
        return; // too short to hold a colour target
    int first = response.firstLayer;
    int last = response.firstLayer;
    // A lastLayer of 0xFF marks an answer for one layer, with firstLayer counted from 0. Otherwise
    // both ends count from 1, so 1 to 3 means layers 0 to 2.
    if (response.lastLayer != 0xFF) {
        first = int(response.firstLayer) - 1;
        last = int(response.lastLayer) - 1;
    }
    // Only layers the device has.
    first = std::max(first, 0);
    // If nothing is left after clamping, last falls below first and the loop does not run.
    last = std::min(last, int(node->layerCount) - 1);
    // One unset value makes the whole target unset. Default data is then stored and announced,
    // which keeps the same key from being requested again.
    const bool unset = response.values.luminance == kLuminanceNotSet
        || std::any_of(response.values.chromaticity.begin(), response.values.chromaticity.end(),
                       [](uint16_t v) { return v == kColourValueNotSet; });
    for (int layer = first; layer <= last; ++layer) {
        const auto key = makeColourTargetKey(node->typeKey.manufacturerId, node->typeKey.seriesId,
                                             node->typeKey.productId, calibrationValueOf(*node, layer), uint8_t(layer));
        ColourTargetData data;
        if (!unset) {
            // Values arrive in thousandths, so 640 becomes 0.64. The eight of them form four x, y
            // pairs, each checked against the gamut below.
            for (size_t i = 0; i < 8; ++i)
                data.chromaticity[i] = response.values.chromaticity[i] / 1000.0;
            bool inside = true;
            for (size_t p = 0; p < 4; ++p)
                inside = inside
                    && ShowObjects::pointInGamut(QPointF(data.chromaticity[2 * p], data.chromaticity[2 * p + 1]),
                                                 ShowObjects::gamutPolygon());
            if (!inside) {
                try {
                    Context context;
                    if (auto n = modifiedNode(entry->second.nodeId, context)) {
                        // With the flag cleared, sendColourTarget and requestColourTargetRead both
                        // turn this device away. Nothing is cached or announced for the layer.
                        n->statusFlags &= ~uint32_t(Node::Flag_ACCEPTS_COLOUR_TARGETS);
                        context->commit();
                    }
                } catch (const Archive::archive_exception&) {
                }
                continue;
            }
            data.luminance = int32_t(response.values.luminance);
        }
        // emplace keeps data already stored under the key, so a repeated answer does not replace
        // the first.
        m_colourData.emplace(key, data);
        m_pendingColourReads.erase(key);
        emit colourDataReady(key);
    }
}

// Looks only in the cache and sends no request. When it returns false, out is left untouched.
bool NodeController::colourData(const ShowObjects::ColourTargetKey& key, ColourTargetData& out) const
{
    checkThread(__LINE__);
    const auto it = m_colourData.find(key);
    if (it == m_colourData.end())
        return false;
    out = it->second;
    return true;
}

// Returns how many of the messages, counted from the front, fit in what is left of the frame
// budget. m_frameBudget carries over between calls, so the devices served earlier use it up for
// later ones.
int NodeController::limitFrameBudget(NodeAddress address, T6PixelDataPacket* messages, int count)
{
    const bool range = address.firstIndex() != address.lastIndex() && !address.isAllDevices();
    // Range 1-4 counts as 4 devices, so a message with 512 pixels costs 2048. The all-devices
    // address counts once.
    const uint64_t devices = range ? uint64_t(address.lastIndex() - address.firstIndex()) + 1 : 1;
    const uint64_t limit = m_frameBudgetLimit.load();
    for (int i = 0; i < count; ++i) {
        const uint8_t* data = messages[i].data;
        // The first entry's pixels count once per device the message names.
        m_frameBudget += uint64_t(readU16(data + kFirstEntryPixels)) * devices;
        // Reaching the limit exactly still fits. The message that crosses it has already been
        // added, so the total stays above the limit and later calls get 0 until the total or the
        // limit changes.
        if (m_frameBudget > limit) {
            if (i > 0)
                for (int j = 0; j < i; ++j)
                    messages[j].data[kBudgetCountByte] = uint8_t(i);
            return i;
        }
    }
    return count;
}

// Sends a device's or range's pixel messages and returns how many passed the budget. That number
// is returned even when no link was found, so it is no proof of sending. With noBudget set, the
// messages are neither limited nor counted.
int NodeController::sendPackets(T6PixelDataPacket* messages, int count, NodeAddress address, bool noBudget)
{
    if (!messages || count <= 0)
        return 0;
    if (!noBudget)
        count = limitFrameBudget(address, messages, count);
    int adapter = 0;
    // Holding a shared pointer keeps the link alive after the mutex is released, so the slow
    // sending does not block other users of the map.
    std::shared_ptr<NodeLink> l;
    {
        // Time spent waiting for the mutex is booked as ThreadWait instead of the stage that was
        // running, which leave() then resumes.
        Pylon::FrameStage running = Pylon::FrameStageClock::current().enter(Pylon::FrameStage::ThreadWait);
        Pylon::RecursiveMutexLocker lock(&m_nodeMutex);
        Pylon::FrameStageClock::current().leave(running);
        // A range has no record of its own, so its first device stands for it. If that is unknown,
        // adapter 0 is used.
        const NodeAddress key = address.isAllDevices() ? address
                                                       : NodeAddress(address.mac(), address.firstIndex(), address.firstIndex());
        const auto it = m_discoveredNodes.find(key);
        if (it != m_discoveredNodes.end())
            adapter = it->second.adapterIndex;
        if (adapter >= 0 && size_t(adapter) < m_interfaces.size())
            l = m_interfaces[size_t(adapter)];
    }
    if (!l)
        return count;
    const MacAddress mac = address.mac();
    // A fixture's messages go out together: one system call per message was most of the
    // frame's sending time.
    constexpr int kBatch = 64;
    // 150 messages go out as 64, 64 and 22.
    for (int first = 0; first < count; first += kBatch) {
        const uint8_t* data[kBatch];
        size_t lengths[kBatch];
        const int n = std::min(kBatch, count - first);
        for (int i = 0; i < n; ++i) {
            uint8_t* message = messages[first + i].data;
            // Writes the destination into the caller's own buffers, so they must stay valid and
            // unshared until sendMany has returned.
            setDestinationRange(message, address);
            data[i] = message;
            // The length comes from the message's header, and the cap keeps the link from reading
            // past the packet buffer.
            lengths[i] = std::min<size_t>(NodePacketHeader::read(message).length, kPixelDataPacketSize);
        }
        l->sendMany(mac.data(), data, lengths, n);
    }
    return count;
}

// Broadcasts the sync on every opened adapter that has a link. The links are copied under the lock
// and used after it, as in sendPackets.
void NodeController::sendFrameSync(uint8_t frameCounter)
{
    const std::vector<uint8_t> sync = makeFrameSync(frameCounter);
    std::vector<std::shared_ptr<NodeLink>> links;
    {
        Pylon::FrameStage running = Pylon::FrameStageClock::current().enter(Pylon::FrameStage::ThreadWait);
        Pylon::RecursiveMutexLocker lock(&m_nodeMutex);
        Pylon::FrameStageClock::current().leave(running);
        for (int adapter : m_openedAdapters)
            if (adapter >= 0 && size_t(adapter) < m_interfaces.size() && m_interfaces[size_t(adapter)])
                links.push_back(m_interfaces[size_t(adapter)]);
    }
    for (const std::shared_ptr<NodeLink>& l : links)
        l->send(kBroadcast.data(), sync.data(), sync.size());
}

// Writes a new number into feature 0, unless the device is unknown or already has that number.
void NodeController::renumberNode(NodeAddress address, uint16_t number)
{
    checkThread(__LINE__);
    const auto it = m_discoveredNodes.find(address);
    if (it == m_discoveredNodes.end())
        return;
    const Archive::TypedObjectPtr<Node> node = archivedNode(it->second.nodeId);
    if (!node)
        return;
    const uint32_t current = node->featureUInt16(true);
    if (current == number)
        return;
    Pylon::debugPrint("Renumbered node from %d to %d\n", current == 0xFFFFFFFF ? -1 : int(current), number);
    QByteArray value(2, '\0');
    // The high byte goes first, so 300 is written as 0x01, 0x2C.
    value[0] = char(number >> 8);
    value[1] = char(number & 0xFF);
    writeFeature(address, 0, value, true, false, true);
    if (address.isSingleDevice())
        sendPoll(NodeAddress::bridge(address.mac()));
}

// Marks the device offline here and then sends it the reset. Resetting device 0, the bridge, marks
// all recorded devices of its unit offline.
void NodeController::resetNode(NodeAddress address)
{
    const std::vector<uint8_t> reset = makeReset();
    int adapter = -1;
    {
        Pylon::RecursiveMutexLocker lock(&m_nodeMutex);
        auto it = m_discoveredNodes.find(address);
        if (it == m_discoveredNodes.end() || !mayChange(address))
            return;
        if (address.deviceIndex() == 0) {
            // The bridge takes the whole unit with it; the operator's word naming the bridge
            // names the unit it restarts.
            std::optional<OperatorWord> unit;
            // Lives only to the end of this block, so the wider permission covers just the unit
            // check below.
            if (m_named.count(address))
                unit.emplace(this, NodeAddress::wholeUnit(address.mac()));
            if (!mayChange(NodeAddress::wholeUnit(address.mac()), false, true))
                return;
        }
        // Must be read before markNodeOffline, after which the iterator no longer stands for this
        // device.
        adapter = it->second.adapterIndex;
        try {
            Context context;
            if (address.deviceIndex() == 0) {
                // The bridge takes the whole unit with it.
                const NodeAddress end(address.mac(), 255, 255);
                // The loop has no step of its own and relies on markNodeOffline to move the
                // iterator on.
                while (it != m_discoveredNodes.end() && !(end < it->first))
                    markNodeOffline(it, context);
            } else {
                markNodeOffline(it, context);
            }
            pruneLinkMap();
            // The context is filled only if something was changed, so there may be nothing to
            // commit.
            if (context)
                context->commit();
        } catch (const Archive::archive_exception&) {
        }
    }
    // Sent after the lock is released, with the adapter saved above, and also when the archive
    // change failed.
    sendToNode(address, adapter, reset);
}

// Polls one address, or one adapter's network per broadcast call.
void NodeController::sendPoll(NodeAddress address)
{
    if (address == NodeAddress::broadcast()) {
        if (const std::shared_ptr<NodeLink> l = link(int(m_pollIndex))) {
            const std::vector<uint8_t> poll = makePoll();
            l->send(kBroadcast.data(), poll.data(), poll.size());
        }
        // Advances even when this index had no link, so one missing adapter does not hold up the
        // polling of the others.
        ++m_pollIndex;
        return;
    }
    const auto it = m_discoveredNodes.find(address);
    // An address not discovered yet is polled through adapter 0.
    sendToNode(address, it == m_discoveredNodes.end() ? 0 : it->second.adapterIndex, makePoll());
}
