/*
 * Turns the placements held in the capture preset into transforms, bounds and outlines, cached in
 * two lists indexed by fixture and group id. rebuildAll sizes and fills the lists; before that,
 * lookups by id find no slot. Change handlers refresh the objects they are given, mark entries or
 * groups stale and reset the pixel path, and later queries recompute through updateFixtureEntry
 * and computeGroupTransform. Outside a drag, a grouped layer's layer transform followed by its
 * group transform equals its world transform, so both functions have to change together. The
 * rotation and scale fit checks run the same computation with overrides and leave the cached
 * entries alone.
 */
#include "kel_app/main/geometry_cache.h"

#include "kel_app/main/fixture_geometry.h"
#include "kel_app/main/plan_services.h"
#include "kel_app/main/show_access.h"
#include "kel_app/main/show_values.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <algorithm>
#include <cmath>

using ShowObjects::CapturePreset;
using ShowObjects::Group;
using ShowObjects::GroupTransformation;
using ShowObjects::LayerTransformation;
using ShowObjects::LayerTransformations;

namespace {

QTransform translation(const QPointF &p) { return QTransform::fromTranslate(p.x(), p.y()); }

QTransform rotation(double degrees)
{
    QTransform t;
    t.rotate(degrees);
    return t;
}

// A turn about a centre: to the origin, rotate, back.
QTransform rotationAbout(const QPointF &centre, double degrees)
{
    // QTransform products act from left to right, so the left factor meets the point first. With
    // centre (10, 0) and 90 degrees, the point (12, 0) becomes (2, 0), then (0, 2), then (10, 2).
    return translation(-centre) * rotation(degrees) * translation(centre);
}

// Decides whether a preset change touches a fixture at all: onPresetChanged marks nothing when
// this returns true. A placement field that starts to affect the geometry has to be compared here
// too, or its changes leave stale entries behind.
bool samePlacement(const LayerTransformations &a, const LayerTransformations &b)
{
    if (a.layers.size() != b.layers.size() || a.split != b.split)
        return false;
    for (int i = 0; i < a.layers.size(); ++i) {
        const LayerTransformation &x = a.layers[i];
        const LayerTransformation &y = b.layers[i];
        if (!(x.offset == y.offset) || x.rotation != y.rotation || x.mirrored != y.mirrored
            || x.scaleFactor != y.scaleFactor)
            return false;
    }
    return true;
}

bool sameGroupPlacement(const GroupTransformation &a, const GroupTransformation &b)
{
    return a.offset == b.offset && a.rotationAnchor == b.rotationAnchor && a.rotation == b.rotation;
}

// Gives null for a null object as well as for one of another type. The result is a plain pointer
// taken from the preset, so the caller keeps the object alive while using it.
const ShowObjects::SetupCaptureProperties *setupOf(const Archive::ObjectPtr &object)
{
    const auto *preset = dynamic_cast<const CapturePreset *>(object.get());
    return preset ? preset->getSetupProperties() : nullptr;
}

// Walks two maps in ascending key order and calls visit(key, old or null, new or null).
template <typename Map, typename Visit>
void walkMaps(const Map &oldMap, const Map &newMap, Visit visit)
{
    // A merge of two sorted sequences, so both maps must iterate in ascending key order. Old keys
    // {1, 3} and new keys {3, 4} give visits for 1 with old only, 3 with both and 4 with new only.
    // The visitor must not change either map, as both iterators stay in use.
    auto o = oldMap.begin();
    auto n = newMap.begin();
    while (o != oldMap.end() || n != newMap.end()) {
        if (n == newMap.end() || (o != oldMap.end() && o->first < n->first)) {
            visit(o->first, &o->second, nullptr);
            ++o;
        } else if (o == oldMap.end() || n->first < o->first) {
            visit(n->first, nullptr, &n->second);
            ++n;
        } else {
            visit(n->first, &o->second, &n->second);
            ++o;
            ++n;
        }
    }
}

// Grows the set to minimumSize before setting the bit, so ids below that size have a place. A set
// that is already larger keeps its size.
void markIn(Pylon::bitvector &set, uint32_t id, uint64_t minimumSize)
{
    if (set.size() < minimumSize)
        set.resize(minimumSize);
    set.set(id, true);
}

// The result can be null, and callers test it before reading the members.
Archive::TypedObjectPtr<Group> committedGroup(uint32_t groupId)
{
    return Archive::objectCast<Group>(showObject(ShowObjects::GROUP_ARRAY_ID, groupId, false));
}
} // namespace

// An entry without a fixture answers kNoGroup. That value lies past the end of the group list, so
// it can be passed to markGroup, which then does nothing.
uint32_t GeometryCache::FixtureEntry::groupId() const
{
    return fixture ? fixture->groupId : kNoGroup;
}

GeometryCache::GeometryCache(QObject *parent) : QObject(parent)
{
    // Lets signals that carry a bitvector, such as groupGeometryChanged, pass through queued
    // connections, where Qt has to copy the argument by its registered type.
    qRegisterMetaType<Pylon::bitvector>();
}

GeometryCache::~GeometryCache() = default;

