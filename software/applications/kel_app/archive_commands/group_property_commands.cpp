/*
 * Changes groups' placement, colour, name and locks as undoable steps. The placement commands
 * share GroupPlacementCommand: on the first run it notes each group's placement, lets the subclass
 * change it through place(), and records which fields differ. Every later redo and undo sets just
 * those fields, and mergeWith() joins the records of two steps into one. The colour, name and lock
 * commands save the old value of each group they touch and write it back on undo.
 */
#include "archive_commands/group_property_commands.h"
#include "archive_commands/operations/writable_show_objects.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/fixture_command_support.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "pylon_core/archive/archive.h"

#include <cstring>
#include "pylon_core/log/debug_print.h"

#include <QTransform>
#include <algorithm>

using ShowObjects::CapturePreset;
using ShowObjects::Fixture;
using ShowObjects::Group;
using ShowObjects::GroupTransformation;

namespace {

// Opens entry 0 of the capture presets for writing; the placement commands do all their reading
// and writing of placements there. The result can be null, so place() and put() test it.
Archive::TypedObjectPtr<CapturePreset> editPreset()
{
    return Archive::objectCast<CapturePreset>(Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0));
}

QString plural(const QString& one, const QString& many, uint64_t count) { return count > 1 ? many : one; }

// QTransform puts each call in front of the earlier ones, so a point goes through these from the
// last to the first: shifted to the origin, rotated, shifted back. About (10, 0) by 90 degrees,
// (12, 0) becomes (2, 0), then (0, 2), then (10, 2).
QTransform rotationAbout(const QPointF& point, double degrees)
{
    QTransform t;
    t.translate(point.x(), point.y());
    t.rotate(degrees);
    t.translate(-point.x(), -point.y());
    return t;
}

template <typename C>
const C* sameClass(const QUndoCommand* other)
{
    // Gives null for a command of another class, which the mergeWith() methods take as a reason
    // not to merge.
    return dynamic_cast<const C*>(other);
}

// The older command holds old values only for its own groups: a newer edit of other
// groups must stay a step of its own, or its undo would be lost.
template <typename Map>
bool sameGroups(const Map& a, const Map& b)
{
    // Both maps are sorted by id, so comparing them in step compares the sets of ids; the values
    // may differ. Groups {1, 4} and {1, 5} do not match. The size test comes first so that the
    // walk cannot run past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.first == y.first;
           });
}

}  // namespace

namespace {

// An empty result means the group has no placement of its own. That must stay distinct from a
// placement equal to the default, since undo has to remove the one and keep the other.
std::optional<GroupTransformation> heldPlacement(const CapturePreset& preset, uint32_t groupId)
{
    return preset.hasGroupTransformation(groupId) ? std::optional<GroupTransformation>(preset.groupTransformation(groupId))
                                                  : std::nullopt;
}

// Bit for bit: a field put back must be the value it was (QPointF compares within a tolerance).
bool sameGroupPoint(const QPointF& a, const QPointF& b)
{
    // By this test 0.0 and -0.0 differ, although they compare equal as numbers.
    const double x[2] = {a.x(), a.y()};
    const double y[2] = {b.x(), b.y()};
    return std::memcmp(x, y, sizeof x) == 0;
}

// Returns a bit mask: 1 for the offset, 2 for the rotation anchor, 4 for the rotation. A changed
// offset and rotation give 5. copyPlacementFields() reads the same bits, so the two must be
// changed together.
uint8_t differingPlacementFields(const GroupTransformation& a, const GroupTransformation& b)
{
    return uint8_t((sameGroupPoint(a.offset, b.offset) ? 0 : 1) | (sameGroupPoint(a.rotationAnchor, b.rotationAnchor) ? 0 : 2)
                   | (a.rotation != b.rotation ? 4 : 0));
}

void copyPlacementFields(GroupTransformation& to, const GroupTransformation& from, uint8_t fields)
{
    if (fields & 1)
        to.offset = from.offset;
    if (fields & 2)
        to.rotationAnchor = from.rotationAnchor;
    if (fields & 4)
        to.rotation = from.rotation;
}

template <typename Map>
std::vector<uint32_t> groupIdsOf(const Map& map)
{
    std::vector<uint32_t> keys;
    for (const auto& entry : map)
        keys.push_back(entry.first);
    return keys;
}

}  // namespace

