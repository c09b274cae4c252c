/*
 * Lights devices with test patterns, highlights or the identify function and afterwards puts them
 * back to the show's picture. Requests by address or by Node id meet in setNodePattern, which
 * resolves the type through typeEntry, keeps one entry per device address and sends it with
 * applyPattern; a bridge without pattern features passes the request to its sub-devices. The
 * entries let intensity, preference, fixture type and join events send the right state again.
 * typeEntry also leaves its result in m_lastType, which the callers copy, so it must succeed for
 * the device's type before that member is used.
 */
#include "kel_app/appengine/device_setup/device_test_patterns.h"

#include "kel_app/main/services/preference_types.h"
#include "kel_app/main/services/preferences_manager.h"
#include "network_comms/controller/node_controller.h"
#include "network_comms/controller/node_text.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/change_signals.h"
#include "pylon_core/log/log.h"
#include "show_objects/fixture_library/feature_codecs.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QScopeGuard>
#include <QScopedValueRollback>

#include <algorithm>
#include <vector>

PatternDeviceNetwork::~PatternDeviceNetwork() = default;

namespace {

// Passes the calls on to the node controller, which it does not own. Without a controller no
// address has a Node (-1) and each write reports false.
class NodeControllerNetwork : public PatternDeviceNetwork
{
public:
    explicit NodeControllerNetwork(NodeController* nodes) : m_nodes(nodes) {}
    int nodeObjectId(NodeAddress address) const override { return m_nodes ? m_nodes->nodeObjectId(address) : -1; }
    bool writeFeature(NodeAddress address, uint8_t featureId, const QByteArray& value, bool onlyIfReported, bool force,
                      bool store) override
    {
        // Patterns are the operator's: a device chosen, lit with every discovered device, or
        // waiting for its number. The node controller still keeps them off another's devices.
        const NodeController::OperatorWord named(m_nodes, address);
        // The OperatorWord above is made before the write and stays in scope across it; its
        // refusals are read only after the write has had the chance to be refused.
        const bool written = m_nodes && m_nodes->writeFeature(address, featureId, value, onlyIfReported, force, store);
        const QString refused = named.refusals();
        // Each text is listed once, so a refusal repeated for many devices or for several features
        // of one device does not fill the message.
        if (m_refusals && !refused.isEmpty() && !m_refusals->contains(refused))
            *m_refusals << refused;
        return written;
    }
    void collectRefusals(QStringList* into) override { m_refusals = into; }

private:
    NodeController* m_nodes;
    // Borrowed from refusalsOf for the length of one call; null means that refusals are not
    // gathered.
    QStringList* m_refusals = nullptr;
};

// Takes the -1 that an unknown address yields and returns an empty pointer, so callers can chain
// nodeObjectId into this and test only the result.
Archive::TypedObjectPtr<ShowObjects::Node> nodeObject(int nodeId)
{
    if (nodeId < 0)
        return {};
    return Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, nodeId);
}

// The bridge of a unit names device range 0..0; its sub-devices are n..n, n not 0.
bool isBridgeAddress(NodeAddress address) { return address.firstIndex() == 0 && address.lastIndex() == 0; }

// Clearing the low 16 bits removes the device range. What is left is the unit's part, and it
// equals the bridge's whole value because the bridge's own range is 0..0. An address that covers
// several devices is not a sub-device.
bool isSubDeviceOf(uint64_t address, NodeAddress bridge)
{
    const NodeAddress device(address);
    return device.isSingleDevice() && (address & ~uint64_t(0xFFFF)) == bridge.value();
}

// The value the working preset holds for one feature of the device with the Node's type and
// number (the number it is being given, when that write is still on its way); empty when the
// show sets none. Of several records for the device the last counts, as it is written last.
QByteArray workingPresetValue(const ShowObjects::Node& node, uint8_t featureId)
{
    using namespace ShowObjects;
    const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    const FeatureCaptureProperties* features = preset ? preset->getFeatureProperties() : nullptr;
    QByteArray value;
    if (!features)
        return value;
    // Type and number must both match: devices of different types may carry the same number.
    const uint32_t number = node.featureUInt16(true);
    for (const FixtureFeatureSet& set : features->fixtureFeatures) {
        if (set.type != node.typeKey || set.fixtureNumber != number)
            continue;
        for (const FeatureValue& feature : set.features) {
            if (feature.featureId == featureId)
                value = feature.value;
        }
    }
    return value;
}

