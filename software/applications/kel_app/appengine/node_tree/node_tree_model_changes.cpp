// How the device tree follows the show: the patch marks of the controls, the rebuild from a
// freshly opened show, and the batches of committed changes.

#include "node_tree_model.h"

#include "node_tree_checks.h"

#include "kel_selection_manager.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/project/project_properties.h"

#include <QTimerEvent>

#include <cmath>

namespace {

// The capacities size the bit vectors sent out with the signals. kNodeCapacity is also tested
// before a node id is used as a bit position.
constexpr uint64_t kFixtureCapacity = ShowObjects::MAX_N_FIXTURE_OBJECTS;
constexpr uint64_t kGroupCapacity = ShowObjects::MAX_N_GROUPS;
constexpr uint64_t kNodeCapacity = ShowObjects::MAX_N_NODES;

// The patch bits of one kind of control, colour or motion, within an item's patchFlags.
struct MarkBits
{
    // Set or cleared on the very object a control targets.
    uint32_t own;
    uint32_t through;
    // Both bits together, 0x1 | 0x4 = 0x5 for colour and 0x2 | 0x8 = 0xA for motion. Tests use the
    // mask, so a row counts as marked whichever of the two bits it carries.
    uint32_t mask;
    // The display option that must be on for a change of these bits to redraw a row from
    // applyControl.
    NodeTree::DisplayFlag shownBy;
};

// The two kinds share no bit, so one can be cleared without touching the other: flags 0xF without
// the colour mask 0x5 leave 0xA, the motion bits.
MarkBits markBits(bool colour)
{
    return colour ? MarkBits{0x1, 0x4, 0x5, NodeTree::ShowColourControls}
                  : MarkBits{0x2, 0x8, 0xA, NodeTree::ShowMotionControls};
}

// Without properties the answer is -1, the same value the items hold when they have no protocol.
int32_t globalControlProtocolOf(const ShowObjects::ProjectProperties *properties)
{
    return properties ? int32_t(properties->globalControl.protocol) : -1;
}

// A missing control reads as address 0, so "no control" and "control without an address" are one
// case for the callers.
uint16_t startAddressOf(const ShowObjects::GlobalControl *control)
{
    return control ? control->startAddress : 0;
}

// Gives null for an empty pointer and for an object of another type alike, so callers read both as
// "not there". The result is borrowed from the change map and must not be kept beyond it.
template <typename T>
const T *objectAs(const Archive::ObjectPtr &object)
{
    return dynamic_cast<const T *>(object.get());
}

} // namespace

// ---- patch marks

void NodeTreeModel::applyColourControl(const ShowObjects::ColourControl &control, bool apply)
{
    applyControl(control.controlledArray, control.controlledObject, control.inputProtocol, apply, true);
}

void NodeTreeModel::applyMotionControl(const ShowObjects::MotionControl &control, bool apply)
{
    applyControl(control.controlledArray, control.controlledObject, control.inputProtocol, apply, false);
}

