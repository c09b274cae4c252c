/*
 * Implements the rows of the device tree: what a row shows, whether it can be selected, dragged or
 * dropped on, and how it sorts among its siblings. A parent owns its children and each child
 * points back with a plain pointer. Position is part of a row's state: a device reads differently
 * under a fixture, and fixtures and LED blocks depend on whether a device is the first child.
 * Fixture, device and group rows copy what they need from a record at construction, so later
 * changes have to be pushed in through setters and update methods before data() and flags()
 * reflect them.
 */
#include "node_tree_items.h"

#include "icon_registry.h"
#include "kel_selection_manager.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

// The numbers go to Icons::icon as they are, so a change here has to agree with the icon registry.
enum IconId : int {
    ModuleIcon = 65,
    DmxPatchedIcon = 66,
    EdmxPatchedIcon = 67,
    GroupIcon = 68,
    GroupOfflineOverlay = 69,
    GroupOnlineOverlay = 70,
    K2PatchedIcon = 71,
    FixtureAssociatedIcon = 72,
    FixtureDisabledIcon = 73,
    FixtureErrorIcon = 74,
    FixtureNonAdjustableIcon = 75,
    FixtureUnpatchedIcon = 76,
    DeviceAssociatedIcon = 77,
    DeviceOverTemperatureIcon = 78,
    DeviceUnusedIcon = 79,
    DeviceWrongFirmwareIcon = 80,
    ControllerIcon = 83,
    PortIcon = 89,
};

// Bits tested in a device's nodeFlags. This constant joins two bits, so a test against it succeeds
// when either is set.
constexpr uint32_t kFirmwareOlderOrNewer = 0x100 | 0x200;
constexpr uint32_t kIncompatibleFirmware = 0x400;
constexpr uint32_t kJoinedElsewhere = 0x800;
constexpr uint32_t kWriteNotTaken = 0x1000;
constexpr uint32_t kStateOwed = 0x2000;

// Bits of patchFlags on fixture and group rows. An Own bit says that the kind is patched for this
// row; a Through bit adds that the patch came by way of the group or, on a group row, by way of a
// member.
constexpr uint32_t kColourOwn = 0x1;
constexpr uint32_t kMotionOwn = 0x2;
constexpr uint32_t kColourThrough = 0x4;
constexpr uint32_t kMotionThrough = 0x8;

bool isFixtureOrDevice(NodeTree::ItemType type)
{
    return type == NodeTree::ItemType::Fixture || type == NodeTree::ItemType::Device;
}

bool underFixture(const NodeTreeItem *item)
{
    return item && item->parent() && item->parent()->getType() == NodeTree::ItemType::Fixture;
}

// A single device index other than 0 in the address: a device chained behind its carrier.
bool namesDeviceIndexZeroAlone(uint64_t address)
{
    // Looks at the two lowest bytes only: an address ending in 0x0000 passes, one ending in 0x0003
    // or 0x0100 does not.
    return uint8_t(address >> 8) == 0 && uint8_t(address) == 0;
}

// The tool tip of a fixture or group row that a control patches; empty when no shown
// kind is patched.
QString patchToolTip(NodeTree::DisplayFlags flags, uint32_t patchFlags, const char *context, const char *through,
                     const char *own)
{
    const bool colour = flags.testFlag(NodeTree::ShowColourControls);
    const bool motion = flags.testFlag(NodeTree::ShowMotionControls);
    // The Own bit of a shown kind is needed before anything is said. With only colour shown, 0x5
    // gives the through text, 0x1 the own text, and 0x4 or 0x2 nothing.
    if (!((colour && (patchFlags & kColourOwn)) || (motion && (patchFlags & kMotionOwn))))
        return QString();
    if ((colour && (patchFlags & kColourThrough)) || (motion && (patchFlags & kMotionThrough)))
        return QCoreApplication::translate(context, through);
    return QCoreApplication::translate(context, own);
}

