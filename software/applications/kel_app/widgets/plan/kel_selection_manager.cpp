/*
 * Keeps the show's selection as sets of ids per array and mirrors it into the item selection of a
 * device tree. Program code enters through the functions that take ids and flags; the tree enters
 * through the two select overrides, which map rows to ids and end in applyTreeRequest. Both update
 * m_kind, which decides what a further selection replaces: fixtures and layers can be selected
 * together, other kinds replace each other. selectionChanged carries changes back to the tree, at
 * once or collected between beginDeferredModelSync and endDeferredModelSync.
 */
#include "kel_selection_manager.h"

#include "bit_sets.h"
#include "device_tree_keys.h"
#include "selection_keys.h"

#include "kel_app/main/show_access.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include <memory>

using namespace SelectionKeys;

namespace {

std::unique_ptr<KELSelectionManager> g_instance;

// Each pair holds an array and the number of ids it can have; the controller is a single entry
// with id 0. The base class is built from this list, and lengthOfArray takes its set sizes from
// it. As a static inside a function it exists as soon as the first caller needs it.
const std::vector<std::pair<uint32_t, uint64_t>> &programArrays()
{
    static const std::vector<std::pair<uint32_t, uint64_t>> arrays = {
        {fixtureArray, fixtureCount}, {groupArray, groupCount},   {nodeArray, nodeCount},
        {moduleArray, moduleCount},   {pixelArray, SelectionKeys::pixelCount},   {layerArray, layerCount},
        {controllerArray, 1},
    };
    return arrays;
}

// Clamps the count to between 0 and layersPerFixture. A fixture missing from the show has no
// layers.
int fixtureLayerCount(uint32_t fixtureId)
{
    const auto fixture = Archive::objectCast<ShowObjects::Fixture>(
        showObject(ShowObjects::FIXTURE_ARRAY_ID, fixtureId, false));
    if (!fixture)
        return 0;
    const int count = fixture->layerCount();
    return count < 0 ? 0 : (count > int(layersPerFixture) ? int(layersPerFixture) : count);
}

// Adds to the set without clearing it, so the members of several groups add up. A missing group
// adds nothing.
void addGroupMembers(uint32_t groupId, Pylon::bitvector &fixtures)
{
    const auto group = Archive::objectCast<ShowObjects::Group>(showObject(ShowObjects::GROUP_ARRAY_ID, groupId, false));
    if (!group)
        return;
    for (uint64_t fixture : group->fixtureIds)
        fixtures.set(fixture);
}

// The array and selection kind a tree key stands for; kind 0 for keys the tree may
// carry but the selection does not take.
int kindOfTreeArray(uint32_t arrayId)
{
    switch (arrayId) {
    case fixtureArray:
        return KELSelectionManager::FixtureKind;
    case groupArray:
        return KELSelectionManager::GroupKind;
    case nodeArray:
        return KELSelectionManager::DeviceKind;
    case moduleArray:
        return KELSelectionManager::ModuleKind;
    // The controller ends up here too, as the select functions recognise its entry before they
    // look at array keys.
    default:
        return KELSelectionManager::NoKind;
    }
}

uint64_t lengthOfArray(uint32_t arrayId)
{
    for (const auto &array : programArrays())
        if (array.first == arrayId)
            return array.second;
    return 0;
}

// Collects the tree rows for a set of ids. Pixels are not asked for, so a selection of pixels
// leaves the tree without selected rows.
class KelSelectionVisitor : public IdChangeSet::Visitor
{
public:
    explicit KelSelectionVisitor(const DeviceTreeKeys &keys) : m_keys(keys) {}

    bool wantsArray(unsigned arrayId) override
    {
        return arrayId == fixtureArray || arrayId == groupArray || arrayId == nodeArray || arrayId == moduleArray
            || arrayId == layerArray || arrayId == controllerArray;
    }

    void visit(unsigned arrayId, unsigned id) override
    {
        // The tree shows a layer as its fixture.
        const QModelIndex index = arrayId == layerArray ? m_keys.indexForArchiveKey(fixtureArray, fixtureOfLayerKey(id))
                                                        : m_keys.indexForArchiveKey(arrayId, id);
        // An id without a row in the tree is left out.
        if (index.isValid())
            selection.select(index, index);
    }