void GroupPlacementCommand::redo()
{
    // Only the first run calls place(). Later runs set the recorded results, because place() works
    // from the current placement, which may have changed since.
    if (ArchiveCommands::isFirstExecution()) {
        const auto preset = editPreset();
        // Taken for all groups before place() overwrites them; afterwards the old values could not
        // be recovered.
        std::map<uint32_t, std::optional<GroupTransformation>> before;
        for (const uint32_t id : groups())
            before[id] = heldPlacement(*preset, id);
        place();
        // A group without a placement of its own sits where the default one puts it: the
        // fields are taken against that.
        for (const auto& entry : before) {
            const std::optional<GroupTransformation> after = heldPlacement(*preset, entry.first);
            Change change{entry.second.value_or(GroupTransformation()), after.value_or(GroupTransformation()),
                          bool(entry.second), bool(after), 0};
            change.fields = differingPlacementFields(change.before, change.after);
            // A change in whether a placement is held counts even when no field differs. A group
            // without one that is set to exactly the default values has fields 0, yet undo must
            // still remove the new placement.
            if (change.fields || change.heldBefore != change.heldAfter)
                m_changes[entry.first] = change;
        }
    } else {
        put(false);
    }
    FixtureCommandSupport::setRecalledPresetForStep(FixtureCommandSupport::RecalledPreset::Setup, m_savedPresetId, false);
}

void GroupPlacementCommand::undo()
{
    put(true);
    FixtureCommandSupport::setRecalledPresetForStep(FixtureCommandSupport::RecalledPreset::Setup, m_savedPresetId, true);
}

// Sets one side of each recorded change, the old values for undo and the new ones for redo. Groups
// the first run left unchanged have no entry and are not touched.
void GroupPlacementCommand::put(bool undo)
{
    const auto preset = editPreset();
    // A recalled preset without a set-up part holds no placements to set.
    if (!preset || !preset->getSetupProperties())
        return;
    for (const auto& entry : m_changes) {
        const Change& change = entry.second;
        // The fields the step changed, over what the group has now (the default placement where
        // it has none, as the step's first run took it).
        GroupTransformation placement = preset->groupTransformation(entry.first);
        // Suppose the step moved only the offset and a console has since turned the group: undo
        // puts back the old offset, and the new rotation stays.
        copyPlacementFields(placement, undo ? change.before : change.after, change.fields);
        // Back to no placement of its own where that is what the step found (or left) and the
        // fields say no more than the default placement does; otherwise every field a console
        // set since, and each field of a merged part found on a placement, stays.
        const bool held = undo ? change.heldBefore : change.heldAfter;
        if (!held && differingPlacementFields(placement, GroupTransformation()) == 0) {
            // The placement may already be gone, for instance after a preset without it was
            // recalled, so it is looked for before it is removed.
            if (preset->hasGroupTransformation(entry.first))
                preset->removeGroupTransformation(entry.first);
            continue;
        }
        preset->setGroupTransformation(entry.first, placement);
    }
}

// Takes over the records of a newer step that has already run, so that one undo reverses both.
// Only the saved values change here; the preset already holds the newer result.
void GroupPlacementCommand::mergePlacements(const GroupPlacementCommand& newer)
{
    FixtureCommandSupport::mergeRecalledPreset(m_savedPresetId, newer.m_savedPresetId);
    for (const auto& entry : newer.m_changes) {
        const auto older = m_changes.find(entry.first);
        // The older step made no difference to this group, so the newer record holds the full
        // story and is taken whole.
        if (older == m_changes.end()) {
            m_changes.insert(entry);
            continue;
        }
        Change& merged = older->second;
        const Change& later = entry.second;
        // Each field as the older found it and as the newer left it; whether a placement was
        // held, as the older found it and the newer left it.
        GroupTransformation before = later.before;
        // Starts from what the newer step found and lays the older step's old values over it. If
        // offsets went from 0 to 5 and then from 5 to 8, the merged record goes from 0 to 8. A
        // field that only the newer step changed keeps the old value noted there.
        copyPlacementFields(before, merged.before, merged.fields);
        copyPlacementFields(merged.after, later.after, later.fields);
        merged.before = before;
        merged.heldAfter = later.heldAfter;
        // The union of both masks: an older step that changed the anchor (2) and a newer one that
        // changed anchor and offset (3) give 3.
        merged.fields = uint8_t(merged.fields | later.fields);
    }
}

