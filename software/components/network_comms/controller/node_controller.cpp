#include "network_comms/controller/node_controller.h"

#include "network_comms/controller/node_text.h"

#include "fixture_features/firmware/firmware_library.h"
#include "pylon_core/log/debug_print.h"
#include "pylon_core/log/log.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

using ShowObjects::Node;

namespace {

NodeController* g_nodeController = nullptr;

uint64_t monotonicMilliseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

constexpr size_t kSerialFeature = 1;
// How long the devices of a unit that went offline with writes pending are sent their state when
// joined again: longer than a unit takes to be found again.
constexpr uint64_t kLostWritesMemoryMs = 60000;

// The type under its own key, else under the key it is an alias of.
const FixtureTemplate* typeOrAlias(const FixtureLibrary& library, FixtureTypeKey key)
{
    if (const FixtureTemplate* type = library.findTemplate(key))
        return type;
    return library.resolveAlias(key) ? library.findTemplate(key) : nullptr;
}

} // namespace

QByteArray macText(const MacAddress& mac)
{
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return QByteArray(text);
}

int deviceNumber(const Node& node)
{
    // The number the device holds, not one still being written to it.
    const uint32_t number = node.featureUInt16(false);
    return number == 0xFFFFFFFF ? -1 : int(number);
}

QByteArray deviceSerial(const Node& node)
{
    QByteArray serial = node.featureValue(kSerialFeature, true);
    const int end = serial.indexOf('\0');
    if (end >= 0)
        serial.truncate(end);
    return serial.isEmpty() ? QByteArray("???") : serial;
}

QByteArray deviceText(const Node& node)
{
    return "Device " + QByteArray::number(deviceNumber(node)) + " (S/N " + deviceSerial(node) + ")";
}

ShowObjects::ColourTargetKey makeColourTargetKey(uint16_t manufacturerId, uint16_t seriesId, uint16_t productId,
                                                 uint16_t calibrationValue, uint8_t layer)
{
    ShowObjects::ColourTargetKey key;
    key.id = uint64_t(manufacturerId) | uint64_t(seriesId) << 16 | uint64_t(productId) << 32
        | uint64_t(calibrationValue) << 48;
    key.index = layer;
    return key;
}

DeviceFeatureValidator::~DeviceFeatureValidator() = default;

NodeController::NodeController(FirmwareLibrary* firmware, QObject* parent)
    : QObject(parent), m_firmware(firmware), m_linkOpener(&openRawNodeLink), m_claimer(&claimAdapter),
      m_ticks(&monotonicMilliseconds)
{
    qRegisterMetaType<ShowObjects::ColourTargetKey>("ColourTargetKey");
    if (m_firmware)
        connect(m_firmware, &FirmwareLibrary::firmwareVersionChanged, this, &NodeController::onFirmwareVersionChanged);
}

NodeController::~NodeController()
{
    // Sends nothing: the interfaces, tables and timers simply go.
    Pylon::RecursiveMutexLocker lock(&m_nodeMutex);
    m_interfaces.clear();
}

NodeController* NodeController::createInstance(FirmwareLibrary* firmware)
{
    if (!g_nodeController)
        g_nodeController = new NodeController(firmware);
    return g_nodeController;
}

NodeController* NodeController::instance()
{
    return g_nodeController;
}

void NodeController::destroyInstance()
{
    delete g_nodeController;
    g_nodeController = nullptr;
}

void NodeController::setFeatureValidator(std::shared_ptr<DeviceFeatureValidator> validator)
{
    m_validator = std::move(validator);
}

void NodeController::checkThread(int line) const
{
    if (QThread::currentThread() != thread())
        Pylon::fatalError("Assert: 'QThread::currentThread() == thread()' is FALSE", line, "node_controller");
}

std::shared_ptr<NodeLink> NodeController::link(int adapterIndex) const
{
    Pylon::RecursiveMutexLocker lock(&m_nodeMutex);
    if (adapterIndex < 0 || size_t(adapterIndex) >= m_interfaces.size())
        return nullptr;
    return m_interfaces[size_t(adapterIndex)];
}

MacAddress NodeController::adapterMac(int adapterIndex) const
{
    const std::shared_ptr<NodeLink> l = link(adapterIndex);
    return l ? l->adapterMac() : MacAddress{};
}