GeometryCache &GeometryCache::instance()
{
    static GeometryCache cache;
    return cache;
}

// The three setters only swap the pointer. Entries that are already computed keep their values
// until something marks them, so services are best set before the first query.
void GeometryCache::setPlanServices(const PlanServices *services) { m_planServices = services; }
void GeometryCache::setVideoModuleMapping(const VideoModuleMapping *mapping) { m_videoMapping = mapping; }
void GeometryCache::setLibrary(const FixtureLibrary *library) { m_library = library; }

const FixtureLibrary &GeometryCache::library() const
{
    return m_library ? *m_library : FixtureLibrary::instance();
}

const PlanServices &GeometryCache::planServices() const
{
    return m_planServices ? *m_planServices : PlanServices::defaults();
}

const VideoModuleMapping &GeometryCache::videoMapping() const
{
    return m_videoMapping ? *m_videoMapping : VideoModuleMapping::defaults();
}

// Null means the id is outside the list, which covers every id before rebuildAll and after
// invalidateAll. The pointer goes into a vector and must not be kept across either of those calls.
GeometryCache::FixtureEntry *GeometryCache::fixtureSlot(uint32_t fixtureId)
{
    return fixtureId < m_fixtures.size() ? &m_fixtures[fixtureId] : nullptr;
}

GeometryCache::GroupEntry *GeometryCache::groupSlot(uint32_t groupId)
{
    return groupId < m_groups.size() ? &m_groups[groupId] : nullptr;
}

// Reads the preset again only when a handler has set the stale flag. The result can be null, and
// callers then work with default placements. The pointer stays good only until m_preset is
// replaced.
const CapturePreset *GeometryCache::preset()
{
    if (m_presetStale) {
        m_preset = Archive::objectCast<CapturePreset>(showObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, false));
        m_presetStale = false;
    }
    return m_preset.get();
}

// ------------------------------------------------------------------ queries

const GeometryCache::FixtureEntry &GeometryCache::fixtureEntry(uint32_t fixtureId)
{
    // The recomputation happens here, on the first query after a change, and clears the dirty
    // flag. Ids out of range share one neutral entry that is reset on each such call, so changes
    // or leftovers from an earlier caller cannot show through. The returned reference is to live
    // cache data.
    FixtureEntry *entry = fixtureSlot(fixtureId);
    if (!entry) {
        m_neutralFixture = FixtureEntry();
        return m_neutralFixture;
    }
    if (entry->dirty) {
        updateFixtureEntry(fixtureId, *entry, Overrides());
        entry->dirty = false;
    }
    return *entry;
}

const GeometryCache::GroupEntry &GeometryCache::groupEntry(uint32_t groupId)
{
    GroupEntry *entry = groupSlot(groupId);
    if (!entry) {
        m_neutralGroup = GroupEntry();
        return m_neutralGroup;
    }
    refreshGroup(groupId, *entry);
    return *entry;
}

// Brings the group object and the transform up to date but leaves OutlineStale set. The outline
// needs the members' entries and is worked out only in groupOutline, so the outline field of an
// entry from groupEntry may be out of date.
void GeometryCache::refreshGroup(uint32_t groupId, GroupEntry &entry)
{
    if (entry.flags & GroupFetch) {
        entry.group = committedGroup(groupId);
        entry.flags &= ~uint32_t(GroupFetch);
    }
    if (entry.flags & TransformStale) {
        entry.transform = computeGroupTransform(groupId, std::nullopt);
        entry.flags &= ~uint32_t(TransformStale);
    }
}

QTransform GeometryCache::groupTransform(uint32_t groupId) { return groupEntry(groupId).transform; }

QPolygonF GeometryCache::groupOutline(uint32_t groupId)
{
    GroupEntry *entry = groupSlot(groupId);
    if (!entry)
        return QPolygonF();
    if (entry->flags & GroupFetch) {
        entry->group = committedGroup(groupId);
        entry->flags &= ~uint32_t(GroupFetch);
    }
    // The flag is cleared only after a complete computation. A member that is not in the placement
    // makes the result empty and leaves the flag set, so the next call tries again.
    if (!(entry->flags & OutlineStale))
        return entry->outline;
    const Pylon::bitvector members = entry->group ? entry->group->fixtureIds : Pylon::bitvector();
    for (const uint64_t id : members) {
        const FixtureEntry *member = fixtureSlot(uint32_t(id));
        if (!member || !member->exists)
            return QPolygonF(); // stays stale until the member is back
    }
    // The members' bounds are taken in the group frame and then mapped through the group
    // transform, so the outline turns with the group. Taking world bounds instead would give an
    // upright rectangle around a rotated group.
    QPolygonF outline(fixturesBoundingRect(members, false));
    if (entry->group)
        outline = groupEntry(groupId).transform.map(outline);
    entry->outline = outline;
    entry->flags &= ~uint32_t(OutlineStale);
    return outline;
}

QPointF GeometryCache::groupRotationCentre(uint32_t groupId)
{
    // The anchor is stored in plan coordinates, so the group offset is not added. During a group
    // drag the centre travels with the group.
    const CapturePreset *p = preset();
    QPointF centre = p ? p->groupTransformation(groupId).rotationAnchor : QPointF();
    if (isGroupDragged(groupId))
        centre += m_dragOffset;
    return centre;
}