// Every Node of the device array, in object id order.
std::vector<Archive::TypedObjectPtr<ShowObjects::Node>> allNodes()
{
    std::vector<Archive::TypedObjectPtr<ShowObjects::Node>> nodes;
    // Without a device array the list is empty, so callers loop over nothing and need no check of
    // their own.
    if (!Archive::getArray(ShowObjects::NODE_ARRAY_ID))
        return nodes;
    auto it = Archive::ArrayIterator<ShowObjects::Node>(Archive::iterate(ShowObjects::NODE_ARRAY_ID));
    while (it.next())
        nodes.push_back(it.current());
    return nodes;
}

} // namespace

// White, red and green are 0, 1 and 2; every other number, negative ones included, gives blue.
uint32_t patternForHighlightColour(int highlightColour)
{
    switch (highlightColour) {
    case 0:
        return TestPatternWhite;
    case 1:
        return TestPatternRed;
    case 2:
        return TestPatternGreen;
    default:
        return TestPatternBlue;
    }
}

// The preference may arrive as the enum or as something convertible to an integer. What cannot be
// read becomes 0, which patternForHighlightColour turns into white.
int highlightColourOf(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<HighlightColour>())
        return int(value.value<HighlightColour>());
    bool ok = false;
    const int colour = value.toInt(&ok);
    return ok ? colour : 0;
}

DeviceTestPatterns::DeviceTestPatterns(NodeController* nodes, const FixtureLibrary* library,
                                       PreferencesManager* preferences)
    : DeviceTestPatterns(std::make_unique<NodeControllerNetwork>(nodes), library, preferences)
{
    if (nodes) {
        // Not queued like the two below: the handler finds the address through the Node's id, so
        // it has to run while the Node can still be looked up.
        connect(nodes, &NodeController::aboutToUnjoinNode, this, &DeviceTestPatterns::onAboutToUnjoinNode);
        // After the message at hand: the join may come while the show's changes are delivered,
        // and a read is taken into the device's Node once its answer is handled.
        connect(nodes, &NodeController::nodeJoined, this, &DeviceTestPatterns::onNodeJoined, Qt::QueuedConnection);
        connect(nodes, &NodeController::writtenOverAfterTake, this, &DeviceTestPatterns::onWrittenOverAfterTake,
                Qt::QueuedConnection);
    }
}

// Takes any network, which lets the class run without a node controller; the join and unjoin
// signals are connected only by the constructor above. The library and the preferences are
// borrowed and may be null.
DeviceTestPatterns::DeviceTestPatterns(std::unique_ptr<PatternDeviceNetwork> network, const FixtureLibrary* library,
                                       PreferencesManager* preferences)
    : m_network(std::move(network)), m_library(library), m_preferences(preferences)
{
    if (m_preferences) {
        m_highlightPattern =
            patternForHighlightColour(highlightColourOf(m_preferences->value(PreferencesManager::HighlightColour)));
        m_useIdentify = m_preferences->value(PreferencesManager::UseIdentifyForHighlight).toBool();
        connect(m_preferences, &PreferencesManager::preferenceValueChanged, this,
                [this](PreferencesManager::Preference id, const QVariant& oldValue, const QVariant& newValue) {
                    onPreferenceValueChanged(int(id), oldValue, newValue);
                });
    }
}

// Devices keep what they show: DeviceActions clears the patterns when it goes.
DeviceTestPatterns::~DeviceTestPatterns() = default;