    QItemSelection selection;

private:
    const DeviceTreeKeys &m_keys;
};

// Unlocks on each way out, including the early returns. Guards nest: applyTreeRequest holds one
// while selectFixtures takes another.
class LockGuard
{
public:
    explicit LockGuard(SelectionManager &manager) : m_manager(manager) { m_manager.lock(); }
    ~LockGuard() { m_manager.unlock(); }

private:
    SelectionManager &m_manager;
};

} // namespace

// A second call keeps the existing instance and ignores its arguments until destroyInstance has
// run. Before creation and after destruction, instance() returns null.
void KELSelectionManager::createInstance(QAbstractItemModel *treeModel, const DeviceTreeKeys *treeKeys)
{
    if (!g_instance)
        g_instance.reset(new KELSelectionManager(treeModel, treeKeys));
}

KELSelectionManager *KELSelectionManager::instance() { return g_instance.get(); }

void KELSelectionManager::destroyInstance() { g_instance.reset(); }

// Without a model the keys are dropped as well, so a null m_treeKeys stands for "no tree" and the
// tree functions need just that one test.
KELSelectionManager::KELSelectionManager(QAbstractItemModel *treeModel, const DeviceTreeKeys *treeKeys)
    : SelectionManager(programArrays()), QItemSelectionModel(treeModel), m_treeKeys(treeModel ? treeKeys : nullptr)
{
}

KELSelectionManager::~KELSelectionManager() = default;

unsigned KELSelectionManager::currentArrayId() const
{
    switch (m_kind) {
    case FixtureKind:
        return fixtureArray;
    case PixelKind:
        return pixelArray;
    case GroupKind:
        return groupArray;
    case ModuleKind:
        return moduleArray;
    case DeviceKind:
        return nodeArray;
    case ControllerKind:
        return controllerArray;
    case LayerKind:
    // With fixtures and layers mixed, the layer array is the one reported.
    case FixtureAndLayerKind:
        return layerArray;
    default:
        return allIds;
    }
}

// Clears on ClearFirst, or when ids of another kind are to be selected: selecting a module while
// groups are selected removes the groups first. A plain deselect clears nothing.
bool KELSelectionManager::clearForOneKind(int kind, int flags)
{
    if (!(flags & ClearFirst) && !((flags & Select) && m_kind != kind))
        return false;
    clear(allIds);
    m_kind = NoKind;
    return true;
}

void KELSelectionManager::selectOneKind(unsigned arrayId, int kind, const Pylon::bitvector &ids, int flags)
{
    LockGuard guard(*this);
    clearForOneKind(kind, flags);
    selectIds(arrayId, ids, flags);
    // The kind is worked out from what is left in the array, so deselecting the last id resets it
    // to NoKind.
    m_kind = isSelected(arrayId, allIds) ? kind : NoKind;
}

void KELSelectionManager::selectOneKindId(unsigned arrayId, int kind, unsigned id, int flags)
{
    LockGuard guard(*this);
    clearForOneKind(kind, flags);
    selectId(arrayId, id, flags);
    m_kind = isSelected(arrayId, allIds) ? kind : NoKind;
}

// Like clearForOneKind, but fixtures and layers tolerate each other. It leaves m_kind alone,
// because both callers set it afterwards from the old kind and the result.
bool KELSelectionManager::clearForFixturesOrLayers(int flags)
{
    const bool mixable = m_kind == FixtureKind || m_kind == LayerKind || m_kind == FixtureAndLayerKind;
    if (!(flags & ClearFirst) && !((flags & Select) && !mixable))
        return false;
    clear(allIds);
    return true;
}

// Adding a fixture to selected layers gives FixtureAndLayerKind, and deselecting the last fixture
// of such a mix goes back to LayerKind. After a clear the old kind no longer counts, so the
// outcome is FixtureKind or NoKind.
void KELSelectionManager::selectFixtures(const Pylon::bitvector &fixtures, int flags)
{
    LockGuard guard(*this);
    const int oldKind = m_kind;
    const bool cleared = clearForFixturesOrLayers(flags);
    selectIds(fixtureArray, fixtures, flags);
    const bool any = isSelected(fixtureArray, allIds);
    if (!cleared && (oldKind == LayerKind || oldKind == FixtureAndLayerKind))
        m_kind = any ? FixtureAndLayerKind : LayerKind;
    else
        m_kind = any ? FixtureKind : NoKind;
}

