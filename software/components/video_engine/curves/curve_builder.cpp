/*
 * Builds the input curve, the gamma curves and the white point from the capture preset and sends
 * them, with a colour target per layer, to the devices of subscribed fixtures through a CurveSink.
 * start computes them and then listens for changes to the preset, the gamma settings and the
 * stored targets. The fixture table gives a fixture's node, layer keys and MAC; m_keyFixtures is
 * the reverse index, used when one colour profile changes. A colour entry pairs what the device
 * reported with its target, and is dropped when the last fixture leaves its key.
 */
#include "curves/curve_builder.h"

#include "curves/curve_maths.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"
#include "pylon_core/log/debug_print.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour/colour_maths.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/gamma/gamma_setting.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace ShowObjects;

namespace {

// Owned by createInstance and destroyInstance; the destructor clears it too, so it does not dangle
// if the builder is deleted some other way.
CurveBuilder *g_instance = nullptr;

Archive::TypedObjectPtr<CapturePreset> activePreset()
{
    return Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
}

Archive::TypedObjectPtr<Node> nodeObject(int32_t nodeId)
{
    return nodeId < 0 ? Archive::TypedObjectPtr<Node>() : Archive::getObject<Node>(NODE_ARRAY_ID, nodeId);
}

// A null handle counts as off the wire, so a caller may read the node's address after this check
// alone. A node joined elsewhere is sent nothing.
bool onWire(const Archive::TypedObjectPtr<Node> &node)
{
    return node && !(node->statusFlags & Node::Flag_JOINED_ELSEWHERE);
}

// The id packs manufacturer from bit 0, series from bit 16, product from bit 32 and the layer's
// calibration value from bit 48: 1, 2, 3 and 4 give 0x0004000300020001. A new calibration value
// therefore makes a new key, which onNodesChanged has to follow. The layer index keeps the layers
// of one node apart.
ColourTargetKey layerKey(const Node &node, uint32_t layer)
{
    ColourTargetKey key;
    key.id = uint64_t(node.typeKey.manufacturerId) | uint64_t(node.typeKey.seriesId) << 16
        | uint64_t(node.typeKey.productId) << 32 | uint64_t(uint16_t(node.layerCalibrationValue(int(layer)))) << 48;
    key.index = uint8_t(layer);
    return key;
}

// Takes the top six bytes of the 64-bit address, highest first, and drops the low 16 bits:
// 0x0102030405060708 gives 01 02 03 04 05 06.
CurveBuilder::Mac macOf(uint64_t address)
{
    CurveBuilder::Mac mac{};
    for (int i = 0; i < 6; ++i)
        mac[size_t(i)] = uint8_t(address >> (56 - 8 * i));
    return mac;
}

// Puts the MAC back into the top six bytes and sets the low 16 bits to 0x01FF, so 01 02 03 04 05
// 06 becomes 0x01020304050601FF. Addresses that differ only in their low two bytes share this one
// group address.
uint64_t groupAddress(const CurveBuilder::Mac &mac)
{
    uint64_t v = 0;
    for (uint8_t b : mac)
        v = v << 8 | b;
    return v << 16 | 1u << 8 | 255u;
}

// An all-zero MAC in a fixture's entry means that it is sent to at its node's own address, not
// through a group.
bool isZero(const CurveBuilder::Mac &mac)
{
    return mac == CurveBuilder::Mac{};
}

// The gamma curve the preset's global part uses; a curve the show no longer has reads as
// curve 0, so that brightness still reaches the devices. Null without a global part.
Archive::TypedObjectPtr<GammaSetting> gammaSettingOf(const CapturePreset *preset)
{
    const GlobalScreenProperties *global = preset ? preset->getGlobalProperties() : nullptr;
    return global ? gammaSettingInUse(global->gammaCurve) : Archive::TypedObjectPtr<GammaSetting>();
}

// The 0 for a missing global part does not reach a curve: gammaSettingOf is null in the same case,
// and the callers then skip the build.
unsigned maxBrightnessOf(const CapturePreset *preset)
{
    const GlobalScreenProperties *global = preset ? preset->getGlobalProperties() : nullptr;
    return global ? global->maxBrightness : 0;
}

double colourTempOf(const CapturePreset *preset)
{
    const GlobalScreenProperties *global = preset ? preset->getGlobalProperties() : nullptr;
    return global ? global->colourTemp : 0;
}

// A NaN counts as different even from another NaN, so an edit that involves one leads to a resend
// rather than being taken for no change.
bool powerDiffers(double a, double b)
{
    return std::isnan(a) || std::isnan(b) || a != b;
}

std::vector<uint16_t> gammaCurve(double power, unsigned maxBrightness)
{
    GammaCurve curve{};
    buildGammaCurve(power, curve, maxBrightness);
    return std::vector<uint16_t>(curve.begin(), curve.end());
}

} // namespace