QVariant patchIcon(NodeTree::DisplayFlags flags, uint32_t patchFlags, int32_t colourProtocol, int32_t motionProtocol)
{
    // Colour is tried before motion, and a kind with its Through bit set gives no icon. With both
    // kinds shown, 0x7 skips colour and yields the motion protocol's icon.
    if (flags.testFlag(NodeTree::ShowColourControls) && (patchFlags & kColourOwn) && !(patchFlags & kColourThrough))
        return NodeTree::patchIconForProtocol(colourProtocol);
    if (flags.testFlag(NodeTree::ShowMotionControls) && (patchFlags & kMotionOwn) && !(patchFlags & kMotionThrough))
        return NodeTree::patchIconForProtocol(motionProtocol);
    return QIcon();
}

} // namespace

namespace NodeTree {

QIcon patchIconForProtocol(int32_t protocol)
{
    // Values are matched whole, not as bits: 3 gives an empty icon, just as -1 does.
    switch (protocol) {
    case 1:
        return Icons::icon(DmxPatchedIcon);
    case 2:
    case 8:
        return Icons::icon(EdmxPatchedIcon);
    case 4:
        return Icons::icon(K2PatchedIcon);
    default:
        return QIcon();
    }
}

// Looks the fixture up in the directory's id-to-number map. The result is 0 when there is no
// directory, no entry or a number that does not fit.
uint32_t fixtureNumberOf(uint32_t fixtureId)
{
    const auto directory = Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                               ShowObjects::FixtureDirectoryId);
    if (!directory)
        return 0;
    const auto it = directory->reverseMap.find(int32_t(fixtureId));
    // The range is checked first because converting a floating-point value outside uint32_t is
    // undefined. The cast below drops a fraction, so 12.7 becomes 12.
    if (it == directory->reverseMap.end() || !std::isfinite(it->second) || it->second < 0 || it->second > 4294967295.0)
        return 0;
    return uint32_t(it->second);
}

uint32_t deviceNumberOf(const ShowObjects::Node &node)
{
    return node.featureUInt16(true);
}

} // namespace NodeTree

// ---- NodeTreeItem

NodeTreeItem::NodeTreeItem(Type type, uint32_t id) : m_type(type), m_id(id) {}

NodeTreeItem::~NodeTreeItem() = default;

// index serves ports and LED blocks, id serves fixtures, devices and groups; the value a type does
// not need is ignored. No record is passed on from here, so fixtures, devices and groups read
// theirs from the archive. Invalid yields null, which appendChild has to handle.
std::unique_ptr<NodeTreeItem> NodeTreeItem::create(Type type, uint32_t id, int index)
{
    switch (type) {
    case Type::Controller:
        return std::make_unique<NodeTreeControllerItem>();
    case Type::Port:
        return std::make_unique<NodeTreePortItem>(index);
    case Type::Fixture:
        return std::make_unique<NodeTreeLogicalFixtureItem>(id);
    case Type::Device:
        return std::make_unique<NodeTreeDeviceItem>(id);
    case Type::Group:
        return std::make_unique<NodeTreeGroupItem>(id);
    case Type::Module:
        return std::make_unique<NodeTreeModuleItem>(index);
    case Type::Invalid:
        return nullptr;
    case Type::Root:
    default:
        return std::make_unique<NodeTreeRootItem>();
    }
}

// By default a row does not come before another, so such rows keep the order in which they were
// added.
bool NodeTreeItem::lessThan(const NodeTreeItem &) const
{
    return false;
}

QVariant NodeTreeItem::data(int, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        return m_name;
    case NodeTree::ItemTypeRole:
        return QVariant::fromValue(m_type);
    case NodeTree::DisplayFlagsRole:
        return QVariant::fromValue(m_displayFlags);
    default:
        return QVariant();
    }
}

Qt::ItemFlags NodeTreeItem::flags() const
{
    return Qt::ItemIsEnabled;
}

void NodeTreeItem::setParent(NodeTreeItem *parent)
{
    m_parent = parent;
}

NodeTreeItem *NodeTreeItem::child(int row) const
{
    return row >= 0 && row < childCount() ? m_children[size_t(row)].get() : nullptr;
}

