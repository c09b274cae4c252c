/*
 * Builds and edits the device tree that Qt views show: groups and fixtures under a controller row,
 * discovered devices under port rows or behind other devices. A model index carries a raw pointer
 * to its item, while the parent item owns it; three lookups from object id to item serve the
 * archive-key mapping and the edits, and must be kept in step with the rows. The add and remove
 * calls read the committed show, choose a parent and go through insertItem, moveItem and
 * removeRow. These wrap each change in Qt's begin and end calls unless m_silent is set, so indexes
 * have to be taken afresh after an edit.
 */
#include "node_tree_model.h"

#include "node_tree_checks.h"

#include "kel_app/main/services/controller_model.h"
#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include <algorithm>

namespace {

// Null before createInstance and after destroyInstance, so instance() can return null.
NodeTreeModel *g_instance = nullptr;

// A module's archive key is fixture id * 20 + module index: fixture 7, module 3 gives 143, and 143
// / 20 and 143 % 20 give both back. The mapping reverses only while module indexes stay below 20.
constexpr uint32_t kModuleKeyFactor = 20;
// Only key 0 of this array resolves, to the controller row; archiveKeyForIndex gives no key for
// that row.
constexpr uint32_t kControllerArray = 15;

} // namespace

void NodeTreeModel::createInstance()
{
    // A repeated call keeps the existing model, so the output count is read only when one is
    // created.
    if (!g_instance)
        g_instance = new NodeTreeModel(Platform::outputCount());
}

NodeTreeModel *NodeTreeModel::instance()
{
    return g_instance;
}

void NodeTreeModel::destroyInstance()
{
    delete g_instance;
    // Cleared so that a later createInstance builds a new model instead of keeping a dangling
    // pointer.
    g_instance = nullptr;
}

NodeTreeModel::NodeTreeModel(int portCount, QObject *parent)
    : QAbstractItemModel(parent), m_root(NodeTreeItem::create(NodeTreeItem::Type::Root, NodeTreeItem::kNoId, 0))
{
    NodeTree::registerMetaTypes();
    // m_root stands for the invalid index and is not a row itself; these two children are the
    // top-level rows.
    m_configuredRoot = m_root->appendChild(NodeTreeItem::Type::Root, NodeTreeItem::kNoId, 0);
    m_discoveredRoot = m_root->appendChild(NodeTreeItem::Type::Root, NodeTreeItem::kNoId, 1);
    m_controllerItem = static_cast<NodeTreeControllerItem *>(
        m_configuredRoot->appendChild(NodeTreeItem::Type::Controller, NodeTreeItem::kNoId, 0));
    // A port's position in m_portItems equals its ordinal, which portItem relies on. The port
    // items stay for the model's lifetime; clear() only empties them.
    for (int port = 0; port < portCount; ++port)
        m_portItems.push_back(m_discoveredRoot->appendChild(NodeTreeItem::Type::Port, NodeTreeItem::kNoId, port));

    // The controller is looked up at each call, so the model can be built before it exists.
    // Without one the id is -1, which callers take as an unknown node.
    m_network.nodeObjectId = [](NodeAddress address) {
        NodeController *controller = NodeController::instance();
        return controller ? controller->nodeObjectId(address) : -1;
    };
    m_network.renumberNode = [](NodeAddress address, uint16_t number) {
        if (NodeController *controller = NodeController::instance()) {
            // It has to be a named object: it lives to the end of the block and so spans the
            // renumberNode call, whereas a temporary would be gone before it.
            const NodeController::OperatorWord named(controller, address); // the operator's renumbering
            controller->renumberNode(address, number);
        }
    };
}

NodeTreeModel::~NodeTreeModel()
{
    if (m_batchTimerId)
        killTimer(m_batchTimerId);
}

void NodeTreeModel::setNetwork(Network network)
{
    // Replaces both hooks at once. An empty nodeObjectId hook is allowed; nodeIdForAddress then
    // answers -1.
    m_network = std::move(network);
}

// ---- item model

QModelIndex NodeTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0)
        return QModelIndex();
    if (parent.isValid() && parent.column() != 0)
        return QModelIndex();
    NodeTreeItem *child = itemForIndex(parent)->child(row);
    return child ? createIndex(row, 0, child) : QModelIndex();
}

