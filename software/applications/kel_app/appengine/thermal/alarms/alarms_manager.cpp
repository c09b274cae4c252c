/*
 * Holds the alarm bands of each watched device against incoming feature values and logs only when
 * a value crosses into or out of its band. definitionsFor converts a type's limits to encoded
 * units and caches them; watch copies them into the device's record, judges values already
 * reported and subscribes to the features, after which the listener passes new values to evaluate.
 * The archive handlers and onFixtureTypesChanged decide which devices have a record. The active
 * flag that prevents repeated lines is kept in that record, never in the cache shared by devices
 * of one type.
 */
#include "alarms_manager.h"

#include "network_comms/controller/node_controller.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/log/log.h"

#include <algorithm>
#include <cmath>

using namespace ShowObjects;

namespace Thermal {

namespace {

AlarmsManager* g_instance = nullptr;

bool isRangeZero(uint64_t address)
{
    return (address & 0xFFFF) == 0;
}

// A band limit in encoded units; the caller has checked that both ranges are usable.
int64_t toEncoded(int64_t limit, const AlarmDefinition& d)
{
    // Scales linearly by the ratio of the two spans. With range 0..200 and encoding 0..100, f is
    // 0.5, so a limit of 75 gives 37.5 and is floored to 37.
    const double f = double(d.encodeMax - d.encodeMin) / double(d.rangeMax - d.rangeMin);
    // A limit outside the range is first pulled to its nearer end: 250 in 0..200 becomes 200.
    // std::clamp needs its bounds in order, hence min and max for a range given backwards.
    const int64_t a = std::clamp(limit, std::min(d.rangeMin, d.rangeMax), std::max(d.rangeMin, d.rangeMax));
    return int64_t(std::floor(double(d.encodeMin) + double(a - d.rangeMin) * f));
}

} // namespace

AlarmsManager::AlarmsManager(FeatureSource source, FixtureLibrary& library, QObject* parent)
    : QObject(parent), m_source(std::move(source)), m_library(library)
{
    if (m_source.addListener)
        m_listenerIndex = m_source.addListener(
            [this](int node, uint8_t feature, const QByteArray& old, const QByteArray& now) {
                onFeatureValueChanged(node, feature, old, now);
            });
}

AlarmsManager::~AlarmsManager()
{
    if (g_instance == this)
        g_instance = nullptr;
}

AlarmsManager* AlarmsManager::create(FixtureLibrary& library)
{
    FeatureSource source;
    // Each callback looks the controller up when it runs, so a missing one is handled per call: no
    // listener index, no subscription, and every value counted as reported.
    source.addListener = [](FeatureSource::Listener listener) {
        NodeController* controller = NodeController::instance();
        return controller ? controller->addFeatureListener(std::move(listener)) : -1;
    };
    source.subscribe = [](int listener, int node, const std::set<uint8_t>& features) {
        if (NodeController* controller = NodeController::instance())
            controller->subscribeFeatures(listener, node, features);
    };
    source.reported = [](const Node& node, uint8_t featureId) {
        const NodeController* controller = NodeController::instance();
        const std::optional<DiscoveredNode> device =
            controller ? controller->discoveredNode(NodeAddress(node.address)) : std::nullopt;
        // A set bit means the feature is still unread. A device the controller has not discovered
        // counts as reported. The modulo keeps the shift below 64, beyond which it would be
        // undefined.
        return !device || !(device->unreadMask & (uint64_t(1) << (featureId % 64)));
    };
    g_instance = new AlarmsManager(std::move(source), library);
    return g_instance;
}

AlarmsManager* AlarmsManager::instance()
{
    return g_instance;
}

const AlarmDefinitions& AlarmsManager::definitionsFor(const FixtureTemplate& fixtureTemplate)
{
    const auto cached = m_definitionsByType.find(fixtureTemplate.typeKey);
    if (cached != m_definitionsByType.end())
        return cached->second;
    AlarmDefinitions definitions;
    for (const FixtureFeature& feature : fixtureTemplate.features) {
        const auto [alarmMin, givenMax] = feature.alarmLimits;
        if (alarmMin == FixtureFeature::UNSET)
            continue;
        // With only a lower limit the band is that single value: a limit of 80 alone gives 80..80
        // before conversion.
        const int64_t alarmMax = givenMax == FixtureFeature::UNSET ? alarmMin : givenMax;
        AlarmDefinition d;
        d.featureName = feature.name;
        d.rangeMin = feature.rangeMin;
        d.rangeMax = feature.rangeMax;
        d.encodeMin = feature.encodeMin;
        d.encodeMax = feature.encodeMax;
        // A range that is unset or empty on either side converts nothing: dividing by it
        // would carry an infinity or NaN into the band.
        const auto unset = [](int64_t v) { return v == FixtureFeature::UNSET; };
        d.raw = unset(d.rangeMin) || unset(d.rangeMax) || unset(d.encodeMin) || unset(d.encodeMax)
            || d.rangeMin == d.rangeMax || d.encodeMin == d.encodeMax;
        d.alarmLow = d.raw ? alarmMin : toEncoded(alarmMin, d);
        d.alarmHigh = d.raw ? alarmMax : toEncoded(alarmMax, d);
        definitions[feature.id] = d;
    }
    return m_definitionsByType.emplace(fixtureTemplate.typeKey, std::move(definitions)).first->second;
}

void AlarmsManager::watch(const Node& node, int nodeId, int fixtureId, const FixtureTemplate& fixtureTemplate,
                          const AlarmDefinitions* previous)
{
    const AlarmDefinitions& definitions = definitionsFor(fixtureTemplate);
    WatchedNode& record = m_watched[nodeId];
    record.fixtureId = fixtureId;
    // The record gets its own copy, so a change of active here does not reach other devices of the
    // same type.
    record.alarms = definitions;
    // Without previous the copied bands start inactive, so a reported value already inside its
    // band logs "triggered" at once. A band that previous did not contain starts inactive too.
    if (previous) {
        for (auto& [featureId, d] : record.alarms) {
            const auto was = previous->find(featureId);
            d.active = was != previous->end() && was->second.active;
        }
    }
    std::set<uint8_t> features;
    for (const auto& entry : definitions) {
        features.insert(entry.first);
        // A feature not yet read is judged when its read comes, through the listener.
        if (m_source.reported && !m_source.reported(node, entry.first))
            continue;
        const QByteArray value = node.featureValue(entry.first, true);
        if (!value.isEmpty())
            evaluate(node, record, entry.first, value);
    }
    if (m_source.subscribe)
        m_source.subscribe(m_listenerIndex, nodeId, features);
}

void AlarmsManager::evaluate(const Node& node, WatchedNode& record, uint8_t featureId, const QByteArray& bytes)
{
    const std::optional<uint64_t> decoded = FixtureFeature::decodeValue(bytes);
    // Bytes that cannot be decoded leave the state as it is, neither triggering nor clearing.
    if (!decoded)
        return;
    const auto found = record.alarms.find(featureId);
    if (found == record.alarms.end())
        return;
    AlarmDefinition& d = found->second;
    const int64_t value = int64_t(*decoded);
    // Both ends belong to the band. With a band of 37..50 the values 36, 37, 50 and 51 in turn
    // give one "triggered" at 37 and one "cleared" at 51.
    const bool now = d.alarmLow <= value && value <= d.alarmHigh;
    if (now == d.active)
        return;
    d.active = now;
    int64_t shown = value;
    // Converts back to the value range for the log. With range 0..200 and encoding 0..100, an
    // encoded 37 is shown as 74, so a limit of 75, floored to 37 by toEncoded, can trigger with 74
    // in the line.
    if (!d.raw) {
        const double ratio = double(value - d.encodeMin) / double(d.encodeMax - d.encodeMin);
        shown = d.rangeMin + int64_t(std::round(ratio * double(d.rangeMax - d.rangeMin)));
    }
    // All four texts go into one arg call, which replaces the markers in a single pass, so a "%2"
    // inside a device name is not taken for a marker.
    const QString line = QStringLiteral("%1: Alarm %2 for %3 (value %4)")
                             .arg(deviceLabel(node, record),
                                  d.active ? QStringLiteral("triggered") : QStringLiteral("cleared"), d.featureName,
                                  QString::number(shown));
    // Names come from files and devices: passed as an argument, never as the format.
    Pylon::logPrint(kAlarmPriority, "%s", line.toLatin1().constData());
}

QString AlarmsManager::deviceLabel(const Node& node, const WatchedNode& record) const
{
    if (record.fixtureId == -1)
        return QStringLiteral("%1 %2").arg(node.name).arg(node.featureUInt16(true));
    const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, record.fixtureId);
    const auto directory = Archive::getObject<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId);
    if (!fixture || !directory)
        return QStringLiteral("???");
    const auto number = directory->reverseMap.find(record.fixtureId);
    if (number == directory->reverseMap.end())
        return QStringLiteral("???");
    return QStringLiteral("%1 %2").arg(fixture->name).arg(qint64(number->second));
}

