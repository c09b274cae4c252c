/*
 * Works out for each online fixture whether its node is to be overridden, and writes 1 or 0 into
 * the override feature of that node's type. Setters, highlight signals and archive changes all end
 * in `applyOverride`, which finds the feature by node type and takes the value from
 * `isFixtureOverridden`. Frames read an immutable snapshot that `publish` swaps in, not the
 * members themselves. The feature map is filled between `start` and `stop`; outside that span
 * `applyOverride` finds no feature and writes nothing.
 */
#include "overrides/dmx_overrides.h"

#include "highlight/highlight_state.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/log/debug_print.h"
#include "show_objects/fixture_library/fixture_feature.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include <set>

using Pylon::bitvector;
using ShowObjects::ColourControl;
using ShowObjects::Fixture;
using ShowObjects::Group;
using ShowObjects::Node;
using ShowObjects::OnlineFixture;

namespace Video {
namespace {

constexpr uint8_t kFixtureDmxMode = ShowObjects::Control::Colour::FixtureDmxMode;
constexpr uint64_t kPixelsPerFixture = 4096;

// The fixtures a light control in fixture DMX mode drives, read from the show as it is now.
// Worked out whole on every change it depends on: a step-by-step patch misses the fixture
// that keeps a control of its own when its group goes, and members gained or lost in place.
bitvector fixturesInDmxMode()
{
    bitvector fixtures(ShowObjects::MAX_N_FIXTURE_OBJECTS);
    for (auto it = Archive::iterate(ShowObjects::COLOUR_CONTROL_ARRAY_ID); it.next();) {
        const auto control = Archive::objectCast<ColourControl>(it.current());
        if (!control || control->modeKind != kFixtureDmxMode)
            continue;
        // A control outlives its group for a moment while a group is taken apart.
        if (control->controlledArray == ShowObjects::GROUP_ARRAY_ID
            && !Archive::getObject<Group>(ShowObjects::GROUP_ARRAY_ID, control->controlledObject))
            continue;
        // The range check comes before `set` because the bitvector has just that many bits.
        // Fixtures not in the archive are left out, which is why adding or removing a fixture
        // calls for a rebuild too.
        for (uint64_t fixture : control->controlledFixtures())
            if (fixture < ShowObjects::MAX_N_FIXTURE_OBJECTS
                && Archive::getObject<Fixture>(ShowObjects::FIXTURE_ARRAY_ID, int64_t(fixture)))
                fixtures.set(fixture);
    }
    return fixtures;
}

// Types that can be driven by DMX carry the override feature with their DMX modes.
std::map<FixtureTypeKey, uint8_t> overrideFeaturesOf(const FixtureLibrary &library)
{
    std::map<FixtureTypeKey, uint8_t> features;
    for (const auto &entry : library.templates()) {
        if (!entry.second.hasDmxModes())
            continue;
        const uint8_t overrideFeatureId = entry.second.dmxModes.overrideFeatureId;
        // A type with DMX modes is expected to name its override feature. Types without them get
        // no entry, which `applyOverride` takes as nothing to write.
        PYLON_CHECK_LOGIC(overrideFeatureId != FixtureFeature::INVALID_ID);
        features[entry.first] = overrideFeatureId;
    }
    return features;
}

} // namespace

OverrideSnapshot::OverrideSnapshot() : dmxModeFixtures(ShowObjects::MAX_N_FIXTURE_OBJECTS) {}

DmxOverrides::DmxOverrides(std::shared_ptr<HighlightState> highlightState, OverrideFeatureSink *sink,
                           const FixtureLibrary &fixtureLibrary, QObject *parent)
    : QObject(parent),
      m_dmxModeFixtures(ShowObjects::MAX_N_FIXTURE_OBJECTS),
      m_highlightState(std::move(highlightState)),
      m_sink(sink),
      m_fixtureLibrary(fixtureLibrary),
      m_published(std::make_shared<const OverrideSnapshot>())
{
}

std::shared_ptr<const OverrideSnapshot> DmxOverrides::snapshot() const
{
    // The lock covers just the copy of the pointer. A published snapshot is replaced, not changed,
    // so a reader keeps one consistent state while the next is swapped in.
    std::lock_guard<std::mutex> lock(m_publishedMutex);
    return m_published;
}

void DmxOverrides::publish()
{
    // Filled before the lock is taken, so that copying the bitvector does not hold up a reader.
    auto next = std::make_shared<OverrideSnapshot>();
    next->remoteControlEnabled = m_remoteControlEnabled;
    next->t6PlusOutputEnabled = m_t6PlusOutputEnabled;
    next->dmxModeFixtures = m_dmxModeFixtures;
    std::lock_guard<std::mutex> lock(m_publishedMutex);
    m_published = std::move(next);
}

void DmxOverrides::start()
{
    m_started = true;
    m_overrideFeatures = overrideFeaturesOf(m_fixtureLibrary);

    // The features and this set are in place before the signals are connected, so the first slot
    // to run already decides from the current show.
    m_dmxModeFixtures = fixturesInDmxMode();
    publish();

    if (m_highlightState) {
        connect(m_highlightState.get(), &HighlightState::fixtureHighlightChanged, this,
                &DmxOverrides::onFixtureHighlightChanged);
        connect(m_highlightState.get(), &HighlightState::layerHighlightChanged, this,
                &DmxOverrides::onLayerHighlightChanged);
        connect(m_highlightState.get(), &HighlightState::moduleHighlightChanged, this,
                &DmxOverrides::onModuleHighlightChanged);
        connect(m_highlightState.get(), &HighlightState::pixelHighlightChanged, this,
                &DmxOverrides::onPixelHighlightChanged);
    }
    // `m_sink` is a QPointer and turns null when the sink is destroyed, so it is checked before
    // each use.
    if (m_sink)
        connect(m_sink.data(), &OverrideFeatureSink::aboutToUnjoinNode, this, &DmxOverrides::onAboutToUnjoinNode);
}

void DmxOverrides::stop()
{
    // Stopping twice (show close, then program end) walks no show that is gone.
    if (!m_started)
        return;
    m_started = false;
    // Disconnected before the loop below, so that no highlight change can write an override back
    // after its node was released.
    if (m_highlightState)
        disconnect(m_highlightState.get(), nullptr, this, nullptr);
    if (m_sink)
        disconnect(m_sink.data(), nullptr, this, nullptr);
    // Every node gets a forced 0, as if it were about to be unjoined. This needs the feature map,
    // which is therefore cleared only afterwards.
    for (auto it = Archive::iterate(ShowObjects::NODE_ARRAY_ID); it.next();)
        onAboutToUnjoinNode(it.current()->objectId());
    m_overrideFeatures.clear();
    m_dmxModeFixtures = bitvector(ShowObjects::MAX_N_FIXTURE_OBJECTS);
    publish();
}

void DmxOverrides::onFixtureTypesChanged()
{
    if (!m_started)
        return;
    std::map<FixtureTypeKey, uint8_t> features = overrideFeaturesOf(m_fixtureLibrary);
    std::set<FixtureTypeKey> moved;
    for (const auto &[type, feature] : features) {
        // A type goes into `moved` if it is new to the map or its id differs, say 12 before and 14
        // now. A type that lost its feature is not collected, as there is no longer an id to write
        // to.
        const auto before = m_overrideFeatures.find(type);
        if (before == m_overrideFeatures.end() || before->second != feature)
            moved.insert(type);
    }
    // Replaced before the loop, because `applyOverride` looks the id up here and would otherwise
    // write to the old one.
    m_overrideFeatures = std::move(features);
    if (moved.empty())
        return;
    // The devices of a type that gained the feature, or moved it, are told where they stand.
    for (auto it = Archive::iterate(ShowObjects::ONLINE_FIXTURE_ARRAY_ID); it.next();) {
        const auto online = Archive::objectCast<OnlineFixture>(it.current());
        const auto node = online && online->nodeId < ShowObjects::MAX_N_NODES
            ? Archive::getObject<Node>(ShowObjects::NODE_ARRAY_ID, online->nodeId)
            : Archive::TypedObjectPtr<Node>();
        if (node && moved.count(node->typeKey))
            applyOverride(uint32_t(online->objectId()), *online, false);
    }
}

void DmxOverrides::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    // Set before the signal and `updateAll`, since both listeners and `isFixtureOverridden` read
    // the member.
    m_enabled = enabled;
    emit enabledChanged(enabled);
    updateAll();
}