bool NodeController::sendToNode(NodeAddress address, int adapterIndex, std::vector<uint8_t> message)
{
    return sendToNode(address, adapterIndex, message.data(), message.size());
}

bool NodeController::sendToNode(NodeAddress address, int adapterIndex, const uint8_t* message, size_t length)
{
    const std::shared_ptr<NodeLink> l = link(adapterIndex);
    if (!l || length < kNodeHeaderSize)
        return false;
    // The header range names the device; the buffer may be the caller's, so write a copy
    // only when the range must change.
    const size_t sent = std::min<size_t>(length, NodePacketHeader::read(message).length);
    if (message[1] == address.firstIndex() && message[2] == address.lastIndex())
        return l->send(address.mac().data(), message, sent);
    std::vector<uint8_t> copy(message, message + sent);
    setDestinationRange(copy.data(), address);
    return l->send(address.mac().data(), copy.data(), copy.size());
}

bool NodeController::isOwnedHere(const DiscoveredNode& entry) const
{
    return entry.ownerMac == MacAddress{} || isOwnAdapterMac(entry.ownerMac);
}

bool NodeController::isOwnAdapterMac(const MacAddress& mac) const
{
    if (mac == MacAddress{})
        return false;
    // A unit reached through two adapters may name either as its owner: both are this controller.
    for (int adapter : m_openedAdapters)
        if (adapterMac(adapter) == mac)
            return true;
    return false;
}

Archive::TypedObjectPtr<Node> NodeController::archivedNode(int nodeId)
{
    if (nodeId < 0)
        return {};
    return Archive::getObject<Node>(ShowObjects::NODE_ARRAY_ID, nodeId);
}

Archive::TypedObjectPtr<Node> NodeController::modifiedNode(int nodeId, Context& context)
{
    if (nodeId < 0)
        return {};
    if (!context)
        context.emplace();
    return Archive::objectCast<Node>(Archive::modifyObject(ShowObjects::NODE_ARRAY_ID, uint32_t(nodeId)));
}

Archive::TypedObjectPtr<Node> NodeController::nodeOf(NodeAddress address, const DiscoveredNode& entry) const
{
    if (entry.nodeId >= 0)
        return archivedNode(entry.nodeId);
    const auto pending = m_pendingNodes.find(address);
    return pending == m_pendingNodes.end() ? Archive::TypedObjectPtr<Node>() : pending->second;
}

std::optional<DiscoveredNode> NodeController::discoveredNode(NodeAddress address) const
{
    Pylon::RecursiveMutexLocker lock(&m_nodeMutex);
    const auto it = m_discoveredNodes.find(address);
    if (it == m_discoveredNodes.end())
        return std::nullopt;
    return it->second;
}

bool NodeController::findingDevices() const
{
    Pylon::RecursiveMutexLocker lock(&m_nodeMutex);
    return std::any_of(m_pendingNodes.begin(), m_pendingNodes.end(), [this](const auto& pending) {
        const auto found = m_discoveredNodes.find(pending.first);
        return found == m_discoveredNodes.end() || !(found->second.unreadableSaid & 1);
    });
}

size_t NodeController::discoveredCount() const
{
    Pylon::RecursiveMutexLocker lock(&m_nodeMutex);
    return m_discoveredNodes.size();
}

void NodeController::receiveThunk(const uint8_t* sourceMac, const uint8_t*, int adapterIndex, const uint8_t* message,
                                  int length, void* user)
{
    static_cast<NodeController*>(user)->handlePacket(message, adapterIndex, length, sourceMac);
}

