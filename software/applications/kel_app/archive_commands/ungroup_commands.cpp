/*
 * Takes fixtures out of their groups, or deletes groups together with their members, as undoable
 * steps. The ungroup command decides in validate which fixtures, groups and controls are affected,
 * so validate has to run before the first redo. The delete command collects the same kind of sets
 * in its constructor. In both, the groups are the last objects to be removed and the first to be
 * restored, because the other steps refer to them.
 */
#include "archive_commands/ungroup_commands.h"
#include "archive_commands/operations/writable_show_objects.h"

#include "archive_commands/operations/fixture_operations.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include "pylon_core/archive/archive.h"

using ShowObjects::Fixture;
using ShowObjects::Group;

namespace {

// Returns null for an empty set, so the callers test the pointer before they remove or restore.
template <typename T>
std::unique_ptr<T> ungroupRemovalOf(const Pylon::bitvector& ids)
{
    return ids.count() ? std::make_unique<T>(ids) : nullptr;
}

Pylon::bitvector groupSet() { return Pylon::bitvector(ShowObjects::MAX_N_GROUPS); }

}  // namespace

UngroupFixturesCommand::UngroupFixturesCommand(const Pylon::bitvector& fixtures)
    : ArchiveCommand(fixtures.count() > 1 ? QObject::tr("Ungroup Fixtures") : QObject::tr("Ungroup Fixture")),
      m_fixtures(fixtures)
{
    // The caller's set may have another size, while validate tests it with the id of any member of
    // a group.
    ShowObjects::resizeToFixtureSet(m_fixtures);
}

// Sorts the groups into two sets: visited holds each group that loses a fixture, emptied only
// those that lose all their members. Ungrouping fixture 1 from {1, 2} puts the group in visited
// but not in emptied, so its controls go and the group stays.
bool UngroupFixturesCommand::validate()
{
    Pylon::bitvector visited = groupSet();
    Pylon::bitvector emptied = groupSet();
    Pylon::bitvector grouped = WritableShowObjects::emptyFixtureSet();
    for (const uint64_t id : m_fixtures) {
        const auto fixture = Archive::getObject<Fixture>(ShowObjects::FIXTURE_ARRAY_ID, int64_t(id));
        if (!fixture || fixture->groupId == ShowObjects::NO_OBJECT_ID)
            continue;
        // Only fixtures that are in a group are ungrouped.
        grouped.set(id);
        const uint32_t groupId = fixture->groupId;
        if (visited.test(groupId))
            continue;
        visited.set(groupId);
        const auto group = Archive::getObject<Group>(ShowObjects::GROUP_ARRAY_ID, groupId);
        if (!group)
            continue;
        bool all = true;
        // Tests against the full request, since grouped is still being filled at this point and
        // would miss members that come later in the loop.
        for (const uint64_t member : group->fixtureIds)
            all = all && m_fixtures.test(member);
        if (all)
            emptied.set(groupId);
    }
    // Replaced only after the loop, which iterates over the old set and tests members against it.
    m_fixtures = grouped;
    m_groupRemoval = ungroupRemovalOf<GroupRemoval>(emptied);
    m_colourControlRemoval = ungroupRemovalOf<ColourControlRemoval>(colourControlsTargeting(ShowObjects::GROUP_ARRAY_ID, visited));
    m_motionControlRemoval = ungroupRemovalOf<MotionControlRemoval>(motionControlsTargeting(ShowObjects::GROUP_ARRAY_ID, visited));
    return true;
}

void UngroupFixturesCommand::redo()
{
    // Has to precede the loop, so that the placements are captured while the fixtures still belong
    // to their groups.
    if (!m_executed)
        m_placementsBefore = FixturePlacements::capture(m_fixtures);
    // Members are collected by the group they leave, because the conversion below works on one
    // group at a time.
    std::map<uint32_t, Pylon::bitvector> leaving;
    for (const uint64_t id : m_fixtures) {
        const auto fixture = Archive::objectCast<Fixture>(Archive::modifyObject(ShowObjects::FIXTURE_ARRAY_ID, uint32_t(id)));
        if (!fixture || fixture->groupId == ShowObjects::NO_OBJECT_ID)
            continue;
        const uint32_t groupId = fixture->groupId;
        const auto group = Archive::objectCast<Group>(Archive::modifyObject(ShowObjects::GROUP_ARRAY_ID, groupId));
        // Saved before the next lines overwrite the lock with the group's and clear the group id.
        // Undo reads both maps.
        m_previousLocks[uint32_t(id)] = fixture->locked;
        m_previousGroupIds[uint32_t(id)] = groupId;
        if (group) {
            fixture->locked = group->locked;
            group->removeFixture(uint32_t(id));
        }
        fixture->groupId = ShowObjects::NO_OBJECT_ID;
        auto& set = leaving.emplace(groupId, WritableShowObjects::emptyFixtureSet()).first->second;
        set.set(id);
    }
    // A repeated run applies the placements stored by the first one and does not convert again, so
    // rounding cannot make the two results differ.
    if (m_executed) {
        m_placementsAfter.applyOver(m_placementsBefore);
    } else {
        for (const auto& entry : leaving)
            FixtureOperations::convertGroupTransformations(entry.second, entry.first, true);
        m_placementsAfter = FixturePlacements::capture(m_fixtures);
        m_executed = true;
    }
    if (m_colourControlRemoval)
        m_colourControlRemoval->remove();
    if (m_motionControlRemoval)
        m_motionControlRemoval->remove();
    // Comes last, since the loop above modifies the group and the conversion is given its id.
    if (m_groupRemoval)
        m_groupRemoval->remove();
}