// Marks run both ways between a group and its fixtures. A control on a group marks the group and
// its member fixtures; a control on a fixture marks the fixture and then the group around it.
// Targets in other arrays, or without an item in the tree, are ignored.
void NodeTreeModel::applyControl(uint32_t targetArray, uint32_t targetId, int32_t protocol, bool apply, bool colour)
{
    const MarkBits bits = markBits(colour);
    const bool shown = m_displayFlags.testFlag(bits.shownBy);
    // Redraws a row only if its bits changed and this kind of mark is displayed. A change of
    // protocol alone is not announced here; refreshPatchMarks compares the protocols too.
    const auto refresh = [&](const NodeTreeItem *item, bool changed) {
        if (changed && shown)
            itemChanged(item);
    };
    // Returns whether the bit really changed, so applying the same control twice causes no second
    // redraw.
    const auto setOwn = [&](uint32_t &flags) {
        const uint32_t before = flags;
        if (apply)
            flags |= bits.own;
        else
            flags &= ~bits.own;
        return flags != before;
    };

    if (targetArray == ShowObjects::GROUP_ARRAY_ID) {
        NodeTreeGroupItem *group = groupItem(targetId);
        if (!group)
            return;
        (colour ? group->colourProtocol : group->motionProtocol) = protocol;
        refresh(group, setOwn(group->patchFlags));
        for (int row = 0; row < group->childCount(); ++row) {
            NodeTreeItem *child = group->child(row);
            if (!NODE_TREE_CHECK(child->getType() == NodeTreeItem::Type::Fixture))
                continue;
            auto *fixture = static_cast<NodeTreeLogicalFixtureItem *>(child);
            const uint32_t before = fixture->patchFlags;
            // A fixture that already carries either bit keeps its flags as they are: 0x1 stays
            // 0x1, while 0x0 becomes 0x5 for colour.
            if (apply && !(fixture->patchFlags & bits.mask))
                fixture->patchFlags |= bits.mask;
            else if (!apply && (fixture->patchFlags & bits.mask))
                fixture->patchFlags &= ~bits.mask;
            refresh(fixture, fixture->patchFlags != before);
        }
        return;
    }
    if (targetArray != ShowObjects::FIXTURE_ARRAY_ID)
        return;
    NodeTreeLogicalFixtureItem *fixture = fixtureItem(targetId);
    if (!fixture)
        return;
    (colour ? fixture->colourProtocol : fixture->motionProtocol) = protocol;
    refresh(fixture, setOwn(fixture->patchFlags));
    // A fixture outside any group has its own mark and nothing further to pass on.
    NodeTreeItem *parent = fixture->parent();
    if (!parent || parent->getType() != NodeTreeItem::Type::Group)
        return;
    auto *group = static_cast<NodeTreeGroupItem *>(parent);
    // When a mark is taken away, the group keeps its own as long as one member is still marked.
    // With two colour fixtures at 0x1, clearing the first finds the second and returns before the
    // group is touched.
    if (!apply) {
        for (int row = 0; row < group->childCount(); ++row) {
            const NodeTreeItem *member = group->child(row);
            if (member->getType() == NodeTreeItem::Type::Fixture
                && (static_cast<const NodeTreeLogicalFixtureItem *>(member)->patchFlags & bits.mask))
                return;
        }
    }
    // The group is already in the wanted state. When applying, either bit is enough, so a group at
    // 0x1 is not raised to 0x5.
    if (apply == bool(group->patchFlags & bits.mask))
        return;
    if (apply)
        group->patchFlags |= bits.mask;
    else
        group->patchFlags &= ~bits.mask;
    refresh(group, true);
}

// Works from a clean slate: remembers the marks, clears them, applies the controls of the show
// again, then announces the rows whose result differs. This way a fixture that changed group needs
// no step of its own to undo the old group's marks. Groups and fixtures must already be in their
// final rows when it runs.
void NodeTreeModel::refreshPatchMarks()
{
    struct Marks
    {
        uint32_t flags;
        int32_t colour;
        int32_t motion;
        bool operator!=(const Marks &o) const { return flags != o.flags || colour != o.colour || motion != o.motion; }
    };
    std::vector<std::pair<NodeTreeItem *, Marks>> before;
    // Generic because group and fixture items have the same mark fields but are reached through
    // different pointer types.
    const auto clearMarks = [&before](auto *item) {
        before.push_back({item, {item->patchFlags, item->colourProtocol, item->motionProtocol}});
        item->patchFlags = 0;
        item->colourProtocol = -1;
        item->motionProtocol = -1;
    };
    for (const auto &entry : m_fixtureLookup)
        clearMarks(entry.second);
    for (const auto &entry : m_groupLookup)
        clearMarks(entry.second);

    // Saved and restored rather than set to false at the end, because rebuild calls this with
    // m_silent already true and must stay silent afterwards.
    const bool silent = m_silent;
    m_silent = true;
    // Colour and motion use separate bits and separate protocol fields, so the order of these two
    // passes does not affect the result.
    Archive::ArrayIterator<ShowObjects::ColourControl> colours(Archive::iterate(ShowObjects::COLOUR_CONTROL_ARRAY_ID));
    while (colours.next())
        applyColourControl(*colours.current(), true);
    Archive::ArrayIterator<ShowObjects::MotionControl> motions(Archive::iterate(ShowObjects::MOTION_CONTROL_ARRAY_ID));
    while (motions.next())
        applyMotionControl(*motions.current(), true);
    m_silent = silent;

    for (const auto &entry : before) {
        NodeTreeItem *item = entry.first;
        // The list was filled from the fixture and group lookups, so an item that is not a group
        // is a fixture and the cast holds.
        const Marks now = item->getType() == NodeTreeItem::Type::Group
            ? Marks{static_cast<NodeTreeGroupItem *>(item)->patchFlags, static_cast<NodeTreeGroupItem *>(item)->colourProtocol,
                    static_cast<NodeTreeGroupItem *>(item)->motionProtocol}
            : Marks{static_cast<NodeTreeLogicalFixtureItem *>(item)->patchFlags,
                    static_cast<NodeTreeLogicalFixtureItem *>(item)->colourProtocol,
                    static_cast<NodeTreeLogicalFixtureItem *>(item)->motionProtocol};
        if (now != entry.second)
            itemChanged(item);
    }
}