QRectF GeometryCache::fixturesBoundingRect(const Pylon::bitvector &fixtureIds, bool world)
{
    QRectF result;
    for (const uint64_t id : fixtureIds) {
        // Stopping at the first id past the list relies on the set yielding ids in ascending
        // order. Each fixtureEntry call may recompute a dirty entry, so this query does the
        // pending work for the fixtures it visits.
        if (id >= m_fixtures.size())
            break;
        const FixtureEntry &entry = fixtureEntry(uint32_t(id));
        // With world false the rectangles of grouped fixtures are in their group's frame, so a
        // union over several groups is meaningful only with world true. Null rectangles add
        // nothing to the union.
        for (const LayerRecord &layer : entry.layers)
            result |= (world ? layer.worldTransform : layer.layerTransform).mapRect(layer.rect);
    }
    return result;
}

QRectF GeometryCache::layersBoundingRect(const Pylon::bitvector &layerKeys, bool world)
{
    QRectF result;
    for (const uint64_t key : layerKeys) {
        // A layer key is the fixture id times four plus the layer index, so key 42 is layer 2 of
        // fixture 10. The low two bits give the layer, which limits the scheme to four layers per
        // fixture.
        const uint32_t id = fixtureOfLayerKey(key);
        if (id >= m_fixtures.size())
            break;
        const FixtureEntry &entry = fixtureEntry(id);
        const int layer = int(key & 3);
        if (layer < entry.layers.size()) {
            const LayerRecord &record = entry.layers[layer];
            result |= (world ? record.worldTransform : record.layerTransform).mapRect(record.rect);
        }
    }
    return result;
}

QRectF GeometryCache::boundingRect(const Pylon::bitvector &fixtureIds, const Pylon::bitvector &layerKeys, bool world)
{
    return fixturesBoundingRect(fixtureIds, world) | layersBoundingRect(layerKeys, world);
}

QRectF GeometryCache::groupBoundingRect(uint32_t groupId)
{
    GroupEntry *entry = groupSlot(groupId);
    if (!entry)
        return QRectF();
    // A group created after the rebuild has not been fetched yet.
    if (entry->flags & GroupFetch) {
        entry->group = committedGroup(groupId);
        entry->flags &= ~uint32_t(GroupFetch);
    }
    if (!entry->group)
        return QRectF();
    // Upright bounds of the world rectangles, computed on each call. They are not the same as
    // groupOutline, which keeps the group's rotation.
    return fixturesBoundingRect(entry->group->fixtureIds, true);
}

QRectF GeometryCache::groupsBoundingRect(const Pylon::bitvector &groupIds)
{
    QRectF result;
    for (const uint64_t id : groupIds)
        result |= groupBoundingRect(uint32_t(id));
    return result;
}

// Returns a transform, and the identity for a layer that does not exist. For a grouped fixture the
// layer transform ends in the group frame, while the world transform also includes the group's
// offset and rotation.
QTransform GeometryCache::layerRecord(uint32_t fixtureId, bool world, int layer)
{
    const FixtureEntry &entry = fixtureEntry(fixtureId);
    if (layer < 0 || layer >= entry.layers.size())
        return QTransform();
    return world ? entry.layers[layer].worldTransform : entry.layers[layer].layerTransform;
}

uint16_t GeometryCache::layerRotation(uint32_t fixtureId, int layer)
{
    const FixtureEntry &entry = fixtureEntry(fixtureId);
    // The sum is done in unsigned 16-bit arithmetic so that negative angles wrap correctly: -90 is
    // held as 65446, and adding a group rotation of 90 wraps to 0. The result is not reduced to
    // one turn, so 270 plus 180 gives 450, and -90 alone reads as 65446 until it is converted back
    // to a signed value.
    const int16_t own = (layer >= 0 && layer < entry.layers.size()) ? entry.layers[layer].rotation : 0;
    return uint16_t(uint16_t(own) + entry.groupRotation);
}

// Being const, it reads the stored split without refreshing a dirty entry. onPresetChanged
// therefore writes a changed split into the entry at once.
uint8_t GeometryCache::fixtureValue(uint32_t fixtureId) const
{
    return fixtureId < m_fixtures.size() ? m_fixtures[fixtureId].split : 0;
}

uint8_t GeometryCache::layerFlag(uint32_t fixtureId, int layer)
{
    const FixtureEntry &entry = fixtureEntry(fixtureId);
    return (layer >= 0 && layer < entry.layers.size()) ? entry.layers[layer].flags : 0;
}

// Gives the stored factor as it is, so kCacheUnscaled can come back and has to be handled by the
// caller. A layer that does not exist answers 1.0.
double GeometryCache::layerValue(uint32_t fixtureId, int layer)
{
    const FixtureEntry &entry = fixtureEntry(fixtureId);
    return (layer >= 0 && layer < entry.layers.size()) ? entry.layers[layer].scale : 1.0;
}

