/*
 * Creates groups, places them in the set-up presets, and removes and restores them for undo and
 * redo. A new group is made by createGroup and placed by storeGroupTransformations, which needs
 * the group to exist already. removeCreatedGroup and recreateGroup take such a group back and
 * return it, optionally converting its members' placements between plan and group space.
 * GroupRemoval handles whole sets of groups and keeps the objects, list order, placements and
 * thermal settings it needs to restore them. New colours draw on one generator state shared by the
 * whole process, so their sequence depends on the seed and on the draws made before.
 */
#include "archive_commands/operations/group_operations.h"
#include "archive_commands/operations/restorable_handle.h"

#include "archive_commands/operations/fixture_operations.h"
#include "archive_commands/selection_services.h"

#include "main/fixture_geometry.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/catalogue/unique_name.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/log/debug_print.h"

#include <QCoreApplication>
#include <cmath>

using ShowObjects::CapturePreset;
using ShowObjects::Fixture;
using ShowObjects::Group;
using ShowObjects::GroupList;
using ShowObjects::GroupTransformation;

namespace {

// Shared by all draws and advanced by each one. It starts at 1 until seedGroupColours replaces it.
uint32_t g_colourState = 1;

// Takes the thermal entries of the groups out of the show, into `taken`.
void takeThermalEntries(const Pylon::bitvector& groupIds, std::map<uint32_t, ShowObjects::ThermalGroupSettings>& taken)
{
    const auto current = Archive::objectCast<ShowObjects::UserThermalSettings>(
        Archive::getContextObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::UserThermalSettingsId));
    if (!current)
        return;
    // The settings are first only read, so they are not opened for change when none of the groups
    // has an entry.
    bool keyed = false;
    for (const uint64_t g : groupIds)
        keyed = keyed || current->userGroupSettingsMap.count(uint32_t(g)) != 0;
    if (!keyed)
        return;
    const auto settings = Archive::objectCast<ShowObjects::UserThermalSettings>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::UserThermalSettingsId));
    for (const uint64_t g : groupIds) {
        const auto found = settings->userGroupSettingsMap.find(uint32_t(g));
        if (found == settings->userGroupSettingsMap.end())
            continue;
        // The entry is copied before the erase, which invalidates the iterator.
        taken[uint32_t(g)] = found->second;
        settings->userGroupSettingsMap.erase(found);
    }
}

// Overwrites whatever entry an id has by now and empties `taken`, so a second call does nothing.
void putThermalEntries(std::map<uint32_t, ShowObjects::ThermalGroupSettings>& taken)
{
    if (taken.empty())
        return;
    const auto settings = Archive::objectCast<ShowObjects::UserThermalSettings>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::UserThermalSettingsId));
    if (settings) {
        for (const auto& entry : taken)
            settings->userGroupSettingsMap[entry.first] = entry.second;
    }
    taken.clear();
}

Archive::TypedObjectPtr<GroupList> writableGroupList()
{
    return Archive::objectCast<GroupList>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::GroupListId));
}

// Uses two draws: the first picks the lower or upper range, the second the place within it. From
// state 1 the draws are 16838 and 5758; the first is above 16383, so the value is 5758 / 32767 *
// 255 + 127, about 171.8, and the component is 171.
uint8_t colourComponent()
{
    const int b = nextGroupColourValue();
    const int a = nextGroupColourValue();
    const double value = b <= 16383 ? double(a) / 32767.0 * 127.0 : double(a) / 32767.0 * 255.0 + 127.0;
    return uint8_t(int(value) & 0xFF);
}

// Changes only the fixtures' own group id; the group's member set and the placements in the
// presets stay as they are. Passing NO_OBJECT_ID takes the fixtures out of their group.
void setMembersGroup(const Pylon::bitvector& members, uint32_t groupId)
{
    for (const uint64_t id : members) {
        const auto fixture = Archive::objectCast<Fixture>(Archive::modifyObject(ShowObjects::FIXTURE_ARRAY_ID, uint32_t(id)));
        if (fixture)
            fixture->groupId = groupId;
    }
}

}  // namespace

