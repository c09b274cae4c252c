#pragma once

// A flat-list proxy that puts one "Pending" placeholder row in front of its source's rows
// while the source is empty or while its owner says a result is pending, so that combo
// boxes show "Pending" rather than an empty choice while a list is being discovered.

#include <QAbstractProxyModel>

#include <optional>

class PendingProxyModel : public QAbstractProxyModel
{
public:
    explicit PendingProxyModel(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *model) override;
    void setPending(bool pending);
    bool isPending() const { return m_pending; }
    void setPendingData(const QVariant &data);
    std::optional<int> pendingRow() const;
    int sourceRowToProxy(int row) const { return m_showingPendingRow ? row + 1 : row; }
    int proxyRowToSource(int row) const { return m_showingPendingRow ? row - 1 : row; }
    // Re-announces the placeholder's text (after a language change).
    void updatePendingRow();

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;

private:
    bool isPendingIndex(const QModelIndex &index) const { return m_showingPendingRow && index.row() == 0; }
    int sourceRows() const;

    bool m_pending = false;
    bool m_showingPendingRow = true;
    QVariant m_pendingData;
    QList<QMetaObject::Connection> m_connections;
};
