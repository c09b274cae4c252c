/*
 * Presents the universe list as a read-only table of universe number, protocol, status and sync
 * address. The model keeps no copy: every cell is read from the universe data when a view asks for
 * it. Changes arrive as pairs of signals, one before and one after the list changes, which are
 * turned into the begin and end calls Qt requires around row changes. The universe data must
 * therefore emit both halves of a pair, in order, and outlive its use by the model.
 */
#include "edmx_status_model.h"

#include "edmx_universe_data.h"

#include "icon_registry.h"

#include <cstring>

namespace {

QIcon iconNamed(const char *name)
{
    // Compares file names one by one; a name missing from the registry gives a null icon, so the
    // cell shows none.
    for (int id = 0; id < Icons::kIconCount; ++id)
        if (std::strcmp(Icons::fileName(id), name) == 0)
            return Icons::icon(id);
    return QIcon();
}

QIcon statusIcon(int status)
{
    switch (status) {
    case EdmxUniverseData::Initialised: return iconNamed("node_logical_disabled.svg");
    case EdmxUniverseData::Active:
    case EdmxUniverseData::Syncing: return iconNamed("node_logical_associated.svg");
    // Lost and SyncLost end up here, as does any status not listed above.
    default: return iconNamed("node_logical_unpatched.svg");
    }
}

} // namespace

EdmxStatusModel::EdmxStatusModel(EdmxUniverseData *data, QObject *parent) : QAbstractTableModel(parent), m_data(data)
{
    // A status change refreshes the whole row, from the first column to the last.
    connect(m_data, &EdmxUniverseData::statusChanged, this,
            [this](int row) { emit dataChanged(index(row, 0), index(row, ColumnCount - 1)); });
    // Relies on new universes being appended and on the signal coming before the count grows: with
    // three rows present, the new row is announced as row 3.
    connect(m_data, &EdmxUniverseData::aboutToAddUniverse, this,
            [this] { beginInsertRows(QModelIndex(), m_data->rowCount(), m_data->rowCount()); });
    connect(m_data, &EdmxUniverseData::universeAdded, this, [this] { endInsertRows(); });
    connect(m_data, &EdmxUniverseData::aboutToRemoveUniverse, this,
            [this](const ShowObjects::Control::Universe &u) {
                // The row has to be looked up now, while the universe is still in the list.
                const int row = m_data->rowOf(u);
                beginRemoveRows(QModelIndex(), row, row);
            });
    connect(m_data, &EdmxUniverseData::universeRemoved, this, [this] { endRemoveRows(); });
    // Clearing resets the model instead of removing rows, so views drop their selection and
    // persistent indexes.
    connect(m_data, &EdmxUniverseData::aboutToClear, this, [this] { beginResetModel(); });
    connect(m_data, &EdmxUniverseData::cleared, this, [this] { endResetModel(); });
}

int EdmxStatusModel::rowCount(const QModelIndex &parent) const
{
    // A table: children of a cell have no rows.
    return parent.isValid() ? 0 : m_data->rowCount();
}

int EdmxStatusModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString EdmxStatusModel::statusText(int status)
{
    switch (status) {
    case EdmxUniverseData::Initialised: return tr("Initialised");
    case EdmxUniverseData::Active: return tr("Active");
    case EdmxUniverseData::Syncing: return tr("Syncing");
    case EdmxUniverseData::Lost: return tr("Lost");
    case EdmxUniverseData::SyncLost: return tr("Sync lost");
    default: return QString();
    }
}

QVariant EdmxStatusModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    // An index may be older than the last removal, so its row is checked against the current count
    // before the universe data is asked.
    if (!index.isValid() || row < 0 || row >= m_data->rowCount() || index.column() < 0 || index.column() >= ColumnCount)
        return QVariant();
    switch (index.column()) {
    case UniverseColumn:
        return role == Qt::DisplayRole ? QVariant(int(m_data->universeNumber(row))) : QVariant();
    case ProtocolColumn:
        if (role == Qt::DisplayRole)
            return ShowObjects::inputProtocolName(uint32_t(m_data->protocol(row)));
        // Gives the protocol as a typed value, where the display role gives its name.
        if (role == ProtocolRole)
            return QVariant::fromValue(ShowObjects::Control::InputProtocol(m_data->protocol(row)));
        return QVariant();
    case StatusColumn:
        if (role == Qt::DisplayRole)
            return statusText(m_data->status(row));
        if (role == Qt::DecorationRole)
            return statusIcon(m_data->status(row));
        return QVariant();
    case SyncAddressColumn:
        if (role != Qt::DisplayRole)
            return QVariant();
        // Address 0 means none and shows as "--"; an address of 5 shows as "5".
        return m_data->syncAddress(row) == 0 ? QStringLiteral("--") : QString::number(m_data->syncAddress(row));
    default: return QVariant();
    }
}

QVariant EdmxStatusModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        switch (section) {
        case UniverseColumn: return tr("Universe");
        case ProtocolColumn: return tr("Protocol");
        case StatusColumn: return tr("Status");
        case SyncAddressColumn: return tr("Sync address");
        default: break;
        }
    }
    // Row headers and other roles fall through to Qt's default, which numbers sections from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
}
