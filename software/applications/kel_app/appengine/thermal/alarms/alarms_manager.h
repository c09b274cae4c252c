#pragma once
// Writes a log line each time a device feature that the type library marks with an alarm
// band enters the band ("triggered") or leaves it ("cleared"). Watches every discovered
// device with the device range 0..0 under its own type, and every device patched to a
// fixture under the fixture's type.
#include "show_objects/fixture_library/fixture_type_key.h"

#include "pylon_core/archive/change_signals.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <set>

class FixtureLibrary;
class FixtureTemplate;
namespace ShowObjects {
class Node;
}

namespace Thermal {

struct AlarmDefinition {
    QString featureName;
    int64_t rangeMin = 0, rangeMax = 0;
    int64_t encodeMin = 0, encodeMax = 0;
    int64_t alarmLow = 0, alarmHigh = 0; // in encoded units
    // The value range does not convert (unset or degenerate): band and value stay raw.
    bool raw = true;
    bool active = false;
};
using AlarmDefinitions = std::map<uint8_t, AlarmDefinition>;

class AlarmsManager : public QObject {
    Q_OBJECT
public:
    static constexpr uint32_t kAlarmPriority = 131; // system facility, error severity

    // How the manager reaches the device network: a feature listener is registered once,
    // then a device's alarm features are subscribed by node id.
    struct FeatureSource {
        using Listener = std::function<void(int nodeId, uint8_t featureId, const QByteArray& oldValue,
                                            const QByteArray& newValue)>;
        std::function<int(Listener)> addListener;
        std::function<void(int listenerIndex, int nodeId, const std::set<uint8_t>& featureIds)> subscribe;
        // Whether the device reported the feature: until it does, the node holds zero bytes in
        // its place, which are no value of the device's. Unset: every value held was reported.
        std::function<bool(const ShowObjects::Node& node, uint8_t featureId)> reported;
    };

    AlarmsManager(FeatureSource source, FixtureLibrary& library, QObject* parent = nullptr);

    // The program's manager on the node controller's feature listeners; the application
    // owns it until the end.
    static AlarmsManager* create(FixtureLibrary& library);
    static AlarmsManager* instance();
    ~AlarmsManager() override;

    void onNodesChanged(const Archive::ArrayChangeSignal& change);
    void onOnlineFixturesChanged(const Archive::ArrayChangeSignal& change);
    // The feature listener; only the new value counts.
    void onFeatureValueChanged(int nodeId, uint8_t featureId, const QByteArray& oldValue, const QByteArray& newValue);
    // The types were read again, or the show's own types came or went: every band is worked
    // out again from the types as they are now, and each watched device is held against it.
    void onFixtureTypesChanged();
    // The show closed: its devices and its own types leave with it.
    void clear();

    // The alarm bands of a type, in encoded units, cached per type.
    const AlarmDefinitions& definitionsFor(const FixtureTemplate& fixtureTemplate);
    bool isWatched(int nodeId) const { return m_watched.count(nodeId) != 0; }

private:
    struct WatchedNode {
        int fixtureId = -1; // -1: a range 0..0 device watched under its own type
        AlarmDefinitions alarms;
    };

    // `previous`: the bands the device was held against until now; a band it is still in
    // writes no second "triggered".
    void watch(const ShowObjects::Node& node, int nodeId, int fixtureId, const FixtureTemplate& fixtureTemplate,
               const AlarmDefinitions* previous = nullptr);
    void evaluate(const ShowObjects::Node& node, WatchedNode& record, uint8_t featureId, const QByteArray& value);
    QString deviceLabel(const ShowObjects::Node& node, const WatchedNode& record) const;

    FeatureSource m_source;
    FixtureLibrary& m_library;
    int m_listenerIndex = -1;
    std::map<int, WatchedNode> m_watched;
    std::map<FixtureTypeKey, AlarmDefinitions> m_definitionsByType;
};

} // namespace Thermal