// The remembered row is used only if that slot still holds this item. Inserting, taking or sorting
// siblings can leave hints stale; the search then finds the row and renews the hint, so those
// methods need not update the siblings. An item without a parent reports 0.
int NodeTreeItem::row() const
{
    if (!m_parent)
        return 0;
    const auto &siblings = m_parent->m_children;
    if (m_rowHint >= 0 && size_t(m_rowHint) < siblings.size() && siblings[size_t(m_rowHint)].get() == this)
        return m_rowHint;
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == this) {
            m_rowHint = int(i);
            return m_rowHint;
        }
    }
    return 0;
}

NodeTreeItem *NodeTreeItem::appendChild(Type type, uint32_t id, int index)
{
    std::unique_ptr<NodeTreeItem> item = create(type, id, index);
    if (!item)
        return nullptr;
    NodeTreeItem *raw = item.get();
    // setParent is virtual: a device rebuilds its name at this point, now that it has a parent.
    raw->setParent(this);
    // Taken before push_back, the count equals the new child's row.
    raw->m_rowHint = childCount();
    m_children.push_back(std::move(item));
    return raw;
}

void NodeTreeItem::insertChild(int position, std::unique_ptr<NodeTreeItem> item)
{
    // A refused item is destroyed, since the argument owns it. A position equal to childCount() is
    // allowed and appends.
    if (!item || position < 0 || position > childCount())
        return;
    item->setParent(this);
    item->m_rowHint = position;
    m_children.insert(m_children.begin() + position, std::move(item));
}

// Hands ownership to the caller, or returns null for a row out of range. The item keeps its old
// parent pointer until it is inserted again or given another parent.
std::unique_ptr<NodeTreeItem> NodeTreeItem::takeChild(int row)
{
    if (row < 0 || row >= childCount())
        return nullptr;
    std::unique_ptr<NodeTreeItem> item = std::move(m_children[size_t(row)]);
    m_children.erase(m_children.begin() + row);
    return item;
}

// Walks back from the end past the siblings that sort after the item, so the children must already
// be in order. Equal rows stay in front: with numbers 1, 3, 3, 7 a new 3 passes only the 7 and
// gets position 3. An item that is already a child stops the walk when it meets itself.
int NodeTreeItem::insertPosition(const NodeTreeItem &item) const
{
    int position = childCount();
    while (position > 0) {
        const NodeTreeItem *sibling = m_children[size_t(position - 1)].get();
        if (sibling == &item || !item.lessThan(*sibling))
            break;
        --position;
    }
    return position;
}

// Both ends are included: removeChildren(1, 2) on four children leaves the first and the last. A
// range not wholly inside the list removes nothing. Removed items are destroyed together with
// everything below them.
void NodeTreeItem::removeChildren(int first, int last)
{
    if (m_children.empty() || first < 0 || first > last || last >= childCount())
        return;
    m_children.erase(m_children.begin() + first, m_children.begin() + last + 1);
}

void NodeTreeItem::clearChildren()
{
    m_children.clear();
}

// Looks at the first child only, so a device has to stand in front of its siblings. Among LED
// blocks the sort order sees to that, as devices come before them.
NodeTreeItem *NodeTreeItem::deviceChild() const
{
    if (m_children.empty() || m_children.front()->getType() != Type::Device)
        return nullptr;
    return m_children.front().get();
}

// An item counts as inside itself. A null ancestor gives false, as the loop ends before comparing
// against null.
bool NodeTreeItem::isInside(const NodeTreeItem *ancestor) const
{
    for (const NodeTreeItem *item = this; item; item = item->m_parent) {
        if (item == ancestor)
            return true;
    }
    return false;
}

// The sort is stable, so rows with equal numbers keep their sequence. Only this level is sorted,
// not the children's own children.
void NodeTreeItem::sortChildren()
{
    std::stable_sort(m_children.begin(), m_children.end(),
                     [](const std::unique_ptr<NodeTreeItem> &a, const std::unique_ptr<NodeTreeItem> &b) {
                         return a->lessThan(*b);
                     });
}

// ---- root, controller, port

