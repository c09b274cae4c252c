#include "node_tree_sort_model.h"

#include "node_tree_types.h"

#include "pylon_core/text/natural_compare.h"

namespace {

int itemTypeOf(const QModelIndex &index)
{
    const QVariant value = index.data(NodeTree::ItemTypeRole);
    if (value.userType() == qMetaTypeId<NodeTree::ItemType>())
        return int(value.value<NodeTree::ItemType>());
    bool ok = false;
    const int converted = value.toInt(&ok);
    return ok ? converted : 0;
}

} // namespace

bool NodeTreeSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const int leftType = itemTypeOf(left);
    const int rightType = itemTypeOf(right);
    if (leftType != rightType)
        return leftType < rightType;
    return Pylon::naturalCompare(left.data(Qt::DisplayRole).toString(), right.data(Qt::DisplayRole).toString(), true)
        < 0;
}
