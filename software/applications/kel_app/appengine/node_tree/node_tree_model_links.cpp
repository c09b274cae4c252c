// The device tree's links to the rest of the program: the device drag payload, patching by
// a drop on a fixture row, and the carrier highlight and fixture/device toggle of the
// selection.

#include "node_tree_model.h"

#include "node_tree_checks.h"

#include "kel_selection_manager.h"
#include "panel_drag_payload.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/startup/program_constants.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QMimeData>

namespace {

// Packs selected device rows into a drag payload and turns a drop of one such record on a fixture
// row into a renumber request to the network. Nothing here edits the show or moves a row: a drop
// only hands the fixture's number to the renumberNode callback. The selection half maps selected
// fixtures and devices to the carriers to highlight, and swaps a selection between fixtures and
// the devices under them. Node and fixture ids index bit vectors sized by the two capacities, so
// ids read from rows or lookups are checked against them before a bit is set.
constexpr uint64_t kLinkFixtureCapacity = ShowObjects::MAX_N_FIXTURE_OBJECTS;
constexpr uint64_t kLinkNodeCapacity = ShowObjects::MAX_N_NODES;

PanelDragRecord dragRecordOf(const ShowObjects::Node &node)
{
    PanelDragRecord record;
    record.type = node.typeKey;
    record.number = int32_t(NodeTree::deviceNumberOf(node));
    record.nodeAddress = node.address;
    for (int layer = 0; layer < node.moduleSizes.size(); ++layer)
        record.layerSizes.push_back(QSize(int(node.layerWidthValue(layer)), int(node.layerHeightValue(layer))));
    record.flexiblePixelCount = int32_t(node.featureInt(node.flexiblePixelQuantityFeatureId));
    record.flexiblePixelSpacing = int32_t(node.featureInt(node.flexiblePixelPitchFeatureId));
    return record;
}

bool isPatchAction(Qt::DropAction action)
{
    return action == Qt::MoveAction || action == Qt::CopyAction;
}

} // namespace

const char *const NodeTreeModel::kMimeType = Pylon::panelDragFormat();

QStringList NodeTreeModel::mimeTypes() const
{
    return {QString::fromLatin1(kMimeType)};
}

QMimeData *NodeTreeModel::mimeData(const QModelIndexList &indexes) const
{
    // A null result means that no device row was among the indexes. A device row whose node is no
    // longer in the show still counts, so the payload can hold fewer records than rows, even none,
    // and dropMimeData then refuses it for its record count.
    QVector<PanelDragRecord> records;
    bool sawDevice = false;
    for (const QModelIndex &index : indexes) {
        if (!index.isValid() || itemForIndex(index)->getType() != NodeTreeItem::Type::Device)
            continue;
        sawDevice = true;
        const auto node = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, itemForIndex(index)->id());
        if (node)
            records.push_back(dragRecordOf(*node));
    }
    if (!sawDevice)
        return nullptr;
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(kMimeType), PanelDragPayload::write(records));
    return data;
}

// The panels drag with the copy action only; a drop on the tree patches for either.
Qt::DropActions NodeTreeModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

bool NodeTreeModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int column,
                                    const QModelIndex &parent) const
{
    if (!data || !data->hasFormat(QString::fromLatin1(kMimeType)) || column > 0)
        return false;
    // IgnoreAction passes here because dropMimeData answers it with true and does nothing.
    if (action != Qt::IgnoreAction && !isPatchAction(action))
        return false;
    const NodeTreeItem *target = itemForIndex(parent);
    return target->getType() == NodeTreeItem::Type::Fixture && !target->deviceChild();
}

bool NodeTreeModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int, int column,
                                 const QModelIndex &parent)
{
    // The ignore case comes before the payload and target checks, so it succeeds whatever the data
    // or row.
    if (action == Qt::IgnoreAction)
        return true;
    if (!isPatchAction(action))
        return false;
    if (!data || !data->hasFormat(QString::fromLatin1(kMimeType)) || column > 0)
        return false;
    // One device per fixture: a payload of any other length, or one the bounded reader
    // refuses (it logs why), patches nothing.
    QVector<PanelDragRecord> records;
    if (!PanelDragPayload::read(data->data(QString::fromLatin1(kMimeType)), PanelDragPayload::libraryLayerCount,
                                records))
        return false;
    if (records.size() != 1)
        return false;
    // The target is checked again because dropMimeData can be called without canDropMimeData
    // before it, and the cast to a fixture item below relies on the row kind.
    NodeTreeItem *target = itemForIndex(parent);
    if (target->getType() != NodeTreeItem::Type::Fixture)
        return false;
    const auto fixture = Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, target->id());
    // The record's type must equal the fixture's type, and a fixture that already has a device
    // under it takes no second one.
    if (!fixture || !(records.front().type == fixture->fixTypeKey) || target->deviceChild())
        return false;
    const uint32_t number = static_cast<NodeTreeLogicalFixtureItem *>(target)->number();
    // The number goes out as 16 bits, so 65535 is the highest that fits; 65536 would wrap to 0.
    if (number > 0xFFFF)
        return false;
    if (m_network.renumberNode)
        m_network.renumberNode(NodeAddress(records.front().nodeAddress), uint16_t(number));
    return true;
}