void AlarmsManager::onFeatureValueChanged(int nodeId, uint8_t featureId, const QByteArray&, const QByteArray& newValue)
{
    // The listener stays registered after clear, and values for nodes without a record are dropped
    // here.
    const auto record = m_watched.find(nodeId);
    if (record == m_watched.end())
        return;
    const auto node = Archive::getObject<Node>(NODE_ARRAY_ID, nodeId);
    if (node)
        evaluate(*node, record->second, featureId, newValue);
}

void AlarmsManager::onFixtureTypesChanged()
{
    // Emptied first, or watch would get the old bands back from definitionsFor.
    m_definitionsByType.clear();
    std::map<int, WatchedNode> watched;
    // Moving the records out lets watch fill m_watched during the loop and keeps the old bands
    // intact for previous, which must not point into the record being overwritten. Devices skipped
    // below thereby lose their watch.
    watched.swap(m_watched);
    for (const auto& [nodeId, record] : watched) {
        const auto node = Archive::getObject<Node>(NODE_ARRAY_ID, uint32_t(nodeId));
        if (!node)
            continue;
        FixtureTypeKey type = node->typeKey;
        if (record.fixtureId != -1) {
            const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, uint32_t(record.fixtureId));
            if (!fixture)
                continue;
            type = fixture->fixTypeKey;
        }
        // A type gone from the library watches nothing, as it would not at the start.
        if (const FixtureTemplate* t = m_library.findTemplate(type))
            watch(*node, nodeId, record.fixtureId, *t, &record.alarms);
    }
}