void KELSelectionManager::selectFixture(uint32_t fixture, int flags)
{
    selectFixtures(Pylon::bitvector(fixtureCount, fixture), flags);
}

// Mirror image of selectFixtures: fixtures that were selected before and not cleared keep their
// part in the resulting kind.
void KELSelectionManager::selectLayers(const Pylon::bitvector &layerKeys, int flags)
{
    LockGuard guard(*this);
    const int oldKind = m_kind;
    const bool cleared = clearForFixturesOrLayers(flags);
    selectIds(layerArray, layerKeys, flags);
    const bool withFixtures = !cleared && (oldKind == FixtureKind || oldKind == FixtureAndLayerKind);
    if (isSelected(layerArray, allIds))
        m_kind = withFixtures ? FixtureAndLayerKind : LayerKind;
    else
        m_kind = withFixtures ? FixtureKind : NoKind;
}

void KELSelectionManager::selectLayer(uint32_t key, int flags) { selectLayers(Pylon::bitvector(layerCount, key), flags); }

void KELSelectionManager::selectGroups(const Pylon::bitvector &groups, int flags)
{
    selectOneKind(groupArray, GroupKind, groups, flags);
}

void KELSelectionManager::selectGroup(uint32_t group, int flags) { selectOneKindId(groupArray, GroupKind, group, flags); }

void KELSelectionManager::selectNodes(const Pylon::bitvector &nodes, int flags)
{
    selectOneKind(nodeArray, DeviceKind, nodes, flags);
}

void KELSelectionManager::selectNode(uint32_t node, int flags) { selectOneKindId(nodeArray, DeviceKind, node, flags); }

void KELSelectionManager::selectModule(uint32_t moduleKey, int flags)
{
    selectOneKindId(moduleArray, ModuleKind, moduleKey, flags);
}

void KELSelectionManager::selectFlexiPixel(uint32_t fixture, uint32_t pixel, int flags)
{
    // Pixels of all fixtures share one array: pixel 5 of fixture 2 has the key 2 *
    // pixelsPerFixture + 5. The pixel must be below pixelsPerFixture, or the key would belong to a
    // later fixture.
    selectOneKindId(pixelArray, PixelKind, uint32_t(fixture * pixelsPerFixture + pixel), flags);
}

void KELSelectionManager::selectInArray(unsigned arrayId, const Pylon::bitvector &ids, int flags)
{
    switch (arrayId) {
    case fixtureArray:
        selectFixtures(ids, flags);
        break;
    case groupArray:
        selectGroups(ids, flags);
        break;
    case nodeArray:
        selectNodes(ids, flags);
        break;
    case moduleArray:
        selectOneKind(moduleArray, ModuleKind, ids, flags);
        break;
    case layerArray:
        selectLayers(ids, flags);
        break;
    // Pixels, the controller and unknown arrays are ignored here.
    default:
        break;
    }
}

void KELSelectionManager::clearSelection(unsigned arrayId)
{
    LockGuard guard(*this);
    clear(arrayId);
    m_kind = NoKind;
}

// Gives the fixtures that the selection stands for: groups are resolved to their members, modules
// and layers to the fixture they belong to. Devices, pixels and the controller yield an empty set
// of full length.
Pylon::bitvector KELSelectionManager::selectedFixtures() const
{
    Pylon::bitvector fixtures(fixtureCount);
    switch (m_kind) {
    case FixtureKind:
        BitSets::unite(fixtures, ids(fixtureArray));
        break;
    case GroupKind:
        for (uint64_t group : ids(groupArray))
            addGroupMembers(uint32_t(group), fixtures);
        break;
    case ModuleKind:
        for (uint64_t key : ids(moduleArray))
            fixtures.set(key / modulesPerFixture);
        break;
    case LayerKind:
        BitSets::unite(fixtures, fixturesOfLayers(ids(layerArray)));
        break;
    case FixtureAndLayerKind:
        BitSets::unite(fixtures, ids(fixtureArray));
        BitSets::unite(fixtures, fixturesOfLayers(ids(layerArray)));
        break;
    default:
        break;
    }
    return fixtures;
}

// Reads the two arrays whatever the kind is, so selected groups and modules contribute nothing
// here, unlike in selectedFixtures.
Pylon::bitvector KELSelectionManager::selectedFixturesIncludingLayers() const
{
    Pylon::bitvector fixtures(fixtureCount);
    BitSets::unite(fixtures, ids(fixtureArray));
    BitSets::unite(fixtures, fixturesOfLayers(ids(layerArray)));
    return fixtures;
}