void NodeController::handlePacket(const uint8_t* message, int adapterIndex, int length, const uint8_t* sourceMac)
{
    checkThread(__LINE__);
    NodeMessageView view;
    if (length < 0 || !acceptNodeMessage(message, size_t(length), view))
        return;
    const uint8_t version = view.version();
    const uint8_t type = view.type();
    if (version > T6_PROTOCOL_VERSION_ONE_ONE)
        return;
    if (version < kNodeProtocolVersion && type != 9 && type != 11 && type != 13)
        return;
    if (version == T6_PROTOCOL_VERSION_ONE_ONE && type != uint8_t(NodeMessageType::Status))
        return;
    const NodeAddress address = sourceAddress(sourceMac, message);

    switch (type) {
    case uint8_t(NodeMessageType::Status):
        for (const StatusRecord& record : splitStatus(view, sourceMac)) {
            // The show may refuse a change (a change context already open on this thread, a
            // conflicting commit): that device waits for its next status, the others go on.
            try {
                if (!handleStatusEntry(version, record.entry, record.address, adapterIndex))
                    continue;
                if (version == T6_PROTOCOL_VERSION_ONE_ONE && record.hasTopology)
                    handleTopologyBlock(version, record.topologyBlock, record.address);
                nodeSeen(record.address, record.entry.lastFeatureSequence);
            } catch (const Archive::archive_exception& error) {
                Pylon::debugPrint("NodeController: status of device %d:%d not applied: %s\n",
                                  record.address.firstIndex(), record.address.lastIndex(), error.what());
            }
        }
        break;
    case uint8_t(NodeMessageType::FlashReadResponse):
    case uint8_t(NodeMessageType::FlashEraseResponse):
    case uint8_t(NodeMessageType::FlashWriteResponse):
        handleFlashResponse(view, address);
        break;
    case uint8_t(NodeMessageType::FeatureReadResponse):
        handleFeatureReadResponse(view, address);
        break;
    case uint8_t(NodeMessageType::ColourTargetReadResponse):
        handleColourTargetReadResponse(view, address);
        break;
    case uint8_t(NodeMessageType::FrameSync):
    case uint8_t(NodeMessageType::Poll):
        // Another controller on the device network: it still drives what it holds.
        controllerHeard(address.mac());
        break;
    case 255:
        break;
    default:
        Pylon::debugPrint("NodeController received unknown packet type %d\n", type);
        break;
    }
}