void AlarmsManager::clear()
{
    m_watched.clear();
    m_definitionsByType.clear();
}

void AlarmsManager::onNodesChanged(const Archive::ArrayChangeSignal& change)
{
    if (!change.changes)
        return;
    for (const auto& [id, entry] : *change.changes) {
        const auto added = Archive::objectCast<Node>(entry.newObject);
        const auto removed = Archive::objectCast<Node>(entry.oldObject);
        // Only a pure addition or removal counts; an entry with both objects is a change to an
        // existing node and is passed over.
        if (added && !removed) {
            if (!isRangeZero(added->address))
                continue;
            if (const FixtureTemplate* t = m_library.findTemplate(added->typeKey))
                watch(*added, int(id), -1, *t);
        } else if (removed && !added) {
            if (isRangeZero(removed->address))
                m_watched.erase(int(id));
        }
    }
}

void AlarmsManager::onOnlineFixturesChanged(const Archive::ArrayChangeSignal& change)
{
    if (!change.changes)
        return;
    // Maps a node to the fixture it is now linked to. Here -1 means that the link only went away,
    // not "watched under its own type" as in WatchedNode.
    std::map<uint32_t, int> fixtureOfNode;
    for (const auto& [id, entry] : *change.changes) {
        const auto added = Archive::objectCast<OnlineFixture>(entry.newObject);
        const auto removed = Archive::objectCast<OnlineFixture>(entry.oldObject);
        // An addition overwrites while a removal uses try_emplace, so a node moved from fixture 5
        // to fixture 9 in one change ends as 9, whichever entry comes first.
        if (added && !removed)
            fixtureOfNode[added->nodeId] = int(id);
        else if (removed && !added)
            fixtureOfNode.try_emplace(removed->nodeId, -1);
    }
    for (const auto& [nodeId, fixtureId] : fixtureOfNode) {
        if (fixtureId == -1) {
            m_watched.erase(int(nodeId));
            continue;
        }
        const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, fixtureId);
        const auto node = Archive::getObject<Node>(NODE_ARRAY_ID, nodeId);
        if (!fixture || !node) // a link to a device that is already gone cannot be watched
            continue;
        if (const FixtureTemplate* t = m_library.findTemplate(fixture->fixTypeKey))
            watch(*node, int(nodeId), fixtureId, *t);
    }
}

} // namespace Thermal