void DmxOverrides::setUnpatchedEnabled(bool enabled)
{
    if (enabled == m_unpatchedEnabled)
        return;
    m_unpatchedEnabled = enabled;
    emit unpatchedEnabledChanged(enabled);
    updateAll();
}

void DmxOverrides::setRemoteControlEnabled(bool enabled)
{
    if (enabled == m_remoteControlEnabled)
        return;
    m_remoteControlEnabled = enabled;
    // Published before the signal, so a listener that takes a snapshot finds the new flag in it.
    publish();
    emit remoteControlEnabledChanged(enabled);
    updateAll();
}

void DmxOverrides::setT6PlusOutputEnabled(bool enabled)
{
    if (enabled == m_t6PlusOutputEnabled)
        return;
    // No `updateAll` follows: `isFixtureOverridden` does not read this flag, so no device's
    // override can change with it.
    m_t6PlusOutputEnabled = enabled;
    publish();
    emit t6PlusOutputEnabledChanged(enabled);
}

bool DmxOverrides::isFixtureOverridden(uint32_t fixtureId) const
{
    // The id must be below MAX_N_FIXTURE_OBJECTS, the size of the bitvector.
    const bool dmxMode = m_dmxModeFixtures.test(fixtureId);
    // Example with `m_enabled` off and no highlight: with remote control and unpatched both on, a
    // fixture in DMX mode gives false and any other gives true. With both off it is the other way
    // round.
    return m_enabled || (!m_remoteControlEnabled && dmxMode) || (m_unpatchedEnabled && !dmxMode)
        || (m_highlightState && m_highlightState->isFixtureMarked(int32_t(fixtureId)));
}