// Looks in three places: the type used last, the table of types met so far, then the library,
// where the entry is built. Success leaves the entry in m_lastType as well. On null m_lastType
// still holds an earlier type, so callers must return before using it.
const DeviceTestPatterns::TypeFeatureEntry* DeviceTestPatterns::typeEntry(const FixtureTypeKey& key)
{
    // Lighting every device asks for the same few types in long runs.
    if (m_lastType && m_lastTypeKey == key)
        return m_lastType.get();
    const auto found = m_typeFeatures.find(key);
    if (found != m_typeFeatures.end()) {
        m_lastTypeKey = key;
        m_lastType = found->second;
        return m_lastType.get();
    }
    // An unknown type is not remembered, so it is looked up again next time and found once the
    // library has it.
    const FixtureTemplate* type = m_library ? m_library->findTemplate(key) : nullptr;
    if (!type)
        return nullptr;
    const ConfigurationOptions& options = type->configurationOptions;
    TypeFeatureEntry entry;
    // Each feature fills one role at most, tested in the order pattern, intensity, identify. If a
    // type named the same feature for pattern and intensity, it would count as the pattern and the
    // type would have no intensity.
    for (const FixtureFeature& feature : type->features) {
        if (feature.id == options.testPattern.featureId) {
            entry.patternFeature = feature;
            entry.choiceValues = options.testPattern.choices();
        } else if (feature.id == options.testPattern.intensityFeatureId) {
            entry.intensityFeature = feature;
        } else if (options.identify.featureId && feature.id == *options.identify.featureId) {
            entry.identifyFeature = feature;
            if (options.identify.values) {
                entry.identifyOnValue = options.identify.values->on;
                entry.identifyOffValue = options.identify.values->off;
            }
        }
    }
    // Says only that the type names an identify feature; identifyFeature is set only when that id
    // is also among the type's features.
    entry.identifyPresent = options.identify.featureId.has_value();
    if (entry.patternFeature) {
        // The bytes for patterns 0 to 5 are encoded once here, so applyPattern only picks one by
        // index.
        for (uint32_t pattern = 0; pattern < 6; ++pattern)
            entry.choiceBytes[pattern] = encodeFeatureChoice(pattern, entry.choiceValues, *entry.patternFeature);
    }
    if (entry.identifyFeature) {
        const ConfigurationOptions::OnOffValues values{entry.identifyOnValue, entry.identifyOffValue};
        entry.identifyOnBytes = encodeFeatureFlag(true, values, *entry.identifyFeature);
        entry.identifyOffBytes = encodeFeatureFlag(false, values, *entry.identifyFeature);
    }
    m_lastTypeKey = key;
    // Shared ownership matters: each device entry holds its own reference, so its type data
    // outlive the table. onFixtureTypesChanged relies on this when it compares the old intensity
    // feature with the new one.
    m_lastType = m_typeFeatures.emplace(key, std::make_shared<const TypeFeatureEntry>(std::move(entry))).first->second;
    return m_lastType.get();
}

// A feature the type lacks is passed over silently. These writes go only to devices that report
// the feature and are not stored as the value the device should hold; the write that restores the
// show's intensity is stored, so it bypasses this method.
void DeviceTestPatterns::write(NodeAddress address, const std::optional<FixtureFeature>& feature,
                               const QByteArray& value)
{
    if (feature)
        m_network->writeFeature(address, feature->id, value, true, m_forceWrites, false);
}

// A highlight shown through identify must not show a pattern too, so it counts as None here while
// entry.pattern keeps what was asked for. Should identify be switched off later, the pattern is
// still known.
uint32_t DeviceTestPatterns::effectivePattern(const DevicePatternEntry& entry) const
{
    if (m_useIdentify && entry.type->identifyFeature && entry.highlight)
        return TestPatternNone;
    return entry.pattern;
}

