#pragma once
// The temperature table behind the thermal throttling page: one row per thermal key
// (a group, or -1 for the whole show, and a thermal-capable fixture type) with the
// type's readings, its four limits and the intensity throttling allows. Three limits
// are edited in place, each edit an undoable command. Rows follow the show by inserts
// and removals, never by a reset, so views keep their sorting and selection.
#include "appengine/thermal/model/notify_level.h"

#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "binding/model_helper.h"

#include "pylon_core/archive/change_signals.h"

#include <QAbstractTableModel>

#include <array>
#include <map>
#include <optional>
#include <set>

class FixtureLibrary;
namespace ShowObjects {
class Fixture;
}

namespace Thermal {

class ThermalManager;

struct DeviceTemperatureRow {
    ShowObjects::ThermalKey key;
    QString typeName; // null: zero type or not in the library
    // Throttling start, shutdown temperature, end level, quantity to ignore.
    std::array<int8_t, 4> limits{{127, 127, 0, 0}};
    int8_t coolest = 127;
    int8_t warmest = -128;
    bool hasReadings = false;
    int8_t intensity = 100;
    bool hasIntensity = false;
};

class DeviceTemperatureModel : public QAbstractTableModel, public ModelHelper {
    Q_OBJECT
public:
    enum Column {
        TypeColumn,
        CoolestColumn,
        WarmestColumn,
        ShutdownColumn,
        StartColumn,
        EndLevelColumn,
        IgnoreColumn,
        IntensityColumn,
        ColumnCount
    };
    enum Role { ThermalKeyRole = Qt::UserRole + 1, ShutdownRole, NotifyLevelRole };

    explicit DeviceTemperatureModel(ThermalManager* manager, QObject* parent = nullptr);
    DeviceTemperatureModel(ThermalManager* manager, FixtureLibrary& library, QObject* parent = nullptr);

    // The thermal property a column edits (0 start, 1 shutdown, 2 end level, 3 quantity to
    // ignore), 4 for none.
    static int thermalPropertyOfColumn(int column);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void emitDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) override;

    // Show life cycle.
    void reload();
    void clear();

    // Changes the application forwards.
    void onFixturesChanged(const Archive::ArrayChangeSignal& change);
    void onGroupsChanged(const Archive::ArrayChangeSignal& change);
    void onOnlineFixturesChanged(const Archive::ArrayChangeSignal& change);
    void onThermalSettingsChanged(const Archive::ObjectChangeSignal& change);
    void retranslate();

    bool isLocked() const { return m_locked; }
    int mode() const { return m_mode; }

private:
    using KeySet = std::set<ShowObjects::ThermalKey>;
    using Rows = std::map<ShowObjects::ThermalKey, DeviceTemperatureRow>;

    void onThrottleCalculationsRefreshed();
    void rebuild(bool fill);
    void applyKeys(const KeySet& keys, std::optional<uint32_t> group = std::nullopt);
    void insertMissingRows(const KeySet& keys);
    DeviceTemperatureRow makeRow(const ShowObjects::UserThermalSettings& settings, const ShowObjects::ThermalKey& key) const;
    void readReadings(DeviceTemperatureRow& row) const;
    KeySet thermalKeysOfFixture(const ShowObjects::Fixture& fixture, uint32_t group) const;
    KeySet thermalKeysOfGroup(uint32_t group) const;
    KeySet thermalKeysOfShow(int mode) const;
    const DeviceTemperatureRow* rowAt(const QModelIndex& index) const;
    QString displayText(const DeviceTemperatureRow& row, int column) const;
    static ShowObjects::UserThermalSettings committedSettings();

    ThermalManager* m_manager;
    FixtureLibrary& m_library;
    Rows m_rows;
    std::array<QVariant, ColumnCount> m_titles;
    std::array<QVariant, ColumnCount> m_toolTips;
    QString m_unsetText, m_noNameText, m_noDataText;
    bool m_locked = false;
    int m_mode = 0;
};

} // namespace Thermal