CurveBuilder::CurveBuilder(Video::CurveSink *sink, QObject *parent)
    : QObject(parent), m_sink(sink), m_macTimer(new QTimer(this))
{
    // One expiry sends the whole batch; subscribeFixture arms the timer again when further MACs
    // arrive.
    m_macTimer->setSingleShot(true);
    connect(m_macTimer, &QTimer::timeout, this, &CurveBuilder::onMacBatchTimeout);
}

CurveBuilder::~CurveBuilder()
{
    // The check keeps a builder made outside createInstance from clearing the pointer to the
    // shared one.
    if (g_instance == this)
        g_instance = nullptr;
}

CurveBuilder *CurveBuilder::createInstance(Video::CurveSink *sink)
{
    delete g_instance;
    g_instance = new CurveBuilder(sink);
    return g_instance;
}

CurveBuilder *CurveBuilder::instance()
{
    return g_instance;
}

void CurveBuilder::destroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

std::set<int32_t> CurveBuilder::imageControls()
{
    return {4, 5, 6, 7};
}

void CurveBuilder::start()
{
    const auto preset = activePreset();
    // Only computed here, not sent: the curves must be ready before fixtures subscribe, because
    // subscribing sends whatever the members hold.
    buildInputCurveFrom(preset.get());
    if (const auto setting = gammaSettingOf(preset.get()))
        buildGammaCurves(*setting, maxBrightnessOf(preset.get()));
    setWhitePoint(colourTempOf(preset.get()));

    // Assigning a new transponder destroys the one before it along with its connection, so a
    // repeated start still gets a single call per change.
    m_presetTransponder = std::make_unique<Archive::ObjectTransponder>(CAPTURE_PRESET_ARRAY_ID, 0);
    connect(m_presetTransponder.get(), &Archive::ObjectTransponder::objectChanged, this,
            &CurveBuilder::onCapturePresetChanged);
    m_gammaTransponder = std::make_unique<Archive::ArrayTransponder>(GAMMA_ARRAY_ID);
    connect(m_gammaTransponder.get(), &Archive::ArrayTransponder::arrayChanged, this,
            &CurveBuilder::onGammaSettingsChanged);
    m_targetsTransponder = std::make_unique<Archive::ObjectTransponder>(SINGLETON_ARRAY_ID, ColourTargetLookupId);
    connect(m_targetsTransponder.get(), &Archive::ObjectTransponder::objectChanged, this,
            [this] { onStoredTargetsChanged(); });
    // A second start must not double every colour-data answer.
    if (!m_colourDataConnection && m_sink)
        m_colourDataConnection =
            connect(m_sink.data(), &Video::CurveSink::colourDataReady, this, &CurveBuilder::onColourDataReady);
}

void CurveBuilder::stop()
{
    disconnect(m_colourDataConnection);
    // start tests this handle before it connects, so it is emptied for the next start to connect
    // again.
    m_colourDataConnection = {};
    m_presetTransponder.reset();
    m_gammaTransponder.reset();
    m_targetsTransponder.reset();
    // The tables are emptied directly, without the colourDataUsed signal that removeKeyFixture
    // emits for a dropped key.
    m_colourEntries.clear();
    m_fixtureTable.clear();
    m_keyFixtures.clear();
    m_missingColourSaid.clear();
    // Group sends of the closed show's devices must not go out after the stop.
    m_macGroups.clear();
    m_pendingMacs.clear();
    m_macTimer->stop();
}