// A selected fixture counts as all of its layers, the number being read from the show at the time
// of the call.
Pylon::bitvector KELSelectionManager::selectedLayersIncludingFixtures() const
{
    Pylon::bitvector layers(layerCount);
    BitSets::unite(layers, ids(layerArray));
    for (uint64_t fixture : ids(fixtureArray)) {
        const int count = fixtureLayerCount(uint32_t(fixture));
        for (int layer = 0; layer < count; ++layer)
            layers.set(layerKey(uint32_t(fixture), uint32_t(layer)));
    }
    return layers;
}

Pylon::bitvector KELSelectionManager::selectedLayersOf(const Pylon::bitvector &fixtures) const
{
    Pylon::bitvector layers(layerCount);
    for (uint64_t key : ids(layerArray))
        if (fixtures.test(fixtureOfLayerKey(uint32_t(key))))
            layers.set(key);
    return layers;
}

// Bits are layer numbers within the fixture, not layer keys, and the mask is as long as the
// fixture has layers. Without selectedOnly each bit is set; a missing fixture gives an empty mask.
Pylon::bitvector KELSelectionManager::layerMask(uint32_t fixture, bool selectedOnly) const
{
    const int count = fixtureLayerCount(fixture);
    Pylon::bitvector mask{uint64_t(count)};
    for (int layer = 0; layer < count; ++layer)
        if (!selectedOnly || isSelected(layerArray, layerKey(fixture, uint32_t(layer))))
            mask.set(uint64_t(layer));
    return mask;
}

// Starts from a copy of the present selection, on which selectionChanged then collects the
// changes. Calls do not nest: a second begin does nothing, and the first end finishes the
// deferral.
void KELSelectionManager::beginDeferredModelSync()
{
    if (m_deferModelSync)
        return;
    m_deferModelSync = true;
    m_deferred = selection();
}

void KELSelectionManager::endDeferredModelSync()
{
    if (!m_deferModelSync)
        return;
    // Dropped before the tree is updated, so that changes made by slots reacting to the update
    // reach the tree directly.
    m_deferModelSync = false;
    if (m_treeKeys)
        QItemSelectionModel::select(treeSelectionOf(m_deferred), QItemSelectionModel::ClearAndSelect);
    m_deferred = IdChangeSet();
}

// Needs m_treeKeys to be set, which both callers check first.
QItemSelection KELSelectionManager::treeSelectionOf(const IdChangeSet &set) const
{
    KelSelectionVisitor visitor(*m_treeKeys);
    set.visit(visitor);
    return visitor.selection;
}

void KELSelectionManager::selectionChanged(const IdChangeSet &deselected, const IdChangeSet &selected)
{
    // While deferred, changes are gathered and the tree is left as it is; endDeferredModelSync
    // then updates it in one step.
    if (m_deferModelSync) {
        m_deferred.apply(selected, true);
        m_deferred.apply(deselected, false);
        return;
    }
    if (!m_treeKeys)
        return;
    IdChangeSet current = selection();
    current.apply(selected, true);
    current.apply(deselected, false);
    const QItemSelection rows = treeSelectionOf(current);

    // A layer exchanged for another layer of the same fixtures leaves the tree's rows as
    // they were; the views still have to repaint.
    const Pylon::bitvector *deselectedLayers = deselected.find(layerArray);
    const Pylon::bitvector *selectedLayers = selected.find(layerArray);
    if (deselectedLayers && selectedLayers
        && sameBits(fixturesOfLayers(*deselectedLayers), fixturesOfLayers(*selectedLayers)))
        emit QItemSelectionModel::selectionChanged(rows, rows);

    // The qualified call goes straight to Qt's implementation. The override would treat these rows
    // as a request from the tree and change the selection again.
    QItemSelectionModel::select(rows, QItemSelectionModel::ClearAndSelect);
}