// The controller shows a protocol only while the global control has a start address. The address
// comes with this change, but the protocol is stored in the project properties and has to be read
// from the archive.
void NodeTreeModel::onGlobalControlChanged(const ShowObjects::GlobalControl *oldControl,
                                           const ShowObjects::GlobalControl *newControl)
{
    // Other edits to the control do not concern the tree. Creating a control with address 0 also
    // ends here, since null and 0 compare equal.
    if (startAddressOf(oldControl) == startAddressOf(newControl))
        return;
    if (startAddressOf(newControl) != 0) {
        const auto properties = Archive::getObject<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                                  ShowObjects::ProjectPropertiesId);
        m_controllerItem->globalControlProtocol = globalControlProtocolOf(properties.get());
    } else {
        m_controllerItem->globalControlProtocol = -1;
    }
    itemChanged(m_controllerItem);
}

// The other half of onGlobalControlChanged: here the protocol comes with the change and the start
// address is read from the archive.
void NodeTreeModel::onProjectPropertiesChanged(const ShowObjects::ProjectProperties *oldProperties,
                                               const ShowObjects::ProjectProperties *newProperties)
{
    const int32_t protocol = globalControlProtocolOf(newProperties);
    if (globalControlProtocolOf(oldProperties) == protocol)
        return;
    const auto control =
        Archive::getObject<ShowObjects::GlobalControl>(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::GlobalControlId);
    // With no start address the controller keeps what it has; the protocol is picked up when
    // onGlobalControlChanged sees an address being set.
    if (startAddressOf(control.get()) == 0)
        return;
    m_controllerItem->globalControlProtocol = protocol;
    itemChanged(m_controllerItem);
}

// ---- rebuild

void NodeTreeModel::rebuild()
{
    // Views read the whole tree again at the end, so the rows are not announced one by one.
    beginResetModel();
    // Raised before clear() so that neither the removal nor the refill announces rows inside the
    // reset.
    m_silent = true;
    clear();

    // The order of the passes matters from here on. Online fixtures look up the fixture items made
    // before them, and the last pass adds just the nodes that no earlier pass has placed.
    Archive::ArrayIterator<ShowObjects::Group> groups(Archive::iterate(ShowObjects::GROUP_ARRAY_ID));
    while (groups.next())
        addGroup(groups.current()->objectId(), groups.current().get());

    Pylon::bitvector added(kFixtureCapacity);
    if (const auto directory = Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                                 ShowObjects::FixtureDirectoryId)) {
        for (const auto &entry : directory->map) {
            // Negative ids name no fixture, and the cast below would turn -1 into 4294967295.
            if (entry.second < 0)
                continue;
            const uint32_t fixtureId = uint32_t(entry.second);
            addFixture(fixtureId);
            // Reports a fixture only if addFixture really left an item for it.
            if (m_fixtureLookup.count(fixtureId))
                added.set(fixtureId, true);
        }
    }

    Archive::ArrayIterator<ShowObjects::OnlineFixture> online(Archive::iterate(ShowObjects::ONLINE_FIXTURE_ARRAY_ID));
    while (online.next()) {
        // An online fixture has the same object id as its fixture, so the id leads straight to the
        // item that will hold the device.
        const auto iLookup = m_fixtureLookup.find(online.current()->objectId());
        if (!NODE_TREE_CHECK(iLookup != m_fixtureLookup.end()))
            continue;
        addDevice(online.current()->nodeId, iLookup->second);
    }

    Archive::ArrayIterator<ShowObjects::Node> nodes(Archive::iterate(ShowObjects::NODE_ARRAY_ID));
    while (nodes.next()) {
        // Devices placed under their fixture above must not get a second row on the network side.
        if (!m_nodeLookup.count(nodes.current()->objectId()))
            addDevice(nodes.current()->objectId());
    }

    // Needs the groups filled, because marks pass between a group and its members.
    refreshPatchMarks();

    const auto global =
        Archive::getObject<ShowObjects::GlobalControl>(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::GlobalControlId);
    if (startAddressOf(global.get()) != 0) {
        const auto properties = Archive::getObject<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                                  ShowObjects::ProjectPropertiesId);
        m_controllerItem->globalControlProtocol = globalControlProtocolOf(properties.get());
    }

    // Lowered before the reset ends, so that whatever the views set off in response is announced
    // normally again.
    m_silent = false;
    endResetModel();
    // After the reset, so that a panel's hidden rows outlive it.
    emit fixturesAdded(added);
}

