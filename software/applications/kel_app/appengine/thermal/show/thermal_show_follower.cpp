/*
 * Works out from the open show what the thermal manager should hold and applies only the
 * difference. Archive watchers, and calls forwarded by the application, lead to followShow, which
 * has tablesOfShow build the wanted tables and then adds and removes entries in the manager until
 * they match. Limits, switches and the mode take a separate path through applySettings. The
 * watchers exist only between start and stop, and isStarted rests on them; the manager is
 * recalculated or ticked after its tables change, not in the middle.
 */
#include "thermal_show_follower.h"

#include "network_comms/codec/node_address.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"

#include <tuple>
#include <vector>

using namespace ShowObjects;

namespace Thermal {

namespace {

// A field with all 32 bits set reads as -1, which equals kGlobalGroup; tablesOfShow relies on this
// to recognise a fixture without a group of its own.
int groupOf(const Fixture& fixture)
{
    return int32_t(fixture.groupId);
}

bool holdsSingleDeviceIndex(uint64_t address)
{
    return NodeAddress(address).deviceIndex() != -1;
}

// Clears the low 16 bits, which hold the device range: 0x1122334455660304 becomes
// 0x1122334455660000.
uint64_t baseAddressOf(uint64_t address)
{
    return address & ~uint64_t(0xFFFF);
}

// Where the open show is kept: the same when it is opened again.
QString openShowPath()
{
    try {
        return Archive::getDatabase().path();
    } catch (const Archive::archive_exception&) {
        // An empty path stands for no known show; start never takes it for the show that was
        // stopped.
        return QString();
    }
}

} // namespace

ThermalShowFollower::ThermalShowFollower(ThermalManager& manager, FixtureLibrary& library, QObject* parent)
    : QObject(parent), m_manager(manager), m_library(library)
{
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_manager.onTimer(false); });
}

ThermalShowFollower::~ThermalShowFollower() = default;

// A type missing from the library, or with zero for either of the two temperatures, takes no part.
bool ThermalShowFollower::isThermalCapable(const FixtureLibrary& library, const FixtureTypeKey& type)
{
    const FixtureTemplate* t = library.findTemplate(type);
    return t && t->maxAmbientTemperature != 0 && t->defaultThermalThrottlingStartTemp != 0;
}

std::optional<uint64_t> ThermalShowFollower::fixtureNodeAddress(uint32_t fixtureId)
{
    const auto link = Archive::getObject<OnlineFixture>(ONLINE_FIXTURE_ARRAY_ID, fixtureId);
    // The link is stored under the fixture's own id and names the node, so the address takes two
    // lookups and either may fail.
    if (!link)
        return std::nullopt;
    const auto node = Archive::getObject<Node>(NODE_ARRAY_ID, link->nodeId);
    if (!node)
        return std::nullopt;
    return node->address;
}

bool ThermalShowFollower::groupEnabled(int group)
{
    return ThermalSettings::groupValue(uint32_t(group));
}

ThermalTypeSettings ThermalShowFollower::settingsFor(int group, const FixtureTypeKey& type) const
{
    const ThermalPropertyParams p = ThermalSettings::fixtureTypeSettings(ThermalKey{uint32_t(group), type}, m_library);
    // Filled by position, so the order of the values and that of the struct's fields must stay in
    // step.
    return ThermalTypeSettings{p.values[0], p.values[1], p.values[2], p.values[3]};
}

void ThermalShowFollower::start()
{
    m_fixtureWatcher = std::make_unique<Archive::ArrayTransponder>(FIXTURE_ARRAY_ID);
    m_groupWatcher = std::make_unique<Archive::ArrayTransponder>(GROUP_ARRAY_ID);
    m_settingsWatcher = std::make_unique<Archive::ObjectTransponder>(SINGLETON_ARRAY_ID, UserThermalSettingsId);
    connect(m_fixtureWatcher.get(), &Archive::ArrayTransponder::arrayChanged, this,
            &ThermalShowFollower::onFixturesChanged);
    connect(m_groupWatcher.get(), &Archive::ArrayTransponder::arrayChanged, this,
            &ThermalShowFollower::onGroupsChanged);
    connect(m_settingsWatcher.get(), &Archive::ObjectTransponder::objectChanged, this,
            &ThermalShowFollower::onThermalSettingsChanged);
    rebuildGroups();
    rebuildGroupNames();
    // The wall is as hot as when its show closed a moment ago.
    const QString show = openShowPath();
    // Comes after rebuildGroups, which clears the manager, and before the first recalculation. The
    // limit is inclusive: stopped at 100000 ms, the same show still counts at 160000 ms but not at
    // 160001.
    if (!show.isEmpty() && show == m_stoppedShow
        && m_manager.environment().elapsedMilliseconds() - m_stoppedAt <= kSameWallMs)
        m_manager.keepSentLevels();
    m_manager.recalculateNow();
    m_timer.start();
}

