/*
 * Presents thermal limits, current readings and throttling intensity as a table with one row per
 * pair of group and fixture type. The thermalKeysOf methods work out which keys belong in it,
 * makeRow fills a row from the committed settings and the ThermalManager, and applyKeys brings
 * existing rows into line without a full reset. Rows are kept in key order, and a row's position
 * in m_rows is its row number in the model. reload reads the mode and lock that the change
 * handlers then compare against. setData only sends an archive command; onThermalSettingsChanged
 * takes in new limits.
 */
#include "device_temperature_model.h"

#include "appengine/thermal/show/thermal_show_follower.h"
#include "appengine/thermal/state/thermal_manager.h"

#include "archive_commands/archive_command_functions.h"

#include "network_comms/codec/node_address.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/containers/bitvector.h"

using namespace ShowObjects;

namespace Thermal {

namespace {

// Marks a temperature limit that has no value: it is displayed as unknown and yields an empty
// variant for the edit and shutdown roles.
constexpr int8_t kUnset = 127;

QString celsius(int8_t value)
{
    return QString::number(int(value)) + QChar(0x00B0) + QLatin1Char('C');
}

QString percent(int value)
{
    return QString::number(value) + QLatin1Char('%');
}

// Keeps signed char as the variant's type; QVariant's own constructors would promote the byte to
// int.
QVariant signedByte(int8_t value)
{
    return QVariant::fromValue<signed char>(static_cast<signed char>(value));
}

void registerTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<ThermalKey>("ThermalKey");
        qRegisterMetaType<Kel::NotifyLevel>("Kel::NotifyLevel");
        return true;
    }();
    (void)registered;
}

} // namespace

DeviceTemperatureModel::DeviceTemperatureModel(ThermalManager* manager, QObject* parent)
    : DeviceTemperatureModel(manager, FixtureLibrary::instance(), parent)
{
}

DeviceTemperatureModel::DeviceTemperatureModel(ThermalManager* manager, FixtureLibrary& library, QObject* parent)
    : QAbstractTableModel(parent), m_manager(manager), m_library(library)
{
    registerTypes();
    retranslate();
    connect(m_manager, &ThermalManager::refreshedThrottleCalculations, this,
            &DeviceTemperatureModel::onThrottleCalculationsRefreshed);
}

// A column without a thermal property gives 4, which setData refuses.
int DeviceTemperatureModel::thermalPropertyOfColumn(int column)
{
    switch (column) {
    case ShutdownColumn: return ThermalPropertyParams::ShutdownTemp;
    case StartColumn: return ThermalPropertyParams::ThrottleStartTemp;
    case EndLevelColumn: return ThermalPropertyParams::EndLevel;
    case IgnoreColumn: return ThermalPropertyParams::QuantityToIgnore;
    default: return 4;
    }
}

UserThermalSettings DeviceTemperatureModel::committedSettings()
{
    const auto settings = Archive::getObject<UserThermalSettings>(SINGLETON_ARRAY_ID, UserThermalSettingsId);
    return settings ? *settings : UserThermalSettings();
}

int DeviceTemperatureModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DeviceTemperatureModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QModelIndex DeviceTemperatureModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    // The index carries the address of the row itself, which rowAt turns back into a row without
    // searching. A row must therefore stay at its address for as long as an index to it is in use.
    auto it = std::next(m_rows.begin(), row);
    return createIndex(row, column, const_cast<DeviceTemperatureRow*>(&it->second));
}

const DeviceTemperatureRow* DeviceTemperatureModel::rowAt(const QModelIndex& index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return nullptr;
    return static_cast<const DeviceTemperatureRow*>(index.internalPointer());
}

QString DeviceTemperatureModel::displayText(const DeviceTemperatureRow& row, int column) const
{
    // The columns put shutdown before start, but limits holds start at 0, shutdown at 1, end level
    // at 2 and the quantity to ignore at 3.
    switch (column) {
    case TypeColumn: return row.typeName.isNull() ? m_noNameText : row.typeName;
    case CoolestColumn: return row.hasReadings ? celsius(row.coolest) : m_noDataText;
    case WarmestColumn: return row.hasReadings ? celsius(row.warmest) : m_noDataText;
    case ShutdownColumn: return row.limits[1] == kUnset ? m_unsetText : celsius(row.limits[1]);
    case StartColumn: return row.limits[0] == kUnset ? m_unsetText : celsius(row.limits[0]);
    case EndLevelColumn: return percent(row.limits[2]);
    case IgnoreColumn: return QString::number(int(row.limits[3]));
    case IntensityColumn: return row.hasIntensity ? percent(row.intensity) : m_noDataText;
    default: return QString();
    }
}

