/*
 * Makes groups from existing fixtures, pastes groups along with new fixtures, and adds fixtures to
 * a group, each as a step that can be undone. The first redo() converts the members'
 * transformations to their group and captures the resulting placements; later runs set the
 * captured values instead of converting again. In the two creating commands undo() keeps the
 * archive objects it takes out, and the next redo() needs them to bring back the same groups and
 * fixtures under their old ids.
 */
#include "archive_commands/group_commands.h"
#include "archive_commands/operations/writable_show_objects.h"
#include "archive_commands/operations/restorable_handle.h"

#include "archive_commands/operations/fixture_operations.h"
#include "archive_commands/selection_services.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/archive_directory.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/log/debug_print.h"

#include <algorithm>

using ShowObjects::Fixture;
using ShowObjects::Group;

namespace {

QString createGroupError()
{
    return QObject::tr("Create Group Error");
}

}  // namespace

Pylon::bitvector groupMembers(const GroupCreateInfo& info)
{
    Pylon::bitvector members = WritableShowObjects::emptyFixtureSet();
    for (const uint64_t id : info.fixtureIds)
        members.set(id);
    return members;
}

CreateGroupsCommand::CreateGroupsCommand(QList<GroupCreateInfo> groups)
    : ArchiveCommand(QObject::tr("Create Group")), m_groups(std::move(groups))
{
}

// Changes nothing in the archive: a single bad fixture refuses the whole step, so redo() can use
// the fixture objects without testing them.
bool CreateGroupsCommand::validate()
{
    if (Archive::objectCount(ShowObjects::GROUP_ARRAY_ID) >= ShowObjects::MAX_N_GROUPS) {
        return refuse(createGroupError(), QObject::tr("Group limit reached."));
    }
    // Collects ids across all records, not per record. With records {3, 4} and {4, 5}, fixture 4
    // passes in the first and is refused in the second, although the archive still shows it
    // without a group.
    Pylon::bitvector seen = WritableShowObjects::emptyFixtureSet();
    for (const GroupCreateInfo& info : m_groups) {
        for (const uint64_t id : info.fixtureIds) {
            // A fixture named by two records would end in two groups.
            const auto fixture = id < ShowObjects::MAX_N_FIXTURE_OBJECTS
                ? Archive::getObject<Fixture>(ShowObjects::FIXTURE_ARRAY_ID, int64_t(id))
                : Archive::TypedObjectPtr<Fixture>();
            // Three cases share one message: the fixture does not exist (or its id is out of
            // range), it already has a group, or an earlier record named it.
            if (!fixture || fixture->groupId != ShowObjects::NO_OBJECT_ID || seen.test(id)) {
                return refuse(createGroupError(), QObject::tr("Fixtures cannot belong to more than one group."));
            }
            seen.set(id);
        }
    }
    return true;
}

void CreateGroupsCommand::redo()
{
    // Ids from an earlier run mean this is a redo after undo(). The list is never cleared, so the
    // groups return under the ids that later steps on the undo stack may refer to.
    if (!m_createdGroupIds.isEmpty()) {
        PYLON_ASSERT(m_groups.size() == m_createdGroupIds.size());
        for (int i = 0; i < m_groups.size(); ++i)
            recreateGroup(m_groups[i], m_removedGroups.at(m_createdGroupIds[i]), false);
        for (const GroupPlacements& placements : m_groupPlacements)
            placements.apply();
        // The groups are back in the archive, so the handles are dropped; the next undo() fills
        // the map again.
        m_removedGroups.clear();
        // The members' locks as the first run left them.
        for (const auto& previous : m_previousFixtureLocks) {
            if (const auto fixture = WritableShowObjects::fixture(uint32_t(previous.first)))
                fixture->locked = false;
        }
        m_placementsAfter.applyOver(m_placementsBefore);
        return;
    }
    // One set for the members of all records, captured before any group exists. A capture made
    // inside the loop would come after earlier records had already been converted.
    Pylon::bitvector all = WritableShowObjects::emptyFixtureSet();
    for (const GroupCreateInfo& info : m_groups)
        for (const uint64_t id : info.fixtureIds)
            all.set(id);
    m_placementsBefore = FixturePlacements::capture(all);

    for (const GroupCreateInfo& info : m_groups) {
        const int groupId = createGroup(info);
        m_createdGroupIds.append(groupId);
        storeGroupTransformations(info, groupId);
        int locked = 0;
        int unlocked = 0;
        for (const uint64_t id : info.fixtureIds) {
            const auto fixture = WritableShowObjects::fixture(uint32_t(id));
            // The old lock must be noted before it is cleared below, as undo() has no other source
            // for it.
            m_previousFixtureLocks.append({int(id), fixture->locked});
            (fixture->locked ? locked : unlocked) += 1;
            fixture->groupId = uint32_t(groupId);
            fixture->locked = false;
        }
        // The lock moves from the members to the group by majority, and a tie counts as locked:
        // two locked and two unlocked members give a locked group, one locked and two unlocked do
        // not. The members themselves end up unlocked either way.
        if (locked >= unlocked)
            WritableShowObjects::group(uint32_t(groupId))->locked = true;
        // Runs after the members carry the group id and the group's own transformation is stored.
        // It is done on the first run only, since repeating it on fixtures already converted would
        // change them again.
        FixtureOperations::convertGroupTransformations(info.fixtureIds, uint32_t(groupId), false);
        m_groupPlacements.push_back(GroupPlacements::capture(uint32_t(groupId)));
    }
    m_placementsAfter = FixturePlacements::capture(all);
}