bool NodeController::handleStatusEntry(uint8_t protocolVersion, const DeviceStatusEntry& entry, NodeAddress address,
                                       int adapterIndex)
{
    const int ordinal = m_adapterOrdinals[adapterIndex];
    Context context;
    auto known = m_discoveredNodes.find(address);
    const bool wasKnown = known != m_discoveredNodes.end();
    const MacAddress previousOwner = wasKnown ? known->second.ownerMac : MacAddress{};

    if (known != m_discoveredNodes.end()) {
        DiscoveredNode& record = known->second;
        Archive::TypedObjectPtr<Node> node = nodeOf(address, record);
        bool changedHands = false;
        if (node) {
            // Changes go to the pending Node in place, to an archived one through one context.
            Node* writable = nullptr;
            const auto change = [&]() -> Node* {
                if (!writable)
                    writable = record.nodeId < 0 ? node.get() : modifiedNode(record.nodeId, context).get();
                return writable;
            };
            bool ownerChanged = false;
            if (entry.ownerMac != record.ownerMac) {
                record.ownerMac = entry.ownerMac;
                ownerChanged = true;
                changedHands = true;
                // The notice of held devices names the holder seen now, also when the device
                // passes between two other controllers, which changes nothing in the show.
                postHeldElsewhereChanged();
            }
            if (adapterIndex != record.adapterIndex) {
                record.adapterIndex = adapterIndex;
                if (Node* n = change())
                    n->adapterOrdinal = ordinal;
                ownerChanged = true;
            }
            if (ownerChanged) {
                const bool elsewhere = !isOwnedHere(record);
                const bool flagged = (node->statusFlags & Node::Flag_JOINED_ELSEWHERE) != 0;
                if (elsewhere != flagged) {
                    if (Node* n = change())
                        n->statusFlags = elsewhere ? (n->statusFlags | Node::Flag_JOINED_ELSEWHERE)
                                                   : (n->statusFlags & ~uint32_t(Node::Flag_JOINED_ELSEWHERE));
                }
            }
            if (entry.portByte != node->portByte) {
                if (Node* n = change())
                    n->portByte = entry.portByte;
            }
            const int8_t oldTemperature = int8_t(node->temperature);
            if (entry.temperature != oldTemperature) {
                const int8_t threshold = int8_t(node->overTemperatureThreshold);
                if (oldTemperature < threshold && entry.temperature >= threshold)
                    Pylon::logPrint(Pylon::LogNetworkWarning, "%s overtemp", deviceText(*node).constData());
                if (Node* n = change())
                    n->temperature = uint8_t(entry.temperature);
            }
            if (address.deviceIndex() >= 0) {
                FixtureTypeKey reported{entry.manufacturerId, entry.seriesId, entry.productId, 0};
                if (reported != node->typeKey) {
                    FixtureTypeKey alias = reported;
                    if (!FixtureLibrary::instance().resolveAlias(alias) || alias != node->typeKey) {
                        if (flashWaitingFor(address)) {
                            // A device being reprogrammed may answer with another type meanwhile.
                            record.missCount = 0;
                            if (context)
                                context->commit();
                            return false;
                        }
                        // Another type answers at this address: forget the device; its next
                        // status brings it back as new.
                        markNodeOffline(known, context);
                        pruneLinkMap();
                        if (context)
                            context->commit();
                        return false;
                    }
                }
            }
        }
        // Wanted until a read brings it: a flag the next status no longer shows still counts. A
        // feature the device's type lacks cannot be read (its width is unknown): its flag is not kept.
        // The flag of a device another controller holds is that controller's to answer: a read from
        // here clears it at the device, and the holder would not learn the change. Such a device
        // is read when found, and when its status shows it changed hands (a take included).
        if (record.ownerMac == MacAddress{} || isOwnAdapterMac(record.ownerMac))
            record.featureMask |= node ? entry.featureMask & readableMask(*node) : entry.featureMask;
        if (changedHands && node)
            record.featureMask |= readableMask(*node);
        if (entry.featureMask != 0)
            deviceFlagged(record, entry.featureMask, entry.lastFeatureSequence, context);
    } else {
        if (m_discoveredNodes.size() >= kMaxDiscoveredNodes)
            return false;
        std::shared_ptr<NodeWriteQueue> queue;
        if (address.isSingleDevice()) {
            const auto bridge = m_discoveredNodes.find(NodeAddress::bridge(address.mac()));
            if (bridge == m_discoveredNodes.end())
                return false;
            queue = bridge->second.writeQueue;
        } else {
            queue = std::make_shared<NodeWriteQueue>();
            queue->sequence = entry.lastFeatureSequence;
            queue->lastAcknowledged = entry.lastFeatureSequence;
            queue->reportsZero = entry.lastFeatureSequence == 0;
        }
        const auto out = m_devicesOut.find(address.mac());
        if (out != m_devicesOut.end() && out->second.erase(uint8_t(address.deviceIndex())) && out->second.empty())
            m_devicesOut.erase(out);
        {
            Pylon::RecursiveMutexLocker lock(&m_nodeMutex);
            DiscoveredNode record;
            record.writeQueue = queue;
            record.adapterIndex = adapterIndex;
            known = m_discoveredNodes.emplace(address, std::move(record)).first;
        }
        DiscoveredNode& record = known->second;
        const FixtureTypeKey key{entry.manufacturerId, entry.seriesId, entry.productId, 0};
        const FixtureLibrary& library = FixtureLibrary::instance();
        auto node = std::make_unique<Node>(ShowObjects::FirmwareRecord{}, 0, key, library);
        node->address = address.value();
        node->adapterOrdinal = ordinal;
        if (entry.acceptsCurves())
            node->statusFlags |= Node::Flag_ACCEPTS_CURVES;
        if (entry.acceptsColourTargets())
            node->statusFlags |= Node::Flag_ACCEPTS_COLOUR_TARGETS;
        node->portByte = entry.portByte;
        // Known from the first status: a new device read as 0 °C until its next one would lift
        // the thermal limits of a hot wall for a moment.
        node->temperature = uint8_t(entry.temperature);
        record.ownerMac = entry.ownerMac;
        if (!isOwnedHere(record))
            node->statusFlags |= Node::Flag_JOINED_ELSEWHERE;
        node->currentFeatureValues[0] = QByteArray(2, '\0');
        record.featureMask |= 1;
        record.unreadMask |= 1;
        if (const FixtureTemplate* type = typeOrAlias(library, key))
            takeTypeData(*node, record, *type);
        m_pendingNodes[address] = Archive::TypedObjectPtr<Node>(std::move(node));
    }

    DiscoveredNode& record = known->second;
    updatePortLinks(address, record, false);
    record.protocolVersion = protocolVersion;
    record.portByte = entry.portByte;
    record.linkA = entry.linkA;
    record.linkB = entry.linkB;
    updatePortLinks(address, record, true);
    if (record.nodeId >= 0) {
        std::set<uint64_t> visited;
        const NodeAddress bridge = findUpstreamBridge(address, record, 0, visited, true);
        const Archive::TypedObjectPtr<Node> node = archivedNode(record.nodeId);
        if (node && node->bridgeAddress != bridge.value()) {
            if (auto n = modifiedNode(record.nodeId, context))
                n->bridgeAddress = bridge.value();
        }
    }

    const Archive::TypedObjectPtr<Node> node = nodeOf(address, record);
    if (!wasKnown) {
        // A new device: nothing more until it has been read.
    } else if (node && record.joined) {
        if (!isOwnAdapterMac(record.ownerMac)) {
            if (record.unjoinPending) {
                record.joined = false;
                record.unjoinPending = false;
            } else if (record.ownerMac == MacAddress{}) {
                if (isOwnAdapterMac(previousOwner)) {
                    // It named this controller before: it restarted and forgot what it held.
                    Pylon::logPrint(Pylon::LogNetworkWarning,
                                    "Device %s restarted: joined again, its state sent again",
                                    addressText(address).constData());
                    requestDeviceState(address);
                    record.readAgain = true;
                }
                // Joined here and owned by no one: the Join was lost, or the unit restarted before
                // a status confirmed it. Sent again at once (a Join taken twice changes nothing),
                // then at most once a kJoinAgainMs: a unit that does not take it is not flooded,
                // and is said once. It answers: it is not offline for that.
                if (record.joinsUntaken == 0 || now() - record.joinSentAt >= kJoinAgainMs) {
                    sendToNode(address, adapterIndex, makeJoin());
                    record.joinSentAt = now();
                    schedulePoll(address.mac());
                    if (++record.joinsUntaken > kJoinsBeforeSaid && !record.joinUntakenSaid) {
                        record.joinUntakenSaid = true;
                        Pylon::logPrint(Pylon::LogNetworkWarning,
                                        "%s (device %d of unit %s) does not take the Join: its statuses name no "
                                        "controller after %u sent again; it is asked again once a second",
                                        deviceText(*node).constData(), address.deviceIndex(),
                                        addressText(address).constData(), unsigned(record.joinsUntaken));
                    }
                }
                record.missCount = 0;
            } else {
                const MacAddress holder = record.ownerMac; // the record goes with it
                markNodeOffline(known, context, &holder);
                pruneLinkMap();
            }
            if (context)
                context->commit();
            return false;
        }
        record.joinsUntaken = 0; // its status names this controller: it took the Join
        if (node->statusFlags & Node::Flag_ACCEPTS_COLOUR_TARGETS) {
            for (int layer = 0; layer < node->calibrationFeatureIds.size(); ++layer) {
                const uint32_t value = node->featureInt(node->calibrationFeatureIds[layer]);
                if (value == 0 || node->calibrationFeatureIds[layer] == 255)
                    continue;
                const auto key = makeColourTargetKey(node->typeKey.manufacturerId, node->typeKey.seriesId,
                                                     node->typeKey.productId, uint16_t(value), uint8_t(layer));
                auto pending = m_pendingColourReads.find(key);
                if (pending == m_pendingColourReads.end() || now() - pending->second.second <= 2000)
                    continue;
                pending->second = {address, now()};
                const int layers = int(node->calibrationFeatureIds.size());
                sendToNode(address, adapterIndex, makeColourTargetReadRequest(layer, layers, uint8_t(value)));
            }
        }
    } else if (isOwnAdapterMac(entry.ownerMac) && record.takenOver) {
        // Taken over as the operator asked: it stays joined for the fixture that takes it now.
        record.takenOver = false;
    } else if (isOwnAdapterMac(entry.ownerMac)) {
        // The device believes it is joined here although it is not. The unit's writes stay:
        // each is judged by its acknowledgement, and numbers only move forward.
        sendUnjoin(address, adapterIndex);
    }

    record.missCount = 0;
    if (context)
        context->commit();
    return true;
}

