#pragma once
// One protocol tab of the status table: the rows of the protocols in the mask, and only
// the columns that tell something within one protocol.

#include <QSortFilterProxyModel>

class EdmxTypeFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // A set of input-protocol bits; 0 shows every row and the protocol column.
    void setProtocolMask(int mask);
    int protocolMask() const { return m_mask; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex &sourceParent) const override;

private:
    int m_mask = 0;
};