QVariant DeviceTemperatureModel::data(const QModelIndex& index, int role) const
{
    const DeviceTemperatureRow* row = rowAt(index);
    if (!row)
        return QVariant();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: return displayText(*row, column);
    case Qt::EditRole:
        if (m_locked)
            return QVariant();
        if (column == StartColumn)
            return row->limits[0] == kUnset ? QVariant() : signedByte(row->limits[0]);
        if (column == EndLevelColumn)
            return signedByte(row->limits[2]);
        if (column == IgnoreColumn)
            return signedByte(row->limits[3]);
        return QVariant();
    case ThermalKeyRole: return QVariant::fromValue(row->key);
    case ShutdownRole: return row->limits[1] == kUnset ? QVariant() : signedByte(row->limits[1]);
    case NotifyLevelRole:
        // The level is judged from the warmest reading against the start and shutdown limits, so
        // it is given for that column alone and needs a reading.
        if (column != WarmestColumn || !row->hasReadings)
            return QVariant();
        return QVariant::fromValue(
            Kel::NotifyLevel(ThermalManager::temperatureLevel(row->warmest, row->limits[0], row->limits[1])));
    default: return QVariant();
    }
}

bool DeviceTemperatureModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole)
        return false;
    const DeviceTemperatureRow* row = rowAt(index);
    if (!row || thermalPropertyOfColumn(index.column()) == 4)
        return false;
    // A number that does not fit the signed byte of the setting is refused, never wrapped.
    bool ok = false;
    const int number = value.toInt(&ok);
    // For example 200 is refused, where a cast to the byte would give -56. 127 passes, but as a
    // start or shutdown temperature it reads as unset.
    if (!ok || number < -128 || number > 127)
        return false;
    // The row is not changed here and no dataChanged is sent: the new limit shows once
    // onThermalSettingsChanged reads it from the changed settings. A result of true means that the
    // command was issued, not that the row already holds the value.
    ArchiveCommands::setThermalProperty(row->key, thermalPropertyOfColumn(index.column()), number);
    return true;
}

Qt::ItemFlags DeviceTemperatureModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    const int column = index.column();
    if (index.isValid() && !m_locked && (column == StartColumn || column == EndLevelColumn || column == IgnoreColumn))
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant DeviceTemperatureModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QVariant();
    if (role == Qt::DisplayRole)
        return m_titles[size_t(section)];
    if (role == Qt::ToolTipRole)
        return m_toolTips[size_t(section)];
    return QVariant();
}

void DeviceTemperatureModel::emitDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    // An empty role list tells views that any role may have changed.
    emit dataChanged(topLeft, bottomRight, {});
}

void DeviceTemperatureModel::reload()
{
    const UserThermalSettings settings = committedSettings();
    m_locked = !settings.lockPassword.isEmpty();
    m_mode = settings.mode;
    rebuild(true);
}

void DeviceTemperatureModel::clear()
{
    rebuild(false);
}

void DeviceTemperatureModel::rebuild(bool fill)
{
    beginResetModel();
    m_rows.clear();
    if (fill) {
        const UserThermalSettings settings = committedSettings();
        for (const ThermalKey& key : thermalKeysOfShow(m_mode))
            m_rows.emplace(key, makeRow(settings, key));
    }
    endResetModel();
}

// Gives at most two keys: the patched type, and the type of the device connected at the fixture's
// address if that differs and is thermal capable. A fixture whose own type is not thermal capable
// gives none, whatever device is connected.
DeviceTemperatureModel::KeySet DeviceTemperatureModel::thermalKeysOfFixture(const Fixture& fixture, uint32_t group) const
{
    KeySet keys;
    const FixtureTypeKey type = fixture.fixTypeKey;
    if (type == FixtureTypeKey() || !ThermalShowFollower::isThermalCapable(m_library, type))
        return keys;
    keys.insert(ThermalKey{group, type});
    const std::optional<uint64_t> address = ThermalShowFollower::fixtureNodeAddress(uint32_t(fixture.objectId()));
    if (!address || NodeAddress(*address).deviceIndex() == -1)
        return keys;
    FixtureTypeKey deviceType;
    // The lookup uses the address with its low 16 bits cleared: 0x120003 is looked up as 0x120000.
    // If both types are equal, the set keeps one key.
    if (m_manager->environment().deviceType(*address & ~uint64_t(0xFFFF), deviceType) && deviceType != FixtureTypeKey()
        && ThermalShowFollower::isThermalCapable(m_library, deviceType))
        keys.insert(ThermalKey{group, deviceType});
    return keys;
}