void CurveBuilder::requestResend(uint8_t flags)
{
    if (!flags)
        return;
    // The work is queued to the builder's own thread and runs from its event loop, so the caller
    // returns before anything is sent. With the builder as context, a call still waiting when the
    // builder is destroyed is discarded.
    QMetaObject::invokeMethod(
        this,
        [this, flags] {
            if (flags & InputCurves)
                resendInputCurves();
            if (flags & GammaCurves)
                onGammaPropertiesChanged();
            if (flags & ColourTargets)
                resendColourTargets();
        },
        Qt::QueuedConnection);
}

// A missing preset or video part gives the curve of default-constructed properties.
// onCapturePresetChanged compares against the same defaults, and the two must stay alike or a
// video part that comes or goes could be missed.
void CurveBuilder::buildInputCurveFrom(const CapturePreset *preset)
{
    const VideoCaptureProperties *video = preset ? preset->getVideoProperties() : nullptr;
    if (!video) {
        const VideoCaptureProperties neutral;
        m_inputCurve = Video::buildInputCurve(neutral.brightness, neutral.contrast, neutral.lowlight, neutral.gain);
        return;
    }
    m_inputCurve = Video::buildInputCurve(video->brightness, video->contrast, video->lowlight, video->gain);
}

void CurveBuilder::buildGammaCurves(const GammaSetting &setting, unsigned maxBrightness)
{
    // Only simple settings define curves; the others keep the curves already sent.
    if (!setting.isSimple)
        return;
    // Kept together with the curves because sendGammaCurvesTo chooses its selectors by it. When
    // linked, the red power alone shapes all three curves and the green and blue powers are
    // ignored.
    m_coloursLinked = setting.isLinked;
    m_redCurve = gammaCurve(setting.redPower, maxBrightness);
    if (m_coloursLinked) {
        m_greenCurve = m_redCurve;
        m_blueCurve = m_redCurve;
    } else {
        m_greenCurve = gammaCurve(setting.greenPower, maxBrightness);
        m_blueCurve = gammaCurve(setting.bluePower, maxBrightness);
    }
}

void CurveBuilder::setWhitePoint(double kelvin)
{
    // 6500 K takes the D65 daylight point, rounded to three places, which lies slightly off the
    // blackbody locus that the other temperatures use.
    if (kelvin == 6500) {
        m_whiteX = 0.313;
        m_whiteY = 0.329;
    } else {
        blackbodyChromaticity(kelvin, m_whiteX, m_whiteY);
    }
    // Existing entries take the new white point as well, so that later comparisons and profile
    // copies agree with what is sent. Nothing is sent from here; a caller that needs the devices
    // to follow must send afterwards.
    for (auto &entry : m_colourEntries) {
        entry.second.targetData.xy[0] = m_whiteX;
        entry.second.targetData.xy[1] = m_whiteY;
    }
}

// True means that the key has an entry, whether old or just made; an existing entry is not read
// from the sink again. False means that the sink has no data yet, and onColourDataReady tries
// again once it has.
bool CurveBuilder::updateColourEntry(const ColourTargetKey &key)
{
    if (m_colourEntries.count(key))
        return true;
    Video::ColourTarget data;
    if (!m_sink || !m_sink->colourData(key, data))
        return false;
    // The entry is created only after the data has arrived, so a failed request leaves no empty
    // entry that the check above would take for a finished one.
    ColourEntry &entry = m_colourEntries[key];
    entry.deviceData = data;
    entry.targetData = storedTarget(key, data);
    emit colourDataUsed(key);
    return true;
}

// The target of a profile: the show's stored one, else what the devices reported; the white
// point is the preset's.
Video::ColourTarget CurveBuilder::storedTarget(const ColourTargetKey &key, const Video::ColourTarget &deviceData) const
{
    Video::ColourTarget target = deviceData;
    if (const auto lookup = Archive::getObject<ColourTargetLookup>(SINGLETON_ARRAY_ID, ColourTargetLookupId)) {
        const auto stored = lookup->targets.find(key);
        if (stored != lookup->targets.end()) {
            const ColourGamut &g = stored->second;
            // The unusable marker 0xFFFFFFFF becomes -1 here, which sendColourTarget takes as an
            // incomplete target.
            target.luminance = int32_t(g.luminance);
            target.xy = {g.whiteX, g.whiteY, g.redX, g.redY, g.greenX, g.greenY, g.blueX, g.blueY};
        }
    }
    target.xy[0] = m_whiteX;
    target.xy[1] = m_whiteY;
    return target;
}