NodeTreeRootItem::NodeTreeRootItem() : NodeTreeItem(Type::Root, kNoId) {}

Qt::ItemFlags NodeTreeRootItem::flags() const
{
    return Qt::ItemIsEnabled;
}

NodeTreeControllerItem::NodeTreeControllerItem() : NodeTreeItem(Type::Controller, kNoId)
{
    m_name = QCoreApplication::translate("NodeTreeControllerItem", "T6 System Controller");
}

QVariant NodeTreeControllerItem::data(int column, int role) const
{
    switch (role) {
    case Qt::DecorationRole:
        return Icons::icon(ControllerIcon);
    case Qt::ToolTipRole:
        // A protocol of -1 means that global control is not patched. The tool tip also needs a
        // shown control kind, whereas the patch icon below does not look at the display flags.
        if ((m_displayFlags & (NodeTree::ShowColourControls | NodeTree::ShowMotionControls))
            && globalControlProtocol != -1)
            return QCoreApplication::translate("NodeTreeControllerItem", "Global control already patched");
        return QVariant();
    case NodeTree::PatchIconRole:
        if (globalControlProtocol != -1)
            return NodeTree::patchIconForProtocol(globalControlProtocol);
        return QVariant();
    default:
        return NodeTreeItem::data(column, role);
    }
}

Qt::ItemFlags NodeTreeControllerItem::flags() const
{
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

NodeTreePortItem::NodeTreePortItem(int index) : NodeTreeItem(Type::Port, kNoId)
{
    // index counts from 0 and the label from 1, so index 0 reads "Port 1".
    m_name = QCoreApplication::translate("NodeTreePortItem", "Port %1").arg(index + 1);
}

QVariant NodeTreePortItem::data(int column, int role) const
{
    if (role == Qt::DecorationRole)
        return Icons::icon(PortIcon);
    return NodeTreeItem::data(column, role);
}

Qt::ItemFlags NodeTreePortItem::flags() const
{
    return Qt::ItemIsEnabled;
}

// ---- LED blocks

NodeTreeModuleItem::NodeTreeModuleItem(int index) : NodeTreeItem(Type::Module, kNoId), moduleIndex(uint32_t(index))
{
    m_name = QCoreApplication::translate("NodeTreeModuleItem", "LED Block %1").arg(index + 1);
}

bool NodeTreeModuleItem::lessThan(const NodeTreeItem &other) const
{
    // Against other kinds a block claims no place of its own; fixtures and devices put themselves
    // before it in their lessThan.
    if (other.getType() != Type::Module)
        return false;
    return moduleIndex < static_cast<const NodeTreeModuleItem &>(other).moduleIndex;
}

bool NodeTreeModuleItem::fixturePatched() const
{
    // The device is a sibling of the block, not its child, so the parent is asked for it. A block
    // without a parent counts as unpatched.
    return m_parent && m_parent->deviceChild();
}

QVariant NodeTreeModuleItem::data(int column, int role) const
{
    if (role == Qt::DecorationRole) {
        if (fixturePatched())
            return Icons::icon(FixtureAssociatedIcon);
        if (m_displayFlags.testFlag(NodeTree::DisableOfflineFixtures))
            return Icons::icon(FixtureDisabledIcon);
        return Icons::icon(ModuleIcon);
    }
    return NodeTreeItem::data(column, role);
}

Qt::ItemFlags NodeTreeModuleItem::flags() const
{
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    // Selection is withheld only when both hold: offline fixtures are disabled and no device
    // stands beside the block.
    if (!(m_displayFlags.testFlag(NodeTree::DisableOfflineFixtures) && !fixturePatched()))
        result |= Qt::ItemIsSelectable;
    return result;
}

// ---- fixtures and devices

bool NodeTreeAbstractFixtureItem::lessThan(const NodeTreeItem &other) const
{
    const Type otherType = other.getType();
    // Fixtures and devices share one numeric order, and the cast holds because both derive from
    // NodeTreeAbstractFixtureItem. Groups and LED blocks come after them whatever the number.
    if (isFixtureOrDevice(otherType))
        return m_number < static_cast<const NodeTreeAbstractFixtureItem &>(other).m_number;
    return otherType == Type::Group || otherType == Type::Module;
}

void NodeTreeAbstractFixtureItem::setNumber(uint32_t number)
{
    m_number = number;
}

NodeTreeDeviceItem::NodeTreeDeviceItem(uint32_t nodeId, const ShowObjects::Node *given)
    : NodeTreeAbstractFixtureItem(Type::Device, nodeId)
{
    // Declared outside the branch so that the archive's object stays alive while given points to
    // it.
    Archive::TypedObjectPtr<ShowObjects::Node> committed;
    if (!given) {
        committed = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, nodeId);
        given = committed.get();
    }
    if (given) {
        const ShowObjects::Node &node = *given;
        m_nodeExists = true;
        m_number = NodeTree::deviceNumberOf(node);
        nodeAddress = node.address;
        nodeFlags = node.statusFlags;
        m_typeKey = node.typeKey;
        m_serialText = node.serialNumberText();
        updateTemperature(node);
        updateTypeText(node);
    }
    // There is no parent yet, so the name starts without a number and setParent rebuilds it later.
    // A device without a record gets the placeholder name.
    rebuildName(nullptr);
}