QModelIndex NodeTreeModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return QModelIndex();
    const NodeTreeItem *parentItem = itemForIndex(index)->parent();
    // A child of m_root is a top-level row, whose parent Qt expects to be the invalid index.
    if (!parentItem || parentItem == m_root.get())
        return QModelIndex();
    return createIndex(parentItem->row(), 0, const_cast<NodeTreeItem *>(parentItem));
}

int NodeTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return itemForIndex(parent)->childCount();
}

int NodeTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant NodeTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    return itemForIndex(index)->data(index.column(), role);
}

Qt::ItemFlags NodeTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return itemForIndex(index)->flags();
}

QVariant NodeTreeModel::headerData(int, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_root->data(0, Qt::DisplayRole);
    return QVariant();
}

// ---- items and keys

NodeTreeItem *NodeTreeModel::itemForIndex(const QModelIndex &index) const
{
    // Mapping the invalid index to the root lets index() and rowCount() serve the top level
    // without a special case. The pointer is cast unchecked, so the index must be this model's own
    // and not a proxy's.
    if (!index.isValid() || !index.internalPointer())
        return m_root.get();
    return static_cast<NodeTreeItem *>(index.internalPointer());
}

QModelIndex NodeTreeModel::indexForItem(const NodeTreeItem *item) const
{
    if (!item || item == m_root.get())
        return QModelIndex();
    // The row is looked up now, so the result holds only until rows are next inserted, moved or
    // removed around the item.
    return createIndex(item->row(), 0, const_cast<NodeTreeItem *>(item));
}

void NodeTreeModel::itemChanged(const NodeTreeItem *item)
{
    if (m_silent || !item || item == m_root.get())
        return;
    const QModelIndex index = indexForItem(item);
    // An empty role list tells views that any role may have changed.
    emit dataChanged(index, index, {});
}

bool NodeTreeModel::isControllerIndex(const QModelIndex &index) const
{
    return index.isValid() && itemForIndex(index) == m_controllerItem;
}

QModelIndex NodeTreeModel::controllerIndex() const
{
    return indexForItem(m_controllerItem);
}

NodeTreeItem *NodeTreeModel::portItem(int port) const
{
    // An ordinal outside the ports gives null; parentItemForDevice passes that on, and addDevice
    // then adds no row.
    return port >= 0 && size_t(port) < m_portItems.size() ? m_portItems[size_t(port)] : nullptr;
}

NodeTreeGroupItem *NodeTreeModel::groupItem(uint32_t groupId) const
{
    const auto it = m_groupLookup.find(groupId);
    return it == m_groupLookup.end() ? nullptr : it->second;
}

NodeTreeLogicalFixtureItem *NodeTreeModel::fixtureItem(uint32_t fixtureId) const
{
    const auto it = m_fixtureLookup.find(fixtureId);
    return it == m_fixtureLookup.end() ? nullptr : it->second;
}

NodeTreeDeviceItem *NodeTreeModel::deviceItem(uint32_t nodeId) const
{
    const auto it = m_nodeLookup.find(nodeId);
    return it == m_nodeLookup.end() ? nullptr : it->second;
}

bool NodeTreeModel::moduleRowsOfFixture(uint32_t fixtureId, QModelIndex &fixtureIndex, int &firstRow,
                                        int &lastRow) const
{
    const NodeTreeLogicalFixtureItem *fixture = fixtureItem(fixtureId);
    if (!fixture)
        return false;
    fixtureIndex = indexForItem(fixture);
    // Modules share the fixture's children with a patched device, so they need not start at row 0:
    // a device in row 0 and four modules after it give 1 and 4. With no modules both stay -1 and
    // the result is false, though fixtureIndex is already set.
    firstRow = lastRow = -1;
    for (int row = 0; row < fixture->childCount(); ++row) {
        if (fixture->child(row)->getType() != NodeTreeItem::Type::Module)
            continue;
        if (firstRow < 0)
            firstRow = row;
        lastRow = row;
    }
    return firstRow >= 0;
}