// The stored targets changed (an edit saved, or undone or redone): every profile takes its
// target from the show again, and the devices of a profile whose target moved are sent it.
void CurveBuilder::onStoredTargetsChanged()
{
    bool changed = false;
    for (auto &entry : m_colourEntries) {
        Video::ColourTarget target = storedTarget(entry.first, entry.second.deviceData);
        // The white point is the preset's whatever an edit left in the entry.
        target.xy[0] = entry.second.targetData.xy[0];
        target.xy[1] = entry.second.targetData.xy[1];
        if (target == entry.second.targetData)
            continue;
        // The entry must be updated before the send, since sendColourTarget reads the target from
        // m_colourEntries.
        entry.second.targetData = target;
        sendColourTargetToAll(entry.first);
        changed = true;
    }
    // Emitted once, after the loop, so listeners find all the entries up to date and cannot
    // disturb the iteration.
    if (changed)
        emit colourTargetsChanged();
}

void CurveBuilder::sendColourTarget(uint32_t fixtureId, int32_t nodeId, const ColourTargetKey &key)
{
    const auto node = nodeObject(nodeId);
    if (!onWire(node)) {
        Pylon::debugPrint("Trying to send colour target to fixId %d but not on wire\n", int(fixtureId));
        return;
    }
    const auto entry = m_colourEntries.find(key);
    if (entry == m_colourEntries.end()) {
        // Every change of the colour temperature sends again: said once per fixture.
        if (m_missingColourSaid.insert(fixtureId).second)
            Pylon::debugPrint("Trying to send colour target to fixId %d but no colour entry\n", int(fixtureId));
        return;
    }
    // Eight coordinates in the order white, red, green, blue, x before y. Those that stay unset go
    // out as 0xFFFF.
    std::array<uint16_t, 8> values;
    values.fill(0xFFFF);
    values[0] = Video::colourCoordinate(m_whiteX);
    values[1] = Video::colourCoordinate(m_whiteY);
    const Video::ColourTarget &t = entry->second.targetData;
    // The primaries and luminance go out together or not at all: with luminance 100 but a NaN for
    // blue y, the device gets luminance -1, 0xFFFF in places 2 to 7, and still the preset's white
    // point.
    bool complete = t.luminance != -1;
    for (double c : t.xy)
        complete = complete && !std::isnan(c);
    int32_t luminance = -1;
    if (complete) {
        for (size_t i = 2; i < 8; ++i)
            values[i] = Video::colourCoordinate(t.xy[i]);
        luminance = t.luminance;
    }
    if (m_sink)
        m_sink->sendColourTarget(node->address, luminance, key.index, values);
}

// The address may be a single device's or a group's. Linked colours need one send under the linked
// selector; otherwise each channel goes out under its own.
void CurveBuilder::sendGammaCurvesTo(uint64_t address)
{
    if (!m_sink)
        return;
    if (m_coloursLinked) {
        m_sink->sendCurve(address, LinkedGammaSelector, m_redCurve);
    } else {
        m_sink->sendCurve(address, RedSelector, m_redCurve);
        m_sink->sendCurve(address, GreenSelector, m_greenCurve);
        m_sink->sendCurve(address, BlueSelector, m_blueCurve);
    }
}

// Picks the group address once the entry has a MAC. In subscribeFixture it is called while the MAC
// is still zero, so there the curve goes to the node's own address.
void CurveBuilder::sendInputCurve(uint32_t fixtureId)
{
    const auto entry = m_fixtureTable.find(fixtureId);
    if (entry == m_fixtureTable.end() || !m_sink)
        return;
    const auto node = nodeObject(entry->second.nodeId);
    if (!onWire(node)) {
        Pylon::debugPrint("Trying to send input curve to fixId %d but not on wire\n", int(fixtureId));
        return;
    }
    m_sink->sendCurve(isZero(entry->second.mac) ? node->address : groupAddress(entry->second.mac), InputSelector,
                      m_inputCurve);
}