MoveGroupCommand::MoveGroupCommand(std::map<uint32_t, QPointF> offsets, int sequence)
    : GroupPlacementCommand(QObject::tr("Move Group")), m_offsets(std::move(offsets))
{
    m_sequence = sequence;
}

bool MoveGroupCommand::validate()
{
    const QString locked = lockedReason();
    if (locked.isEmpty())
        return true;
    return refuse(QObject::tr("Move Group Error"), locked);
}

// One locked group is enough to refuse the whole move, so a selection never moves in part. Ids
// without a group are passed over. An empty string means the move may go ahead.
QString MoveGroupCommand::lockedReason() const
{
    for (const auto& entry : m_offsets) {
        const auto group = Archive::objectCast<Group>(Archive::getContextObject(ShowObjects::GROUP_ARRAY_ID, entry.first));
        if (group && group->locked)
            return QObject::tr("Cannot move locked groups.");
    }
    return QString();
}

std::vector<uint32_t> MoveGroupCommand::groups() const { return groupIdsOf(m_offsets); }

// The given offsets are target positions, not distances, so the result does not depend on how
// often the pointer was sampled on the way.
void MoveGroupCommand::place()
{
    const auto preset = editPreset();
    if (preset && preset->getSetupProperties()) {
        for (const auto& entry : m_offsets) {
            GroupTransformation t = preset->groupTransformation(entry.first);
            const QPointF old = t.offset;
            t.offset = entry.second;
            // The anchor travels the same distance as the offset. From (10, 0) to (15, 5), an
            // anchor at (12, 2) goes to (17, 7). If it stayed behind, a rotated group would move
            // in a direction turned by its rotation instead of the one asked for.
            t.rotationAnchor += entry.second - old;
            preset->setGroupTransformation(entry.first, t);
        }
    }
}

bool MoveGroupCommand::mergeWith(const QUndoCommand* other)
{
    const auto* newer = sameClass<MoveGroupCommand>(other);
    // Steps merge only when they carry the same sequence number and name the same groups; -1 marks
    // a step that always stands alone.
    if (!newer || m_sequence == -1 || newer->m_sequence != m_sequence || !sameGroups(m_offsets, newer->m_offsets))
        return false;
    // m_offsets keeps the older targets, which has no effect: after the first run redo() uses the
    // merged records and not place().
    mergePlacements(*newer);
    return true;
}

RotateGroupsCommand::RotateGroupsCommand(std::map<uint32_t, uint16_t> rotations, int sequence)
    : GroupPlacementCommand(plural(QObject::tr("Rotate Group"), QObject::tr("Rotate Groups"), rotations.size())),
      m_rotations(std::move(rotations))
{
    m_sequence = sequence;
}

std::vector<uint32_t> RotateGroupsCommand::groups() const { return groupIdsOf(m_rotations); }

void RotateGroupsCommand::place()
{
    const auto preset = editPreset();
    if (preset && preset->getSetupProperties()) {
        for (const auto& entry : m_rotations) {
            GroupTransformation t = preset->groupTransformation(entry.first);
            // Replaces the rotation rather than adding to it. The cast makes values above 32767
            // negative, so 65446 is stored as -90; offset and anchor stay as they are.
            t.rotation = int16_t(entry.second);
            preset->setGroupTransformation(entry.first, t);
        }
    }
}

bool RotateGroupsCommand::mergeWith(const QUndoCommand* other)
{
    const auto* newer = sameClass<RotateGroupsCommand>(other);
    if (!newer || m_sequence == -1 || newer->m_sequence != m_sequence || !sameGroups(m_rotations, newer->m_rotations))
        return false;
    mergePlacements(*newer);
    return true;
}

