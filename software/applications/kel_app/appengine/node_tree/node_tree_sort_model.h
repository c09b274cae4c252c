#pragma once

// The configured-devices panel's order of the device tree: by row kind, then by the shown
// name in natural order, so that fixture 2 comes before fixture 10.

#include <QSortFilterProxyModel>

class NodeTreeSortModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};