QPainterPath GeometryCache::allFixturesPath()
{
    // An empty stored path stands for one not yet computed. While the computed path is itself
    // empty, each call computes it again.
    if (m_allFixturesPath.isEmpty())
        storeFixturesPath(computeAllFixturesPath());
    return m_allFixturesPath;
}

// Uses the transforms as they stand in the entry, so updateFixtureEntry has to run on it first.
QRectF GeometryCache::entryWorldBounds(const FixtureEntry &entry) const
{
    QRectF bounds;
    for (const LayerRecord &layer : entry.layers)
        bounds |= layer.worldTransform.mapRect(layer.rect);
    return bounds;
}

bool GeometryCache::insideWorkspace(const QRectF &rect) const
{
    const QSizeF workspace = planServices().workspaceSizeMm();
    // A rectangle may touch the workspace edges. QRectF::contains rejects rectangles without width
    // or height, so a fixture with no extent does not count as inside.
    return QRectF(QPointF(0, 0), workspace).contains(rect);
}

bool GeometryCache::fixtureFitsWithRotation(uint32_t fixtureId, int16_t rotation)
{
    const FixtureEntry *slot = fixtureSlot(fixtureId);
    if (!slot)
        return false;
    // Works on a copy so that the trial rotation never reaches the cache. The copy may be dirty,
    // because updateFixtureEntry recomputes its transforms from the preset. The trial angle
    // applies to each layer, and the group's rotation still comes on top.
    FixtureEntry copy = *slot;
    Overrides overrides;
    overrides.layerRotation = rotation;
    updateFixtureEntry(fixtureId, copy, overrides);
    return insideWorkspace(entryWorldBounds(copy));
}

bool GeometryCache::fixtureFitsWithScale(uint32_t fixtureId, int layer, double scale)
{
    const FixtureEntry *slot = fixtureSlot(fixtureId);
    if (!slot)
        return false;
    FixtureEntry copy = *slot;
    // The list replaces the preset's factors for the whole fixture. For four layers, layer 2 and a
    // scale of 1.5 it holds 1, 1, 1.5, 1. A layer index out of range leaves it at 1.0 throughout.
    QVector<double> scales(copy.layers.size(), 1.0);
    if (layer >= 0 && layer < scales.size())
        scales[layer] = scale;
    Overrides overrides;
    overrides.scales = scales;
    updateFixtureEntry(fixtureId, copy, overrides);
    return insideWorkspace(entryWorldBounds(copy));
}

bool GeometryCache::groupFitsWithRotation(uint32_t groupId, int16_t rotation)
{
    const GroupEntry *slot = groupSlot(groupId);
    if (!slot)
        return false;
    // A pending group is read for this check alone; the slot and its fetch flag stay as they are.
    const Archive::TypedObjectPtr<Group> group = (slot->flags & GroupFetch) ? committedGroup(groupId) : slot->group;
    const Pylon::bitvector members = group ? group->fixtureIds : Pylon::bitvector();
    const QTransform transform = computeGroupTransform(groupId, rotation);
    // Maps the bounds of the members as one rectangle, so the test is stricter than one on the
    // separate layers. A group of 100 by 100 turned by 45 degrees is tested as about 141 by 141,
    // even if its corners are empty.
    return insideWorkspace(transform.mapRect(fixturesBoundingRect(members, false)));
}

// ------------------------------------------------------------------ computation

bool GeometryCache::isFixtureDragged(uint32_t fixtureId) const
{
    if (m_dragMode != FixtureDrag)
        return false;
    if (m_dragFixtures.test(fixtureId))
        return true;
    // Fixture 10 owns the keys 40 to 43. One dragged layer is enough to treat the fixture as
    // dragged; which of its layers then move is decided in updateFixtureEntry from the split and
    // the layer mask.
    for (uint64_t key = uint64_t(fixtureId) * 4; key < uint64_t(fixtureId) * 4 + 4; ++key)
        if (m_dragLayerKeys.test(key))
            return true;
    return false;
}

bool GeometryCache::isGroupDragged(uint32_t groupId) const
{
    return m_dragMode == GroupDrag && m_dragGroups.test(groupId);
}