// With a pattern showing, sends m_intensity; with none, gives the device back the show's
// brightness or the one it had before. The node may be null and is then looked up if needed.
void DeviceTestPatterns::writeIntensity(NodeAddress address, DevicePatternEntry& entry,
                                        const ShowObjects::Node* node)
{
    const std::optional<FixtureFeature>& intensity = entry.type->intensityFeature;
    const bool none = effectivePattern(entry) == TestPatternNone;
    Archive::TypedObjectPtr<ShowObjects::Node> found;
    // The Node is needed only to restore a value or to note the device's own one. Moving the
    // intensity slider with patterns showing therefore costs no lookup per device once
    // intensityBefore is known.
    if (intensity && !node && (none || entry.intensityBefore.isEmpty())) {
        found = nodeObject(m_network->nodeObjectId(address));
        node = found.get();
    }
    // Taken before the first write of ours reaches the device, so that it is the device's own.
    if (intensity && node && entry.intensityBefore.isEmpty())
        entry.intensityBefore = node->featureValue(intensity->id, true);
    if (none) {
        // Types name the feature the show's picture is dimmed by (Brightness) as the pattern
        // intensity: with no pattern the device goes back to the show's brightness, not dark.
        entry.lastIntensity = 0;
        const QByteArray value = intensity && node ? showIntensity(*node, entry) : QByteArray();
        // Kept as the value the device is to hold, so that a pattern given again before the
        // device acknowledges this one goes back to it too.
        if (!value.isEmpty())
            m_network->writeFeature(address, intensity->id, value, true, m_forceWrites, true);
        return;
    }
    // Skips a repeat of the percentage last sent. New entries start at 255, and callers that need
    // a fresh write set 255 first, which no percentage equals.
    if (entry.lastIntensity == m_intensity)
        return;
    entry.lastIntensity = m_intensity;
    if (intensity)
        write(address, intensity, encodeFeaturePercent(m_intensity, *intensity));
}

// The working preset comes first, then what the device held before the pattern. A preset value
// whose size differs from the feature's encoding is passed over. The result may be empty, and
// writeIntensity then sends nothing. The type must have an intensity feature.
QByteArray DeviceTestPatterns::showIntensity(const ShowObjects::Node& node, const DevicePatternEntry& entry) const
{
    const FixtureFeature& intensity = *entry.type->intensityFeature;
    const QByteArray shown = workingPresetValue(node, intensity.id);
    if (shown.size() == int(intensity.encodeByteCount))
        return shown;
    return entry.intensityBefore;
}

void DeviceTestPatterns::applyPattern(NodeAddress address, DevicePatternEntry& entry, const ShowObjects::Node* node)
{
    const TypeFeatureEntry& type = *entry.type;
    // With identify in use the feature is written each time, on for a highlight and off otherwise.
    // With it not in use, only a highlight writes, and it writes off, which ends an identify
    // started before the preference changed. A plain pattern then leaves the feature alone.
    if (type.identifyFeature && (m_useIdentify || entry.highlight))
        write(address, type.identifyFeature,
              m_useIdentify && entry.highlight ? type.identifyOnBytes : type.identifyOffBytes);
    const uint32_t pattern = effectivePattern(entry);
    // A pattern outside 1 to 5 is sent as entry 0, None, so an odd number cannot index past the
    // encoded choices.
    write(address, type.patternFeature, type.choiceBytes[pattern >= 1 && pattern <= 5 ? pattern : 0]);
    writeIntensity(address, entry, node);
}

// Finds or creates the device's entry, first through a table indexed by Node id, then by address.
// A new entry takes m_lastType, so typeEntry must just have succeeded for this Node's type.
DeviceTestPatterns::DevicePatternEntry& DeviceTestPatterns::storedEntry(const ShowObjects::Node& node)
{
    // Ids past this are looked up by address only: the hints stay a small table.
    constexpr int64_t kHintedNodes = 1 << 16;
    const NodeAddress address(node.address);
    const int64_t id = node.objectId();
    const bool hinted = id >= 0 && id < kHintedNodes;
    if (hinted && size_t(id) < m_entryOfNode.size()) {
        DevicePatternMap::value_type* known = m_entryOfNode[size_t(id)];
        // The hint counts only if the address still matches: a Node may keep its id and get
        // another address, and its old entry must not be used for the new one.
        if (known && known->first == address)
            return known->second;
    }
    auto entry = m_devicePatterns.find(address);
    if (entry == m_devicePatterns.end())
        entry = m_devicePatterns.emplace(address, DevicePatternEntry{m_lastType, 255, TestPatternNone, false, {}}).first;
    if (hinted) {
        // Grows to the id's index and fills the gap with null, which the check above reads as no
        // hint.
        if (size_t(id) >= m_entryOfNode.size())
            m_entryOfNode.resize(size_t(id) + 1, nullptr);
        m_entryOfNode[size_t(id)] = &*entry;
    }
    return entry->second;
}