SetGroupRotationPointCommand::SetGroupRotationPointCommand(std::map<uint32_t, QPointF> anchors, int sequence, int keepPosition)
    : GroupPlacementCommand(plural(QObject::tr("Change Group Rotation Point"), QObject::tr("Change Groups' Rotation Point"),
                                   anchors.size())),
      m_anchors(std::move(anchors)), m_keepPosition(keepPosition)
{
    m_sequence = sequence;
}

// Returns false without a message when there is nothing to do or no set-up part to write to. One
// anchor that differs is enough for a step; the others are then written too but leave no record,
// as none of their fields change.
bool SetGroupRotationPointCommand::validate()
{
    // Anchors already where they are asked to be make no step.
    const auto preset = Archive::getObject<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
    if (!preset || !preset->getSetupProperties())
        return false;
    for (const auto& entry : m_anchors) {
        // QPointF compares with a tolerance here, so an anchor that is off by rounding alone makes
        // no step.
        if (preset->groupTransformation(entry.first).rotationAnchor != entry.second)
            return true;
    }
    return false;
}

std::vector<uint32_t> SetGroupRotationPointCommand::groups() const { return groupIdsOf(m_anchors); }

void SetGroupRotationPointCommand::place()
{
    const auto preset = editPreset();
    if (preset && preset->getSetupProperties()) {
        for (const auto& entry : m_anchors) {
            GroupTransformation t = preset->groupTransformation(entry.first);
            const QPointF old = t.rotationAnchor;
            // With no rotation the anchor has no influence on where the group appears, so the
            // offset can stay.
            if (m_keepPosition != 0 && t.rotation != 0) {
                bool invertible = false;
                const QTransform inverse = rotationAbout(entry.second, t.rotation).inverted(&invertible);
                PYLON_ASSERT(invertible);
                // Finds the offset that, turned about the new anchor, lands where the old one
                // landed about the old anchor. With a rotation of 90, offset (10, 0) about (0, 0)
                // appears at (0, 10); for a new anchor at (10, 0) the offset becomes (20, 10),
                // which again appears at (0, 10).
                t.offset = inverse.map(rotationAbout(old, t.rotation).map(t.offset));
            }
            t.rotationAnchor = entry.second;
            preset->setGroupTransformation(entry.first, t);
        }
    }
}

bool SetGroupRotationPointCommand::mergeWith(const QUndoCommand* other)
{
    const auto* newer = sameClass<SetGroupRotationPointCommand>(other);
    if (!newer || newer->m_sequence != m_sequence || !sameGroups(m_anchors, newer->m_anchors))
        return false;
    mergePlacements(*newer);
    return true;
}

SetGroupColourCommand::SetGroupColourCommand(const Pylon::bitvector& groups, const Archive::RGBColour& colour)
    : ArchiveCommand(plural(QObject::tr("Change Group Colour"), QObject::tr("Change Groups' Colour"), groups.count())),
      m_groups(groups), m_colour(colour)
{
}

// One existing group with another colour is enough. An empty set, or one with no existing groups,
// makes no step either.
bool SetGroupColourCommand::validate()
{
    // The colour the groups already have makes no step.
    for (const uint64_t id : m_groups) {
        const auto group = Archive::getObject<Group>(ShowObjects::GROUP_ARRAY_ID, uint32_t(id));
        if (group && !(group->colour == m_colour))
            return true;
    }
    return false;
}

void SetGroupColourCommand::redo()
{
    for (const uint64_t id : m_groups) {
        if (const auto group = WritableShowObjects::group(uint32_t(id))) {
            // Each run notes the colour it replaces, so undo gives back what the latest redo
            // found, not what the first run found.
            m_previous[uint32_t(id)] = group->colour;
            group->colour = m_colour;
        }
    }
}

void SetGroupColourCommand::undo()
{
    for (const auto& entry : m_previous) {
        if (const auto group = WritableShowObjects::group(uint32_t(entry.first)))
            group->colour = entry.second;
    }
}

SetGroupNameCommand::SetGroupNameCommand(const Pylon::bitvector& groups, const QString& name)
    : ArchiveCommand(plural(QObject::tr("Change Group Name"), QObject::tr("Change Groups' Name"), groups.count())),
      m_groups(groups), m_name(name)
{
}