// Builds the type part of the name from the fixture library and returns whether it changed; the
// full name is rebuilt only in that case.
bool NodeTreeDeviceItem::updateTypeText(const ShowObjects::Node &node)
{
    QString text;
    const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(node.typeKey);
    if (type) {
        text = type->name;
        if (type->category != FixtureTemplate::Category_BRIDGE) {
            QSize size = type->layerPixelSize(0, std::nullopt);
            // A size is added only when the template does not fix both sides. Each missing side
            // comes from the first module size the device reports: a template of 16x0 with a
            // reported 8x32 gives 16x32. When no module size is reported, the missing side is
            // written as 0.
            if (size.isEmpty()) {
                const QSize reported = node.moduleSizes.isEmpty() ? QSize(0, 0) : node.moduleSizes.first();
                if (size.width() <= 0)
                    size.setWidth(reported.width());
                if (size.height() <= 0)
                    size.setHeight(reported.height());
                text += QStringLiteral(" %1x%2").arg(size.width()).arg(size.height());
            }
        }
    } else {
        text = QCoreApplication::translate("NodeTreeDeviceItem", "Unknown fixture");
    }
    if (text == m_typeText)
        return false;
    m_typeText = text;
    rebuildName(m_parent);
    return true;
}

// The parent comes as an argument because setParent calls this before storing it. The number
// appears only under a parent that is not a fixture: device 12 starts with "12: " there, and with
// its type text under a fixture or without a parent.
void NodeTreeDeviceItem::rebuildName(const NodeTreeItem *parent)
{
    if (!m_nodeExists) {
        m_name = QStringLiteral("???");
        return;
    }
    QString name;
    if (parent && parent->getType() != Type::Fixture)
        name = QString::number(m_number) + QStringLiteral(": ");
    name += m_typeText;
    name += QStringLiteral(" S/N: ") + m_serialText;
    m_name = name;
}

void NodeTreeDeviceItem::setParent(NodeTreeItem *parent)
{
    rebuildName(parent);
    NodeTreeItem::setParent(parent);
}

void NodeTreeDeviceItem::setNumber(uint32_t number)
{
    NodeTreeAbstractFixtureItem::setNumber(number);
    rebuildName(m_parent);
}

// Returns whether the over-temperature state flipped, not whether the reading moved. Where a
// threshold of 70 applies, going from 60 to 69 returns false and going from 69 to 70 returns true.
// The new reading is stored either way.
bool NodeTreeDeviceItem::updateTemperature(const ShowObjects::Node &node)
{
    // Read as signed: a byte of 0xF6 gives -10.
    temperature = int8_t(node.temperature);
    bool ok = true;
    if (const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(node.typeKey)) {
        // The threshold counts only when the template has a non-zero value for both temperatures.
        // A device of unknown type is not reported as too hot.
        if (type->maxAmbientTemperature != 0 && type->defaultThermalThrottlingStartTemp != 0
            && !(temperature < int8_t(node.overTemperatureThreshold)))
            ok = false;
    }
    const bool changed = ok != temperatureOk;
    temperatureOk = ok;
    return changed;
}