// The point all requests for a known Node come through. A type with both pattern and intensity
// gets an entry and is written to; otherwise a bridge hands the request to its sub-devices, and
// anything else is left alone.
void DeviceTestPatterns::setNodePattern(uint32_t pattern, const ShowObjects::Node& node, bool highlight)
{
    // Not another controller's devices when lighting all: its wall may be showing.
    if (m_lightingAll && (node.statusFlags & ShowObjects::Node::Flag_JOINED_ELSEWHERE))
        return;
    const TypeFeatureEntry* type = typeEntry(node.typeKey);
    if (!type)
        return;
    const NodeAddress address(node.address);
    if (type->patternFeature && type->intensityFeature) {
        DevicePatternEntry& entry = storedEntry(node);
        // Set on every call, as the entry may have been made for another type; m_lastType is the
        // type just resolved above.
        entry.type = m_lastType;
        entry.pattern = pattern;
        entry.highlight = highlight;
        applyPattern(address, entry, &node);
        return;
    }
    if (!isBridgeAddress(address))
        return;
    // Each sub-device goes through the whole method again, so the type lookup and the check for
    // devices joined elsewhere apply to it by itself.
    for (const auto& sub : allNodes()) {
        if (isSubDeviceOf(sub->address, address))
            setNodePattern(pattern, *sub, highlight);
    }
}

// An address without a Node does nothing, since nodeObject is then empty.
void DeviceTestPatterns::setPattern(uint32_t pattern, NodeAddress address, bool highlight)
{
    const auto node = nodeObject(m_network->nodeObjectId(address));
    if (node)
        setNodePattern(pattern, *node, highlight);
}

void DeviceTestPatterns::showPendingPattern(NodeAddress address) { setPattern(TestPatternOutline, address, false); }

void DeviceTestPatterns::showPendingNodePattern(int nodeId)
{
    if (const auto node = nodeObject(nodeId))
        setNodePattern(TestPatternOutline, *node, false);
}

void DeviceTestPatterns::highlightDevice(NodeAddress address)
{
    // Remembers that highlights are out, which lets onPreferenceValueChanged send them again in a
    // new colour or by identify. lightAll resets it.
    m_highlightShown = true;
    setPattern(m_highlightPattern, address, true);
}

void DeviceTestPatterns::highlightNode(int nodeId)
{
    if (const auto node = nodeObject(nodeId)) {
        m_highlightShown = true;
        setNodePattern(m_highlightPattern, *node, true);
    }
}

// A clear is always forced: a device that has not yet acknowledged the pattern it was asked to
// show is still taken to show its old value, None, and the unforced clear would be dropped as
// unchanged, leaving the device lit.
void DeviceTestPatterns::clearPattern(NodeAddress address)
{
    const QScopedValueRollback<bool> forced(m_forceWrites, true);
    // Clears first and forgets second: the entry holds the intensity from before the pattern,
    // which the clear needs in order to restore it. The other order would create a new entry and
    // take the pattern's brightness for the device's own.
    setPattern(TestPatternNone, address, false);
    forgetPattern(address);
}

void DeviceTestPatterns::clearNodePattern(int nodeId)
{
    if (const auto node = nodeObject(nodeId)) {
        const QScopedValueRollback<bool> forced(m_forceWrites, true);
        setNodePattern(TestPatternNone, *node, false);
        // Goes by the Node's address, since the entries are kept by address and not by id.
        forgetPattern(NodeAddress(node->address));
    }
}

// Runs the work while the network gathers refusals and returns them joined by spaces, empty if
// there were none. The guard takes the list away again even if the work throws; the network would
// otherwise keep a pointer to a local that is gone.
QString DeviceTestPatterns::refusalsOf(const std::function<void()>& work)
{
    QStringList refused;
    m_network->collectRefusals(&refused);
    const auto stop = qScopeGuard([this] { m_network->collectRefusals(nullptr); });
    work();
    return refused.join(QLatin1Char(' '));
}