// Recomputes the transforms of the layers that fillFixtureEntry has created and leaves their
// rectangles alone. It starts from the preset each time, so repeated runs do not add up the drag
// offset. It does not clear dirty, because the fit checks also run it on copies; fixtureEntry does
// that.
void GeometryCache::updateFixtureEntry(uint32_t fixtureId, FixtureEntry &entry, const Overrides &overrides)
{
    const bool dragged = isFixtureDragged(fixtureId);
    const CapturePreset *p = preset();
    const LayerTransformations list = p ? p->fixtureTransformations(fixtureId) : LayerTransformations();
    entry.split = list.split;
    entry.movingLayers = planServices().layerMask(fixtureId, list.split);
    // A split fixture with an empty mask would have no layer to move, so all four are selected
    // instead.
    if (list.split && entry.movingLayers.count() == 0) {
        entry.movingLayers.resize(4);
        for (uint64_t i = 0; i < entry.movingLayers.size(); ++i)
            entry.movingLayers.set(i);
    }

    // Half the pixel pitch is added to the layer offset in both directions. With a pitch of 2 and
    // an offset of (100, 50) the layer origin lands at (101, 51). Scale and rotation come before
    // this translation, so they act about the layer's own origin and do not alter the offset.
    const QPointF halfPitch(m_pixelPitch / 2, m_pixelPitch / 2);
    for (int i = 0; i < entry.layers.size(); ++i) {
        // Layers past the preset's list keep the neutral placement.
        const LayerTransformation l = i < list.layers.size() ? list.layers[i] : LayerTransformation();
        LayerRecord &record = entry.layers[i];
        record.rotation = overrides.layerRotation ? *overrides.layerRotation : l.rotation;
        record.scale = (overrides.scales && i < overrides.scales->size()) ? (*overrides.scales)[i] : l.scaleFactor;
        // The marker is replaced for the matrix only; record.scale keeps it for layerValue. Used
        // as a factor, -1 would flip both axes.
        const double s = record.scale == kCacheUnscaled ? 1.0 : record.scale;
        record.layerTransform = QTransform::fromScale(s, s) * rotation(record.rotation) * translation(l.offset + halfPitch);
        record.worldTransform = record.layerTransform;
        // Mirroring is only recorded here for layerFlag; neither transform is flipped.
        record.flags = l.mirrored;
    }

    // Without a split the fixture moves as a whole; with one, only the layers in the mask follow
    // the drag.
    auto moving = [&](int layer) { return !entry.split || entry.movingLayers.test(uint64_t(layer)); };
    const QTransform drag = translation(m_dragOffset);
    const uint32_t groupId = entry.groupId();

    // Without a group there is no group frame, so both transforms stay equal and take the same
    // drag.
    if (groupId == kNoGroup) {
        entry.groupRotation = 0;
        if (dragged) {
            for (int i = 0; i < entry.layers.size(); ++i) {
                if (!moving(i))
                    continue;
                entry.layers[i].layerTransform *= drag;
                entry.layers[i].worldTransform *= drag;
            }
        }
        return;
    }

    const GroupTransformation g = p ? p->groupTransformation(groupId) : GroupTransformation();
    const bool groupDragged = isGroupDragged(groupId);
    // From here the two transforms differ: the world transform takes the group offset now, then
    // the drag, then the group rotation. Turning before adding the offset would place the layer
    // elsewhere, because the anchor is a point on the plan.
    for (LayerRecord &record : entry.layers)
        record.worldTransform *= translation(g.offset);
    if (dragged) {
        for (int i = 0; i < entry.layers.size(); ++i)
            if (moving(i))
                entry.layers[i].worldTransform *= drag;
    }
    const int16_t a = overrides.groupRotation ? *overrides.groupRotation : g.rotation;
    // Stored even when it is zero, since layerRotation adds it to the layer's own angle.
    entry.groupRotation = uint16_t(a);
    if (a != 0) {
        // The centre takes the same offset as the moving layers. The offset cancels inside the
        // turn and returns after it, so a moving layer shifts on the plan by exactly the drag
        // offset, whatever the group's angle.
        const QPointF centre = g.rotationAnchor + (dragged ? m_dragOffset : QPointF());
        const QTransform turn = rotationAbout(centre, a);
        for (LayerRecord &record : entry.layers)
            record.worldTransform *= turn;
        // For a group at 90 degrees and a drag of (10, 0), the offset in the group frame is (0,
        // -10). The group transform turns it back to (10, 0) on the plan.
        if (dragged) {
            // The layer transform ends in the group frame: turn the offset back by the
            // group rotation so that the group transform carries it onto the plan as it is.
            const QTransform inGroupFrame = translation(rotation(-a).map(m_dragOffset));
            for (int i = 0; i < entry.layers.size(); ++i)
                if (moving(i))
                    entry.layers[i].layerTransform *= inGroupFrame;
        }
    } else if (dragged) {
        for (int i = 0; i < entry.layers.size(); ++i)
            if (moving(i))
                entry.layers[i].layerTransform *= drag;
    }
    // Cannot coincide with the fixture drag above, as only one drag mode is active. The layer
    // transform gets the plain offset even in a rotated group, because computeGroupTransform
    // subtracts the same offset before it turns and adds it back afterwards.
    if (groupDragged) {
        for (LayerRecord &record : entry.layers) {
            record.layerTransform *= drag;
            record.worldTransform *= drag;
        }
    }
}

QTransform GeometryCache::computeGroupTransform(uint32_t groupId, const std::optional<int16_t> &rotationOverride)
{
    const CapturePreset *p = preset();
    const GroupTransformation g = p ? p->groupTransformation(groupId) : GroupTransformation();
    // The rotation anchor seen from the group frame. With anchor (100, 100), offset (40, 0) and 90
    // degrees, c is (60, 100). The point (70, 100) becomes (10, 0), turns to (0, 10) and lands at
    // (100, 110), just as updateFixtureEntry places it. In a group drag c also takes the offset,
    // which cancels the one already in the layer transforms, so the group moves once and not
    // twice.
    QPointF c = g.rotationAnchor - g.offset;
    if (isGroupDragged(groupId))
        c += m_dragOffset;
    const int16_t a = rotationOverride ? *rotationOverride : g.rotation;
    QTransform t = translation(-c);
    if (a != 0)
        t *= rotation(a);
    return t * translation(g.offset + c);
}

