/*
 * Registers the row kind and display flag types under their qualified names.
 */
#include "node_tree_types.h"

namespace NodeTree {

void registerMetaTypes()
{
    qRegisterMetaType<NodeTree::ItemType>("NodeTree::ItemType");
    qRegisterMetaType<NodeTree::DisplayFlags>("NodeTree::DisplayFlags");
}

} // namespace NodeTree