// ---- batching

void NodeTreeModel::refreshTypeNames()
{
    // A device whose node is no longer in the archive keeps its old text, and rows are announced
    // only where updateTypeText reports a change.
    for (const auto &[nodeId, item] : m_nodeLookup) {
        const auto node = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, nodeId);
        if (node && item->updateTypeText(*node))
            itemChanged(item);
    }
}

void NodeTreeModel::onArrayChanged(const Archive::ArrayChangeSignal &change)
{
    PendingChange record;
    record.array = change;
    m_pendingChanges.push_back(std::move(record));
    // The first change starts the timer and later ones do not restart it. A steady stream of
    // commits therefore cannot put the batch off: it runs about 10 ms after its first change.
    if (!m_batchTimerId)
        m_batchTimerId = startTimer(kBatchMs, Qt::CoarseTimer);
}

// Shares one queue with the array changes, so that they are applied in order of arrival. A new
// fixture's number would find no item if it were handled ahead of the fixture itself.
void NodeTreeModel::onDirectoryChanged(const Archive::DirectoryChangeSignal &change)
{
    PendingChange record;
    record.directory = true;
    record.directoryChange = change;
    m_pendingChanges.push_back(std::move(record));
    if (!m_batchTimerId)
        m_batchTimerId = startTimer(kBatchMs, Qt::CoarseTimer);
}

// Brings the tree up to date at once for a caller that cannot wait for the timer. Each queued
// change makes sure the timer runs, so no timer means an empty queue.
void NodeTreeModel::flushPendingChanges()
{
    if (!m_batchTimerId)
        return;
    killTimer(m_batchTimerId);
    // Reset before the batch is applied, so that a change arriving meanwhile starts a timer of its
    // own.
    m_batchTimerId = 0;
    applyPending();
}

void NodeTreeModel::timerEvent(QTimerEvent *event)
{
    // Other timers of this object go to the base class; the second test keeps an id of 0 from
    // counting as a match.
    if (event->timerId() != m_batchTimerId || !m_batchTimerId) {
        QAbstractItemModel::timerEvent(event);
        return;
    }
    killTimer(m_batchTimerId);
    m_batchTimerId = 0;
    applyPending();
}

void NodeTreeModel::applyPending()
{
    std::vector<PendingChange> pending;
    // The queue is emptied first, so changes reported while the batch runs land in a fresh queue
    // and do not disturb the loop over this one.
    pending.swap(m_pendingChanges);
    bool marksMoved = false;
    for (const PendingChange &record : pending) {
        if (record.directory) {
            // Of the directories only the fixture directory matters here, as it holds the
            // fixtures' numbers.
            if (record.directoryChange.arrayId == ShowObjects::SINGLETON_ARRAY_ID
                && record.directoryChange.objectId == uint32_t(ShowObjects::FixtureDirectoryId)
                && record.directoryChange.changes)
                applyDirectoryChanges(*record.directoryChange.changes);
            continue;
        }
        if (!record.array.changes)
            continue;
        const Archive::ObjectChangeMap &changes = *record.array.changes;
        switch (record.array.arrayId) {
        case ShowObjects::FIXTURE_ARRAY_ID:
            applyFixtureChanges(changes);
            marksMoved = true;
            break;
        case ShowObjects::GROUP_ARRAY_ID:
            applyGroupChanges(changes);
            marksMoved = true;
            break;
        case ShowObjects::NODE_ARRAY_ID:
            applyNodeChanges(changes);
            break;
        // Controls are not applied one by one; a single refresh after the loop reads them from the
        // archive in their final state.
        case ShowObjects::COLOUR_CONTROL_ARRAY_ID:
        case ShowObjects::MOTION_CONTROL_ARRAY_ID:
            marksMoved = true;
            break;
        case ShowObjects::ONLINE_FIXTURE_ARRAY_ID:
            applyOnlineFixtureChanges(changes);
            break;
        default:
            break;
        }
    }
    // Marks depend on controls and on who is in which group: worked out again once the
    // batch has moved the rows.
    if (marksMoved)
        refreshPatchMarks();
}