void seedGroupColours(uint32_t seed) { g_colourState = seed; }

int nextGroupColourValue()
{
    // The classic portable linear congruential generator: 15 bits, the same everywhere.
    g_colourState = g_colourState * 1103515245u + 12345u;
    // Drops the low 16 bits of the state and keeps the next 15. From state 1 the new state is
    // 1103527590, which gives 16838. The state is unsigned, so its overflow wraps in a defined
    // way.
    return int((g_colourState / 65536u) % 32768u);
}

int createGroup(const GroupCreateInfo& info)
{
    auto group = std::make_unique<Group>(info.fixtureIds);
    group->locked = info.locked;

    QStringList names;
    auto it = Archive::ArrayIterator<Group>(Archive::iterate(ShowObjects::GROUP_ARRAY_ID));
    while (it.next())
        names.append(it.current()->name);
    group->name = ShowObjects::makeUniqueName(QCoreApplication::translate("QObject", "Group"), names);

    // Each component takes two draws, so a group uses six. Changing the order of these calls would
    // give different colours for the same seed.
    const uint8_t red = colourComponent();
    const uint8_t green = colourComponent();
    const uint8_t blue = colourComponent();
    group->colour = Archive::RGBColour{red, green, blue, 255};

    // The list stores ids, so it can be extended only once addObject has returned the new one.
    const uint32_t id = Archive::addObject(ShowObjects::GROUP_ARRAY_ID, -1, Archive::ObjectPtr(std::move(group)));
    writableGroupList()->list.append(id);
    return int(id);
}

void storeGroupTransformations(const GroupCreateInfo& info, int groupId)
{
    const auto group = Archive::objectCast<Group>(Archive::getContextObject(ShowObjects::GROUP_ARRAY_ID, groupId));
    PYLON_ASSERT(group);
    // One NaN coordinate is enough for the whole point to be taken from the members' bounds.
    const bool ownOffset = !std::isnan(info.offset.x()) && !std::isnan(info.offset.y());
    const bool ownAnchor = !std::isnan(info.rotationAnchor.x()) && !std::isnan(info.rotationAnchor.y());
    for (const uint32_t presetId : FixtureOperations::setupPresets()) {
        // Measured anew for each preset, since the members may stand elsewhere in each. Bounds at
        // (10, 20) sized 100 by 50 give the offset (10, 20) and the anchor (60, 45). If no member
        // has a non-empty outline, both points are (0, 0).
        QRectF bounds;
        if (!ownOffset || !ownAnchor) {
            for (const uint64_t member : group->fixtureIds) {
                const QRectF r = fixtureIdBoundingRect(uint32_t(member), presetId, true, true, false);
                if (!r.isEmpty())
                    bounds = bounds.isEmpty() ? r : bounds.united(r);
            }
        }
        GroupTransformation t;
        t.offset = ownOffset ? info.offset : bounds.topLeft();
        t.rotationAnchor = ownAnchor ? info.rotationAnchor : bounds.topLeft() + QPointF(bounds.width() / 2, bounds.height() / 2);
        t.rotation = int16_t(info.rotation);
        const auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, presetId));
        preset->setGroupTransformation(uint32_t(groupId), t);
    }
}

void removeCreatedGroup(const Archive::ObjectPtr& handle, bool convert)
{
    const auto group = Archive::objectCast<Group>(handle);
    PYLON_ASSERT(group);
    const uint32_t groupId = uint32_t(group->objectId());
    setMembersGroup(group->fixtureIds, ShowObjects::NO_OBJECT_ID);
    // The conversion reads the group's placement from each preset, so it must run before the loop
    // below removes it. With a group offset of (10, 20) and no rotation, a member layer at (5, 5)
    // goes to (15, 25).
    if (convert)
        FixtureOperations::convertGroupTransformations(group->fixtureIds, groupId, true);

    const auto list = writableGroupList();
    // A created group was appended to the list, so it must be the last entry again when it is
    // taken back; steps made after it have to be undone first.
    PYLON_ASSERT(!list->list.isEmpty() && list->list.back() == groupId);
    list->list.removeLast();
    Archive::removeObject(ShowObjects::GROUP_ARRAY_ID, handle);
    for (const uint32_t presetId : FixtureOperations::setupPresets()) {
        const auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, presetId));
        preset->removeGroupTransformation(groupId);
    }
    SelectionServices::current().deselectGroup(groupId);
}