// Walks a copy of the addresses, because clearPattern erases entries from the map as it goes.
void DeviceTestPatterns::clearAllPatterns()
{
    // Only what was given a pattern: the rest shows what it showed, whoever holds it.
    for (NodeAddress address : storedAddresses())
        clearPattern(address);
}

void DeviceTestPatterns::lightAll(int highlightColour)
{
    // These patterns are not highlights, so a later change of the highlight colour must not
    // recolour them.
    m_highlightShown = false;
    const uint32_t pattern = patternForHighlightColour(highlightColour);
    if (!Archive::getArray(ShowObjects::NODE_ARRAY_ID))
        return;
    auto it = Archive::ArrayIterator<ShowObjects::Node>(Archive::iterate(ShowObjects::NODE_ARRAY_ID));
    // Makes setNodePattern pass over devices joined elsewhere for as long as this walk lasts; the
    // old value comes back on leaving.
    const QScopedValueRollback<bool> lighting(m_lightingAll, true);
    while (it.next())
        setNodePattern(pattern, *it.current(), false);
}

// Changes the level for every device with an entry. Entries whose effective pattern is None do not
// take the new level: writeIntensity sends them the show's brightness.
void DeviceTestPatterns::setIntensity(uint8_t percent)
{
    if (percent == m_intensity)
        return;
    m_intensity = percent;
    for (NodeAddress address : storedAddresses())
        writeIntensity(address, m_devicePatterns.at(address), nullptr);
}

// Reports the pattern asked for, even while identify shows in its place; the last member tells the
// two cases apart. Without an entry the default state is returned.
DeviceTestPatterns::PatternState DeviceTestPatterns::patternState(NodeAddress address) const
{
    const auto found = m_devicePatterns.find(address);
    if (found == m_devicePatterns.end())
        return {};
    const DevicePatternEntry& entry = found->second;
    return {true, entry.lastIntensity, entry.pattern,
            m_useIdentify && entry.type->identifyFeature.has_value() && entry.highlight};
}

std::optional<Kel::TestPatternState> DeviceTestPatterns::patternState(uint64_t deviceAddress) const
{
    const PatternState state = patternState(NodeAddress(deviceAddress));
    if (!state.found)
        return std::nullopt;
    return Kel::TestPatternState{state.lastIntensity, int(state.pattern), state.identifyActive};
}