uint64_t NodeController::takeTypeData(Node& node, DiscoveredNode& record, const FixtureTemplate& type)
{
    uint64_t marked = 0;
    const int layers = type.numLayers();
    node.layerCount = uint32_t(layers);
    node.moduleSizes.clear();
    node.calibrationFeatureIds.clear();
    node.widthFeatureIds.clear();
    node.heightFeatureIds.clear();
    node.variableSizeValues.clear();
    for (const FixtureTemplate::Layer& layer : type.layers) {
        node.moduleSizes.append(QSize(layer.horizontalPixels, layer.verticalPixels));
        node.calibrationFeatureIds.append(layer.colourCalibration.featureId);
        node.widthFeatureIds.append(layer.variableSize.widthDetails.featureId);
        node.heightFeatureIds.append(layer.variableSize.heightDetails.featureId);
    }
    if (layers == 0)
        node.moduleSizes = {QSize(0, 0)};
    node.flexiblePixelQuantityFeatureId = type.flexiblePixelQuantityFeatureId;
    node.flexiblePixelPitchFeatureId = type.flexiblePixelPitchFeatureId;
    for (const FixtureFeature& feature : type.features) {
        const auto known = node.currentFeatureValues.find(feature.id);
        // A value of another width than the type's is read again in the type's width.
        if (known != node.currentFeatureValues.end() && known->second.size() == int(feature.encodeByteCount))
            continue;
        node.currentFeatureValues[feature.id] = QByteArray(feature.encodeByteCount, '\0');
        marked |= uint64_t(1) << (feature.id % 64);
    }
    record.featureMask |= marked;
    record.unreadMask |= marked;
    node.overTemperatureThreshold = type.maxAmbientTemperature;
    return marked;
}