// ------------------------------------------------------------------ updates

void GeometryCache::fillFixtureEntry(FixtureEntry &entry, const Archive::ObjectPtr &object)
{
    // Replaces the fixture and builds its layers anew, with default transforms until the next
    // query. Neither the group nor the fixtures' path is marked here; callers that replace a live
    // entry do that themselves. A null object leaves an entry that does not exist and has no
    // layers.
    entry.fixture = Archive::objectCast<ShowObjects::Fixture>(object);
    entry.layers.clear();
    if (!entry.fixture) {
        entry.exists = false;
        return;
    }
    const ShowObjects::Fixture &fixture = *entry.fixture;
    const FixtureTemplate *fixtureTemplate = library().findTemplate(fixture.fixTypeKey);
    if (!fixtureTemplate)
        warnMissingFixtureType(fixture); // its layers keep null rectangles: no extent
    // Layers are created even without a template, so layer indices and keys stay valid for a
    // fixture of unknown type.
    const int count = fixture.layerCount(&library());
    for (int i = 0; i < count; ++i) {
        LayerRecord record;
        if (fixtureTemplate) {
            record.rect = fixtureLayerRectFromTemplate(*fixtureTemplate, i,
                                                       fixtureLayerPixelSize(fixture, i, fixtureTemplate),
                                                       flexiblePixelPositions(fixture));
            record.pitch = QSizeF(fixtureTemplate->layerHorizontalPixelPitch(i),
                                  fixtureTemplate->layerVerticalPixelPitch(i));
        }
        entry.layers.append(record);
    }
    entry.exists = true;
    entry.dirty = true;
}

void GeometryCache::rebuildAll()
{
    // resize keeps entries that are already there, so a rebuild for another show needs
    // invalidateAll first. New entries start dirty and not existing, and new groups start with all
    // flags set.
    m_fixtures.resize(kFixtureEntries);
    m_groups.resize(kGroupEntries);
    m_pixelPitch = ShowValues::currentPixelPitch();
    m_preset = Archive::objectCast<CapturePreset>(showObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, false));
    m_presetStale = false;
    // Without an open database the lists stay at full size but empty, and queries give neutral
    // answers.
    if (Archive::defaultDatabaseId() < 0)
        return;
    for (auto it = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID); it.next();) {
        const int32_t id = it.current()->objectId();
        if (id >= 0 && id < kFixtureEntries)
            fillFixtureEntry(m_fixtures[id], it.current());
    }
    for (Archive::ArrayIterator<Group> it(Archive::iterate(ShowObjects::GROUP_ARRAY_ID)); it.next();) {
        const int32_t id = it.current()->objectId();
        if (id >= 0 && id < kGroupEntries) {
            m_groups[id].group = it.current();
            // Only the fetch is done. Outline and transform stay stale and are computed when they
            // are first asked for.
            m_groups[id].flags &= ~uint32_t(GroupFetch);
        }
    }
}

// Empties the lists, so queries answer neutrally until rebuildAll. Entry references handed out
// before are no longer valid. Pixel pitch, services and drag state are kept.
void GeometryCache::invalidateAll()
{
    m_fixtures.clear();
    m_groups.clear();
    m_pixelShapes.clear();
    m_builtPath = QPainterPath();
    m_builtPieces.clear();
    m_preset = Archive::TypedObjectPtr<CapturePreset>();
    // Not marked stale on purpose of the lookup: preset() then returns null and does not read the
    // show again until a preset is set or marked.
    m_presetStale = false;
    resetFixturesPath();
}

bool GeometryCache::processPending()
{
    // Computes the path on each call and reports only a real difference. The new path is stored
    // before the signal goes out, so a slot that asks for it gets the new one.
    const QPainterPath path = computeAllFixturesPath();
    if (path == m_allFixturesPath)
        return false;
    m_allFixturesPath = path;
    emit fixturesRegionChanged();
    return true;
}

void GeometryCache::markGroup(uint32_t groupId, uint32_t flags)
{
    if (GroupEntry *entry = groupSlot(groupId))
        entry->flags |= flags;
}

void GeometryCache::markGroupFromShow(uint32_t groupId)
{
    if (GroupEntry *entry = groupSlot(groupId)) {
        entry->group = committedGroup(groupId);
        // Assigned and not combined, which drops GroupFetch, since the group has just been read.
        entry->flags = OutlineStale | TransformStale;
    }
}

// Marks the members the cached group lists at this moment. When membership may have changed,
// markGroupFromShow has to come first. The group's own outline and transform are not marked here.
void GeometryCache::markGroupMembersDirty(uint32_t groupId)
{
    GroupEntry *entry = groupSlot(groupId);
    if (!entry)
        return;
    if (entry->flags & GroupFetch) {
        entry->group = committedGroup(groupId);
        entry->flags &= ~uint32_t(GroupFetch);
    }
    if (!entry->group)
        return;
    for (const uint64_t id : entry->group->fixtureIds)
        if (FixtureEntry *member = fixtureSlot(uint32_t(id)))
            member->dirty = true;
}