void CurveBuilder::sendGammaCurve(uint32_t fixtureId)
{
    const auto entry = m_fixtureTable.find(fixtureId);
    if (entry == m_fixtureTable.end())
        return;
    const auto node = nodeObject(entry->second.nodeId);
    if (!onWire(node)) {
        Pylon::debugPrint("Trying to send gamma curve to fixture %d but not on wire\n", int(fixtureId));
        return;
    }
    sendGammaCurvesTo(isZero(entry->second.mac) ? node->address : groupAddress(entry->second.mac));
}

void CurveBuilder::sendInputCurvesToAll()
{
    if (!m_sink)
        return;
    for (const auto &entry : m_fixtureTable) {
        // Fixtures with a MAC are left to the second loop, which sends once per group: three
        // fixtures that share a MAC cause one send, not three.
        if (!isZero(entry.second.mac))
            continue;
        const auto node = nodeObject(entry.second.nodeId);
        if (onWire(node))
            m_sink->sendCurve(node->address, InputSelector, m_inputCurve);
        else
            Pylon::debugPrint("Trying to send input curve to fixId %d but not on wire\n", int(entry.first));
    }
    for (const auto &group : m_macGroups)
        m_sink->sendCurve(groupAddress(group.first), InputSelector, m_inputCurve);
}

void CurveBuilder::sendGammaCurvesToAll()
{
    for (const auto &entry : m_fixtureTable) {
        if (!isZero(entry.second.mac))
            continue;
        const auto node = nodeObject(entry.second.nodeId);
        if (onWire(node))
            sendGammaCurvesTo(node->address);
        else
            Pylon::debugPrint("Trying to send gamma curve to fixture %d but not on wire\n", int(entry.first));
    }
    for (const auto &group : m_macGroups)
        sendGammaCurvesTo(groupAddress(group.first));
}

// Sends the curves as they stand at the timeout, so a change made while the batch was waiting is
// already included. The pending MACs are a set, and several fixtures behind one MAC lead to one
// round of sends.
void CurveBuilder::onMacBatchTimeout()
{
    m_macTimer->stop();
    for (const Mac &mac : m_pendingMacs) {
        if (m_sink)
            m_sink->sendCurve(groupAddress(mac), InputSelector, m_inputCurve);
        sendGammaCurvesTo(groupAddress(mac));
    }
    m_pendingMacs.clear();
}

void CurveBuilder::addKeyFixture(const ColourTargetKey &key, uint32_t fixtureId)
{
    auto bits = m_keyFixtures.find(key);
    if (bits == m_keyFixtures.end())
        bits = m_keyFixtures.emplace(key, Pylon::bitvector(MAX_N_FIXTURE_OBJECTS)).first;
    // The fixture id is the bit's index, so an id at or above MAX_N_FIXTURE_OBJECTS has no bit and
    // is not recorded.
    if (fixtureId < MAX_N_FIXTURE_OBJECTS)
        bits->second.set(fixtureId);
}

void CurveBuilder::removeKeyFixture(const ColourTargetKey &key, uint32_t fixtureId)
{
    const auto bits = m_keyFixtures.find(key);
    if (bits == m_keyFixtures.end())
        return;
    if (fixtureId < MAX_N_FIXTURE_OBJECTS)
        bits->second.clear(fixtureId);
    // With the last fixture gone, the colour entry goes too, edits to its target included; a later
    // subscriber asks the sink afresh. The key is used again after the erase, so callers must pass
    // a copy, not a reference into these maps.
    if (bits->second.findFromWord(0) == Pylon::bitvector::none) {
        m_keyFixtures.erase(bits);
        m_colourEntries.erase(key);
        emit colourDataUsed(ColourTargetKey());
    }
}