// Which objects are present tells the case: only a new one is an addition, only an old one a
// removal, and both an edit.
void NodeTreeModel::applyFixtureChanges(const Archive::ObjectChangeMap &changes)
{
    Pylon::bitvector added(kFixtureCapacity);
    bool anyAdded = false;
    for (const auto &entry : changes) {
        const uint32_t fixtureId = entry.first;
        const auto *now = objectAs<ShowObjects::Fixture>(entry.second.newObject);
        const auto *before = objectAs<ShowObjects::Fixture>(entry.second.oldObject);
        if (now && !before) {
            const auto iLookup = m_fixtureLookup.find(fixtureId);
            if (!NODE_TREE_CHECK(iLookup == m_fixtureLookup.end()))
                continue;
            addFixture(fixtureId, now);
            if (m_fixtureLookup.count(fixtureId)) {
                added.set(fixtureId, true);
                anyAdded = true;
            }
        } else if (now && before) {
            // The group is the one property of an edited fixture that this step follows, since it
            // decides the parent row.
            if (now->groupId == before->groupId)
                continue;
            const auto iFixture = m_fixtureLookup.find(fixtureId);
            if (!NODE_TREE_CHECK(iFixture != m_fixtureLookup.end()))
                continue;
            if (now->groupId != ShowObjects::NO_OBJECT_ID) {
                // The group's own record may come later in the batch, so it is added now if it has
                // no item yet. The lookup is then repeated, because adding can fail.
                if (!m_groupLookup.count(now->groupId))
                    addGroup(now->groupId);
                const auto iGroup = m_groupLookup.find(now->groupId);
                if (!NODE_TREE_CHECK(iGroup != m_groupLookup.end()))
                    continue;
                moveItem(iFixture->second, iGroup->second);
            } else {
                moveItem(iFixture->second, m_controllerItem);
            }
        } else if (before) {
            const auto iLookup = m_fixtureLookup.find(fixtureId);
            if (!NODE_TREE_CHECK(iLookup != m_fixtureLookup.end()))
                continue;
            NodeTreeLogicalFixtureItem *fixture = iLookup->second;
            // The device outlives its fixture, so it is moved back to its place on the network
            // before the fixture's row goes.
            if (NodeTreeItem *device = fixture->deviceChild()) {
                NodeTreeItem *home = parentItemForNode(device->id());
                if (!home || !moveItem(device, home)) {
                    // A device with no place of its own leaves the tree; the group counted it
                    // as online, as a move out of the fixture would have told it.
                    changeOnlineCount(fixture->parent(), -1, true);
                    removeDeviceItem(device);
                }
            }
            // The item pointer was copied out first, since the iterator is gone after this.
            // Erasing before removeRow keeps the lookup from pointing at a removed item.
            m_fixtureLookup.erase(iLookup);
            removeRow(fixture);
        }
    }
    if (anyAdded)
        emit fixturesAdded(added);
}