void CreateGroupsCommand::undo()
{
    // Each fixture gets back its own lock, not the group's, because members may have differed
    // before they were grouped.
    for (const auto& previous : m_previousFixtureLocks) {
        if (const auto fixture = WritableShowObjects::fixture(uint32_t(previous.first)))
            fixture->locked = previous.second;
    }
    // Last to first: each group taken back must be the last entry of the group list.
    for (auto id = m_createdGroupIds.crbegin(); id != m_createdGroupIds.crend(); ++id) {
        const Archive::ObjectPtr group = Archive::getObject(ShowObjects::GROUP_ARRAY_ID, *id);
        // The handle is saved before the group is removed: redo() looks it up by id and at() would
        // throw if it were absent.
        m_removedGroups[*id] = group;
        removeCreatedGroup(group, false);
    }
    m_placementsBefore.applyOver(m_placementsAfter);
}

CreateGroupsAndFixturesCommand::CreateGroupsAndFixturesCommand(QList<PlanClipboardGroup> groups)
    : ArchiveCommand(QObject::tr("Create Groups and Fixtures")), m_groups(std::move(groups))
{
}

// Positions tell the two kinds apart, as group and fixture ids are both plain numbers: the first
// createdGroupIds().size() entries are groups. The ids stay listed after undo() as well.
QList<int> CreateGroupsAndFixturesCommand::createdObjectIds() const
{
    QList<int> ids = m_createdGroupIds;
    for (const Created& created : m_created)
        for (const uint32_t id : created.fixtureIds)
            ids.append(int(id));
    return ids;
}

bool CreateGroupsAndFixturesCommand::validate()
{
    // Reset so that validating twice does not count the pixels twice. redo() and undo() later move
    // the show's total by this sum, so it must match the records.
    m_addedPixelCount = 0;
    QVector<ShowObjects::FixtureCreateInfo> all;
    for (const PlanClipboardGroup& group : m_groups) {
        // Clipboard data: members are the fixtures made for the group, never existing ones.
        if (group.fixtureIds.count() != 0) {
            return refuse(createGroupError(), QObject::tr("Pasted groups cannot hold fixtures of the show."));
        }
        const FixtureOperations::AddCheck check = FixtureOperations::checkAddFixtures(group.fixtures);
        if (!check.ok) {
            return refuse(createGroupError(), check.message);
        }
        m_addedPixelCount += check.pixelCount;
        all += group.fixtures;
    }
    // Together as well: two records asking for one number, or reaching a limit only together,
    // would otherwise fail half-way in the archive.
    const FixtureOperations::AddCheck together = FixtureOperations::checkAddFixtures(all);
    if (!together.ok) {
        return refuse(createGroupError(), together.message);
    }
    // Counts the whole paste, not just the next group: with room for two more groups, a paste of
    // two passes and a paste of three is refused. The sum is taken in 64 bits so it cannot wrap.
    if (uint64_t(Archive::objectCount(ShowObjects::GROUP_ARRAY_ID)) + uint64_t(m_groups.size()) > ShowObjects::MAX_N_GROUPS) {
        return refuse(createGroupError(), QObject::tr("Group limit reached."));
    }
    return true;
}