void NodeController::onFixtureTypesChanged()
{
    checkThread(__LINE__);
    const FixtureLibrary& library = FixtureLibrary::instance();
    Context context;
    for (auto& [address, record] : m_discoveredNodes) {
        const Archive::TypedObjectPtr<Node> known = archivedNode(record.nodeId);
        if (!known)
            continue; // one still being read takes its type when it is added
        const FixtureTemplate* type = typeOrAlias(library, known->typeKey);
        if (!type)
            continue;
        const Archive::TypedObjectPtr<Node> node = modifiedNode(record.nodeId, context);
        if (!node)
            continue;
        // A device's status names only the features it changed: the gained ones are asked now.
        if (takeTypeData(*node, record, *type))
            queueRead(address, record);
        // Sizes the device reports of itself stand over the type's.
        for (const auto& [featureId, value] : node->currentFeatureValues) {
            applyPixelQuantity(*node, featureId, node->featureInt(featureId));
            applyFeatureToLayers(*node, featureId);
        }
    }
    // Devices still being read are added with their type's data as it is now.
    for (auto& [address, pending] : m_pendingNodes) {
        const auto record = m_discoveredNodes.find(address);
        const FixtureTemplate* type = pending ? typeOrAlias(library, pending->typeKey) : nullptr;
        if (type && record != m_discoveredNodes.end())
            takeTypeData(*pending, record->second, *type);
    }
    if (context)
        context->commit();
}