// The two outputs are written only when the result is true.
bool NodeTreeModel::archiveKeyForIndex(const QModelIndex &index, uint32_t &arrayId, uint32_t &key) const
{
    if (!index.isValid())
        return false;
    const NodeTreeItem *item = itemForIndex(index);
    switch (item->getType()) {
    case NodeTreeItem::Type::Fixture:
        arrayId = ShowObjects::FIXTURE_ARRAY_ID;
        key = item->id();
        return true;
    case NodeTreeItem::Type::Group:
        arrayId = ShowObjects::GROUP_ARRAY_ID;
        key = item->id();
        return true;
    case NodeTreeItem::Type::Device:
        arrayId = ShowObjects::NODE_ARRAY_ID;
        key = item->id();
        return true;
    case NodeTreeItem::Type::Module:
        // Module rows are created with kNoId, so their key has to come from the parent fixture's
        // id and the module index.
        if (!item->parent() || item->parent()->getType() != NodeTreeItem::Type::Fixture)
            return false;
        arrayId = 9;
        key = item->parent()->id() * kModuleKeyFactor + static_cast<const NodeTreeModuleItem *>(item)->moduleIndex;
        return true;
    default:
        return false;
    }
}

std::optional<DeviceTreeKeys::ArchiveKey> NodeTreeModel::archiveKeyForIndex(const QModelIndex &index) const
{
    ArchiveKey key{};
    if (!archiveKeyForIndex(index, key.arrayId, key.id))
        return std::nullopt;
    return key;
}

QModelIndex NodeTreeModel::indexForArchiveKey(uint32_t arrayId, uint32_t key) const
{
    switch (arrayId) {
    case ShowObjects::FIXTURE_ARRAY_ID:
        return indexForItem(fixtureItem(key));
    case ShowObjects::GROUP_ARRAY_ID:
        return indexForItem(groupItem(key));
    case ShowObjects::NODE_ARRAY_ID:
        return indexForItem(deviceItem(key));
    case 9: {
        // Splits the key that archiveKeyForIndex builds; the first module child with the matching
        // index is returned.
        const NodeTreeLogicalFixtureItem *fixture = fixtureItem(key / kModuleKeyFactor);
        if (!fixture)
            return QModelIndex();
        for (int row = 0; row < fixture->childCount(); ++row) {
            const NodeTreeItem *child = fixture->child(row);
            if (child->getType() == NodeTreeItem::Type::Module
                && static_cast<const NodeTreeModuleItem *>(child)->moduleIndex == key % kModuleKeyFactor)
                return createIndex(row, 0, const_cast<NodeTreeItem *>(child));
        }
        return QModelIndex();
    }
    case kControllerArray:
        return key == 0 ? controllerIndex() : QModelIndex();
    default:
        return QModelIndex();
    }
}

void NodeTreeModel::setDisplayFlags(NodeTree::DisplayFlags flags)
{
    if (flags == m_displayFlags)
        return;
    // Kept in the model as well, because insertItem and addModules stamp it on items created
    // later.
    m_displayFlags = flags;
    m_root->setDisplayFlags(flags);
    // Deepest rows first, one announcement per run of children.
    std::function<void(NodeTreeItem *)> walk = [&](NodeTreeItem *item) {
        for (int row = 0; row < item->childCount(); ++row) {
            NodeTreeItem *child = item->child(row);
            child->setDisplayFlags(flags);
            walk(child);
        }
        // A level without children is skipped, since its last row would be -1 and give no valid
        // index.
        if (item->childCount() > 0) {
            const QModelIndex parent = indexForItem(item);
            emit dataChanged(index(0, 0, parent), index(item->childCount() - 1, 0, parent),
                             {NodeTree::DisplayFlagsRole});
        }
    };
    walk(m_root.get());
}

// ---- primitives

void NodeTreeModel::insertItem(NodeTreeItem *parent, std::unique_ptr<NodeTreeItem> item)
{
    // The position is found by comparing the item with its future siblings, so whatever lessThan
    // reads must be set before this call. Callers enter the item in its lookup first, so a slot
    // run by the row insertion already finds it there.
    const int row = parent->insertPosition(*item);
    // With m_silent set the views hear nothing of the change, so whoever sets it has to cover the
    // edits with a model reset.
    if (!m_silent)
        beginInsertRows(indexForItem(parent), row, row);
    item->setDisplayFlags(m_displayFlags);
    parent->insertChild(row, std::move(item));
    if (!m_silent)
        endInsertRows();
}

// Destroys the item and everything below it. The lookups are not touched here, so the caller must
// erase their entries, and must copy anything it still needs from the item beforehand.
void NodeTreeModel::removeRow(NodeTreeItem *item)
{
    NodeTreeItem *parent = item->parent();
    const int row = item->row();
    if (!m_silent)
        beginRemoveRows(indexForItem(parent), row, row);
    parent->removeChildren(row, row);
    if (!m_silent)
        endRemoveRows();
}

