/*
 * Reduces the program selection to one kind of id with its ids, and answers from that what the
 * plan actions ask about it. The snapshot is filled from the selection manager first; fixtures()
 * then translates groups, devices, modules or pixels into fixture ids, and the flags are computed
 * from those fixtures. The ids stay as they were taken, but the query methods look up the show
 * objects when called, so their answers follow later changes to the show.
 */
#include "plan_selection.h"

#include "bit_sets.h"
#include "kel_selection_manager.h"
#include "selection_keys.h"

#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/show_access.h"

#include "network_comms/controller/association_controller.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

using namespace SelectionKeys;

namespace {

// Callers test the result and skip an id that has no fixture behind it; the group and node lookups
// below are used the same way.
Archive::TypedObjectPtr<ShowObjects::Fixture> fixtureOf(uint64_t id)
{
    return Archive::objectCast<ShowObjects::Fixture>(showObject(ShowObjects::FIXTURE_ARRAY_ID, int64_t(id), false));
}

Archive::TypedObjectPtr<ShowObjects::Group> groupOf(uint64_t id)
{
    return Archive::objectCast<ShowObjects::Group>(showObject(ShowObjects::GROUP_ARRAY_ID, int64_t(id), false));
}

Archive::TypedObjectPtr<ShowObjects::Node> nodeOf(uint64_t id)
{
    return Archive::objectCast<ShowObjects::Node>(showObject(ShowObjects::NODE_ARRAY_ID, int64_t(id), false));
}

// A type missing from the library, or one without layers, counts as not free pixel.
bool layerZeroIsFreePixel(const ShowObjects::Fixture &fixture)
{
    const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(fixture.fixTypeKey);
    return type && !type->layers.isEmpty() && type->layers[0].shape == FixtureTemplate::Shape_FREE_PIXEL;
}

void computeFlags(PlanSelection &snapshot)
{
    const Pylon::bitvector fixtures = snapshot.fixtures();
    // This is the lowest fixture id in the set, not the one the user selected first, and
    // firstGrouped refers to it. A group id of 0xFFFFFFFF means the fixture is in no group.
    const uint64_t first = fixtures.findFromWord(0);
    if (first != Pylon::bitvector::none)
        if (const auto fixture = fixtureOf(first))
            snapshot.firstGrouped = fixture->groupId != 0xFFFFFFFFu;

    bool reachedEnd = true;
    for (uint64_t id : fixtures) {
        const auto fixture = fixtureOf(id);
        if (!fixture)
            continue;
        if (!fixture->flexiFixInfo.pixels.isEmpty())
            snapshot.hasFlexiblePixels = true;
        if (fixture->layerCount() > 1) {
            snapshot.hasMultiLayer = true;
            // The split state comes from the geometry cache, not from the fixture object. A mixed
            // selection can set both flags, and a fixture with a single layer sets neither.
            if (GeometryCache::instance().fixtureEntry(uint32_t(id)).split)
                snapshot.hasSplit = true;
            else
                snapshot.hasUnsplit = true;
        }
        if (!layerZeroIsFreePixel(*fixture)) {
            reachedEnd = false;
            break;
        }
    }
    // With nothing selected the loop never runs and reachedEnd stays true, so the check on the
    // first id is what keeps the flag false.
    snapshot.allFreePixel = reachedEnd && first != Pylon::bitvector::none;
    // Counts fixtures, not selected ids: several pixels of one flexible fixture still make a
    // single one.
    snapshot.singleFlexible = snapshot.hasFlexiblePixels && fixtures.count() == 1;
}

} // namespace