// An empty set passes and makes a step that changes nothing. More than one group is refused at
// once, since they would all get the same name.
bool SetGroupNameCommand::validate()
{
    const uint64_t count = m_groups.count();
    if (count == 0)
        return true;
    bool taken = count > 1;
    if (!taken) {
        const uint64_t target = *m_groups.begin();
        auto it = Archive::ArrayIterator<Group>(Archive::iterate(ShowObjects::GROUP_ARRAY_ID));
        // The group itself is left out of the search, so giving it the name it already has is
        // accepted.
        while (it.next() && !taken)
            taken = uint64_t(it.current()->objectId()) != target && it.current()->name == m_name;
    }
    return !taken
        || refuse(text(), QObject::tr("Two groups cannot have the same name, as thermal throttling relies on distinct group names"));
}

void SetGroupNameCommand::redo()
{
    for (const uint64_t id : m_groups) {
        if (const auto group = WritableShowObjects::group(uint32_t(id))) {
            m_previous[uint32_t(id)] = group->name;
            group->name = m_name;
        }
    }
}

void SetGroupNameCommand::undo()
{
    for (const auto& entry : m_previous) {
        if (const auto group = WritableShowObjects::group(uint32_t(entry.first)))
            group->name = entry.second;
    }
}

// emplace() keeps the first value noted for an id, so a later run does not overwrite it, unlike
// the saved colours and names.
void GroupLockCommand::remember(uint32_t groupId, bool locked) { m_groupLocks.emplace(groupId, locked); }

void GroupLockCommand::rememberFixture(uint32_t fixtureId, bool locked) { m_fixtureLocks.emplace(fixtureId, locked); }

void GroupLockCommand::undo()
{
    for (const auto& entry : m_groupLocks) {
        if (const auto group = WritableShowObjects::group(uint32_t(entry.first)))
            group->locked = entry.second;
    }
    // Fixtures have their own saved locks because lockGroup() makes them all alike: members that
    // were partly locked could not be restored from the group's lock.
    for (const auto& entry : m_fixtureLocks) {
        if (const auto fixture = WritableShowObjects::fixture(uint32_t(entry.first)))
            fixture->locked = entry.second;
    }
}

namespace {

// Sets a group's lock and its members' locks to the same value, noting the old ones.
template <typename Remember, typename RememberFixture>
void lockGroup(uint64_t id, bool value, bool toggle, Remember remember, RememberFixture rememberFixture)
{
    const auto group = WritableShowObjects::group(uint32_t(id));
    if (!group)
        return;
    // The old lock is handed over before the next statement changes it; the same order is kept for
    // each member.
    remember(uint32_t(id), group->locked);
    group->locked = toggle ? !group->locked : value;
    const Pylon::bitvector members = group->fixtureIds;
    for (const uint64_t member : members) {
        if (const auto fixture = WritableShowObjects::fixture(uint32_t(member))) {
            rememberFixture(uint32_t(member), fixture->locked);
            // Members take the group's new state instead of being toggled one by one. Toggling an
            // unlocked group with one locked and one unlocked member leaves the group and both
            // members locked.
            fixture->locked = group->locked;
        }
    }
}

}  // namespace

SetGroupLockCommand::SetGroupLockCommand(const Pylon::bitvector& groups, bool locked)
    : GroupLockCommand(QObject::tr("Set Group Lock")), m_groups(groups), m_locked(locked)
{
}

void SetGroupLockCommand::redo()
{
    for (const uint64_t id : m_groups)
        lockGroup(id, m_locked, false, [this](uint32_t g, bool l) { remember(g, l); },
                  [this](uint32_t f, bool l) { rememberFixture(f, l); });
}

ToggleGroupLockCommand::ToggleGroupLockCommand(const Pylon::bitvector& groups)
    : GroupLockCommand(QObject::tr("Toggle Group Lock")), m_groups(groups)
{
}

void ToggleGroupLockCommand::redo()
{
    // The value false is not used when toggling. Each group flips from its own state, so a locked
    // and an unlocked group trade states. Undo restores the locks first, so a redo flips to the
    // same result.
    for (const uint64_t id : m_groups)
        lockGroup(id, false, true, [this](uint32_t g, bool l) { remember(g, l); },
                  [this](uint32_t f, bool l) { rememberFixture(f, l); });
}