// Returns a sorted copy, so writes go out in address order and callers may change the map while
// they loop.
std::vector<NodeAddress> DeviceTestPatterns::storedAddresses() const
{
    std::vector<NodeAddress> addresses;
    addresses.reserve(m_devicePatterns.size());
    for (const auto& entry : m_devicePatterns)
        addresses.push_back(entry.first);
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

// Drops the entry without writing to the device, so the caller must have cleared it first if it
// should go dark. For a bridge the entries of its sub-devices go too, matching how setNodePattern
// spread the pattern.
void DeviceTestPatterns::forgetPattern(NodeAddress address)
{
    // Must come before the erase: the hints point into the map, and one left behind would point to
    // an entry that is gone. They are rebuilt by storedEntry as devices are used.
    m_entryOfNode.clear();
    m_devicePatterns.erase(address);
    if (!isBridgeAddress(address))
        return;
    for (const auto& node : allNodes()) {
        if (isSubDeviceOf(node->address, address))
            m_devicePatterns.erase(NodeAddress(node->address));
    }
}

// Acts only on the step from off to on, when every stored pattern is sent again. The flag holds
// back the repeats from onFixtureTypesChanged and giveShowPatternState, not a direct setPattern.
void DeviceTestPatterns::setPatternsEnabled(bool enabled)
{
    const bool switchedOn = enabled && !m_patternsEnabled;
    m_patternsEnabled = enabled;
    if (!switchedOn)
        return;
    for (NodeAddress address : storedAddresses()) {
        DevicePatternEntry& entry = m_devicePatterns.at(address);
        // Forces the intensity out even if it has not changed since it was last sent.
        entry.lastIntensity = 255;
        applyPattern(address, entry, nullptr);
    }
}

// Resolves each stored device's type anew and sends its pattern with the new encoding.
void DeviceTestPatterns::onFixtureTypesChanged()
{
    forgetTypes();
    for (NodeAddress address : storedAddresses()) {
        const auto node = nodeObject(m_network->nodeObjectId(address));
        // With the Node or the type gone the entry is left as it is, and its shared type data
        // remain valid.
        if (!node || !typeEntry(node->typeKey))
            continue;
        // From here entry.type is the old definition and m_lastType the new one, which is why they
        // are compared before the assignment below.
        DevicePatternEntry& entry = m_devicePatterns.at(address);
        // What the device held of another intensity feature says nothing of the new one's.
        if (!entry.type->intensityFeature || !m_lastType->intensityFeature
            || entry.type->intensityFeature->id != m_lastType->intensityFeature->id)
            entry.intensityBefore.clear();
        entry.type = m_lastType;
        entry.lastIntensity = 255;
        // Switched off, the patterns are sent when they are switched on again.
        if (m_patternsEnabled)
            applyPattern(address, entry, node.get());
    }
}

void DeviceTestPatterns::onPreferenceValueChanged(int preference, const QVariant&, const QVariant& newValue)
{
    if (preference == PreferencesManager::HighlightColour) {
        const uint32_t pattern = patternForHighlightColour(highlightColourOf(newValue));
        if (pattern == m_highlightPattern)
            return;
        // Kept because the devices to recolour are found by the pattern they were given: going
        // from white to red, all entries still at white are sent red as highlights.
        const uint32_t old = m_highlightPattern;
        m_highlightPattern = pattern;
        if (!m_highlightShown)
            return;
        std::vector<NodeAddress> reshow;
        for (NodeAddress address : storedAddresses()) {
            if (m_devicePatterns.at(address).pattern == old)
                reshow.push_back(address);
        }
        for (NodeAddress address : reshow) {
            m_highlightShown = true;
            setPattern(pattern, address, true);
        }
    } else if (preference == PreferencesManager::UseIdentifyForHighlight) {
        const bool useIdentify = newValue.toBool();
        if (useIdentify == m_useIdentify)
            return;
        // Set before the devices are sent again, as applyPattern reads it. On a change to off, the
        // highlighted devices get identify off and then the highlight pattern; on a change to on,
        // identify on and the pattern None.
        m_useIdentify = useIdentify;
        if (!m_highlightShown)
            return;
        std::vector<NodeAddress> reshow;
        for (NodeAddress address : storedAddresses()) {
            if (m_devicePatterns.at(address).highlight)
                reshow.push_back(address);
        }
        for (NodeAddress address : reshow)
            setPattern(m_highlightPattern, address, true);
    }
}

// Only the entry is dropped; nothing is written to the device that is leaving.
void DeviceTestPatterns::onAboutToUnjoinNode(int nodeId)
{
    if (const auto node = nodeObject(nodeId))
        forgetPattern(NodeAddress(node->address));
}

void DeviceTestPatterns::onNodeJoined(int nodeId)
{
    giveShowPatternState(nodeId);
}

// Restores the pattern state when one of the three features it consists of was written over:
// pattern, intensity or identify.
void DeviceTestPatterns::onWrittenOverAfterTake(int nodeId, int featureId)
{
    const auto node = nodeObject(nodeId);
    const TypeFeatureEntry* type = node ? typeEntry(node->typeKey) : nullptr;
    if (!type)
        return;
    // What the pattern state sets; another feature written over is not this class's to set.
    for (const std::optional<FixtureFeature>* feature :
         {&type->patternFeature, &type->intensityFeature, &type->identifyFeature}) {
        if (*feature && (*feature)->id == featureId) {
            giveShowPatternState(nodeId);
            return;
        }
    }
}

// Brings a device that has joined or been written over to the state it should show: its stored
// pattern if it has one, otherwise None with the show's brightness. Does nothing while patterns
// are disabled.
void DeviceTestPatterns::giveShowPatternState(int nodeId)
{
    const auto node = nodeObject(nodeId);
    if (!node || !m_patternsEnabled)
        return;
    const NodeAddress address(node->address);
    const auto stored = m_devicePatterns.find(address);
    if (stored != m_devicePatterns.end()) {
        // The device may no longer hold what was last sent, so the intensity must not be skipped
        // as a repeat.
        stored->second.lastIntensity = 255;
        applyPattern(address, stored->second, node.get());
        return;
    }
    const TypeFeatureEntry* type = typeEntry(node->typeKey);
    if (!type || !type->patternFeature || !type->intensityFeature)
        return;
    // Written only where the device reports another pattern, or another intensity than the
    // show's: nothing goes to a device already showing the show's picture. A pattern left on it
    // (another controller's Light All) set its intensity too: the device goes back to what it
    // was read at without one.
    DevicePatternEntry none{m_lastType, 255, TestPatternNone, false, {}};
    // Filled in before applyPattern, because writeIntensity would otherwise note the value the
    // device holds now, which may belong to a pattern someone left on it. The entry is local and
    // not stored, so the device does not count as having a pattern of ours.
    none.intensityBefore = intensityReadWithoutPattern(*node, *type);
    // With neither a known own intensity nor one in the working preset, writeIntensity falls back
    // on the value the device holds. That is worth a warning only if the device reports a pattern
    // other than None.
    if (none.intensityBefore.isEmpty() && workingPresetValue(*node, type->intensityFeature->id).isEmpty()) {
        const QByteArray pattern = node->featureValue(type->patternFeature->id, false);
        if (!pattern.isEmpty() && pattern != type->choiceBytes[0])
            Pylon::logPrint(Pylon::LogNetworkWarning,
                            "%s (device %d of unit %s) was taken showing a test pattern and was never read without "
                            "one: it keeps the brightness it holds, which may be the test pattern's",
                            deviceText(*node).constData(), address.deviceIndex(), addressText(address).constData());
    }
    applyPattern(address, none, node.get());
}

// Returns the intensity last known to be the device's own, or nothing. The type must have both a
// pattern and an intensity feature, which the caller has checked.
QByteArray DeviceTestPatterns::intensityReadWithoutPattern(const ShowObjects::Node& node, const TypeFeatureEntry& type)
{
    const NodeAddress address(node.address);
    // What it holds now counts first: read showing no pattern, its intensity is its own.
    const auto pattern = node.currentFeatureValues.find(type.patternFeature->id);
    const auto intensity = node.currentFeatureValues.find(type.intensityFeature->id);
    if (pattern != node.currentFeatureValues.end() && pattern->second == type.choiceBytes[0]
        && intensity != node.currentFeatureValues.end()
        && intensity->second.size() == int(type.intensityFeature->encodeByteCount))
        return intensity->second;
    // Otherwise the value noted by onNodesChanged serves. Its size is checked again, since it may
    // have been noted when the device had a type with another encoding.
    const auto read = m_intensityWithoutPattern.find(address);
    if (read == m_intensityWithoutPattern.end()
        || read->second.size() != int(type.intensityFeature->encodeByteCount))
        return {};
    return read->second;
}

// Notes each device's intensity whenever its Node changes while it reports the pattern None. A
// later join can then restore that brightness even if the device is showing a pattern by then.
void DeviceTestPatterns::onNodesChanged(const Archive::ArrayChangeSignal& change)
{
    if (!change.changes)
        return;
    for (const auto& entry : *change.changes) {
        const auto node = Archive::objectCast<ShowObjects::Node>(entry.second.newObject);
        // An entry without a new Node, such as a removal, has nothing to read; a value noted
        // earlier stays.
        if (!node)
            continue;
        const TypeFeatureEntry* type = typeEntry(node->typeKey);
        if (!type || !type->patternFeature || !type->intensityFeature)
            continue;
        const auto pattern = node->currentFeatureValues.find(type->patternFeature->id);
        const auto intensity = node->currentFeatureValues.find(type->intensityFeature->id);
        // Both values must have been reported and the pattern must be None: an intensity read
        // under a pattern could be the pattern's and would replace the good value.
        if (pattern == node->currentFeatureValues.end() || pattern->second != type->choiceBytes[0]
            || intensity == node->currentFeatureValues.end()
            || intensity->second.size() != int(type->intensityFeature->encodeByteCount))
            continue;
        m_intensityWithoutPattern[NodeAddress(node->address)] = intensity->second;
    }
}