void NodeTreeModel::addGroup(uint32_t groupId, const ShowObjects::Group *group)
{
    if (m_groupLookup.count(groupId))
        return;
    auto item = std::make_unique<NodeTreeGroupItem>(groupId, group);
    m_groupLookup[groupId] = item.get();
    insertItem(m_controllerItem, std::move(item));
}

void NodeTreeModel::addFixture(uint32_t fixtureId, const ShowObjects::Fixture *given)
{
    // Keeps the object read from the show alive to the end of the function, since `given` is only
    // a raw pointer into it.
    Archive::TypedObjectPtr<ShowObjects::Fixture> committed;
    if (!given) {
        committed = Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, fixtureId);
        given = committed.get();
    }
    if (!given)
        return;
    NodeTreeItem *parent = m_controllerItem;
    if (given->groupId != ShowObjects::NO_OBJECT_ID) {
        // The group's row is made on demand, so a fixture can be added before its group.
        if (!m_groupLookup.count(given->groupId))
            addGroup(given->groupId);
        const auto iGroupLookup = m_groupLookup.find(given->groupId);
        if (!NODE_TREE_CHECK(iGroupLookup != m_groupLookup.end()))
            return;
        parent = iGroupLookup->second;
    }
    if (m_fixtureLookup.count(fixtureId))
        return;
    auto item = std::make_unique<NodeTreeLogicalFixtureItem>(fixtureId, given);
    NodeTreeLogicalFixtureItem *raw = item.get();
    m_fixtureLookup[fixtureId] = raw;
    insertItem(parent, std::move(item));
    // Comes after the insertion because addModules announces rows under the fixture's index, which
    // exists only once the item has a place in the tree.
    addModules(raw, *given);
}

void NodeTreeModel::addModules(NodeTreeLogicalFixtureItem *fixtureItem, const ShowObjects::Fixture &fixture)
{
    const uint32_t modules = fixture.modulesPerPanel();
    // With no modules the announced range would end before it starts, which beginInsertRows does
    // not accept.
    if (modules == 0)
        return;
    const int layers = fixture.layerCount();
    for (int layer = 0; layer < layers; ++layer) {
        if (!fixture.hasCalibrationBanks(layer))
            continue;
        // Each layer with calibration banks appends its own run of modules. With one child present
        // and four modules per panel, the first such layer takes rows 1 to 4 and the next 5 to 8.
        const int first = fixtureItem->childCount();
        const int last = first + int(modules) - 1;
        if (!m_silent)
            beginInsertRows(indexForItem(fixtureItem), first, last);
        for (uint32_t module = 0; module < modules; ++module) {
            // Appended rather than placed by insertPosition, so that the rows are the ones just
            // announced.
            NodeTreeItem *block = fixtureItem->appendChild(NodeTreeItem::Type::Module, NodeTreeItem::kNoId, int(module));
            block->setDisplayFlags(m_displayFlags);
        }
        if (!m_silent)
            endInsertRows();
    }
}

void NodeTreeModel::changeOnlineCount(NodeTreeItem *group, int delta, bool refresh)
{
    // Callers pass a fixture's parent unchecked; for a fixture directly under the controller
    // nothing is counted.
    if (!group || group->getType() != NodeTreeItem::Type::Group)
        return;
    auto *groupItem = static_cast<NodeTreeGroupItem *>(group);
    // The count stops at zero; a further decrement would wrap the unsigned value.
    if (delta < 0 && groupItem->onlineCount == 0)
        return;
    // The count follows the fixtures in the group that have a device patched to them. With refresh
    // false it changes without the group's row being announced.
    groupItem->onlineCount = uint32_t(int64_t(groupItem->onlineCount) + delta);
    if (refresh)
        itemChanged(groupItem);
}

void NodeTreeModel::addDevice(uint32_t nodeId, NodeTreeItem *givenParent)
{
    if (m_nodeLookup.count(nodeId))
        return;
    const auto node = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, nodeId);
    if (!node)
        return;
    NodeTreeItem *parent = givenParent ? givenParent : parentItemForDevice(*node);
    if (!parent)
        return;
    auto item = std::make_unique<NodeTreeDeviceItem>(nodeId, node.get());
    m_nodeLookup[nodeId] = item.get();
    insertItem(parent, std::move(item));
    // Only a parent chosen by the caller can be a fixture: parentItemForDevice yields ports and
    // devices, which have no online count to update.
    if (givenParent) {
        itemChanged(givenParent);
        changeOnlineCount(givenParent->parent(), +1, false);
    }
}