void recreateGroup(const GroupCreateInfo& info, const Archive::ObjectPtr& savedGroup, bool convert)
{
    const auto group = Archive::objectCast<Group>(savedGroup);
    PYLON_ASSERT(group);
    const uint32_t groupId = uint32_t(group->objectId());
    // The group returns under its old id, which the list entry, the members and the placements
    // below all refer to.
    Archive::restoreObject(ShowObjects::GROUP_ARRAY_ID, restorableHandle(ShowObjects::GROUP_ARRAY_ID, savedGroup));
    writableGroupList()->list.append(groupId);
    setMembersGroup(group->fixtureIds, groupId);
    if (!convert)
        return;
    // The placement must be stored before the conversion, which reads it from each preset to bring
    // the members into the group's space.
    storeGroupTransformations(info, int(groupId));
    FixtureOperations::convertGroupTransformations(group->fixtureIds, groupId, false);
}

GroupRemoval::GroupRemoval(const Pylon::bitvector& groupIds) : m_groupIds(groupIds) {}

// Works on the groups alone: the members' group ids and placements are not changed here, unlike in
// removeCreatedGroup.
void GroupRemoval::remove()
{
    SelectionServices::current().deselectGroups(m_groupIds);
    const auto list = writableGroupList();
    // Copied before any id is taken out, so that restore() can bring back the original order.
    m_savedGroupList = list->list;
    const QList<uint32_t> presets = FixtureOperations::setupPresets();
    // Thermal entries are collected afresh on each run, whereas the placements of the first run
    // are kept.
    m_removedThermal.clear();
    takeThermalEntries(m_groupIds, m_removedThermal);
    for (const uint64_t g : m_groupIds) {
        const uint32_t groupId = uint32_t(g);
        // A removal run again (a redo) restores the placements of its first run: they are what
        // the step took away, whatever a console's recall put in between.
        const bool first = m_removedTransformations.count(groupId) == 0;
        // Indexing creates the entry, even for a group that no preset places, so the test for a
        // first run has to come before it.
        auto& saved = m_removedTransformations[groupId];
        for (const uint32_t presetId : presets) {
            const auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, presetId));
            // Only placements that existed are kept, so a restore adds none that was not there.
            if (preset->hasGroupTransformation(groupId)) {
                if (first)
                    saved[presetId] = preset->groupTransformation(groupId);
                preset->removeGroupTransformation(groupId);
            }
        }
        const int at = list->list.indexOf(groupId);
        if (at >= 0)
            list->list.removeAt(at);
        const Archive::ObjectPtr group = Archive::getContextObject(ShowObjects::GROUP_ARRAY_ID, groupId);
        // Only a group that was found is recorded. restore() walks these records, so it also skips
        // the placements of an id that had no object.
        if (group) {
            Archive::removeObject(ShowObjects::GROUP_ARRAY_ID, group);
            m_removedGroups[groupId] = group;
        }
    }
}

void GroupRemoval::restore()
{
    for (const auto& entry : m_removedGroups) {
        Archive::restoreObject(ShowObjects::GROUP_ARRAY_ID, restorableHandle(ShowObjects::GROUP_ARRAY_ID, entry.second));
        // The placements are read but not cleared, which is how a later remove() knows that it is
        // not the first run.
        for (const auto& placement : m_removedTransformations[entry.first]) {
            const auto preset = Archive::objectCast<CapturePreset>(
                Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, placement.first));
            if (preset)
                preset->setGroupTransformation(entry.first, placement.second);
        }
    }
    m_removedGroups.clear();
    putThermalEntries(m_removedThermal);
    const auto list = writableGroupList();
    // Puts the whole list back instead of inserting single ids, so every group regains its
    // position. This counts on the list being as remove() left it; the next remove() overwrites
    // what the swap leaves in m_savedGroupList.
    std::swap(list->list, m_savedGroupList);
}