// A missing group gives no keys, and fixture ids without a fixture object are skipped.
DeviceTemperatureModel::KeySet DeviceTemperatureModel::thermalKeysOfGroup(uint32_t groupId) const
{
    KeySet keys;
    const auto group = Archive::getObject<Group>(GROUP_ARRAY_ID, groupId);
    if (!group)
        return keys;
    for (const uint64_t id : group->fixtureIds) {
        if (const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, int64_t(id))) {
            const KeySet more = thermalKeysOfFixture(*fixture, groupId);
            keys.insert(more.begin(), more.end());
        }
    }
    return keys;
}

// Mode 0 lists each type once for the whole show, under group 0xFFFFFFFF. Another mode lists it
// once per group, so a type used in three groups has three rows.
DeviceTemperatureModel::KeySet DeviceTemperatureModel::thermalKeysOfShow(int mode) const
{
    KeySet keys;
    if (mode != 0) {
        for (auto groups = Archive::ArrayIterator<Group>(Archive::iterate(GROUP_ARRAY_ID)); groups.next();) {
            const KeySet more = thermalKeysOfGroup(uint32_t(groups.current()->objectId()));
            keys.insert(more.begin(), more.end());
        }
        return keys;
    }
    for (auto fixtures = Archive::ArrayIterator<Fixture>(Archive::iterate(FIXTURE_ARRAY_ID)); fixtures.next();) {
        const KeySet more = thermalKeysOfFixture(*fixtures.current(), 0xFFFFFFFF);
        keys.insert(more.begin(), more.end());
    }
    return keys;
}

void DeviceTemperatureModel::readReadings(DeviceTemperatureRow& row) const
{
    // The whole-show group 0xFFFFFFFF becomes -1 here, the form in which the manager is asked
    // about it.
    const int group = int32_t(row.key.group);
    const ThermalTypeState* state = m_manager->typeState(group, row.key.type);
    // A state still at warmest -128, coolest 127 and representative -128 counts as no reading; one
    // that differs in any of the three is shown. Without readings the old numbers stay in the row,
    // so hasReadings must be checked before they are used.
    row.hasReadings =
        state && !(state->warmest == -128 && state->coolest == 127 && state->representative == -128);
    if (row.hasReadings) {
        row.warmest = state->warmest;
        row.coolest = state->coolest;
    }
    row.hasIntensity = m_manager->hasDevices(group, row.key.type);
    if (row.hasIntensity)
        row.intensity = int8_t(m_manager->currentIntensity(group, row.key.type));
}

DeviceTemperatureRow DeviceTemperatureModel::makeRow(const UserThermalSettings& settings, const ThermalKey& key) const
{
    DeviceTemperatureRow row;
    row.key = key;
    if (key.type != FixtureTypeKey()) {
        if (const FixtureTemplate* t = m_library.findTemplate(key.type))
            row.typeName = t->name;
    }
    row.limits = settings.settingsFor(key, m_library).values;
    readReadings(row);
    return row;
}

