#include "node_tree_sort_model.h"

#include "node_tree_model.h"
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
    // Over the device tree itself the rows are read from their items: the same kind and
    // name as their data, without a QVariant per comparison.
    if (const auto *tree = qobject_cast<const NodeTreeModel *>(sourceModel())) {
        const NodeTreeItem *a = tree->itemForIndex(left);
        const NodeTreeItem *b = tree->itemForIndex(right);
        if (a->getType() != b->getType())
            return int(a->getType()) < int(b->getType());
        return Pylon::naturalCompare(a->name(), b->name(), true) < 0;
    }
    const int leftType = itemTypeOf(left);
    const int rightType = itemTypeOf(right);
    if (leftType != rightType)
        return leftType < rightType;
    return Pylon::naturalCompare(left.data(Qt::DisplayRole).toString(), right.data(Qt::DisplayRole).toString(), true)
        < 0;
}