void CurveBuilder::subscribeFixture(uint32_t fixtureId, int32_t nodeId)
{
    // A known fixture is left as it is, so moving one to another node takes an unsubscribe first,
    // as sendDeviceState does.
    if (m_fixtureTable.count(fixtureId))
        return;
    const auto node = nodeObject(nodeId);
    if (!onWire(node))
        return;
    const uint64_t address = node->address;
    // Equal low bytes, as in an address ending in 0x0101, lead to the group path, where the MAC is
    // noted and the curves wait for the batch. An address ending in 0x0102 has its curves sent at
    // once to the node itself.
    const bool singleDevice = uint8_t(address >> 8) == uint8_t(address);
    bool counted = false;
    for (uint32_t layer = 0; layer < node->layerCount; ++layer) {
        const ColourTargetKey key = layerKey(*node, layer);
        addKeyFixture(key, fixtureId);
        FixtureCurveEntry &entry = m_fixtureTable[fixtureId];
        entry.nodeId = nodeId;
        entry.layerKeys.push_back(key);
        if (!singleDevice) {
            sendInputCurve(fixtureId);
            sendGammaCurve(fixtureId);
        } else {
            entry.mac = macOf(address);
            // The group counts fixtures, not layers: a node with three layers adds one, matching
            // the single decrement in unsubscribeFixture. Counting layers would keep the group
            // alive after its last fixture had left.
            if (!counted) {
                ++m_macGroups[entry.mac];
                counted = true;
            }
            m_pendingMacs.insert(entry.mac);
            // A running timer is not restarted, so the batch goes out about 100 ms after its first
            // MAC however many more follow.
            if (!m_macTimer->isActive())
                m_macTimer->start(100);
        }
        // Colour targets are not batched. If the sink has no data for the key yet,
        // onColourDataReady sends the target later.
        if (updateColourEntry(key))
            sendColourTarget(fixtureId, nodeId, key);
    }
}

void CurveBuilder::unsubscribeFixture(uint32_t fixtureId)
{
    const auto entry = m_fixtureTable.find(fixtureId);
    if (entry == m_fixtureTable.end()) {
        Pylon::debugPrint("FixId %d already unsubscribed\n", int(fixtureId));
        return;
    }
    if (!isZero(entry->second.mac)) {
        const auto group = m_macGroups.find(entry->second.mac);
        // With two fixtures behind the MAC, the first to leave lowers the count to 1 and the group
        // stays; the second brings it to 0 and ends the group sends.
        if (group != m_macGroups.end() && --group->second <= 0)
            m_macGroups.erase(group);
    }
    // Copied because erasing the table entry destroys its vector, and the keys are still needed to
    // clear the reverse index.
    const std::vector<ColourTargetKey> keys = entry->second.layerKeys;
    m_fixtureTable.erase(entry);
    m_missingColourSaid.erase(fixtureId);
    for (const ColourTargetKey &key : keys)
        removeKeyFixture(key, fixtureId);
}

void CurveBuilder::onOnlineFixturesChanged(const Archive::ArrayChangeSignal &change)
{
    if (!change.changes)
        return;
    for (const auto &item : *change.changes) {
        const Archive::ObjectChange &c = item.second;
        // A null object and a deleted one both count as absent. Only a change from absent to
        // present subscribes, and only the opposite unsubscribes.
        const bool added = !c.oldObject || c.oldObject.isDeleted();
        const bool removed = !c.newObject || c.newObject.isDeleted();
        if (added && !removed) {
            const auto online = Archive::objectCast<OnlineFixture>(c.newObject);
            if (online)
                subscribeFixture(c.objectId, int32_t(online->nodeId));
        } else if (removed && !added) {
            unsubscribeFixture(c.objectId);
        }
    }
}

void CurveBuilder::onNodesChanged(const Archive::ArrayChangeSignal &change)
{
    if (!change.changes || !m_sink)
        return;
    for (const auto &item : *change.changes) {
        const int32_t fixture = m_sink->fixtureForNode(int32_t(item.first));
        if (fixture < 0)
            continue;
        auto entry = m_fixtureTable.find(uint32_t(fixture));
        const auto node = Archive::objectCast<Node>(item.second.newObject);
        if (entry == m_fixtureTable.end() || !node || node.isDeleted())
            continue;
        // A node's type or calibration value may have changed, and with it the layer keys. Layers
        // whose key moved are taken out of the old profile and entered in the new one; the curves
        // do not depend on the key and are not sent again.
        for (size_t layer = 0; layer < entry->second.layerKeys.size(); ++layer) {
            const ColourTargetKey key = layerKey(*node, uint32_t(layer));
            // Must be a copy: the slot is overwritten below, before the old key is released.
            const ColourTargetKey old = entry->second.layerKeys[layer];
            if (key == old)
                continue;
            entry->second.layerKeys[layer] = key;
            removeKeyFixture(old, uint32_t(fixture));
            addKeyFixture(key, uint32_t(fixture));
            if (updateColourEntry(key))
                sendColourTarget(uint32_t(fixture), entry->second.nodeId, key);
        }
    }
}