void ThermalShowFollower::stop()
{
    // A second stop in a row must not overwrite the path and time noted by the first. The path is
    // read here, so the show's database still has to be open.
    if (isStarted()) {
        m_stoppedShow = openShowPath();
        m_stoppedAt = m_manager.environment().elapsedMilliseconds();
    }
    m_timer.stop();
    m_fixtureWatcher.reset();
    m_groupWatcher.reset();
    m_settingsWatcher.reset();
    m_manager.clear();
    m_links.clear();
    m_baseAddressFixtures.clear();
}

// With the manager emptied, followShow finds every wanted fixture missing and adds it, so a full
// build and a later update share the same code.
void ThermalShowFollower::rebuildGroups()
{
    m_manager.clear();
    m_links.clear();
    m_baseAddressFixtures.clear();
    m_manager.setMode(ThermalSettings::mode());
    followShow();
}

// Only reads the show and leaves the manager alone. Example: fixture 7 of type T in group 3,
// linked to a device with a single device index, appears under {3, T} and {-1, T}, each with the
// device's address and its base address, while its one link lists groups -1 and 3.
ThermalShowFollower::ShowTables ThermalShowFollower::tablesOfShow() const
{
    ShowTables tables;
    // May run twice for the same fixture and group, once from the group's list and once from the
    // fixture's own field; the sets absorb the repeat.
    const auto add = [&](uint32_t id, int group) {
        const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, id);
        if (!fixture || !isThermalCapable(m_library, fixture->fixTypeKey))
            return;
        const FixtureTypeKey type = fixture->fixTypeKey;
        TypeTable& table = tables.types[{group, type}];
        table.fixtures.insert(int(id));
        const std::optional<uint64_t> address = fixtureNodeAddress(id);
        // A fixture without a device still counts as a member of its type, but brings no address
        // and gets no link.
        if (!address)
            return;
        table.addresses.insert(*address);
        // Keyed by fixture alone, so later calls for other groups find the same link and only
        // extend its groups.
        ThermalFixtureLink& link = tables.links[int(id)];
        link.type = type;
        link.address = *address;
        link.groups.insert(group);
        if (!holdsSingleDeviceIndex(*address))
            return;
        // The unit's own sensor counts for the group while any of its fixtures is in it.
        const uint64_t base = baseAddressOf(*address);
        table.addresses.insert(base);
        link.baseType = type;
        link.base = base;
        tables.baseAddressFixtures[{base, group}].insert(int(id));
    };
    for (auto groups = Archive::ArrayIterator<Group>(Archive::iterate(GROUP_ARRAY_ID)); groups.next();) {
        const Group& group = *groups.current();
        // The range check comes before the id is narrowed to 32 bits, so a large id can't wrap
        // round to another fixture.
        for (const uint64_t id : group.fixtureIds)
            if (id < MAX_N_FIXTURE_OBJECTS)
                add(uint32_t(id), int(group.objectId()));
    }
    // A fixture's own group counts as well as the group's list of members: either may be
    // written first while a fixture changes groups.
    for (auto fixtures = Archive::ArrayIterator<Fixture>(Archive::iterate(FIXTURE_ARRAY_ID)); fixtures.next();) {
        const uint32_t id = uint32_t(fixtures.current()->objectId());
        const int group = groupOf(*fixtures.current());
        // A fixture may still name a group that no longer exists; it then counts for the whole
        // show only.
        if (group != kGlobalGroup && Archive::getObject<Group>(GROUP_ARRAY_ID, uint32_t(group)))
            add(id, group);
        add(id, kGlobalGroup);
    }
    return tables;
}

// Compares the wanted tables with the manager's, adding before removing. If the manager holds
// fixtures 1, 2, 3 of a type and the show now has 2, 3, 4, then 4 goes in first and 1 comes out
// after, so the type is not left empty in between.
bool ThermalShowFollower::followShow()
{
    ShowTables wanted = tablesOfShow();
    bool changed = false;
    // What the show holds first, so that a type that keeps a fixture keeps its ramp.
    for (const auto& [key, table] : wanted.types) {
        const auto& [group, type] = key;
        for (int fixture : table.fixtures) {
            if (!m_manager.holdsFixture(group, type, fixture)) {
                m_manager.addFixture(group, type, fixture, 0, settingsFor(group, type), groupEnabled(group));
                changed = true;
            }
        }
        // Looked up after the fixtures went in, so that a type just added can be found; without a
        // state, each address is passed to addAddress.
        const ThermalTypeState* state = m_manager.typeState(group, type);
        for (uint64_t address : table.addresses)
            if (!state || !state->addresses.count(address))
                changed |= m_manager.addAddress(group, type, address);
    }
    // Then what it no longer holds.
    std::vector<std::tuple<int, FixtureTypeKey, std::vector<uint64_t>, std::vector<int>>> stale;
    // Removals are gathered first and carried out in a second loop, because removing while walking
    // the manager's own maps could invalidate the iterators.
    for (const auto& [group, state] : m_manager.groups()) {
        for (const auto& [type, typeState] : state.types) {
            const auto found = wanted.types.find({group, type});
            std::vector<uint64_t> addresses;
            std::vector<int> fixtures;
            for (uint64_t address : typeState.addresses)
                if (found == wanted.types.end() || !found->second.addresses.count(address))
                    addresses.push_back(address);
            for (int fixture : typeState.fixtures)
                if (found == wanted.types.end() || !found->second.fixtures.count(fixture))
                    fixtures.push_back(fixture);
            if (!addresses.empty() || !fixtures.empty())
                stale.emplace_back(group, type, std::move(addresses), std::move(fixtures));
        }
    }
    for (const auto& [group, type, addresses, fixtures] : stale) {
        for (uint64_t address : addresses)
            m_manager.removeAddress(group, type, address);
        for (int fixture : fixtures)
            m_manager.removeFixture(group, type, fixture, 0);
        changed = true;
    }
    // Replaced even when nothing changed for the manager: two fixtures of the same type and groups
    // that swap devices leave the address sets equal, yet their links differ.
    m_links = std::move(wanted.links);
    m_baseAddressFixtures = std::move(wanted.baseAddressFixtures);
    return changed;
}