int NodeTreeModel::nodeIdForAddress(NodeAddress address) const
{
    return m_network.nodeObjectId ? m_network.nodeObjectId(address) : -1;
}

NodeTreeDeviceItem *NodeTreeModel::carrierItemOf(NodeAddress address) const
{
    // The carrier is found by the bridge address formed from the device's own MAC. The result is
    // null both when no node has that address and when that node has no row yet.
    const int carrierId = nodeIdForAddress(NodeAddress::bridge(address.mac()));
    return carrierId < 0 ? nullptr : deviceItem(uint32_t(carrierId));
}

NodeTreeItem *NodeTreeModel::parentItemForDevice(const ShowObjects::Node &node)
{
    const NodeAddress address(node.address);
    // A carrier or upstream device that hangs below the device itself (a chain that leads
    // back to it) cannot carry it: the device then hangs under its port.
    const NodeTreeDeviceItem *own = deviceItem(node.objectId());
    // A device that has no row yet cannot be above any candidate, so each one passes.
    const auto usable = [own](const NodeTreeItem *candidate) { return !(own && candidate->isInside(own)); };
    if (address.isSingleDevice()) {
        NodeTreeDeviceItem *carrier = carrierItemOf(address);
        // A single device waits for its carrier: without the carrier's row it gets no parent, not
        // even the port. A device with an unknown upstream, in contrast, falls through to its port
        // below.
        if (!carrier)
            return nullptr;
        return usable(carrier) ? carrier : portItem(node.adapterOrdinal);
    }
    if (node.bridgeAddress != 0) {
        const int upstreamId = nodeIdForAddress(NodeAddress(node.bridgeAddress));
        NodeTreeDeviceItem *upstream = upstreamId >= 0 ? deviceItem(uint32_t(upstreamId)) : nullptr;
        if (upstream && usable(upstream))
            return upstream;
    }
    return portItem(node.adapterOrdinal);
}

NodeTreeItem *NodeTreeModel::parentItemForNode(uint32_t nodeId)
{
    const auto node = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, nodeId);
    return node ? parentItemForDevice(*node) : nullptr;
}

bool NodeTreeModel::moveItem(NodeTreeItem *item, NodeTreeItem *newParent)
{
    if (!item || !newParent || item->parent() == newParent || !item->parent())
        return false;
    // Hanging an item below itself would cut its whole branch off from the root.
    if (!NODE_TREE_CHECK(!newParent->isInside(item)))
        return false;
    NodeTreeItem *oldParent = item->parent();
    // Both rows are taken before anything moves, as beginMoveRows expects. The parents differ, so
    // taking the item out does not shift the new siblings and the same position serves
    // insertChild.
    const int destination = newParent->insertPosition(*item);
    const int source = item->row();
    if (!m_silent)
        beginMoveRows(indexForItem(oldParent), source, source, indexForItem(newParent), destination);
    std::unique_ptr<NodeTreeItem> taken = oldParent->takeChild(source);
    newParent->insertChild(destination, std::move(taken));
    if (!m_silent)
        endMoveRows();

    const auto type = item->getType();
    const auto isFixture = [](const NodeTreeItem *i) { return i && i->getType() == NodeTreeItem::Type::Fixture; };
    const auto isGroup = [](const NodeTreeItem *i) { return i && i->getType() == NodeTreeItem::Type::Group; };
    if (type == NodeTreeItem::Type::Device) {
        // The gain is counted before the loss. When a device moves between two fixtures of one
        // group holding 1, the count goes to 2 and back to 1, and the refresh of the old group
        // announces the final value.
        if (isFixture(newParent)) {
            itemChanged(newParent);
            changeOnlineCount(newParent->parent(), +1, false);
        }
        if (isFixture(oldParent) && isGroup(oldParent->parent())) {
            changeOnlineCount(oldParent->parent(), -1, true);
        }
        if (isFixture(oldParent))
            itemChanged(oldParent);
    } else if (type == NodeTreeItem::Type::Fixture && item->deviceChild()) {
        // The fixture brings its device along, so the online count passes from one group to the
        // other.
        if (isGroup(newParent))
            changeOnlineCount(newParent, +1, false);
        if (isGroup(oldParent))
            changeOnlineCount(oldParent, -1, false);
    }
    return true;
}