void CurveBuilder::sendDeviceState(int32_t nodeId)
{
    if (!m_sink)
        return;
    const auto entry = std::find_if(m_fixtureTable.begin(), m_fixtureTable.end(),
                                    [nodeId](const auto &e) { return e.second.nodeId == nodeId; });
    const auto node = nodeObject(nodeId);
    if (entry == m_fixtureTable.end()) {
        // A device that drives a fixture before its online entry says so (it left and came
        // back at once): the fixture follows it now, and a new subscription sends it all.
        const int32_t fixture = m_sink->fixtureForNode(nodeId);
        if (fixture < 0 || !onWire(node))
            return;
        // subscribeFixture returns at once for a fixture it knows, so the entry that points to the
        // former node has to go first.
        if (m_fixtureTable.count(uint32_t(fixture)))
            unsubscribeFixture(uint32_t(fixture));
        subscribeFixture(uint32_t(fixture), nodeId);
        return;
    }
    if (!onWire(node))
        return;
    // The members are rebuilt from the show first, so the device gets the present state even if a
    // change notice has yet to arrive. The sends below use the node's own address, also for a
    // fixture with a MAC, and so do not go to its group address.
    const auto preset = activePreset();
    buildInputCurveFrom(preset.get());
    if (const auto setting = gammaSettingOf(preset.get()))
        buildGammaCurves(*setting, maxBrightnessOf(preset.get()));
    setWhitePoint(colourTempOf(preset.get()));
    m_sink->sendCurve(node->address, InputSelector, m_inputCurve);
    sendGammaCurvesTo(node->address);
    for (const ColourTargetKey &key : entry->second.layerKeys)
        if (updateColourEntry(key))
            sendColourTarget(entry->first, nodeId, key);
}

void CurveBuilder::resendInputCurves()
{
    buildInputCurveFrom(activePreset().get());
    sendInputCurvesToAll();
}

void CurveBuilder::onGammaPropertiesChanged()
{
    const auto preset = activePreset();
    const auto setting = gammaSettingOf(preset.get());
    // Without a setting the earlier curves are kept and nothing is sent.
    if (!setting) {
        Pylon::debugPrint("onGammaPropertiesChanged for missing GammaSetting object\n");
        return;
    }
    buildGammaCurves(*setting, maxBrightnessOf(preset.get()));
    sendGammaCurvesToAll();
}

void CurveBuilder::resendColourTargets()
{
    // Has to come before the sends, because sendColourTarget takes the white point from the
    // members and not from the entry.
    setWhitePoint(colourTempOf(activePreset().get()));
    for (const auto &entry : m_fixtureTable)
        for (const ColourTargetKey &key : entry.second.layerKeys)
            sendColourTarget(entry.first, entry.second.nodeId, key);
}

// Changes the entry and the devices but not the show's stored targets. The next change to those
// makes onStoredTargetsChanged put the stored target back, except for the white point. A key
// without an entry is ignored.
void CurveBuilder::setColourTarget(const ColourTargetKey &key, const Video::ColourTarget &data)
{
    const auto entry = m_colourEntries.find(key);
    if (entry == m_colourEntries.end())
        return;
    entry->second.targetData = data;
    sendColourTargetToAll(key);
}

void CurveBuilder::sendColourTargetToAll(const ColourTargetKey &key)
{
    const auto bits = m_keyFixtures.find(key);
    if (bits == m_keyFixtures.end())
        return;
    // The loop runs over a copy, so it stays valid even if the set is altered or erased during a
    // send.
    const Pylon::bitvector fixtures = bits->second;
    for (uint64_t id : fixtures)
        if (const auto online = Archive::getObject<OnlineFixture>(ONLINE_FIXTURE_ARRAY_ID, int64_t(id)))
            sendColourTarget(uint32_t(id), int32_t(online->nodeId), key);
}

void CurveBuilder::colourEntries(ColourEntries &out) const
{
    out = m_colourEntries;
}

Video::ColourProfileMap CurveBuilder::copyColourProfiles() const
{
    Video::ColourProfileMap profiles;
    for (const auto &entry : m_colourEntries)
        profiles[entry.first] = {Video::colourGamutOf(entry.second.deviceData),
                                 Video::colourGamutOf(entry.second.targetData)};
    return profiles;
}

