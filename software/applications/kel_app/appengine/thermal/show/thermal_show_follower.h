#pragma once
// Keeps the thermal manager's tables in step with the open show: which thermal-capable
// fixtures sit in which group, which device each one is linked to, the group names that
// partner datagrams use and the operator's thermal settings. Runs the manager's 1 s tick
// while a show is running.
#include "appengine/thermal/state/thermal_manager.h"

#include "pylon_core/archive/change_signals.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace Archive {
class ArrayTransponder;
class ObjectTransponder;
} // namespace Archive
class FixtureLibrary;

namespace Thermal {

// The device of one tracked fixture and, for a device that holds a single device index,
// its base address (the same MAC with device range 0..0), whose temperature counts too.
struct ThermalFixtureLink {
    FixtureTypeKey type;
    uint64_t address = 0;
    FixtureTypeKey baseType; // zero: no base address
    uint64_t base = 0;
    std::set<int> groups;
};

class ThermalShowFollower : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 1000;
    // A show opened again this soon after it closed finds its wall about as hot as it left it.
    static constexpr uint64_t kSameWallMs = 60000;

    ThermalShowFollower(ThermalManager& manager, FixtureLibrary& library, QObject* parent = nullptr);
    ~ThermalShowFollower() override;

    // After the show's video engine started: watches the show, builds the tables, runs
    // the first full recalculation and starts the tick.
    void start();
    // The show is closing: tick stopped, watchers gone, tables and partner data emptied.
    // The levels last handed to the video engine stay; should the same show start again
    // within kSameWallMs (a refused opening reopens the show open before), its throttling
    // goes on from them.
    void stop();
    bool isStarted() const { return bool(m_fixtureWatcher); }
    // Real milliseconds between ticks; a test peer shortens it together with its clocks.
    void setTickInterval(int ms) { m_timer.setInterval(ms); }

    // Devices linked to or unlinked from fixtures (the application forwards these).
    void onOnlineFixturesChanged(const Archive::ArrayChangeSignal& change);
    // The device types were read again: which fixtures take part, and the limits of each type,
    // are worked out from them anew.
    void onFixtureTypesChanged();

    // Whether a fixture type takes part in thermal throttling at all.
    static bool isThermalCapable(const FixtureLibrary& library, const FixtureTypeKey& type);
    // The address of the device linked to a fixture; none when the fixture is not linked
    // or its device is gone.
    static std::optional<uint64_t> fixtureNodeAddress(uint32_t fixtureId);

    const std::map<int, ThermalFixtureLink>& fixtureLinks() const { return m_links; }

private:
    void onFixturesChanged(const Archive::ArrayChangeSignal& change);
    void onGroupsChanged(const Archive::ArrayChangeSignal& change);
    void onThermalSettingsChanged(const Archive::ObjectChangeSignal& change);

    // What the show asks of the manager: per group and type, its thermal-capable fixtures and
    // the addresses whose temperatures count (each linked device, and the base address of a
    // unit while any of its fixtures is in the group).
    struct TypeTable {
        std::set<int> fixtures;
        std::set<uint64_t> addresses;
    };
    struct ShowTables {
        std::map<std::pair<int, FixtureTypeKey>, TypeTable> types;
        std::map<int, ThermalFixtureLink> links;
        std::map<std::pair<uint64_t, int>, std::set<int>> baseAddressFixtures;
    };
    ShowTables tablesOfShow() const;
    // Brings the manager's tables to what the show asks, keeping the state of every type that
    // stays; true when anything changed.
    bool followShow();

    // Every held group's switch and type limits, and the mode, as the show and the types say.
    void applySettings();
    void rebuildGroups();
    void rebuildGroupNames();
    ThermalTypeSettings settingsFor(int group, const FixtureTypeKey& type) const;
    static bool groupEnabled(int group);

    ThermalManager& m_manager;
    FixtureLibrary& m_library;
    QTimer m_timer;
    std::unique_ptr<Archive::ArrayTransponder> m_fixtureWatcher;
    std::unique_ptr<Archive::ArrayTransponder> m_groupWatcher;
    std::unique_ptr<Archive::ObjectTransponder> m_settingsWatcher;
    std::map<int, ThermalFixtureLink> m_links;
    std::map<std::pair<uint64_t, int>, std::set<int>> m_baseAddressFixtures;
    // Where the show followed until the last stop was kept (empty when none), and when.
    QString m_stoppedShow;
    uint64_t m_stoppedAt = 0;
};

} // namespace Thermal
