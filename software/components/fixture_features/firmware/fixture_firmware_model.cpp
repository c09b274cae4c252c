/*
 * Presents the firmware library as a flat two-column table for views and editors. A rebuild takes
 * a snapshot: it starts from all fixture templates, lets each firmware group strike out the types
 * it covers, and appends what is left as rows without firmware. The library's change signal
 * triggers the rebuild, except while an edit made through the table is being passed to the
 * library. In that case the edited row is updated in place, so the view keeps its indexes.
 */
#include "fixture_features/firmware/fixture_firmware_model.h"

#include "fixture_features/firmware/firmware_library.h"
#include "pylon_core/log/debug_print.h"
#include "show_objects/fixture_library/fixture_library.h"

#include <QStringList>

namespace {

// Has to equal the product ID that the library uses for its series entries, or rebuild would treat
// those as single products.
constexpr uint16_t kModelWholeSeries = 0xFFFF;
constexpr int kVersionColumn = 1;

QString versionText(const Pylon::SoftwareVersion &version)
{
    return Pylon::SoftwareVersion::toString(version, true);
}

} // namespace

// `firmware` must not be null, as it is connected and read right here. The closing rebuild fills
// the table without waiting for a first signal.
FixtureFirmwareModel::FixtureFirmwareModel(FirmwareLibrary *firmware, QObject *parent, const FixtureLibrary *fixtures)
    : QAbstractItemModel(parent), m_firmware(firmware), m_fixtures(fixtures ? fixtures : &FixtureLibrary::instance())
{
    qRegisterMetaType<FixtureRecord>("FixtureRecord");
    connect(m_firmware, &FirmwareLibrary::firmwareVersionChanged, this, &FixtureFirmwareModel::rebuild);
    rebuild();
}

void FixtureFirmwareModel::rebuild()
{
    if (m_changingLibrary)
        return;
    // Everything that touches m_records stays between the begin and end of the reset, because
    // views drop their indexes and read the rows anew around it.
    beginResetModel();
    Pylon::debugPrint("FixtureFirmwareModel::rebuild()\n");
    m_records.clear();
    std::set<FixtureTypeKey> remaining;
    for (const auto &entry : m_fixtures->templates())
        remaining.insert(entry.first);

    for (const auto &group : m_firmware->availableFirmware()) {
        std::set<FixtureTypeKey> keys = group.second;
        keys.insert(group.first);
        for (const FixtureTypeKey &key : keys) {
            // A single product strikes out only itself. A series key such as {5, 2, 0xFFFF}
            // matches no template directly, so it strikes out each one with manufacturer 5 and
            // series 2.
            if (key.productId != kModelWholeSeries) {
                remaining.erase(key);
                continue;
            }
            for (auto it = remaining.begin(); it != remaining.end();) {
                if (it->manufacturerId == key.manufacturerId && it->seriesId == key.seriesId)
                    it = remaining.erase(it);
                else
                    ++it;
            }
        }
        // The group's key comes from the library's own entries, so the exact lookup finds it; the
        // dereference below depends on that.
        const FixtureRecord *pFixtureVersionRecord = m_firmware->findRecord(group.first);
        PYLON_ASSERT(pFixtureVersionRecord);
        // The record is copied, so later changes in the library do not show until a rebuild or
        // until setData writes them here.
        m_records.push_back({group.first, group.second, *pFixtureVersionRecord});
    }
    for (const FixtureTypeKey &key : remaining)
        m_records.push_back({key, {}, std::nullopt});
    endResetModel();
}

QString FixtureFirmwareModel::typeNames(const FixtureFirmwareRecord &record) const
{
    // Merging into one set sorts the names by key and keeps the row's own type from being listed
    // twice.
    std::set<FixtureTypeKey> keys = record.sharedKeys;
    keys.insert(record.typeKey);
    QStringList names;
    for (const FixtureTypeKey &key : keys)
        names << (key.productId == kModelWholeSeries ? m_fixtures->seriesName(key.manufacturerId, key.seriesId)
                                                : m_fixtures->templateName(key));
    return names.join(QStringLiteral(", "));
}

QModelIndex FixtureFirmwareModel::index(int row, int column, const QModelIndex &parent) const
{
    // Only top-level cells exist, so a valid parent gets no children.
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column > kVersionColumn)
        return {};
    return createIndex(row, column);
}

QModelIndex FixtureFirmwareModel::parent(const QModelIndex &) const
{
    return {};
}

int FixtureFirmwareModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

int FixtureFirmwareModel::columnCount(const QModelIndex &parent) const
{
    // An empty table reports no columns either.
    return rowCount(parent) > 0 ? 2 : 0;
}

QVariant FixtureFirmwareModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_records.size()))
        return {};
    const FixtureFirmwareRecord &record = m_records[size_t(index.row())];
    if (role == Qt::DisplayRole) {
        if (index.column() == 0)
            return typeNames(record);
        if (!record.fixtureRecord)
            return QObject::tr("[No firmware available]");
        return versionText(record.fixtureRecord->currentVersion);
    }
    // The editor receives the whole record, so it can offer the versions held; it hands back only
    // the chosen version, as a byte array, to setData.
    if (role == Qt::EditRole && index.column() == kVersionColumn && record.fixtureRecord)
        return QVariant::fromValue(*record.fixtureRecord);
    return {};
}

// Accepts edits in the version column of rows that have firmware. It tells the library first, then
// brings the row's copy into line.
bool FixtureFirmwareModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.column() != kVersionColumn
        || index.row() >= int(m_records.size()))
        return false;
    FixtureFirmwareRecord &record = m_records[size_t(index.row())];
    if (!record.fixtureRecord)
        return false;
    const Pylon::SoftwareVersion version = Pylon::SoftwareVersion::fromByteArray(value.toByteArray());
    // An all-zero version means none was given, so the library is not asked to select it.
    if ((version.major | version.minor | version.patch) != 0) {
        // The library's change signal would rebuild the table under the editor calling us.
        m_changingLibrary = true;
        // The change is still announced to other listeners. The flag holds off rebuild because,
        // with both objects in one thread, the signal is delivered before this call returns.
        m_firmware->selectVersion(record.typeKey, version, true);
        m_changingLibrary = false;
    }
    // Done by hand because the suppressed rebuild would otherwise have refreshed this copy.
    record.fixtureRecord->currentVersion = version;
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags FixtureFirmwareModel::flags(const QModelIndex &index) const
{
    const Qt::ItemFlags readOnly = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (!index.isValid())
        return Qt::NoItemFlags; // the root of a flat table is no cell
    if (index.column() != kVersionColumn)
        return readOnly;
    PYLON_ASSERT(index.row() < (int)m_records.size());
    // Without firmware there is no version to choose, so the cell stays read-only.
    return m_records[size_t(index.row())].fixtureRecord ? readOnly | Qt::ItemIsEditable : readOnly;
}

QVariant FixtureFirmwareModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section == 0)
            return tr("Device");
        if (section == 1)
            return tr("Firmware Version");
    }
    return QAbstractItemModel::headerData(section, orientation, role);
}