void DmxOverrides::updateFixture(uint64_t fixtureId, bool force)
{
    if (fixtureId >= ShowObjects::MAX_N_FIXTURE_OBJECTS)
        return;
    // An online fixture has the same id as its fixture. A fixture without one has no device to
    // write to.
    const auto online = Archive::getObject<OnlineFixture>(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, int64_t(fixtureId));
    if (online)
        applyOverride(uint32_t(fixtureId), *online, force);
}

void DmxOverrides::updateFixtures(const bitvector &fixtures)
{
    for (uint64_t fixture : fixtures)
        updateFixture(fixture, false);
}

void DmxOverrides::updateAll()
{
    for (auto it = Archive::iterate(ShowObjects::ONLINE_FIXTURE_ARRAY_ID); it.next();) {
        const auto online = Archive::objectCast<OnlineFixture>(it.current());
        if (online)
            applyOverride(uint32_t(online->objectId()), *online, false);
    }
}

void DmxOverrides::applyOverride(uint32_t fixtureId, const OnlineFixture &online, bool force)
{
    const auto node = online.nodeId >= ShowObjects::MAX_N_NODES
        ? Archive::TypedObjectPtr<Node>()
        : Archive::getObject<Node>(ShowObjects::NODE_ARRAY_ID, online.nodeId);
    if (!node) {
        Pylon::printErrorLocation("Node for online fixture is null", __LINE__, __FILE__);
        return;
    }
    // A type without the feature is an ordinary case and is passed over silently, unlike the
    // missing node above.
    const auto feature = m_overrideFeatures.find(node->typeKey);
    if (feature == m_overrideFeatures.end() || !m_sink)
        return;
    m_sink->writeOverride(node->address, feature->second, isFixtureOverridden(fixtureId) ? 1 : 0, force);
}

void DmxOverrides::onAboutToUnjoinNode(int nodeId)
{
    // The sign is tested before the cast, which would turn a negative id into a large unsigned
    // one.
    if (nodeId < 0 || uint32_t(nodeId) >= ShowObjects::MAX_N_NODES || !m_sink)
        return;
    const auto node = Archive::getObject<Node>(ShowObjects::NODE_ARRAY_ID, nodeId);
    if (!node)
        return;
    const auto feature = m_overrideFeatures.find(node->typeKey);
    // Written as 0 whatever `isFixtureOverridden` says, and forced, so that it is sent even if the
    // device is thought to hold 0 already.
    if (feature != m_overrideFeatures.end())
        m_sink->writeOverride(node->address, feature->second, 0, true);
}

void DmxOverrides::onFixtureHighlightChanged(const bitvector &cleared, const bitvector &highlighted)
{
    // Cleared does not mean 0: the decision is made anew, and a fixture that lost its highlight
    // may still be overridden by one of the switches.
    updateFixtures(cleared);
    updateFixtures(highlighted);
}