QVariant NodeTreeDeviceItem::data(int column, int role) const
{
    switch (role) {
    case Qt::DecorationRole:
        // The tests run in the same order as those of the tool tip below, so icon and text speak
        // of the same condition. Owed state and unconfirmed writes share one icon and come before
        // firmware and temperature.
        if (nodeFlags & (kStateOwed | kWriteNotTaken))
            return Icons::icon(FixtureErrorIcon);
        if (nodeFlags & kFirmwareOlderOrNewer)
            return Icons::icon(DeviceWrongFirmwareIcon);
        if (!temperatureOk)
            return Icons::icon(DeviceOverTemperatureIcon);
        return Icons::icon(underFixture(this) ? DeviceAssociatedIcon : DeviceUnusedIcon);
    case Qt::ToolTipRole:
        if (nodeFlags & kStateOwed)
            return QCoreApplication::translate("NodeTreeDeviceItem",
                                               "Node dropped what it was sent; it is sent again until it takes it");
        if (nodeFlags & kWriteNotTaken)
            return QCoreApplication::translate("NodeTreeDeviceItem",
                                               "Node did not confirm a value written to it; it was read again");
        if (nodeFlags & kFirmwareOlderOrNewer)
            return QCoreApplication::translate("NodeTreeDeviceItem", "Node has non matching firmware");
        if (!temperatureOk)
            return QCoreApplication::translate("NodeTreeDeviceItem", "Node is over heating (%1%2C)")
                .arg(temperature)
                .arg(QChar(0x00B0));
        return QVariant();
    case Qt::BackgroundRole:
        if (highlighted)
            return QGuiApplication::palette().color(QPalette::Inactive, QPalette::Highlight);
        return QVariant();
    default:
        return NodeTreeItem::data(column, role);
    }
}

Qt::ItemFlags NodeTreeDeviceItem::flags() const
{
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // A device already under a fixture cannot be dragged, nor can one whose address ends in two
    // zero bytes.
    if (!underFixture(this) && !namesDeviceIndexZeroAlone(nodeAddress))
        result |= Qt::ItemIsDragEnabled;
    return result;
}

NodeTreeLogicalFixtureItem::NodeTreeLogicalFixtureItem(uint32_t fixtureId, const ShowObjects::Fixture *given)
    : NodeTreeAbstractFixtureItem(Type::Fixture, fixtureId)
{
    Archive::TypedObjectPtr<ShowObjects::Fixture> committed;
    if (!given) {
        committed = Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, fixtureId);
        given = committed.get();
    }
    // The number comes from the directory and not from the record, so a fixture whose record is
    // missing can still show it, as in "7: INVALID".
    m_number = NodeTree::fixtureNumberOf(fixtureId);
    if (given) {
        m_fixtureExists = true;
        m_fixtureName = given->name;
        m_typeKey = given->fixTypeKey;
        edgeCompensation = given->hasFlaggedFeatures();
        const int layers = given->layerCount();
        // One layer with calibration banks is enough, so the loop stops at the first.
        for (int layer = 0; layer < layers && !adjustable; ++layer)
            adjustable = given->hasCalibrationBanks(layer);
    }
    rebuildName();
}

void NodeTreeLogicalFixtureItem::rebuildName()
{
    const QString name =
        m_fixtureExists ? m_fixtureName : QCoreApplication::translate("NodeTreeLogicalFixtureItem", "INVALID");
    m_name = QString::number(m_number) + QStringLiteral(": ") + name;
}

void NodeTreeLogicalFixtureItem::setNumber(uint32_t number)
{
    NodeTreeAbstractFixtureItem::setNumber(number);
    rebuildName();
}

