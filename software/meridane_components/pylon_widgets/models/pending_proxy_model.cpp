/*
 * Relays a source model's rows and change signals, shifted down by one while a placeholder
 * occupies row 0. The placeholder shows exactly when the source has no rows or the owner has
 * declared a pending result. Row mapping, counts and indexes all read that one flag, so it changes
 * only between a begin and an end notification. Each source change arrives as a pair of signals,
 * and both handlers must pick the same kind of notification.
 */
#include "models/pending_proxy_model.h"

#include <QCoreApplication>

PendingProxyModel::PendingProxyModel(QObject *parent)
    : QAbstractProxyModel(parent)
{
}

int PendingProxyModel::sourceRows() const
{
    return sourceModel() ? sourceModel()->rowCount(QModelIndex()) : 0;
}

void PendingProxyModel::setSourceModel(QAbstractItemModel *model)
{
    beginResetModel();
    // Only the connections made here are cut; those of the base class are left to its own
    // setSourceModel().
    for (const auto &connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    QAbstractProxyModel::setSourceModel(model);
    if (model) {
        m_connections << connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                                 [this](const QModelIndex &parent, int first, int last) {
                                     // A placeholder without a pending result means the source was
                                     // empty. The first rows then replace it, which is announced
                                     // as a reset rather than an insertion.
                                     if (!m_showingPendingRow || m_pending)
                                         beginInsertRows(mapFromSource(parent), sourceRowToProxy(first),
                                                         sourceRowToProxy(last));
                                     else
                                         beginResetModel();
                                 });
        m_connections << connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
            if (!m_showingPendingRow || m_pending)
                endInsertRows();
            else {
                // Cleared before the reset ends, so views that read the model again see the source
                // rows unshifted.
                m_showingPendingRow = false;
                endResetModel();
            }
        });
        m_connections << connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                                 [this](const QModelIndex &parent, int first, int last) {
                                     // Removing every row brings the placeholder in, so this too
                                     // becomes a reset. The flag set here makes the rowsRemoved
                                     // handler end a reset and not a removal.
                                     if (last - first + 1 == sourceRows() && !m_showingPendingRow) {
                                         beginResetModel();
                                         m_showingPendingRow = true;
                                     } else
                                         beginRemoveRows(mapFromSource(parent), sourceRowToProxy(first),
                                                         sourceRowToProxy(last));
                                 });
        m_connections << connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
            if (!m_showingPendingRow || m_pending)
                endRemoveRows();
            else
                endResetModel();
        });
        m_connections << connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        m_connections << connect(model, &QAbstractItemModel::modelReset, this, [this] {
            // Decided anew once the source has its new content, while this model's own reset is
            // still open.
            m_showingPendingRow = sourceRows() == 0 || m_pending;
            endResetModel();
        });
        m_connections << connect(model, &QAbstractItemModel::dataChanged, this,
                                 [this](const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                        const QVector<int> &roles) {
                                     emit dataChanged(mapFromSource(topLeft), mapFromSource(bottomRight), roles);
                                 });
    }
    m_showingPendingRow = sourceRows() == 0 || m_pending;
    endResetModel();
}

void PendingProxyModel::setPending(bool pending)
{
    if (pending == m_pending)
        return;
    m_pending = pending;
    if (m_showingPendingRow) {
        // With an empty source the placeholder stays even though nothing is pending any more, and
        // no signal is sent.
        if (!pending && sourceRows() > 0) {
            beginRemoveRows(QModelIndex(), 0, 0);
            m_showingPendingRow = false;
            endRemoveRows();
        }
    } else if (pending) {
        beginInsertRows(QModelIndex(), 0, 0);
        m_showingPendingRow = true;
        endInsertRows();
    }
}

void PendingProxyModel::setPendingData(const QVariant &data)
{
    // While no placeholder is shown, data() does not hand this value out, so it can be stored
    // without notice.
    if (m_showingPendingRow) {
        beginResetModel();
        m_pendingData = data;
        endResetModel();
    } else
        m_pendingData = data;
}

std::optional<int> PendingProxyModel::pendingRow() const
{
    return m_showingPendingRow ? std::optional<int>(0) : std::nullopt;
}

void PendingProxyModel::updatePendingRow()
{
    if (m_showingPendingRow)
        emit dataChanged(index(0, 0), index(0, 0), {Qt::DisplayRole});
}

QModelIndex PendingProxyModel::index(int row, int column, const QModelIndex &parent) const
{
    // The placeholder's index carries the address of m_pendingData, but isPendingIndex()
    // recognises it by its row alone.
    if (m_showingPendingRow && row == 0)
        return createIndex(0, column, const_cast<QVariant *>(&m_pendingData));
    if (!sourceModel())
        return QModelIndex();
    return mapFromSource(sourceModel()->index(proxyRowToSource(row), column, parent));
}

QModelIndex PendingProxyModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int PendingProxyModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0; // a flat list
    // Three source rows count as four while a result is pending, and an empty or absent source
    // counts as one.
    return (sourceModel() ? sourceModel()->rowCount(parent) : 0) + (m_showingPendingRow ? 1 : 0);
}

int PendingProxyModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // At least one column, so that the placeholder has a cell even when the source reports none.
    return sourceModel() ? qMax(1, sourceModel()->columnCount(parent)) : 1;
}

bool PendingProxyModel::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid() && rowCount(parent) > 0;
}

QVariant PendingProxyModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid indexes and rows out of range. Without a source the placeholder is the only
    // row that can pass, which is why the last line uses sourceModel() without a test.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return QVariant();
    if (isPendingIndex(index)) {
        if (role == Qt::DisplayRole)
            return QCoreApplication::translate("QAbstractProxyModel", "Pending");
        if (role == Qt::UserRole)
            return m_pendingData;
        return QVariant();
    }
    return sourceModel()->data(mapToSource(index), role);
}

Qt::ItemFlags PendingProxyModel::flags(const QModelIndex &index) const
{
    // Selectable and enabled, so a combo box can hold the placeholder as its current entry.
    if (isPendingIndex(index))
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return sourceModel() ? sourceModel()->flags(mapToSource(index)) : Qt::NoItemFlags;
}

QModelIndex PendingProxyModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid())
        return QModelIndex();
    // With the placeholder shown, source row 2 becomes proxy row 3. The source's internal pointer
    // is kept, though mapToSource() does not rely on it and asks the source for a fresh index.
    return createIndex(sourceRowToProxy(sourceIndex.row()), sourceIndex.column(), sourceIndex.internalPointer());
}

QModelIndex PendingProxyModel::mapToSource(const QModelIndex &proxyIndex) const
{
    // The placeholder has no counterpart in the source, so it maps to an invalid index.
    if (!proxyIndex.isValid() || isPendingIndex(proxyIndex) || !sourceModel())
        return QModelIndex();
    return sourceModel()->index(proxyRowToSource(proxyIndex.row()), proxyIndex.column(), QModelIndex());
}