void GeometryCache::onPresetChanged(const Archive::ObjectPtr &oldPreset, const Archive::ObjectPtr &newPreset,
                                    Pylon::bitvector &changedFixtures, Pylon::bitvector &changedGroups)
{
    // The new preset is stored before the comparison, so queries that follow this call compute
    // from it. A missing preset on either side counts as an empty one: a first preset reports its
    // placements as new, and a removed one takes them all out.
    m_preset = Archive::objectCast<CapturePreset>(newPreset);
    m_presetStale = false;
    const ShowObjects::SetupCaptureProperties none;
    const ShowObjects::SetupCaptureProperties *before = setupOf(oldPreset);
    const ShowObjects::SetupCaptureProperties *after = setupOf(newPreset);
    if (!before)
        before = &none;
    if (!after)
        after = &none;

    // The id may lie outside the fixture list, in which case entry is null and only the path reset
    // and the reporting take place.
    walkMaps(before->fixtureTransformations, after->fixtureTransformations,
             [&](uint32_t id, const LayerTransformations *was, const LayerTransformations *now) {
                 FixtureEntry *entry = fixtureSlot(id);
                 if (!was) {
                     // Back in the placement (or in it for the first time): its layers were
                     // dropped when it left, so they are worked out again from the show.
                     if (entry) {
                         fillFixtureEntry(*entry, showObject(ShowObjects::FIXTURE_ARRAY_ID, id, false));
                         markGroup(entry->groupId(), OutlineStale | TransformStale);
                     }
                     resetFixturesPath();
                     markIn(changedFixtures, id, kFixtureEntries);
                     return;
                 }
                 if (!now) {
                     // Its layers leave the group's outline and the fixtures' region with it.
                     if (entry) {
                         // The fixture pointer is kept so that groupId still finds the group to
                         // mark. While exists is false, groupOutline gives an empty polygon for a
                         // group that contains this fixture. A fixture that leaves is not added to
                         // changedFixtures.
                         entry->exists = false;
                         entry->layers.clear();
                         markGroup(entry->groupId(), OutlineStale);
                     }
                     resetFixturesPath();
                     return;
                 }
                 if (samePlacement(*was, *now))
                     return;
                 const uint32_t groupId = entry ? entry->groupId() : kNoGroup;
                 // The split is written at once because fixtureValue does not refresh entries. A
                 // change of split also rereads the group and marks its members, not just this
                 // fixture.
                 if (entry && was->split != now->split) {
                     entry->split = now->split;
                     if (groupId != kNoGroup) {
                         markGroupFromShow(groupId);
                         markGroupMembersDirty(groupId);
                     }
                 }
                 if (entry)
                     entry->dirty = true;
                 markGroup(groupId, OutlineStale | TransformStale);
                 resetFixturesPath();
                 markIn(changedFixtures, id, kFixtureEntries);
             });

    walkMaps(before->transformations, after->transformations,
             [&](uint32_t id, const GroupTransformation *was, const GroupTransformation *now) {
                 if (was && now && sameGroupPlacement(*was, *now))
                     return;
                 // A group entering or leaving the placement moves its members as a changed
                 // placement does.
                 markGroupFromShow(id);
                 markGroupMembersDirty(id);
                 resetFixturesPath();
                 // A group that leaves the placement still has its members marked but is not
                 // reported in changedGroups.
                 if (now)
                     markIn(changedGroups, id, kGroupEntries);
             });
}

void GeometryCache::onFixturesChanged(const Archive::ObjectChangeMap &changes)
{
    for (const auto &item : changes) {
        const uint32_t id = item.first;
        const Archive::ObjectChange &change = item.second;
        FixtureEntry *entry = fixtureSlot(id);
        if (!entry || !change.oldObject)
            continue; // additions arrive through the fixture directory
        const auto *was = dynamic_cast<const ShowObjects::Fixture *>(change.oldObject.get());
        // The former group is taken from the old object, because the entry is about to receive the
        // new fixture and would no longer know it.
        const uint32_t oldGroup = was ? was->groupId : kNoGroup;
        if (!change.newObject) {
            entry->exists = false;
            entry->layers.clear();
            // AllStale includes GroupFetch, so the group's member list is read again and not just
            // its geometry.
            markGroup(oldGroup, AllStale);
            resetFixturesPath();
            m_presetStale = true;
            continue;
        }
        // The new object is stored even when nothing below applies, so the entry does not hold on
        // to a replaced fixture.
        entry->fixture = Archive::objectCast<ShowObjects::Fixture>(change.newObject);
        const uint32_t newGroup = entry->groupId();
        if (newGroup != oldGroup) {
            entry->dirty = true;
            // Both groups change their members: the former one loses this fixture and the new one
            // gains it. Either id may be kNoGroup, which markGroup ignores.
            markGroup(oldGroup, AllStale);
            markGroup(newGroup, AllStale);
            resetFixturesPath();
            m_presetStale = true;
        } else if (entry->fixture && !entry->fixture->flexiFixInfo.pixels.isEmpty()) {
            const FixtureTemplate *fixtureTemplate = library().findTemplate(entry->fixture->fixTypeKey);
            // Only the rectangle of layer 0 depends on the flexible pixels here, so the other
            // layers and the layer count stay as they were filled.
            if (!entry->layers.isEmpty()) {
                entry->layers[0].rect = fixtureTemplate
                    ? fixtureLayerRectFromTemplate(*fixtureTemplate, 0,
                                                   fixtureLayerPixelSize(*entry->fixture, 0, fixtureTemplate),
                                                   flexiblePixelPositions(*entry->fixture))
                    : QRectF();
            }
            entry->dirty = true;
            markGroup(newGroup, OutlineStale);
            resetFixturesPath();
        }
    }
}