void DmxOverrides::onLayerHighlightChanged(const bitvector &cleared, const bitvector &highlighted)
{
    // Layer ids run on through the fixtures, four to each: layers 8 to 11 all give fixture 2.
    for (uint64_t layer : cleared)
        updateFixture(layer / 4, false);
    for (uint64_t layer : highlighted)
        updateFixture(layer / 4, false);
}

void DmxOverrides::onModuleHighlightChanged(const bitvector &cleared, const bitvector &highlighted)
{
    // Modules are numbered the same way, twenty to a fixture: module 45 gives fixture 2.
    for (uint64_t module : cleared)
        updateFixture(module / 20, false);
    for (uint64_t module : highlighted)
        updateFixture(module / 20, false);
}

void DmxOverrides::onPixelHighlightChanged(const bitvector &deselected, const bitvector &selected)
{
    PYLON_CHECK_LOGIC(deselected.count() < 2);
    PYLON_CHECK_LOGIC(selected.count() < 2);
    const uint64_t deselectedPixel = deselected.findFromWord(0);
    const uint64_t selectedPixel = selected.findFromWord(0);
    const bool hasDeselected = deselectedPixel != bitvector::none;
    const bool hasSelected = selectedPixel != bitvector::none;
    if (!hasDeselected && !hasSelected)
        return;
    // A move within one fixture leaves its decision as it was: pixels 4100 and 8000 both give
    // fixture 1. From 8191 to 8192 the fixture changes from 1 to 2, and both are updated.
    if (hasDeselected && hasSelected && deselectedPixel / kPixelsPerFixture == selectedPixel / kPixelsPerFixture)
        return;
    if (hasDeselected)
        updateFixture(deselectedPixel / kPixelsPerFixture, false);
    // Forced when no pixel was selected before, so the first pixel's fixture is written even if
    // its device is thought to have the value.
    if (hasSelected)
        updateFixture(selectedPixel / kPixelsPerFixture, !hasDeselected);
}

void DmxOverrides::onOnlineFixturesChanged(const Archive::ArrayChangeSignal &change)
{
    if (!change.changes)
        return;
    // Only entries with no old object and a new one count, that is, online fixtures just added.
    for (const auto &entry : *change.changes)
        if (!entry.second.oldObject && entry.second.newObject)
            updateFixture(entry.first, false);
}

void DmxOverrides::refreshDmxModeFixtures()
{
    if (!m_started)
        return;
    const bitvector now = fixturesInDmxMode();
    bitvector changed(ShowObjects::MAX_N_FIXTURE_OBJECTS);
    // The two loops collect what joined and what left: from {1, 2, 3} to {2, 3, 5} the first finds
    // 5, the second 1, and fixtures 2 and 3 are not written.
    for (uint64_t fixture : now)
        if (!m_dmxModeFixtures.test(fixture))
            changed.set(fixture);
    for (uint64_t fixture : m_dmxModeFixtures)
        if (!now.test(fixture))
            changed.set(fixture);
    if (!changed.count())
        return;
    // Replaced before `updateFixtures`, because `isFixtureOverridden` reads this set and would
    // otherwise repeat the old decision.
    m_dmxModeFixtures = now;
    publish();
    updateFixtures(changed);
}

void DmxOverrides::onColourControlsChanged(const Archive::ArrayChangeSignal &)
{
    refreshDmxModeFixtures();
}

void DmxOverrides::onGroupsChanged(const Archive::ArrayChangeSignal &)
{
    // The change is not examined, since a group can alter the set by going away or by its members.
    // If the set comes out the same, the refresh ends without a write.
    refreshDmxModeFixtures();
}

void DmxOverrides::onFixturesChanged(const Archive::ArrayChangeSignal &change)
{
    // Only a fixture added or removed can change the set; moves and edits are many.
    if (change.changes) {
        bool addedOrRemoved = false;
        // An entry with both objects is an edit. A signal without a list cannot rule out an
        // addition or removal, so it goes straight to the refresh.
        for (const auto &entry : *change.changes)
            addedOrRemoved = addedOrRemoved || !entry.second.oldObject || !entry.second.newObject;
        if (!addedOrRemoved)
            return;
    }
    refreshDmxModeFixtures();
}

} // namespace Video