// Merges the sorted rows with the sorted keys in one pass and announces each run of removed or
// added rows as one block. With rows A, B, D and keys B, C, D it removes row 0 (A), steps over B,
// inserts C at row 1 and steps over D. Rows that stay are not refreshed. With a group given, the
// keys must all belong to it, since only its stretch of rows is walked.
void DeviceTemperatureModel::applyKeys(const KeySet& keys, std::optional<uint32_t> group)
{
    const UserThermalSettings settings = committedSettings();
    // Finding the stretch relies on keys sorting by group first and on a default type key sorting
    // before the others.
    auto row = group ? m_rows.lower_bound(ThermalKey{*group, FixtureTypeKey()}) : m_rows.begin();
    // Adding 1 to 0xFFFFFFFF would wrap to group 0, so for that highest group the stretch runs to
    // the end.
    const auto last = !group || *group == 0xFFFFFFFF ? m_rows.end()
                                                     : m_rows.lower_bound(ThermalKey{*group + 1, FixtureTypeKey()});
    // r is the model row that the row iterator stands on. A removal leaves it alone, since the
    // following rows move up; an insertion or a match moves it on.
    int r = int(std::distance(m_rows.begin(), row));
    auto key = keys.begin();
    while (true) {
        if (row == last) {
            const int n = int(std::distance(key, keys.end()));
            if (n > 0) {
                beginInsertRows(QModelIndex(), r, r + n - 1);
                for (; key != keys.end(); ++key)
                    m_rows.emplace(*key, makeRow(settings, *key));
                endInsertRows();
            }
            return;
        }
        if (key == keys.end()) {
            const int n = int(std::distance(row, last));
            beginRemoveRows(QModelIndex(), r, r + n - 1);
            m_rows.erase(row, last);
            endRemoveRows();
            return;
        }
        if (row->first < *key) {
            auto end = row;
            int run = 0;
            while (end != last && end->first < *key)
                ++end, ++run;
            beginRemoveRows(QModelIndex(), r, r + run - 1);
            row = m_rows.erase(row, end);
            endRemoveRows();
        } else if (*key < row->first) {
            auto end = key;
            int run = 0;
            while (end != keys.end() && *end < row->first)
                ++end, ++run;
            beginInsertRows(QModelIndex(), r, r + run - 1);
            // The loop goes on using row and last after these insertions, so m_rows must be a
            // container whose iterators survive them.
            for (; key != end; ++key)
                m_rows.emplace(*key, makeRow(settings, *key));
            endInsertRows();
            r += run;
        } else {
            ++row, ++key, ++r;
        }
    }
}

void DeviceTemperatureModel::insertMissingRows(const KeySet& keys)
{
    const UserThermalSettings settings = committedSettings();
    for (const ThermalKey& key : keys) {
        if (m_rows.count(key))
            continue;
        // Missing keys may lie far apart, so each is announced alone. The position is counted
        // before its own insertion and already includes the rows inserted earlier in the loop.
        const int n = int(std::distance(m_rows.begin(), m_rows.lower_bound(key)));
        beginInsertRows(QModelIndex(), n, n);
        m_rows.emplace(key, makeRow(settings, key));
        endInsertRows();
    }
}

void DeviceTemperatureModel::onFixturesChanged(const Archive::ArrayChangeSignal& change)
{
    if (m_mode != 0 || !change.changes)
        return;
    bool fullCheck = false;
    for (const auto& [id, entry] : *change.changes) {
        const auto added = Archive::objectCast<Fixture>(entry.newObject);
        const auto removed = Archive::objectCast<Fixture>(entry.oldObject);
        // An addition can only bring new keys. A removal need not drop a row, as another fixture
        // may still have the type, so it asks for a recount of the show, done once after the loop
        // however many fixtures went.
        if (added && !removed)
            insertMissingRows(thermalKeysOfFixture(*added, 0xFFFFFFFF));
        else if (removed && !added && m_rows.count(ThermalKey{0xFFFFFFFF, removed->fixTypeKey}))
            fullCheck = true;
    }
    if (fullCheck)
        applyKeys(thermalKeysOfShow(m_mode));
}

void DeviceTemperatureModel::onGroupsChanged(const Archive::ArrayChangeSignal& change)
{
    if (m_mode != 1 || !change.changes)
        return;
    for (const auto& [id, entry] : *change.changes) {
        const auto after = Archive::objectCast<Group>(entry.newObject);
        const auto before = Archive::objectCast<Group>(entry.oldObject);
        // A group whose set of fixtures is the same, for example after a renaming, keeps its rows.
        // A deleted group goes on to applyKeys with an empty set, which removes them.
        if (after && before && after->fixtureIds.size() == before->fixtureIds.size()
            && after->fixtureIds.words() == before->fixtureIds.words())
            continue;
        applyKeys(after ? thermalKeysOfGroup(id) : KeySet(), id);
    }
}