// Asks, before a redo, whether the fixtures can be added again with the templates the library
// holds now. Records not yet made are not asked about, so before the first run the answer is an
// empty string; otherwise the first refusal found is returned.
QString CreateGroupsAndFixturesCommand::redoRefusal() const
{
    const FixtureOperations::FixTemplates& templates = FixtureLibrary::instance().templates();
    for (int i = 0; i < m_created.size() && i < m_groups.size(); ++i) {
        const QString refusal = FixtureOperations::readdRefusal(m_groups[i].fixtures, templates);
        if (!refusal.isEmpty())
            return refusal;
    }
    return QString();
}

void CreateGroupsAndFixturesCommand::redo()
{
    const FixtureOperations::FixTemplates& templates = FixtureLibrary::instance().templates();
    const auto directory = Archive::objectCast<ShowObjects::FixtureDirectory>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId));
    const auto cache = Archive::objectCast<FixtureTemplateCache>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureTemplateCacheId));
    // Decided once, before the loop. The first record appends its id to the list, so a test inside
    // the loop would take the second record of a first run for a redo.
    const bool first = m_createdGroupIds.isEmpty();
    if (first)
        m_created.clear();
    for (int i = 0; i < m_groups.size(); ++i) {
        const PlanClipboardGroup& record = m_groups[i];
        if (!first) {
            // The same objects under the same ids, placed as the first run left them.
            Created& created = m_created[i];
            for (int f = 0; f < created.fixtureIds.size(); ++f) {
                const uint32_t id = created.fixtureIds[f];
                // Id, number and saved object all come from the first run, matched by index f. The
                // fixtures return before their group, because the group is recreated with a member
                // set that names them.
                FixtureOperations::readdFixture(id, record.fixtures[f], restorableHandle(ShowObjects::FIXTURE_ARRAY_ID, created.savedFixtures[id]), created.numbers[f], templates,
                                                *directory, *cache);
            }
            // The objects are in use again; undo() saves them anew.
            created.savedFixtures.clear();
            GroupCreateInfo members = record;
            // The record itself has no members, which validate() ensures, so a copy is filled with
            // the ids made on the first run.
            members.fixtureIds = WritableShowObjects::emptyFixtureSet();
            for (const uint32_t id : created.fixtureIds)
                members.fixtureIds.set(id);
            recreateGroup(members, created.savedGroup);
            created.savedGroup = Archive::ObjectPtr();
            created.groupPlacements.apply();
            created.placements.apply();
            continue;
        }
        Created created;
        // The group is made first, still without members, because the fixtures need its id. They
        // join it further down, once they exist and have been converted.
        const int groupId = createGroup(record);
        m_createdGroupIds.append(groupId);
        Pylon::bitvector members = WritableShowObjects::emptyFixtureSet();
        for (const ShowObjects::FixtureCreateInfo& info : record.fixtures) {
            const FixtureOperations::CreatedFixture fixture = FixtureOperations::addFixture(info, templates, *directory, *cache);
            created.fixtureIds.append(fixture.fixtureId);
            created.numbers.append(fixture.number);
            members.set(fixture.fixtureId);
        }
        // The stored transformations need the ids of the new fixtures, which the pasted record
        // cannot know. They go into a copy, leaving m_groups as it was pasted for later runs.
        GroupCreateInfo placed = record;
        placed.fixtureIds = members;
        storeGroupTransformations(placed, groupId);
        for (const uint64_t id : members)
            WritableShowObjects::fixture(uint32_t(id))->groupId = uint32_t(groupId);
        FixtureOperations::convertGroupTransformations(members, uint32_t(groupId), false);
        const auto group = WritableShowObjects::group(uint32_t(groupId));
        group->addFixtures(members);
        group->name = record.name;
        // The packed colour is split from the top byte down, each cast keeping the low eight bits:
        // 0x11223344 becomes {0x11, 0x22, 0x33, 0x44}.
        group->colour = Archive::RGBColour{uint8_t(record.colour >> 24), uint8_t(record.colour >> 16),
                                           uint8_t(record.colour >> 8), uint8_t(record.colour)};
        // As made: a redo gives that back, whatever a console's recall set since.
        created.placements = FixturePlacements::capture(members);
        created.groupPlacements = GroupPlacements::capture(uint32_t(groupId));
        m_created.append(created);
    }
    // Added once for all records and on every run, first or repeated, to balance what undo() takes
    // off.
    ShowObjects::totalPixelCount() += m_addedPixelCount;
}