void NodeTreeModel::applyGroupChanges(const Archive::ObjectChangeMap &changes)
{
    Pylon::bitvector added(kGroupCapacity);
    bool anyAdded = false;
    for (const auto &entry : changes) {
        const uint32_t groupId = entry.first;
        const auto *now = objectAs<ShowObjects::Group>(entry.second.newObject);
        const auto *before = objectAs<ShowObjects::Group>(entry.second.oldObject);
        if (now && !before) {
            addGroup(groupId, now);
            added.set(groupId, true);
            anyAdded = true;
        } else if (before && !now) {
            const auto iLookup = m_groupLookup.find(groupId);
            if (!NODE_TREE_CHECK(iLookup != m_groupLookup.end()))
                continue;
            NodeTreeGroupItem *group = iLookup->second;
            // Takes the first child each time because a move shortens the list. A refused move
            // leaves the count unchanged, so the loop must stop there or it would run forever.
            while (group->childCount() > 0) {
                if (!moveItem(group->child(0), m_controllerItem))
                    break;
            }
            removeRow(group);
            m_groupLookup.erase(groupId);
        } else if (now && before) {
            // Only name and colour appear in the group's row; membership is followed through the
            // fixtures' groupId.
            if (now->name == before->name && now->colour == before->colour)
                continue;
            const auto iLookup = m_groupLookup.find(groupId);
            if (!NODE_TREE_CHECK(iLookup != m_groupLookup.end()))
                continue;
            iLookup->second->setNameAndColour(now->name, now->colour);
            itemChanged(iLookup->second);
        }
    }
    if (anyAdded) {
        // Newly added groups become the selection's business only if a selection manager exists;
        // without one the tree is still complete.
        if (KELSelectionManager *selection = KELSelectionManager::instance()) {
            selection->selectGroups(added, SelectionManager::Deselect);
            selection->selectGroups(added, SelectionManager::Select);
        }
    }
}

void NodeTreeModel::applyNodeChanges(const Archive::ObjectChangeMap &changes)
{
    for (const auto &entry : changes) {
        const uint32_t nodeId = entry.first;
        const auto *now = objectAs<ShowObjects::Node>(entry.second.newObject);
        const auto *before = objectAs<ShowObjects::Node>(entry.second.oldObject);
        if (now && !before) {
            addDevice(nodeId);
            continue;
        }
        NodeTreeDeviceItem *item = deviceItem(nodeId);
        if (!item)
            continue;
        NodeTreeItem *parent = item->parent();
        // A device under a fixture and one on the network side follow different rules: the first
        // stays with its fixture whatever its address or output, the second may move or be sorted
        // again.
        const bool underFixture = parent && parent->getType() == NodeTreeItem::Type::Fixture;
        if (before && !now) {
            // The fixture's parent keeps the count of online devices, so it is told before the
            // device's item is removed.
            if (underFixture)
                changeOnlineCount(parent->parent(), -1, true);
            removeDeviceItem(item);
            if (underFixture)
                itemChanged(parent);
            continue;
        }
        if (!now || !before)
            continue;
        bool rowChanged = false;
        const uint32_t number = NodeTree::deviceNumberOf(*now);
        const bool numberChanged = number != NodeTree::deviceNumberOf(*before);
        if (numberChanged) {
            item->setNumber(number);
            rowChanged = true;
        }
        if (now->statusFlags != before->statusFlags) {
            item->nodeFlags = now->statusFlags;
            rowChanged = true;
        }
        // The temperature text is worked out only when the reading differs, and a result that
        // leaves the text alone causes no redraw.
        if (now->temperature != before->temperature && item->updateTemperature(*now))
            rowChanged = true;
        if (underFixture) {
            if (rowChanged) {
                itemChanged(item);
                // The fixture row shows its device's firmware and owner state, its group's row
                // the writes its devices did not confirm.
                itemChanged(parent);
                if (parent->parent() && parent->parent()->getType() == NodeTreeItem::Type::Group)
                    itemChanged(parent->parent());
            }
            continue;
        }
        const bool outputChanged = now->adapterOrdinal != before->adapterOrdinal;
        const bool upstreamChanged = now->bridgeAddress != before->bridgeAddress;
        // Number, output and upstream address decide the place of a network device. If none of
        // them changed, a redraw is enough.
        if (!numberChanged && !outputChanged && !upstreamChanged) {
            if (rowChanged)
                itemChanged(item);
            continue;
        }
        // Only a new upstream address asks for a new parent; a new number or output sorts the
        // device again among its present siblings.
        if (upstreamChanged) {
            NodeTreeItem *newParent = parentItemForNode(nodeId);
            if (!newParent) {
                // No place on the network any more: the device leaves the tree, as it would
                // never have entered it.
                removeDeviceItem(item);
                continue;
            }
            moveItem(item, newParent);
        }
        // Asks the item for its parent again, because the one read above is out of date after a
        // move.
        resortChildren(item->parent());
        itemChanged(item);
    }
}