PlanSelection PlanSelection::fromSelectionManager(const KELSelectionManager &manager)
{
    PlanSelection snapshot;
    switch (manager.kind()) {
    case KELSelectionManager::FixtureKind:
    case KELSelectionManager::LayerKind:
    case KELSelectionManager::FixtureAndLayerKind:
        // Selected layers are represented by their fixtures, so all three kinds end up as plain
        // fixture ids.
        snapshot.kind = int32_t(fixtureArray);
        snapshot.ids = manager.selectedFixturesIncludingLayers();
        break;
    case KELSelectionManager::PixelKind:
        snapshot.kind = int32_t(pixelArray);
        snapshot.ids = manager.ids(pixelArray);
        break;
    case KELSelectionManager::GroupKind:
        snapshot.kind = int32_t(groupArray);
        snapshot.ids = manager.ids(groupArray);
        break;
    case KELSelectionManager::ModuleKind:
        snapshot.kind = int32_t(moduleArray);
        snapshot.ids = manager.ids(moduleArray);
        break;
    case KELSelectionManager::DeviceKind:
        snapshot.kind = int32_t(nodeArray);
        snapshot.ids = manager.ids(nodeArray);
        break;
    // Any other kind leaves the defaults: kind -1, no ids, and so all flags false.
    default:
        break;
    }
    // Has to come after the switch, because it works on fixtures(), which reads kind and ids.
    computeFlags(snapshot);
    return snapshot;
}

// Being a bit set, the result holds a fixture once however many of the selected groups, modules or
// pixels lead to it.
Pylon::bitvector PlanSelection::fixtures() const
{
    Pylon::bitvector result(fixtureCount);
    switch (kind) {
    case int32_t(fixtureArray):
        BitSets::unite(result, ids);
        // Keeps the promised length whatever the length of ids.
        result.resize(fixtureCount);
        break;
    case int32_t(groupArray):
        for (uint64_t id : ids)
            if (const auto group = groupOf(id))
                for (uint64_t fixture : group->fixtureIds)
                    result.set(fixture);
        break;
    case int32_t(nodeArray): {
        const AssociationController *association = AssociationController::instance();
        for (uint64_t id : ids) {
            // Without an association controller no device leads to a fixture, and the result stays
            // empty.
            if (!association || !nodeOf(id))
                continue;
            const int32_t fixture = association->fixtureForNode(int32_t(id));
            // A negative number means that no fixture is associated with the node.
            if (fixture >= 0)
                result.set(uint64_t(fixture));
        }
        break;
    }
    case int32_t(moduleArray):
        // A key is the fixture id times modulesPerFixture plus the module, so the division drops
        // the module. With 20 per fixture, key 66 is module 6 of fixture 3. Pixel keys work alike
        // with their own factor.
        for (uint64_t key : ids)
            result.set(key / modulesPerFixture);
        break;
    case int32_t(pixelArray):
        for (uint64_t key : ids)
            result.set(key / pixelsPerFixture);
        break;
    default:
        break;
    }
    return result;
}

// Ids without a fixture are passed over, so an empty fixture selection gives true for either
// argument. Any other kind gives false for both.
bool PlanSelection::allFixturesLockedEquals(bool locked) const
{
    if (kind != int32_t(fixtureArray))
        return false;
    for (uint64_t id : ids)
        if (const auto fixture = fixtureOf(id))
            if (fixture->locked != locked)
                return false;
    return true;
}

// Looks at the lock of the group itself, not at the locks of its fixtures.
bool PlanSelection::allGroupsLockedEquals(bool locked) const
{
    if (kind != int32_t(groupArray))
        return false;
    for (uint64_t id : ids)
        if (const auto group = groupOf(id))
            if (group->locked != locked)
                return false;
    return true;
}

std::optional<FixtureTypeKey> PlanSelection::commonNodeType() const
{
    std::optional<FixtureTypeKey> candidate;
    // Returns false only on a conflict. Null keys are ignored, so A, null, A yields A, while A, B
    // ends the search without a type.
    const auto consider = [&candidate](const FixtureTypeKey &key) {
        if (key.isNull())
            return true;
        if (!candidate) {
            candidate = key;
            return true;
        }
        return *candidate == key;
    };
    // Devices are compared by their own type, not by that of the fixture they are associated with.
    if (kind == int32_t(nodeArray)) {
        for (uint64_t id : ids)
            if (const auto node = nodeOf(id))
                if (!consider(node->typeKey))
                    return std::nullopt;
    } else {
        for (uint64_t id : fixtures())
            if (const auto fixture = fixtureOf(id))
                if (!consider(fixture->fixTypeKey))
                    return std::nullopt;
    }
    // Still empty when nothing selected had a type, which callers cannot tell from a conflict.
    return candidate;
}