void NodeTreeModel::removeDeviceItem(NodeTreeItem *item)
{
    if (!item || item->getType() != NodeTreeItem::Type::Device)
        return;
    // Children are rehomed first because removing this row would destroy them with it, leaving
    // their lookup entries dangling.
    while (item->childCount() > 0) {
        NodeTreeItem *child = item->child(0);
        if (!m_nodeLookup.count(child->id())) {
            removeRow(child);
            continue;
        }
        NodeTreeItem *newParent = parentItemForNode(child->id());
        // This item is still in the lookup, so a child whose carrier or upstream it is gets it
        // back as parent; such a child is removed along with its own chain instead of moved.
        if (newParent && newParent != item && !newParent->isInside(child) && moveItem(child, newParent))
            continue;
        removeDeviceItem(child);
    }
    // Copied first, since removeRow destroys the item.
    const uint32_t nodeId = item->id();
    removeRow(item);
    m_nodeLookup.erase(nodeId);
}

void NodeTreeModel::resortChildren(NodeTreeItem *parent)
{
    if (!parent)
        return;
    const int count = parent->childCount();
    const auto less = [parent](int a, int b) { return parent->child(a)->lessThan(*parent->child(b)); };
    // The first row that sorts after its successor. If there is none the level is already in order
    // and nothing is announced.
    int descent = -1;
    for (int row = 0; row + 1 < count && descent < 0; ++row) {
        if (less(row + 1, row))
            descent = row;
    }
    if (descent < 0)
        return;
    // The usual case, one renumbered row out of place, is announced as a move of that row:
    // views and proxies then place one row instead of laying the whole level out again. The
    // row lands where a stable sort puts it.
    for (const int moved : {descent, descent + 1}) {
        if (m_silent)
            break;
        bool restSorted = true;
        int previous = -1;
        int target = 0;
        for (int row = 0; row < count && restSorted; ++row) {
            if (row == moved)
                continue;
            if (previous >= 0 && less(row, previous))
                restSorted = false;
            previous = row;
            // Counts the rows that belong before the moved one. On a tie, earlier rows stay before
            // it and later rows after it, which keeps the sort stable.
            if (row < moved ? !less(moved, row) : less(row, moved))
                ++target;
        }
        if (!restSorted || target == moved)
            continue;
        const QModelIndex parentIndex = indexForItem(parent);
        // Qt counts the destination with the row still in place, while insertChild counts after it
        // has left. Moving 5 in 1, 5, 2, 3 gives target 3, announced as 4.
        if (!beginMoveRows(parentIndex, moved, moved, parentIndex, target > moved ? target + 1 : target))
            break;
        std::unique_ptr<NodeTreeItem> taken = parent->takeChild(moved);
        parent->insertChild(target, std::move(taken));
        endMoveRows();
        return;
    }
    const QModelIndex parentIndex = indexForItem(parent);
    if (!m_silent)
        emit layoutAboutToBeChanged({QPersistentModelIndex(parentIndex)}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes store a row number, so those of this parent's children have to be
    // rewritten after the sort. Indexes deeper down keep their rows under their own parents and
    // stay as they are.
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList from, to;
    for (const QModelIndex &index : persistent) {
        if (index.isValid() && itemForIndex(index)->parent() == parent)
            from.push_back(index);
    }
    parent->sortChildren();
    // The old indexes still lead to their items through the stored pointer, though their rows are
    // out of date. Both lists must keep the same order, as they are matched by position.
    for (const QModelIndex &index : qAsConst(from))
        to.push_back(indexForItem(itemForIndex(index)));
    changePersistentIndexList(from, to);
    if (!m_silent)
        emit layoutChanged({QPersistentModelIndex(parentIndex)}, QAbstractItemModel::VerticalSortHint);
}

void NodeTreeModel::clear()
{
    m_pendingChanges.clear();
    if (!m_silent)
        beginResetModel();
    // The lookups hold raw pointers into the rows destroyed below, so they are emptied together
    // with them. The controller and port items themselves survive, which keeps m_controllerItem
    // and m_portItems valid.
    m_groupLookup.clear();
    m_fixtureLookup.clear();
    m_nodeLookup.clear();
    m_controllerItem->clearChildren();
    m_controllerItem->globalControlProtocol = -1;
    for (NodeTreeItem *port : m_portItems)
        port->clearChildren();
    if (!m_silent)
        endResetModel();
}