// Only sets names; names of deleted groups are taken out in onGroupsChanged.
void ThermalShowFollower::rebuildGroupNames()
{
    for (auto groups = Archive::ArrayIterator<Group>(Archive::iterate(GROUP_ARRAY_ID)); groups.next();)
        m_manager.setGroupName(groups.current()->name, int(groups.current()->objectId()));
}

void ThermalShowFollower::onFixturesChanged(const Archive::ArrayChangeSignal& change)
{
    if (!change.changes)
        return;
    // Moves and edits are many; only a fixture added, removed, regrouped or retyped counts.
    bool relevant = false;
    for (const auto& [id, entry] : *change.changes) {
        const auto before = Archive::objectCast<Fixture>(entry.oldObject);
        const auto after = Archive::objectCast<Fixture>(entry.newObject);
        // A missing old object means added, a missing new one removed. Both are tested before the
        // comparisons, which would otherwise dereference null.
        relevant = relevant || !before || !after || groupOf(*before) != groupOf(*after)
                   || !(before->fixTypeKey == after->fixTypeKey);
    }
    if (relevant && followShow())
        m_manager.recalculateNow();
}

void ThermalShowFollower::onGroupsChanged(const Archive::ArrayChangeSignal& change)
{
    if (!change.changes)
        return;
    // Members gained or lost in place change no fixture's group field first.
    if (followShow())
        m_manager.recalculateNow();
    for (const auto& [id, entry] : *change.changes) {
        const auto before = Archive::objectCast<Group>(entry.oldObject);
        const auto after = Archive::objectCast<Group>(entry.newObject);
        if (before && !after)
            m_manager.removeGroupName(int(id));
        // Writes the name only for a new or renamed group, so a change of members alone leaves it
        // untouched.
        if (after && (!before || before->name != after->name))
            m_manager.setGroupName(after->name, int(id));
    }
}

void ThermalShowFollower::onThermalSettingsChanged(const Archive::ObjectChangeSignal&)
{
    // Needs no followShow: the tables are built from fixtures, groups, links and types, not from
    // these settings.
    applySettings();
    m_manager.recalculateNow();
}

void ThermalShowFollower::onFixtureTypesChanged()
{
    if (!isStarted())
        return;
    // Which types take part, and their default limits, come from the types.
    followShow();
    // followShow hands over limits only with the fixtures it adds, so types that were already held
    // get their new ones here.
    applySettings();
    m_manager.recalculateNow();
}

void ThermalShowFollower::applySettings()
{
    // The groups' switches first: a mode switch starts the groups it hands over from them.
    std::vector<std::pair<int, std::vector<FixtureTypeKey>>> held;
    // Groups and types are copied out first, so the setters below don't run while the manager's
    // maps are being walked.
    for (const auto& [group, state] : m_manager.groups()) {
        std::vector<FixtureTypeKey> types;
        for (const auto& entry : state.types)
            types.push_back(entry.first);
        held.emplace_back(group, std::move(types));
    }
    for (const auto& [group, types] : held) {
        m_manager.setGroupEnabled(group, groupEnabled(group));
        for (const FixtureTypeKey& type : types)
            m_manager.setTypeSettings(group, type, settingsFor(group, type));
    }
    m_manager.setMode(ThermalSettings::mode());
}

void ThermalShowFollower::onOnlineFixturesChanged(const Archive::ArrayChangeSignal& change)
{
    // The application forwards this signal, so unlike those of the watchers it can arrive when no
    // show is being followed; filling the tables then would undo the emptying done by stop.
    if (!change.changes || !isStarted())
        return;
    if (followShow())
        m_manager.onTimer(true);
}

} // namespace Thermal