// ---- selection links

void NodeTreeModel::onSelectionChanged(const Pylon::bitvector &fixtures, const Pylon::bitvector &nodes)
{
    Pylon::bitvector carriers(kLinkNodeCapacity);
    // Adds the carrier of one node: the device at the bridge address with the same mac. Nodes that
    // are gone or are not single devices add nothing, and neither does a carrier that
    // nodeIdForAddress does not find, which it reports as a negative id.
    const auto addCarrierOf = [&](uint32_t nodeId) {
        const auto node = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, nodeId);
        if (!node || !NodeAddress(node->address).isSingleDevice())
            return;
        const int carrier = nodeIdForAddress(NodeAddress::bridge(NodeAddress(node->address).mac()));
        if (carrier >= 0 && uint64_t(carrier) < kLinkNodeCapacity)
            carriers.set(uint64_t(carrier), true);
    };
    // An online fixture object has the same id as its fixture, so the fixture id finds the linked
    // node directly.
    for (const uint64_t fixtureId : fixtures) {
        const auto link = Archive::getObject<ShowObjects::OnlineFixture>(ShowObjects::ONLINE_FIXTURE_ARRAY_ID,
                                                                         int64_t(fixtureId));
        if (link)
            addCarrierOf(link->nodeId);
    }
    for (const uint64_t nodeId : nodes)
        addCarrierOf(uint32_t(nodeId));
    // Every row is visited, not just the new carriers, so that highlights of the previous
    // selection are cleared. Rows whose state stays the same are skipped and send no change
    // signal.
    for (auto &entry : m_nodeLookup) {
        const bool highlight = entry.first < kLinkNodeCapacity && carriers.test(entry.first);
        if (entry.second->highlighted == highlight)
            continue;
        entry.second->highlighted = highlight;
        itemChanged(entry.second);
    }
}

void NodeTreeModel::toggleFixtureDeviceSelection()
{
    KELSelectionManager *selection = KELSelectionManager::instance();
    if (!selection)
        return;
    switch (selection->kind()) {
    case KELSelectionManager::FixtureKind:
    case KELSelectionManager::GroupKind:
    case KELSelectionManager::LayerKind:
    case KELSelectionManager::FixtureAndLayerKind: {
        Pylon::bitvector devices(kLinkNodeCapacity);
        bool any = false;
        for (const uint64_t fixtureId : selection->selectedFixtures()) {
            const auto iLookup = m_fixtureLookup.find(uint32_t(fixtureId));
            // A selected fixture without a row is passed over, and the rest of the selection is
            // still converted.
            if (!NODE_TREE_CHECK(iLookup != m_fixtureLookup.end()))
                continue;
            if (const NodeTreeItem *device = iLookup->second->deviceChild()) {
                if (device->id() < kLinkNodeCapacity) {
                    devices.set(device->id(), true);
                    any = true;
                }
            }
        }
        // ClearFirst would empty the selection if no device was found, so in that case the
        // fixtures stay selected.
        if (any)
            selection->selectNodes(devices, SelectionManager::ClearFirst | SelectionManager::Select);
        break;
    }
    case KELSelectionManager::DeviceKind: {
        Pylon::bitvector fixtures(kLinkFixtureCapacity);
        bool any = false;
        for (const uint64_t nodeId : selection->ids(ShowObjects::NODE_ARRAY_ID)) {
            const NodeTreeDeviceItem *device = deviceItem(uint32_t(nodeId));
            // Only a device directly under a fixture row leads back to a fixture; one under a port
            // or another device is left out.
            const NodeTreeItem *parent = device ? device->parent() : nullptr;
            if (parent && parent->getType() == NodeTreeItem::Type::Fixture && parent->id() < kLinkFixtureCapacity) {
                fixtures.set(parent->id(), true);
                any = true;
            }
        }
        if (any)
            selection->selectFixtures(fixtures, SelectionManager::ClearFirst | SelectionManager::Select);
        break;
    }
    default:
        break;
    }
}