// Compares this row's type with that of the first fixture found in the selection. With no
// selection manager, nothing selected or no such fixture in the archive there is nothing to
// compare with, and the row matches. The answer follows the selection, so it can change while the
// row itself does not.
bool NodeTreeLogicalFixtureItem::matchesSelectedType() const
{
    const KELSelectionManager *selection = KELSelectionManager::instance();
    if (!selection)
        return true;
    const Pylon::bitvector &fixtures = selection->ids(ShowObjects::FIXTURE_ARRAY_ID);
    const uint64_t first = fixtures.findFromWord(0);
    if (first == Pylon::bitvector::none)
        return true;
    const auto fixture = Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, int64_t(first));
    if (!fixture)
        return true;
    return fixture->fixTypeKey == m_typeKey;
}

QVariant NodeTreeLogicalFixtureItem::data(int column, int role) const
{
    // deviceChild returns only rows of type Device, which is what the cast relies on; null stays
    // null.
    const auto *device = static_cast<const NodeTreeDeviceItem *>(deviceChild());
    switch (role) {
    case Qt::DecorationRole:
        if (device) {
            // These conditions come before the non-adjustable icon. Firmware that is merely older
            // or newer is not among them and shows on the device row instead.
            if (device->nodeFlags & (kIncompatibleFirmware | kJoinedElsewhere | kStateOwed | kWriteNotTaken))
                return Icons::icon(FixtureErrorIcon);
            if (!adjustable && m_displayFlags.testFlag(NodeTree::DisableUntweakableFixtures))
                return Icons::icon(FixtureNonAdjustableIcon);
            return Icons::icon(FixtureAssociatedIcon);
        }
        return Icons::icon(m_displayFlags.testFlag(NodeTree::DisableOfflineFixtures) ? FixtureDisabledIcon
                                                                                      : FixtureUnpatchedIcon);
    case Qt::ToolTipRole: {
        // The patch text goes first, so a patched fixture shows it even when its device has a
        // condition to report.
        const QString patched =
            patchToolTip(m_displayFlags, patchFlags, "NodeTreeLogicalFixtureItem",
                         "Fixture cannot be patched as its part of a group which has already been patched",
                         "Fixture already patched");
        if (!patched.isEmpty())
            return patched;
        if (device && (device->nodeFlags & kIncompatibleFirmware))
            return QCoreApplication::translate("NodeTreeLogicalFixtureItem",
                                               "Attached node has incompatible firmware, output will not function");
        if (device && (device->nodeFlags & kJoinedElsewhere))
            return QCoreApplication::translate("NodeTreeLogicalFixtureItem",
                                               "Attached node used by another controller, output will not function");
        if (device && (device->nodeFlags & kStateOwed))
            return QCoreApplication::translate(
                "NodeTreeLogicalFixtureItem", "Attached node dropped what it was sent; it is sent again until it takes it");
        if (device && (device->nodeFlags & kWriteNotTaken))
            return QCoreApplication::translate("NodeTreeLogicalFixtureItem",
                                               "Attached node did not confirm a value written to it; it was read again");
        return QVariant();
    }
    case NodeTree::PatchIconRole:
        return patchIcon(m_displayFlags, patchFlags, colourProtocol, motionProtocol);
    default:
        return NodeTreeItem::data(column, role);
    }
}

Qt::ItemFlags NodeTreeLogicalFixtureItem::flags() const
{
    Qt::ItemFlags result = Qt::ItemIsEnabled;
    const bool patched = deviceChild() != nullptr;
    bool selectable = true;
    // Each filter can only take selection away, so a row has to pass all the filters that are
    // switched on.
    if (m_displayFlags.testFlag(NodeTree::DisableOfflineFixtures) && !patched)
        selectable = false;
    if (m_displayFlags.testFlag(NodeTree::DisableUntweakableFixtures) && !adjustable)
        selectable = false;
    // matchesSelectedType reads the selection and the archive, so it stands last and runs only
    // when this filter is on and the fixture has edgeCompensation.
    if (m_displayFlags.testFlag(NodeTree::DisableNoEdgeCompFixtures) && !(edgeCompensation && matchesSelectedType()))
        selectable = false;
    if (selectable)
        result |= Qt::ItemIsSelectable;
    // A fixture accepts a drop only while it has no device, even when the filters above made it
    // unselectable.
    if (!patched)
        result |= Qt::ItemIsDropEnabled;
    return result;
}