void NodeTreeModel::applyOnlineFixtureChanges(const Archive::ObjectChangeMap &changes)
{
    // Collects the nodes given a fixture so far in this batch, both for the signal and so that
    // dissociate can leave them alone.
    Pylon::bitvector associated(kNodeCapacity);
    bool anyAssociated = false;
    for (const auto &entry : changes) {
        const uint32_t fixtureId = entry.first;
        const auto *now = objectAs<ShowObjects::OnlineFixture>(entry.second.newObject);
        const auto *before = objectAs<ShowObjects::OnlineFixture>(entry.second.oldObject);
        if (now && !before) {
            associate(now->nodeId, fixtureId, associated);
            anyAssociated = true;
        } else if (before && !now) {
            dissociate(before->nodeId, associated);
        } else if (now && before && now->nodeId != before->nodeId) {
            // The old device is released before the new one comes in, so that the fixture does not
            // hold two at once.
            dissociate(before->nodeId, associated);
            associate(now->nodeId, fixtureId, associated);
            anyAssociated = true;
        }
    }
    if (anyAssociated)
        emit nodesAssociated(associated);
}

void NodeTreeModel::associate(uint32_t nodeId, uint32_t fixtureId, Pylon::bitvector &associated)
{
    const auto iFixture = m_fixtureLookup.find(fixtureId);
    if (!NODE_TREE_CHECK(iFixture != m_fixtureLookup.end()))
        return;
    // A device already in the tree keeps its item and moves; one without an item is created
    // directly under the fixture.
    if (NodeTreeDeviceItem *item = deviceItem(nodeId))
        moveItem(item, iFixture->second);
    else
        addDevice(nodeId, iFixture->second);
    if (nodeId < kNodeCapacity)
        associated.set(nodeId, true);
}

void NodeTreeModel::dissociate(uint32_t nodeId, const Pylon::bitvector &associated)
{
    NodeTreeDeviceItem *item = deviceItem(nodeId);
    // Nothing to undo if the device has no item or is no longer under a fixture, for example
    // because removing the fixture earlier in the batch already sent it home.
    if (!item || !item->parent() || item->parent()->getType() != NodeTreeItem::Type::Fixture)
        return;
    // Keeps a swap intact. Say fixture 1 goes from node 5 to 6 and fixture 2 from 6 to 5. The
    // first entry puts node 6 under fixture 1; without this test the second would release node 6
    // from there again.
    if (nodeId < kNodeCapacity && associated.test(nodeId))
        return;
    NodeTreeItem *home = parentItemForNode(nodeId);
    if (home && moveItem(item, home))
        return;
    // A device with no place of its own on the network (no carrier, an output beyond the
    // ports) leaves the tree rather than stay under a fixture it no longer drives.
    NodeTreeItem *fixture = item->parent();
    // moveItem did not run its course, so the count is corrected by hand. The fixture pointer was
    // taken beforehand because the item cannot be asked once it is removed.
    changeOnlineCount(fixture->parent(), -1, true);
    removeDeviceItem(item);
    itemChanged(fixture);
}

// Each entry maps a fixture id to its new and old number, in that order.
void NodeTreeModel::applyDirectoryChanges(const Archive::DirectoryChanges &changes)
{
    for (const auto &entry : changes) {
        const double number = entry.second.first;
        const double oldNumber = entry.second.second;
        // An infinite or undefined number on either side is not a renumbering, and is skipped
        // before the lookup is checked.
        if (!std::isfinite(number) || !std::isfinite(oldNumber))
            continue;
        const auto iLookup = m_fixtureLookup.find(uint32_t(entry.first));
        if (!NODE_TREE_CHECK(iLookup != m_fixtureLookup.end()))
            continue;
        // The fraction is dropped, so 12.7 gives 12. Zero, negative numbers and those from
        // 4294967296 up give 0, because converting a double outside the range of uint32_t is
        // undefined.
        iLookup->second->setNumber(number > 0 && number < 4294967296.0 ? uint32_t(number) : 0);
        itemChanged(iLookup->second);
        // Comes after setNumber, so that the siblings are sorted with the new number in place.
        resortChildren(iLookup->second->parent());
    }
}