void GeometryCache::onFixtureNumbered(uint32_t fixtureId, double oldNumber)
{
    // Only a fixture that has just received its first number is new to the cache.
    if (!(std::isinf(oldNumber) && oldNumber > 0))
        return;
    FixtureEntry *entry = fixtureSlot(fixtureId);
    if (!entry)
        return;
    // The fill has to come before the group is marked, because groupId reads the fixture it
    // stores.
    fillFixtureEntry(*entry, showObject(ShowObjects::FIXTURE_ARRAY_ID, fixtureId, false));
    markGroup(entry->groupId(), AllStale);
    resetFixturesPath();
    m_presetStale = true;
}

void GeometryCache::onFixtureTypesChanged()
{
    for (uint32_t id = 0; id < m_fixtures.size(); ++id) {
        FixtureEntry &entry = m_fixtures[id];
        // A fixture out of the placement is filled when it comes back.
        if (entry.exists)
            fillFixtureEntry(entry, showObject(ShowObjects::FIXTURE_ARRAY_ID, id, false));
    }
    // A refilled fixture may belong to one of many groups, so the whole list is marked without
    // looking up members.
    for (uint32_t id = 0; id < m_groups.size(); ++id)
        markGroup(id, OutlineStale | TransformStale);
    m_pixelShapes.clear();
    m_builtPath = QPainterPath();
    m_builtPieces.clear();
    resetFixturesPath();
}

// Sets the rectangle of layer 0 directly, without changing the show. It lasts until the layers are
// filled again or a change of flexible pixels replaces it.
void GeometryCache::setLayerRect(uint32_t fixtureId, const QRectF &rect)
{
    FixtureEntry *entry = fixtureSlot(fixtureId);
    if (!entry || entry->layers.isEmpty())
        return;
    entry->layers[0].rect = rect;
    entry->dirty = true;
    markGroup(entry->groupId(), OutlineStale);
    resetFixturesPath();
}

// Chooses what moves but marks nothing and leaves the offset as it is. Entries start to follow
// when setDragOffset receives a different offset.
void GeometryCache::beginFixtureDrag(const Pylon::bitvector &fixtureIds, const Pylon::bitvector &layerKeys)
{
    m_dragMode = FixtureDrag;
    m_dragFixtures = fixtureIds;
    m_dragLayerKeys = layerKeys;
    m_dragGroups = Pylon::bitvector();
}

void GeometryCache::beginGroupDrag(const Pylon::bitvector &groupIds)
{
    m_dragMode = GroupDrag;
    m_dragGroups = groupIds;
    m_dragFixtures = Pylon::bitvector();
    m_dragLayerKeys = Pylon::bitvector();
}

void GeometryCache::setDragOffset(const QPointF &offset)
{
    // The offset is the total since the start of the drag, not a step, because entries are
    // recomputed from the preset each time. An unchanged offset leaves the cache as it is.
    if (offset == m_dragOffset)
        return;
    m_dragOffset = offset;
    if (m_dragMode == FixtureDrag) {
        // A fixture may be touched more than once, through its id and several layer keys. Setting
        // the same flags again does no harm.
        auto touch = [this](uint32_t id) {
            if (FixtureEntry *entry = fixtureSlot(id)) {
                entry->dirty = true;
                markGroup(entry->groupId(), OutlineStale | TransformStale);
            }
        };
        for (const uint64_t id : m_dragFixtures)
            touch(uint32_t(id));
        for (const uint64_t key : m_dragLayerKeys)
            touch(fixtureOfLayerKey(key));
        resetFixturesPath();
    } else if (m_dragMode == GroupDrag) {
        for (const uint64_t id : m_dragGroups) {
            markGroup(uint32_t(id), OutlineStale | TransformStale);
            // The members' own transforms contain the drag offset, so marking the group alone
            // would leave its layers behind.
            markGroupMembersDirty(uint32_t(id));
        }
        resetFixturesPath();
    }
}

// Marks nothing and keeps the offset, so entries computed during the drag stay shifted until
// something else marks them. A drag dropped without a preset change needs setDragOffset with a
// zero offset before this call, while the dragged ids are still known.
void GeometryCache::endDrag()
{
    m_dragFixtures = Pylon::bitvector();
    m_dragLayerKeys = Pylon::bitvector();
    m_dragGroups = Pylon::bitvector();
    m_dragMode = NoDrag;
}