void NodeController::nodeSeen(NodeAddress address, uint16_t acknowledgedSequence)
{
    const auto it = m_discoveredNodes.find(address);
    if (it == m_discoveredNodes.end()) {
        Pylon::printErrorLocation("Logic error: 'iNode == discoveredNodes.end()' is TRUE", __LINE__, "node_controller");
        return;
    }
    DiscoveredNode& record = it->second;
    if (record.readAgain && !m_stateRequests.count(address)) {
        // Restarted, and what it is sent again is on its way: every feature is read again. A
        // feature with a write pending is read once that write is acknowledged (never before), so
        // steady writes to others put off nothing.
        record.readAgain = false;
        if (const Archive::TypedObjectPtr<Node> node = archivedNode(record.nodeId))
            for (const auto& feature : node->currentFeatureValues)
                record.featureMask |= uint64_t(1) << (feature.first % 64);
    }
    record.featureMask |= record.readAtNextStatus;
    record.readAtNextStatus = 0;
    if (record.writtenSinceTake != 0) {
        // Taken of late: what was written since is read back while another controller may
        // still write over it, unseen.
        if (record.joined && !record.unjoinPending && now() < record.confirmUntil)
            record.featureMask |= record.writtenSinceTake;
        else
            record.writtenSinceTake = 0;
    }
    if (!record.unconfirmed.empty())
        writeAgainAfterReadBack(address, record);
    queueRead(address, record);
    if (!address.isSingleDevice()) {
        // Hold the queue: processing may drop the entry's owner from the table.
        const std::shared_ptr<NodeWriteQueue> queue = it->second.writeQueue;
        if (queue)
            processWriteQueue(*queue, address.mac(), acknowledgedSequence);
    }
    pruneLinkMap();
}

void NodeController::onPollTimer()
{
    checkThread(__LINE__);
    if (m_pollIndex >= m_interfaces.size()) {
        Context context;
        for (auto it = m_discoveredNodes.begin(); it != m_discoveredNodes.end();) {
            if (++it->second.missCount >= 3)
                markNodeOffline(it, context);
            else
                ++it;
        }
        pruneLinkMap();
        if (context)
            context->commit();
        m_pollIndex = 0;
    }
    if (const std::shared_ptr<NodeLink> l = link(int(m_pollIndex))) {
        const std::vector<uint8_t> poll = makePoll();
        const MacAddress broadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        l->send(broadcast.data(), poll.data(), poll.size());
    }
    ++m_pollIndex;
}

void NodeController::keepRangesOfGoneDevice(NodeWriteQueue& queue, NodeAddress address, int nodeId)
{
    Pylon::RecursiveMutexLocker lock(&m_nodeMutex);
    for (PendingWrite& write : queue.pending) {
        if (write.nodeObjectId != nodeId || !write.message || write.message->size() < 3)
            continue;
        const uint8_t first = std::max<uint8_t>((*write.message)[1], 1);
        const uint8_t last = (*write.message)[2];
        if (first >= last)
            continue;
        for (auto it = m_discoveredNodes.lower_bound(NodeAddress(address.mac(), first, first));
             it != m_discoveredNodes.end() && it->first.mac() == address.mac() && it->first.deviceIndex() <= last;
             ++it) {
            if (it->first != address && it->first.isSingleDevice() && it->second.nodeId >= 0) {
                write.nodeObjectId = it->second.nodeId;
                break;
            }
        }
    }
}

void NodeController::markNodeOffline(NodeMap::iterator& entry, Context& context, const MacAddress* newHolder)
{
    checkThread(__LINE__);
    const NodeAddress address = entry->first;
    removeFromLinks(address);
    const int nodeId = entry->second.nodeId;
    if (nodeId < 0) {
        m_pendingNodes.erase(address);
    } else if (const Archive::TypedObjectPtr<Node> node = archivedNode(nodeId)) {
        if (node->statusFlags & (Node::Flag_FIRMWARE_OLDER | Node::Flag_FIRMWARE_NEWER))
            --m_firmwareMismatchCount;
        if (m_bridgeDevices.erase(nodeId)) {
            const uint32_t number = node->featureUInt16(true);
            Pylon::logPrint(Pylon::LogNetworkInfo, "Bridge Device %d offline", number == 0xFFFFFFFF ? -1 : int(number));
        }
        if (!context)
            context.emplace();
        try {
            Archive::removeObject(ShowObjects::NODE_ARRAY_ID, Archive::getContextObject(ShowObjects::NODE_ARRAY_ID, nodeId));
        } catch (const Archive::archive_exception&) {
        }
    }
    // Its writes still waiting go with it: what they carried is sent again once the unit's devices
    // are back and joined (they may be back at once, as the same fixtures' devices).
    const std::shared_ptr<NodeWriteQueue> queue = entry->second.writeQueue;
    if (address.isSingleDevice()) {
        m_devicesOut[address.mac()][uint8_t(address.deviceIndex())] = newHolder != nullptr;
        if (queue && nodeId >= 0)
            keepRangesOfGoneDevice(*queue, address, nodeId);
    }
    if (newHolder) {
        // It stays online, held by another controller: what was pending for it is its no more.
        if (queue && std::any_of(queue->pending.begin(), queue->pending.end(),
                                 [&](const PendingWrite& write) { return write.nodeObjectId == nodeId; }))
            Pylon::logPrint(Pylon::LogNetworkInfo,
                            "Device %s passed to the controller at %s: the writes pending for it are not sent again",
                            addressText(address).constData(), macText(*newHolder).constData());
    } else if (queue && !queue->pending.empty() && !m_unitsLostWrites.count(address.mac())) {
        Pylon::logPrint(Pylon::LogNetworkWarning,
                        "Device unit %s went offline: writes dropped; its devices are sent their state again when joined",
                        macText(address.mac()).constData());
        m_unitsLostWrites[address.mac()] = now() + kLostWritesMemoryMs;
    }
    cancelScheduledPolls(address.mac());
    {
        // What it answered is no later device's under this address.
        std::lock_guard<std::mutex> flash(m_flashMutex);
        m_flashAnswers.forget(address);
    }
    Pylon::RecursiveMutexLocker lock(&m_nodeMutex);
    entry = m_discoveredNodes.erase(entry);
}