void DeviceTemperatureModel::onOnlineFixturesChanged(const Archive::ArrayChangeSignal& change)
{
    if (!change.changes)
        return;
    for (const auto& [id, entry] : *change.changes) {
        // A link that came or went can change the connected device type, and so the keys in either
        // mode. One recount covers the whole change, hence the return.
        if (bool(entry.newObject) != bool(entry.oldObject)) {
            applyKeys(thermalKeysOfShow(m_mode));
            return;
        }
    }
}

void DeviceTemperatureModel::onThermalSettingsChanged(const Archive::ObjectChangeSignal& change)
{
    const auto settings = Archive::objectCast<UserThermalSettings>(change.newObject);
    if (!settings)
        return;
    const bool locked = !settings->lockPassword.isEmpty();
    const bool lockChanged = locked != m_locked;
    m_locked = locked;
    if (settings->mode != m_mode) {
        m_mode = settings->mode;
        rebuild(true);
        return;
    }
    Pylon::bitvector marked(m_rows.size());
    uint64_t r = 0;
    for (auto& [key, row] : m_rows) {
        const std::array<int8_t, 4> limits = settings->settingsFor(key, m_library).values;
        if (limits != row.limits) {
            row.limits = limits;
            marked.set(r);
        } else if (lockChanged) {
            // The lock alters the flags and the edit role, so a row is marked even if its limits
            // are the same.
            marked.set(r);
        }
        ++r;
    }
    // The span starts at the warmest column because its notify level is judged by the limits as
    // well.
    Pylon::emitRowsChanged(this, this, marked, WarmestColumn, IgnoreColumn);
}

void DeviceTemperatureModel::onThrottleCalculationsRefreshed()
{
    Pylon::bitvector readings(m_rows.size()), intensities(m_rows.size());
    uint64_t r = 0;
    for (auto& [key, row] : m_rows) {
        // A copy to compare with: readReadings leaves the numbers untouched when there is no
        // reading, and the checks below then ignore them. Readings and intensities are marked
        // apart, so a change in one does not announce the columns of the other.
        DeviceTemperatureRow fresh = row;
        readReadings(fresh);
        if (fresh.hasReadings != row.hasReadings
            || (fresh.hasReadings && (fresh.coolest != row.coolest || fresh.warmest != row.warmest))) {
            row.hasReadings = fresh.hasReadings;
            row.coolest = fresh.coolest;
            row.warmest = fresh.warmest;
            readings.set(r);
        }
        if (fresh.hasIntensity != row.hasIntensity || (fresh.hasIntensity && fresh.intensity != row.intensity)) {
            row.hasIntensity = fresh.hasIntensity;
            row.intensity = fresh.intensity;
            intensities.set(r);
        }
        ++r;
    }
    Pylon::emitRowsChanged(this, this, readings, CoolestColumn, WarmestColumn);
    Pylon::emitRowsChanged(this, this, intensities, IntensityColumn, IntensityColumn);
}

void DeviceTemperatureModel::retranslate()
{
    // Both lists must follow the order of the column constants, which headerData uses as the
    // index.
    const QString titles[ColumnCount] = {
        tr("Device Type"),          tr("Current Coolest"), tr("Current Warmest"),    tr("Shutdown Temperature"),
        tr("Thermal Throttling Start"), tr("End Level"),   tr("Quantity To Ignore"), tr("Current Intensity"),
    };
    const QString tips[ColumnCount] = {
        tr("Fixture Type"),
        tr("Coolest of all connected fixtures of this type"),
        tr("Warmest of all connected fixtures of this type"),
        tr("Temperature at which fixtures of this type will shut down completely"),
        tr("Temperature at which fixtures of this type will start dimming down"),
        tr("Minimum brightness level for this fixture type (thermal throttling will never take fixture below this level)"),
        tr("Quantity of fixtures that is allowed to be warmer than thermal throttling start temperature without "
           "initiating the thermal throttling"),
        tr("Brightness of this fixture type as set by thermal throttling"),
    };
    for (int i = 0; i < ColumnCount; ++i) {
        m_titles[size_t(i)] = titles[i];
        m_toolTips[size_t(i)] = tips[i];
    }
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    m_unsetText = tr("Unknown");
    m_noNameText = tr("Unknown Type");
    m_noDataText = tr("N/A");
    // Cells need a refresh as well, since the texts for unknown and missing values have just been
    // replaced.
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {Qt::DisplayRole});
}

} // namespace Thermal