void CurveBuilder::onColourDataReady(const ColourTargetKey &key)
{
    const auto bits = m_keyFixtures.find(key);
    if (bits != m_keyFixtures.end()) {
        // The data has arrived, so the note that a missing entry was logged is cleared; should the
        // entry be missing again later, it is logged once more.
        for (uint64_t id : bits->second)
            m_missingColourSaid.erase(uint32_t(id));
    }
    // The entry is made even when no fixture uses the key, since updateColourEntry runs before the
    // second test. For a key that already has an entry, the target held is sent again.
    if (!updateColourEntry(key) || bits == m_keyFixtures.end())
        return;
    const Pylon::bitvector fixtures = bits->second;
    for (uint64_t id : fixtures)
        if (const auto online = Archive::getObject<OnlineFixture>(ONLINE_FIXTURE_ARRAY_ID, int64_t(id)))
            sendColourTarget(uint32_t(id), int32_t(online->nodeId), key);
}

void CurveBuilder::onCapturePresetChanged(const Archive::ObjectChangeSignal &change)
{
    const auto before = Archive::objectCast<CapturePreset>(change.oldObject);
    const auto after = Archive::objectCast<CapturePreset>(change.newObject);
    if (!before || !after)
        return;
    const GlobalScreenProperties *g0 = before->getGlobalProperties();
    const GlobalScreenProperties *g1 = after->getGlobalProperties();
    const GlobalScreenProperties none;
    const GlobalScreenProperties &a = g0 ? *g0 : none;
    const GlobalScreenProperties &b = g1 ? *g1 : none;
    // Whether the part exists is compared as well as its values: a global part that appears with
    // default values looks equal to none, yet gammaSettingOf goes from null to a curve. The
    // maximum brightness belongs here because it is built into the gamma curves.
    if (bool(g0) != bool(g1) || a.gammaCurve != b.gammaCurve || a.maxBrightness != b.maxBrightness)
        onGammaPropertiesChanged();
    if (bool(g0) != bool(g1) || a.colourTemp != b.colourTemp)
        resendColourTargets();
    const VideoCaptureProperties *v0 = before->getVideoProperties();
    const VideoCaptureProperties *v1 = after->getVideoProperties();
    const VideoCaptureProperties neutral;
    const VideoCaptureProperties &x = v0 ? *v0 : neutral;
    const VideoCaptureProperties &y = v1 ? *v1 : neutral;
    // No test for the part's existence is needed here, because a missing video part and one with
    // default values give the same curve.
    if (x.brightness != y.brightness || x.contrast != y.contrast || x.lowlight != y.lowlight || x.gain != y.gain) {
        buildInputCurveFrom(activePreset().get());
        sendInputCurvesToAll();
    }
}

void CurveBuilder::onGammaSettingsChanged(const Archive::ArrayChangeSignal &change)
{
    if (!change.changes)
        return;
    const auto preset = activePreset();
    const auto inUse = gammaSettingOf(preset.get());
    if (!inUse)
        return;
    // Looked up by the id of the setting found, not by the preset's number, since a preset that
    // names a missing curve uses curve 0. Edits to other settings end here without a send.
    const auto item = change.changes->find(uint32_t(inUse->objectId()));
    if (item == change.changes->end())
        return;
    const auto before = Archive::objectCast<GammaSetting>(item->second.oldObject);
    const auto after = Archive::objectCast<GammaSetting>(item->second.newObject);
    if (!before || !after || before.isDeleted() || after.isDeleted())
        return;
    bool changed = before->isSimple != after->isSimple || before->isLinked != after->isLinked
        || powerDiffers(before->redPower, after->redPower);
    // Green and blue count only when unlinked: moving the green power of a linked setting from 2.2
    // to 2.4 sends nothing. Unlinking is itself seen as a change above, and then all three curves
    // are built.
    if (!after->isLinked)
        changed = changed || powerDiffers(before->greenPower, after->greenPower)
            || powerDiffers(before->bluePower, after->bluePower);
    if (!changed)
        return;
    buildGammaCurves(*after, maxBrightnessOf(preset.get()));
    sendGammaCurvesToAll();
}