// Translates a range of rows into one set of ids of one kind. Rows that stand for nothing
// selectable are skipped, and toggling a whole range is not supported.
void KELSelectionManager::select(const QItemSelection &request, QItemSelectionModel::SelectionFlags command)
{
    if (command == QItemSelectionModel::NoUpdate || (command & QItemSelectionModel::Toggle) || !m_treeKeys)
        return;

    int collectedKind = NoKind;
    uint32_t arrayId = 0;
    Pylon::bitvector ids;
    bool mapped = false;
    for (const QModelIndex &index : request.indexes()) {
        if (m_treeKeys->isControllerEntry(index)) {
            if (!mapped) {
                mapped = true;
                collectedKind = ControllerKind;
                arrayId = controllerArray;
                ids = Pylon::bitvector(1, 0);
            }
            continue;
        }
        const std::optional<DeviceTreeKeys::ArchiveKey> key = m_treeKeys->archiveKeyForIndex(index);
        if (!key)
            continue;
        const int kind = kindOfTreeArray(key->arrayId);
        if (kind == NoKind)
            continue;
        if (!mapped) {
            mapped = true;
            collectedKind = kind;
            arrayId = key->arrayId;
            // The first usable row fixes the kind, the array and the length of the set for the
            // rest of the request.
            ids = Pylon::bitvector(lengthOfArray(arrayId));
        } else if (kind != collectedKind) {
            return; // one kind at a time: a mixed request changes nothing
        }
        ids.set(key->id);
    }

    // Runs even if no row was usable, because the command may still ask for a clear, as when the
    // user clicks on empty space.
    applyTreeRequest(collectedKind, arrayId, ids, command);
}

void KELSelectionManager::select(const QModelIndex &index, QItemSelectionModel::SelectionFlags command)
{
    if (command == QItemSelectionModel::NoUpdate || !m_treeKeys)
        return;

    int kind = NoKind;
    uint32_t arrayId = 0;
    uint32_t id = 0;
    if (m_treeKeys->isControllerEntry(index)) {
        kind = ControllerKind;
        arrayId = controllerArray;
    } else if (const std::optional<DeviceTreeKeys::ArchiveKey> key = m_treeKeys->archiveKeyForIndex(index)) {
        kind = kindOfTreeArray(key->arrayId);
        arrayId = key->arrayId;
        id = key->id;
        // applyTreeRequest knows just selecting and deselecting, so a toggle is settled here from
        // the present state: a selected id becomes a Deselect, another one a Select.
        if (kind != NoKind && (command & QItemSelectionModel::Toggle)) {
            command &= ~(QItemSelectionModel::Select | QItemSelectionModel::Deselect | QItemSelectionModel::Toggle);
            command |= isSelected(arrayId, id) ? QItemSelectionModel::Deselect : QItemSelectionModel::Select;
        }
    }

    applyTreeRequest(kind, arrayId, kind == NoKind ? Pylon::bitvector() : Pylon::bitvector(lengthOfArray(arrayId), id),
                     command);
}

// Selecting rows of another kind replaces the selection (one kind at a time). A request that
// names no selectable row, or deselects rows of a kind not selected, changes nothing unless it
// asks for a clear itself: the tree reports each change as a deselected and a selected part,
// and either part may be empty.
void KELSelectionManager::applyTreeRequest(int kind, uint32_t arrayId, const Pylon::bitvector &ids,
                                           QItemSelectionModel::SelectionFlags command)
{
    const bool selecting = command & QItemSelectionModel::Select;
    LockGuard guard(*this);
    // A mixed selection of fixtures and layers counts as another kind too, so selecting a fixture
    // row in the tree replaces it.
    if ((command & QItemSelectionModel::Clear) || (selecting && kind != NoKind && kind != m_kind)) {
        clear(allIds);
        m_kind = NoKind;
    }
    if (kind == NoKind)
        return;
    if (!selecting && kind == FixtureKind && (m_kind == LayerKind || m_kind == FixtureAndLayerKind)) {
        // The tree shows selected layers as their fixtures: deselecting the row deselects them.
        selectFixtures(ids, Deselect);
        // With fixture 3 and a layer of fixture 5 selected, deselecting row 5 leaves fixture 3
        // through the first call and removes the layer through this one, so the kind ends as
        // FixtureKind.
        selectLayers(layersOfFixtures(ids), Deselect);
        return;
    }
    // Going on would set m_kind to NoKind below, although ids of the other kind are still
    // selected.
    if (!selecting && kind != m_kind)
        return;
    selectIds(arrayId, ids, selecting ? Select : Deselect);
    m_kind = isSelected(arrayId, allIds) ? kind : NoKind;
}
