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

#include <vector>

using namespace ShowObjects;

namespace Thermal {

namespace {

int groupOf(const Fixture& fixture)
{
    return int32_t(fixture.groupId);
}

bool holdsSingleDeviceIndex(uint64_t address)
{
    return NodeAddress(address).deviceIndex() != -1;
}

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

bool ThermalShowFollower::isThermalCapable(const FixtureLibrary& library, const FixtureTypeKey& type)
{
    const FixtureTemplate* t = library.findTemplate(type);
    return t && t->maxAmbientTemperature != 0 && t->defaultThermalThrottlingStartTemp != 0;
}

std::optional<uint64_t> ThermalShowFollower::fixtureNodeAddress(uint32_t fixtureId)
{
    const auto link = Archive::getObject<OnlineFixture>(ONLINE_FIXTURE_ARRAY_ID, fixtureId);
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
    if (!show.isEmpty() && show == m_stoppedShow
        && m_manager.environment().elapsedMilliseconds() - m_stoppedAt <= kSameWallMs)
        m_manager.keepSentLevels();
    m_manager.recalculateNow();
    m_timer.start();
}

void ThermalShowFollower::stop()
{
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

void ThermalShowFollower::rebuildGroups()
{
    m_manager.clear();
    m_links.clear();
    m_baseAddressFixtures.clear();
    m_manager.setMode(ThermalSettings::mode());
    for (auto groups = Archive::ArrayIterator<Group>(Archive::iterate(GROUP_ARRAY_ID)); groups.next();) {
        const Group& group = *groups.current();
        for (const uint64_t id : group.fixtureIds) {
            if (const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, id))
                addFixture(fixture->fixTypeKey, int(id), int(group.objectId()));
        }
    }
    for (auto fixtures = Archive::ArrayIterator<Fixture>(Archive::iterate(FIXTURE_ARRAY_ID)); fixtures.next();)
        addFixture(fixtures.current()->fixTypeKey, int(fixtures.current()->objectId()), kGlobalGroup);
}

void ThermalShowFollower::rebuildGroupNames()
{
    for (auto groups = Archive::ArrayIterator<Group>(Archive::iterate(GROUP_ARRAY_ID)); groups.next();)
        m_manager.setGroupName(groups.current()->name, int(groups.current()->objectId()));
}

void ThermalShowFollower::addFixture(const FixtureTypeKey& type, int fixture, int group)
{
    if (!isThermalCapable(m_library, type))
        return;
    m_manager.addFixture(group, type, fixture, 0, settingsFor(group, type), groupEnabled(group));
    const std::optional<uint64_t> address = fixtureNodeAddress(uint32_t(fixture));
    if (!address)
        return;
    m_manager.addAddress(group, type, *address);
    ThermalFixtureLink& link = m_links[fixture];
    link.type = type;
    link.address = *address;
    link.groups.insert(group);
    if (holdsSingleDeviceIndex(*address))
        addBaseAddress(baseAddressOf(*address), group, fixture);
}

void ThermalShowFollower::addBaseAddress(uint64_t base, int group, int fixture)
{
    if (!fixtureNodeAddress(uint32_t(fixture)))
        return;
    const auto object = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, fixture);
    if (!object || !isThermalCapable(m_library, object->fixTypeKey))
        return;
    const FixtureTypeKey type = object->fixTypeKey;
    m_manager.ensureType(group, type, settingsFor(group, type), groupEnabled(group));
    m_manager.addAddress(group, type, base);
    ThermalFixtureLink& link = m_links[fixture];
    link.baseType = type;
    link.base = base;
    m_baseAddressFixtures[{base, group}].insert(fixture);
}

void ThermalShowFollower::removeFixture(const FixtureTypeKey& type, int fixture, int group)
{
    const auto link = m_links.find(fixture);
    m_manager.removeFixture(group, type, fixture, link != m_links.end() ? link->second.address : 0);
}

void ThermalShowFollower::onFixturesChanged(const Archive::ArrayChangeSignal& change)
{
    if (!change.changes)
        return;
    bool followed = false;
    for (const auto& [id, entry] : *change.changes) {
        const auto before = Archive::objectCast<Fixture>(entry.oldObject);
        const auto after = Archive::objectCast<Fixture>(entry.newObject);
        if (before && !after) {
            if (groupOf(*before) != kGlobalGroup)
                removeFixture(before->fixTypeKey, int(id), groupOf(*before));
            removeFixture(before->fixTypeKey, int(id), kGlobalGroup);
            followed = true;
        } else if (after && !before) {
            if (groupOf(*after) != kGlobalGroup)
                addFixture(after->fixTypeKey, int(id), groupOf(*after));
            addFixture(after->fixTypeKey, int(id), kGlobalGroup);
            followed = true;
        } else if (before && after && groupOf(*before) != groupOf(*after)) {
            if (groupOf(*before) != kGlobalGroup)
                removeFixture(before->fixTypeKey, int(id), groupOf(*before));
            if (groupOf(*after) != kGlobalGroup)
                addFixture(after->fixTypeKey, int(id), groupOf(*after));
            followed = true;
        }
    }
    if (followed)
        m_manager.recalculateNow();
}

void ThermalShowFollower::onGroupsChanged(const Archive::ArrayChangeSignal& change)
{
    if (!change.changes)
        return;
    for (const auto& [id, entry] : *change.changes) {
        const auto before = Archive::objectCast<Group>(entry.oldObject);
        const auto after = Archive::objectCast<Group>(entry.newObject);
        if (before && (!after || before->name != after->name))
            m_manager.removeGroupName(before->name);
        if (after && (!before || before->name != after->name))
            m_manager.setGroupName(after->name, int(id));
    }
}

void ThermalShowFollower::onThermalSettingsChanged(const Archive::ObjectChangeSignal&)
{
    // The groups' switches first: a mode switch starts the groups it hands over from them.
    std::vector<std::pair<int, std::vector<FixtureTypeKey>>> held;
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
    m_manager.recalculateNow();
}

void ThermalShowFollower::onOnlineFixturesChanged(const Archive::ArrayChangeSignal& change)
{
    if (!change.changes || !isStarted())
        return;
    bool changed = false;
    for (const auto& [id, entry] : *change.changes) {
        const int fixtureId = int(id);
        const auto added = Archive::objectCast<OnlineFixture>(entry.newObject);
        const auto removed = Archive::objectCast<OnlineFixture>(entry.oldObject);
        if (added && !removed) {
            const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, id);
            if (!fixture)
                continue;
            const auto node = Archive::getObject<Node>(NODE_ARRAY_ID, added->nodeId);
            const uint64_t address = node ? node->address : 0; // 0 never yields a reading
            std::vector<int> groups;
            if (groupOf(*fixture) != kGlobalGroup)
                groups.push_back(groupOf(*fixture));
            groups.push_back(kGlobalGroup);
            for (int group : groups) {
                if (!m_manager.holdsFixture(group, fixture->fixTypeKey, fixtureId))
                    continue;
                m_manager.addAddress(group, fixture->fixTypeKey, address);
                ThermalFixtureLink& link = m_links[fixtureId];
                link.type = fixture->fixTypeKey;
                link.address = address;
                link.groups.insert(group);
                if (holdsSingleDeviceIndex(address))
                    addBaseAddress(baseAddressOf(address), group, fixtureId);
                changed = true;
            }
        } else if (removed && !added) {
            const auto found = m_links.find(fixtureId);
            if (found == m_links.end())
                continue;
            const ThermalFixtureLink link = found->second;
            for (int group : link.groups) {
                if (!m_manager.groupState(group))
                    continue;
                changed |= m_manager.removeAddress(group, link.type, link.address);
                if (link.baseType == FixtureTypeKey())
                    continue;
                const auto base = m_baseAddressFixtures.find({link.base, group});
                if (base == m_baseAddressFixtures.end())
                    continue;
                base->second.erase(fixtureId);
                if (base->second.empty()) {
                    changed |= m_manager.removeAddress(group, link.baseType, link.base);
                    m_baseAddressFixtures.erase(base);
                }
            }
            m_links.erase(fixtureId);
        }
    }
    if (changed)
        m_manager.onTimer(true);
}

} // namespace Thermal