// ---- groups

NodeTreeGroupItem::NodeTreeGroupItem(uint32_t groupId, const ShowObjects::Group *given)
    : NodeTreeItem(Type::Group, groupId)
{
    Archive::TypedObjectPtr<ShowObjects::Group> committed;
    if (!given) {
        committed = Archive::getObject<ShowObjects::Group>(ShowObjects::GROUP_ARRAY_ID, groupId);
        given = committed.get();
    }
    // Without a record the name stays empty; unlike fixtures and devices, a group gets no
    // placeholder text.
    if (given) {
        m_name = given->name;
        colour = given->colour;
    }
}

void NodeTreeGroupItem::setNameAndColour(const QString &name, const Archive::RGBColour &newColour)
{
    m_name = name;
    colour = newColour;
}

bool NodeTreeGroupItem::lessThan(const NodeTreeItem &other) const
{
    // Groups order by id, not by name. Fixtures and devices place themselves before groups in
    // their own lessThan.
    return other.getType() == Type::Group && m_id < other.id();
}

QVariant NodeTreeGroupItem::data(int column, int role) const
{
    const uint32_t members = uint32_t(childCount());
    // Members whose device did not confirm a value written to it: the group row says so, so
    // that a collapsed group does not hide it.
    uint32_t unconfirmed = 0;
    // Only direct children are visited, and the count runs for whatever role is asked, not just
    // for the tool tip.
    for (int row = 0; row < childCount(); ++row) {
        const auto *device = static_cast<const NodeTreeDeviceItem *>(child(row)->deviceChild());
        if (device && (device->nodeFlags & kWriteNotTaken))
            ++unconfirmed;
    }
    switch (role) {
    case Qt::DecorationRole:
        return Icons::icon(GroupIcon);
    case Qt::ToolTipRole: {
        const QString patched =
            patchToolTip(m_displayFlags, patchFlags, "NodeTreeGroupItem",
                         "Group cannot be patched as one of its child fixtures has already been patched",
                         "Group already patched");
        if (!patched.isEmpty())
            return patched;
        if (unconfirmed > 0)
            return QCoreApplication::translate("NodeTreeGroupItem",
                                               "%1 out of %2 devices did not confirm a value written to them; they were "
                                               "read again")
                .arg(unconfirmed)
                .arg(members);
        // Tested before the check for 0, so an empty group, with 0 of 0 online, reads as all
        // online; the overlay icon treats it the same way.
        if (onlineCount == members)
            return QCoreApplication::translate("NodeTreeGroupItem", "All devices online");
        if (onlineCount == 0)
            return QCoreApplication::translate("NodeTreeGroupItem", "All devices offline");
        // With 5 members and 3 online this reads 2 out of 5. onlineCount must not exceed the
        // number of children, because members is unsigned and the difference would wrap.
        return QCoreApplication::translate("NodeTreeGroupItem", "%1 out of %2 devices offline")
            .arg(members - onlineCount)
            .arg(members);
    }
    case NodeTree::PatchIconRole:
        return patchIcon(m_displayFlags, patchFlags, colourProtocol, motionProtocol);
    case NodeTree::OnlineOverlayRole:
        // Says whether the devices are online, nothing more: a write not confirmed is said by
        // the tool tip, as a device that answers is still online.
        return Icons::icon(onlineCount == members ? GroupOnlineOverlay : GroupOfflineOverlay);
    case NodeTree::GroupColourRole:
        // QColor takes the bytes as red, green, blue and alpha, so a fourth byte of 0 makes the
        // colour fully transparent.
        return QColor(colour.bytes[0], colour.bytes[1], colour.bytes[2], colour.bytes[3]);
    default:
        return NodeTreeItem::data(column, role);
    }
}

Qt::ItemFlags NodeTreeGroupItem::flags() const
{
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}