uint32_t NodeController::firmwareFlags(const Node& node) const
{
    if (!m_firmware)
        return 0;
    const Pylon::SoftwareVersion library = m_firmware->firmwareVersion(node.typeKey);
    const QByteArray reported = node.featureValue(2, true);
    const auto byteAt = [&](int i) { return i < reported.size() ? uint8_t(reported[i]) : uint8_t(0); };
    const uint8_t device[4] = {byteAt(0), byteAt(1), byteAt(2), byteAt(3)};
    const uint8_t wanted[4] = {library.major, library.minor, library.patch, library.tag};
    if ((wanted[0] | wanted[1] | wanted[2]) == 0 || std::equal(device, device + 4, wanted))
        return 0;
    for (int i = 0; i < 3; ++i) {
        if (device[i] != wanted[i])
            return device[i] < wanted[i] ? Node::Flag_FIRMWARE_OLDER : Node::Flag_FIRMWARE_NEWER;
    }
    const int deviceKind = device[3] >> 6, libraryKind = wanted[3] >> 6;
    const bool older = deviceKind == libraryKind ? (device[3] & 0x3F) < (wanted[3] & 0x3F) : libraryKind < deviceKind;
    return older ? Node::Flag_FIRMWARE_OLDER : Node::Flag_FIRMWARE_NEWER;
}

void NodeController::onFirmwareVersionChanged()
{
    m_firmwareMismatchCount = 0;
    const uint32_t both = Node::Flag_FIRMWARE_OLDER | Node::Flag_FIRMWARE_NEWER;
    try {
        Context context;
        Archive::ArrayIterator<Node> nodes(Archive::iterate(ShowObjects::NODE_ARRAY_ID));
        while (nodes.next()) {
            const Node& node = *nodes.current();
            const uint32_t wanted = firmwareFlags(node);
            const uint32_t has = node.statusFlags & both;
            if (has == wanted) {
                if (wanted)
                    ++m_firmwareMismatchCount;
                continue;
            }
            if (auto n = modifiedNode(node.objectId(), context))
                n->statusFlags = (n->statusFlags & ~both) | wanted;
            if (wanted)
                ++m_firmwareMismatchCount;
        }
        if (context)
            context->commit();
    } catch (const Archive::archive_exception&) {
    }
}

int NodeController::addFeatureListener(FeatureListener listener)
{
    m_featureListeners.push_back(std::move(listener));
    return int(m_featureListeners.size()) - 1;
}

void NodeController::subscribeFeatures(int listenerIndex, int nodeId, const std::set<uint8_t>& featureIds)
{
    checkThread(__LINE__);
    const Archive::TypedObjectPtr<Node> node = archivedNode(nodeId);
    if (!node)
        return;
    const auto it = m_discoveredNodes.find(NodeAddress(node->address));
    if (it == m_discoveredNodes.end() || it->second.nodeId != nodeId)
        return;
    for (uint8_t id : featureIds)
        it->second.subscriptions[id].insert(listenerIndex);
}