void CreateGroupsAndFixturesCommand::undo()
{
    const auto directory = Archive::objectCast<ShowObjects::FixtureDirectory>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId));
    const auto cache = Archive::objectCast<FixtureTemplateCache>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureTemplateCacheId));
    Pylon::bitvector removed = WritableShowObjects::emptyFixtureSet();
    // Works from the last record to the first, and within a record takes out the group before its
    // fixtures, the reverse of how a redo puts them back.
    for (int i = m_createdGroupIds.size() - 1; i >= 0; --i) {
        Created& created = m_created[i];
        const PlanClipboardGroup& record = m_groups[i];
        Pylon::bitvector members = WritableShowObjects::emptyFixtureSet();
        for (const uint32_t id : created.fixtureIds)
            members.set(id);

        created.savedGroup = Archive::getObject(ShowObjects::GROUP_ARRAY_ID, m_createdGroupIds[i]);
        removeCreatedGroup(created.savedGroup);
        for (int f = 0; f < created.fixtureIds.size(); ++f) {
            const uint32_t id = created.fixtureIds[f];
            // The removed object is kept under its id, where redo() looks for it when it adds the
            // fixture again.
            created.savedFixtures[id] =
                FixtureOperations::removeCreatedFixture(id, record.fixtures[f], created.numbers[f], *directory, *cache);
            removed.set(id);
        }
    }
    // Takes off no more than the total holds, as an unsigned count would wrap: a total of 100 less
    // 120 becomes 0.
    ShowObjects::totalPixelCount() -= std::min<uint64_t>(m_addedPixelCount, ShowObjects::totalPixelCount());
    // Done once with the fixtures of every record, so that the selection keeps no ids of fixtures
    // that are gone.
    SelectionServices::current().deselectFixtures(removed);
}

AddFixturesToGroupCommand::AddFixturesToGroupCommand(int groupId, const Pylon::bitvector& fixtures)
    : ArchiveCommand(QObject::tr("Add fixtures to existing group")), m_fixtures(fixtures), m_groupId(groupId)
{
    ShowObjects::resizeToFixtureSet(m_fixtures);
}

// Refuses without a message when the group does not exist or a fixture already has a group, even
// if it is this one. Ids without a fixture pass here and are left out by redo().
bool AddFixturesToGroupCommand::validate()
{
    if (m_groupId < 0 || !Archive::getObject<Group>(ShowObjects::GROUP_ARRAY_ID, m_groupId))
        return false;
    for (const uint64_t id : m_fixtures) {
        const auto fixture = Archive::getObject<Fixture>(ShowObjects::FIXTURE_ARRAY_ID, int64_t(id));
        if (fixture && fixture->groupId != ShowObjects::NO_OBJECT_ID)
            return false;
    }
    return true;
}

void AddFixturesToGroupCommand::redo()
{
    // The set of existing fixtures is settled on the first run, and later runs and undo() use that
    // same set, so they always touch the same members.
    if (!m_executed) {
        m_placementsBefore = FixturePlacements::capture(m_fixtures);
        m_present = WritableShowObjects::emptyFixtureSet();
        for (const uint64_t id : m_fixtures) {
            if (Archive::getContextObject(ShowObjects::FIXTURE_ARRAY_ID, int64_t(id)))
                m_present.set(id);
        }
    }
    for (const uint64_t id : m_present)
        WritableShowObjects::fixture(uint32_t(id))->groupId = uint32_t(m_groupId);
    if (m_executed) {
        // Sets the converted placements of the first run; converting again would start from values
        // changed since.
        m_placementsAfter.applyOver(m_placementsBefore);
    } else {
        FixtureOperations::convertGroupTransformations(m_present, uint32_t(m_groupId), false);
        m_placementsAfter = FixturePlacements::capture(m_present);
        m_executed = true;
    }
    // Only fixtures that exist join: a missing id in the group would break membership.
    WritableShowObjects::group(uint32_t(m_groupId))->addFixtures(m_present);
}

void AddFixturesToGroupCommand::undo()
{
    // Clears the fixtures' group id and also takes them out of the group's own set. Membership is
    // held on both sides, and the two must agree.
    for (const uint64_t id : m_present)
        WritableShowObjects::fixture(uint32_t(id))->groupId = ShowObjects::NO_OBJECT_ID;
    m_placementsBefore.applyOver(m_placementsAfter);
    WritableShowObjects::group(uint32_t(m_groupId))->removeFixtures(m_present);
}