// Groups come back first, because the loop below looks them up to add their members again.
// Placements follow at the end, once the fixtures have their old group ids.
void UngroupFixturesCommand::undo()
{
    if (m_groupRemoval)
        m_groupRemoval->restore();
    if (m_motionControlRemoval)
        m_motionControlRemoval->restore();
    if (m_colourControlRemoval)
        m_colourControlRemoval->restore();
    for (const auto& entry : m_previousGroupIds) {
        const auto fixture = Archive::objectCast<Fixture>(Archive::modifyObject(ShowObjects::FIXTURE_ARRAY_ID, entry.first));
        if (!fixture)
            continue;
        fixture->groupId = entry.second;
        fixture->locked = m_previousLocks[entry.first];
        if (const auto group = Archive::objectCast<Group>(Archive::modifyObject(ShowObjects::GROUP_ARRAY_ID, entry.second)))
            group->addFixture(entry.first);
    }
    m_placementsBefore.applyOver(m_placementsAfter);
}

// Gathers everything up front, while the groups still list their members. Ids beyond the group
// limit are skipped, as they do not fit the set.
DeleteGroupsCommand::DeleteGroupsCommand(const Pylon::bitvector& groups)
    : ArchiveCommand(groups.count() > 1 ? QObject::tr("Delete Groups") : QObject::tr("Delete Group"))
{
    Pylon::bitvector groupIds = groupSet();
    Pylon::bitvector members = WritableShowObjects::emptyFixtureSet();
    for (const uint64_t id : groups) {
        if (id >= ShowObjects::MAX_N_GROUPS)
            continue;
        groupIds.set(id);
        const auto group = Archive::objectCast<Group>(Archive::getContextObject(ShowObjects::GROUP_ARRAY_ID, int64_t(id)));
        if (!group)
            continue;
        for (const uint64_t member : group->fixtureIds)
            members.set(member);
    }
    Pylon::bitvector colour = colourControlsTargeting(ShowObjects::GROUP_ARRAY_ID, groupIds);
    Pylon::bitvector motion = motionControlsTargeting(ShowObjects::GROUP_ARRAY_ID, groupIds);
    const Pylon::bitvector fixtureColour = colourControlsTargeting(ShowObjects::FIXTURE_ARRAY_ID, members);
    const Pylon::bitvector fixtureMotion = motionControlsTargeting(ShowObjects::FIXTURE_ARRAY_ID, members);
    // Controls of the groups and of their members are merged into one set per type, so one removal
    // object handles both.
    for (const uint64_t id : fixtureColour)
        colour.set(id);
    for (const uint64_t id : fixtureMotion)
        motion.set(id);
    // These two are created even for empty sets, which is why redo and undo call them without a
    // null check, unlike the control removals.
    m_groupRemoval = std::make_unique<GroupRemoval>(groupIds);
    m_fixtureRemoval = std::make_unique<FixtureRemoval>(members);
    m_colourControlRemoval = ungroupRemovalOf<ColourControlRemoval>(colour);
    m_motionControlRemoval = ungroupRemovalOf<MotionControlRemoval>(motion);
}

// Controls go before the fixtures and groups they target, and undo runs the exact reverse, so a
// control is never left without its target in between.
void DeleteGroupsCommand::redo()
{
    if (m_colourControlRemoval)
        m_colourControlRemoval->remove();
    if (m_motionControlRemoval)
        m_motionControlRemoval->remove();
    m_fixtureRemoval->remove();
    m_groupRemoval->remove();
}

void DeleteGroupsCommand::undo()
{
    m_groupRemoval->restore();
    m_fixtureRemoval->restore();
    if (m_motionControlRemoval)
        m_motionControlRemoval->restore();
    if (m_colourControlRemoval)
        m_colourControlRemoval->restore();
}
