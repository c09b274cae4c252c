/*
 * Turns device temperatures and partner limits into fixture output levels. A full recalculation
 * reads the temperatures, gives each type a target from its curve, takes the lowest target as the
 * group's limit, lowers that to the partners' minimum and sets a step for each type; ramp ticks
 * then move the levels towards the targets and hand them to the environment. Partner packets run
 * the same calculation without new readings. Edits to the tables send nothing by themselves, so a
 * recalculation and a tick have to follow. There is no locking here, so calls have to be made one
 * at a time.
 */
#include "thermal_manager.h"

#include "pylon_core/threads/clocks.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace Thermal {

namespace {

constexpr uint16_t kFull = 65535;
ThermalEnvironment* programEnvironment = nullptr;

// Until the program installs its environment: real clocks, no devices, nowhere to send.
class DetachedEnvironment : public ThermalEnvironment {
public:
    uint64_t elapsedMilliseconds() const override { return uint64_t(Pylon::elapsedMilliseconds()); }
    uint64_t tickCountMs() const override { return Pylon::tickCountMs(); }
    bool deviceTemperature(uint64_t, int8_t&) const override { return false; }
    void setFixtureSlotLevel(int, uint16_t) override {}
    void sendThermalValues(const GroupLimits&) override {}
    bool isPartner(uint32_t) const override { return false; }
};

} // namespace

// The pointer is read once, when instance() first runs, so a later call does not reach a manager
// already made. The manager keeps a reference, so the environment has to outlive it.
void ThermalManager::setProgramEnvironment(ThermalEnvironment* environment)
{
    programEnvironment = environment;
}

ThermalManager* ThermalManager::instance()
{
    // Lives until the process ends, as its queries may be reached during tear-down.
    static ThermalManager* manager = [] {
        static DetachedEnvironment detached;
        return new ThermalManager(programEnvironment ? *programEnvironment : detached);
    }();
    return manager;
}

ThermalManager::ThermalManager(ThermalEnvironment& environment, QObject* parent)
    : QObject(parent), m_env(environment)
{
}

// The division truncates: 100 gives 65535, 50 gives 32767 and 0 gives 0.
uint16_t ThermalManager::endLevelValue(int8_t endLevel)
{
    // A percentage; anything outside 0..100 would wrap the 16-bit level.
    const int e = std::clamp<int>(endLevel, 0, 100);
    return uint16_t(e * 65535 / 100);
}

void ThermalManager::setMode(int mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    // The throttling groups handled now ramp from the level their fixtures hold, not from a
    // level kept since they were last handled: a fixture throttled in both modes keeps its
    // level, and none is raised by the switch (the lowest held counts). Groups that do not
    // throttle, and those no longer handled, give their fixtures back at full at the next tick.
    for (auto& [groupId, group] : m_groups) {
        if (!isActive(groupId))
            continue;
        for (auto& entry : group.types) {
            ThermalTypeState& type = entry.second;
            type.level = type.target = group.enabled ? heldLevel(type.fixtures) : kFull;
            // With level equal to target and no step, ramping stands still until the next
            // recalculation sets a new target.
            type.step = 0;
        }
    }
}

void ThermalManager::keepSentLevels()
{
    for (auto& [groupId, group] : m_groups) {
        if (!isActive(groupId) || !group.enabled)
            continue;
        for (auto& entry : group.types) {
            ThermalTypeState& type = entry.second;
            type.level = type.target = heldLevel(type.fixtures);
            type.step = 0;
            // A type held at full has nothing to keep. One held lower would otherwise get a full
            // target at the next recalculation, because no reading has come in yet.
            type.awaitingReadings = type.level != kFull;
        }
    }
}

// Ids beyond the end of the table were never handed a level below full, so they count as full, as
// does an empty set.
uint16_t ThermalManager::heldLevel(const std::set<int>& fixtures) const
{
    uint16_t lowest = kFull;
    for (int fixture : fixtures) {
        if (fixture >= 0 && size_t(fixture) < m_sentLevels.size())
            lowest = std::min(lowest, m_sentLevels[size_t(fixture)]);
    }
    return lowest;
}

// The first fixture of a group decides its enabled flag and the first of a type decides its
// settings; later calls leave both alone, and setGroupEnabled and setTypeSettings change them. A
// new type starts at full level. Address 0 is not stored, so such a fixture is limited without
// adding a reading.
void ThermalManager::addFixture(int group, const FixtureTypeKey& type, int fixture, uint64_t address,
                                const ThermalTypeSettings& settings, bool groupEnabled)
{
    auto [groupIt, newGroup] = m_groups.try_emplace(group);
    if (newGroup)
        groupIt->second.enabled = groupEnabled;
    auto [typeIt, newType] = groupIt->second.types.try_emplace(type);
    if (newType)
        typeIt->second.settings = settings;
    typeIt->second.fixtures.insert(fixture);
    if (address != 0)
        typeIt->second.addresses.insert(address);
}

// The type goes with its last fixture, even if addresses are left in it, and the group with its
// last type. Pointers obtained from typeState or groupState for them are then dangling.
void ThermalManager::removeFixture(int group, const FixtureTypeKey& type, int fixture, uint64_t address)
{
    auto groupIt = m_groups.find(group);
    if (groupIt == m_groups.end())
        return;
    auto typeIt = groupIt->second.types.find(type);
    if (typeIt == groupIt->second.types.end())
        return;
    typeIt->second.fixtures.erase(fixture);
    if (address != 0)
        typeIt->second.addresses.erase(address);
    if (typeIt->second.fixtures.empty())
        groupIt->second.types.erase(typeIt);
    if (groupIt->second.types.empty())
        m_groups.erase(groupIt);
}

// True means the type is held, so adding an address that is already there also returns true.
bool ThermalManager::addAddress(int group, const FixtureTypeKey& type, uint64_t address)
{
    auto groupIt = m_groups.find(group);
    if (groupIt == m_groups.end())
        return false;
    auto typeIt = groupIt->second.types.find(type);
    if (typeIt == groupIt->second.types.end())
        return false;
    typeIt->second.addresses.insert(address);
    return true;
}

bool ThermalManager::removeAddress(int group, const FixtureTypeKey& type, uint64_t address)
{
    auto groupIt = m_groups.find(group);
    if (groupIt == m_groups.end())
        return false;
    auto typeIt = groupIt->second.types.find(type);
    if (typeIt == groupIt->second.types.end())
        return false;
    return typeIt->second.addresses.erase(address) != 0;
}

bool ThermalManager::holdsFixture(int group, const FixtureTypeKey& type, int fixture) const
{
    const ThermalTypeState* t = typeState(group, type);
    return t && t->fixtures.count(fixture) != 0;
}

void ThermalManager::setGroupEnabled(int group, bool enabled)
{
    auto it = m_groups.find(group);
    if (it != m_groups.end())
        it->second.enabled = enabled;
}

void ThermalManager::setTypeSettings(int group, const FixtureTypeKey& type, const ThermalTypeSettings& settings)
{
    auto it = m_groups.find(group);
    if (it == m_groups.end())
        return;
    auto typeIt = it->second.types.find(type);
    if (typeIt != it->second.types.end())
        typeIt->second.settings = settings;
}

// The levels last sent, the mode and the own address survive, so keepSentLevels can still read
// what the fixtures hold after the tables are rebuilt. The overall status also stays as it was
// until the next recalculation.
void ThermalManager::clear()
{
    m_groups.clear();
    m_partners.clear();
    m_partnerMinimum.clear();
    m_groupNames.clear();
}

// Mode 0 handles the global group alone and mode 1 all groups but the global one; with another
// value no group is handled.
bool ThermalManager::isActive(int group) const
{
    return (m_mode == 0 && group == kGlobalGroup) || (m_mode == 1 && group != kGlobalGroup);
}

void ThermalManager::recalculateNow()
{
    m_lastFullRecalculation = m_env.elapsedMilliseconds();
    recalculate(true, kRampSteps);
    stepIntensityRamps();
}

void ThermalManager::onTimer(bool force)
{
    const uint64_t now = m_env.elapsedMilliseconds();
    // The comparison is strict: at exactly 10000 ms the old targets stay, and at 10001 ms they are
    // worked out anew.
    if (force || now - m_lastFullRecalculation > kFullRecalculationMs) {
        recalculate(true, kRampSteps);
        m_lastFullRecalculation = now;
    }
    stepIntensityRamps();
}

// Removes what has expired and rebuilds the lowest partner value of each group from what is left.
// Starting from an empty map is what lets a limit rise again once the partner that set it falls
// silent.
void ThermalManager::dropStalePartnerValues()
{
    m_partnerMinimum.clear();
    const uint64_t now = m_env.tickCountMs();
    for (auto partner = m_partners.begin(); partner != m_partners.end();) {
        if (now >= partner->second.lastHeard + kPartnerTimeoutMs) {
            partner = m_partners.erase(partner);
            continue;
        }
        auto& values = partner->second.values;
        for (auto v = values.begin(); v != values.end();) {
            // Each value has its own age, since a partner may keep sending but leave out a group.
            // A value heard at 1000 ms is dropped from 41000 ms on, while the partner's other
            // values stay.
            if (now >= v->second.heard + kPartnerTimeoutMs) {
                v = values.erase(v);
                continue;
            }
            auto [min, inserted] = m_partnerMinimum.try_emplace(v->first, v->second.value);
            if (!inserted)
                min->second = std::min(min->second, v->second.value);
            ++v;
        }
        ++partner;
    }
}

// Sorts the readings from warmest to coolest and takes the one at index Q. Readings of 60, 55 and
// 40 with Q = 1 give 55. With no readings, or with Q negative or not below their number, the
// representative stays at -128, which targetFor answers with full.
void ThermalManager::refreshReadings(ThermalTypeState& type) const
{
    type.warmest = -128;
    type.coolest = 127;
    type.representative = -128;
    // Every device's reading counts, equal ones too: Q hides the Q warmest devices.
    std::vector<int8_t> readings;
    readings.reserve(type.addresses.size());
    for (uint64_t address : type.addresses) {
        int8_t celsius = 0;
        if (m_env.deviceTemperature(address, celsius))
            readings.push_back(celsius);
    }
    if (readings.empty())
        return;
    std::sort(readings.begin(), readings.end(), std::greater<int8_t>());
    type.warmest = readings.front();
    type.coolest = readings.back();
    const int q = type.settings.ignoreCount;
    if (q >= 0 && q < int(readings.size()))
        type.representative = readings[size_t(q)];
}

// The curve works from the current level, not from full, so a steady temperature between start and
// shutdown lowers the limit further at each full recalculation. With start 60, shutdown 80, end
// level 0 and T = 70, a level of 65535 gives 32767, and from there 16383. At exactly the start
// temperature the level is held.
uint16_t ThermalManager::targetFor(int8_t t, const ThermalTypeSettings& s, uint16_t level)
{
    if (t == -128)
        return kFull;
    const uint16_t endValue = endLevelValue(s.endLevel);
    if (s.shutdown <= s.start) // no curve between them: a step at the shutdown temperature
        return t >= s.shutdown ? endValue : kFull;
    if (t > s.shutdown)
        return endValue;
    // The shutdown is above the start here, so the divisor is positive. T is at most the shutdown,
    // so r is at most 1, and it is negative below the start.
    const float r = float(t - s.start) / float(s.shutdown - s.start);
    if (t < s.start) {
        // Below the start the limit recovers; the rise is rounded up so that a level at
        // the end level (black included) does not stay there for ever.
        const float rise = std::ceil(float(int(level) - int(endValue)) * -r);
        // At least 1 is added, which moves a level of 0 or one at the end level. With start 60,
        // shutdown 80, end level 0 and T = 50, r is -0.5 and a level of 10000 rises to 15000.
        const int raised = int(level) + std::max(1, rise > 65535.0f ? 65535 : int(rise));
        return uint16_t(std::min(raised, int(kFull)));
    }
    const float value = float(level) - float(int(level) - int(endValue)) * r;
    // The negated comparison is also true for a NaN, so nothing outside the 16-bit range reaches
    // the cast.
    if (!(value >= 0.0f) || value >= 65536.0f)
        return kFull;
    return uint16_t(value);
}

// With `full` false, the readings and local limits of enabled groups are kept and only the
// partners' part, the targets and the steps are redone. That path neither sends the limits nor
// asks for steady levels to be sent again, so a partner's packet is not answered by another
// packet.
void ThermalManager::recalculate(bool full, int steps)
{
    dropStalePartnerValues();
    const int previous = m_throttleStatus;
    m_throttleStatus = Disabled;
    GroupLimits outgoing;
    steps = std::max(steps, 1);

    for (auto& [groupId, group] : m_groups) {
        if (!isActive(groupId))
            continue;
        if (full) {
            group.localLimit = group.effectiveLimit = kFull;
            for (auto& [key, type] : group.types) {
                // Disabled groups are read too, so their temperatures stay current for queries
                // although they do not throttle.
                refreshReadings(type);
                type.target = kFull;
                if (!group.enabled)
                    continue;
                // The held level becomes the target and so also counts in the group's limit, the
                // one partners receive. The first representative reading ends the hold, and the
                // curve takes over in that same pass.
                if (type.awaitingReadings && type.representative == -128)
                    type.target = type.level;
                else
                    type.target = targetFor(type.representative, type.settings, type.level);
                type.awaitingReadings = type.awaitingReadings && type.representative == -128;
                group.localLimit = std::min(group.localLimit, type.target);
            }
        }
        if (group.enabled) {
            const auto partner = m_partnerMinimum.find(groupId);
            group.effectiveLimit =
                partner != m_partnerMinimum.end() ? std::min(group.localLimit, partner->second) : group.localLimit;
            group.status = group.effectiveLimit == kFull ? None : group.effectiveLimit == 0 ? Full : Partial;
        } else {
            group.localLimit = group.effectiveLimit = kFull;
            group.status = Disabled;
        }
        // Partners get the local limit, not the effective one. The effective limit may come from a
        // partner, and sending it back would let controllers keep each other's low values alive
        // after the heat is gone.
        outgoing[groupId] = group.localLimit;
        for (auto& [key, type] : group.types) {
            const uint16_t floor = endLevelValue(type.settings.endLevel);
            // No type goes below its own end level, even when another type or a partner sets a
            // lower group limit. With an end level of 50 and a group limit of 10000, the target is
            // 32767.
            type.target = std::max(floor, group.effectiveLimit);
            const int difference = int(type.target) - int(type.level);
            // Rounded away from zero so the ramp ends within `steps` ticks: a difference of 5 over
            // 10 steps would truncate to 0 and never move, and becomes 1. The overshoot this
            // allows is cut off in stepIntensityRamps.
            type.step = difference / steps + (difference > 0 ? 1 : difference < 0 ? -1 : 0);
        }
        m_throttleStatus = std::max(m_throttleStatus, group.status);
    }

    // Signalled after the loop, so listeners that query the manager find all groups finished.
    if (m_throttleStatus != previous)
        emit throttleStatusChanged(m_throttleStatus);
    emit refreshedThrottleCalculations();
    if (full) {
        m_resendSteadyLevels = true;
        m_env.sendThermalValues(outgoing);
    }
}

// Fixture levels go out through here, which keeps m_sentLevels in line with what the environment
// was handed. The table grows only for a level below full, as a missing entry already means full.
void ThermalManager::sendLevel(int fixture, uint16_t level)
{
    m_env.setFixtureSlotLevel(fixture, level);
    if (fixture < 0)
        return;
    if (size_t(fixture) >= m_sentLevels.size()) {
        if (level == kFull)
            return;
        m_sentLevels.resize(size_t(fixture) + 1, kFull);
    }
    m_sentLevels[size_t(fixture)] = level;
}

void ThermalManager::liftReleasedFixtures(const std::vector<bool>& held)
{
    for (size_t fixture = 0; fixture < m_sentLevels.size(); ++fixture) {
        if (m_sentLevels[fixture] != kFull && (fixture >= held.size() || !held[fixture]))
            sendLevel(int(fixture), kFull);
    }
}

void ThermalManager::stepIntensityRamps()
{
    const bool resend = m_resendSteadyLevels;
    m_resendSteadyLevels = false;
    // Only after a full recalculation, which every table or mode change forces: the fixtures
    // of the active types, so that the others are lifted.
    std::vector<bool> held;
    if (resend)
        held.resize(m_sentLevels.size(), false);
    for (auto& [groupId, group] : m_groups) {
        if (!isActive(groupId))
            continue;
        for (auto& [key, type] : group.types) {
            if (resend) {
                for (int fixture : type.fixtures) {
                    if (fixture >= 0 && size_t(fixture) < held.size())
                        held[size_t(fixture)] = true;
                }
            }
            if (type.level == type.target) {
                if (!resend)
                    continue;
                // A steady full level goes only to fixtures still held below it.
                for (int fixture : type.fixtures) {
                    if (type.level != kFull || (size_t(fixture) < m_sentLevels.size() && m_sentLevels[size_t(fixture)] != kFull))
                        sendLevel(fixture, type.level);
                }
                continue;
            }
            // The rounded step may pass the target, so the last one is cut short. From 65535 to
            // 32767 the step is -3277; nine ticks reach 36042, and the tenth would give 32765 but
            // stops at 32767.
            int next = std::clamp(int(type.level) + type.step, 0, int(kFull));
            if (type.step > 0 && next > type.target)
                next = type.target;
            if (type.step <= 0 && next < type.target)
                next = type.target;
            type.level = uint16_t(next);
            for (int fixture : type.fixtures)
                sendLevel(fixture, type.level);
        }
    }
    if (resend)
        liftReleasedFixtures(held);
}

std::optional<int> ThermalManager::groupOfPartnerName(const QString& received) const
{
    std::optional<int> found;
    for (const auto& [group, name] : m_groupNames) {
        if (ThermalSyncPacket::wireName(name) != received)
            continue;
        if (found)
            return std::nullopt; // two groups read alike: neither is taken
        found = group;
    }
    return found;
}

// A name of exactly kNameField characters already counts as too long. The last comparison fails
// both when no group matches and when several do, since an empty optional equals no group.
bool ThermalManager::isGroupNameShared(int group) const
{
    const auto own = m_groupNames.find(group);
    if (own == m_groupNames.end())
        return false;
    const QString& name = own->second;
    if (name.size() >= ThermalSyncPacket::kNameField)
        return false;
    for (const QChar c : name)
        if (c.unicode() == 0 || c.unicode() > 0x7F)
            return false;
    return groupOfPartnerName(ThermalSyncPacket::wireName(name)) == group;
}

// Stores a partner's values and recalculates only if they differ from those held. Any packet from
// a listed partner renews its age, even one without usable entries. A group missing from the
// packet keeps its old value until that expires, and if two entries resolve to one group the later
// one counts.
void ThermalManager::mergePartnerValues(uint32_t address, const PartnerEntries& entries)
{
    const uint64_t now = m_env.tickCountMs();
    if (!m_env.isPartner(address))
        return;
    PartnerState& partner = m_partners[address];
    partner.lastHeard = now;
    std::map<int32_t, uint16_t, UnsignedGroupOrder> before;
    for (const auto& [group, value] : partner.values)
        before[group] = value.value;
    std::map<int32_t, uint16_t, UnsignedGroupOrder> after;
    for (const auto& [key, value] : entries) {
        int32_t group = kGlobalGroup;
        if (key.named) {
            const std::optional<int> id = groupOfPartnerName(key.name);
            if (!id)
                continue;
            group = *id;
        }
        partner.values[group] = PartnerValue{value, now};
        after[group] = value;
    }
    if (after == before)
        return;
    const uint32_t e = uint32_t(m_env.elapsedMilliseconds() - m_lastFullRecalculation);
    // The ramp is fitted into the whole seconds left before the next full recalculation: 3500 ms
    // after the last one, 6 steps remain. With less than a second left the result is 0 and the
    // usual 10 steps are used.
    int steps = int((kFullRecalculationMs - std::min<uint32_t>(e, kFullRecalculationMs)) / 1000);
    if (steps == 0)
        steps = kRampSteps;
    recalculate(false, steps);
}

ThermalManager::GroupThrottle ThermalManager::groupThrottle(int group) const
{
    const auto it = m_groups.find(group);
    if (it == m_groups.end())
        return {};
    const uint16_t limit = it->second.effectiveLimit;
    // Whole percent, rounded down: a limit of 32767 gives 50, and 65534 gives 0 although the
    // status is already Partial.
    const int8_t reduction = limit == kFull ? 0 : int8_t((6553500 - 100 * int(limit)) / 65535);
    return {it->second.status, reduction};
}

// Points into the map, so it stays valid while other groups are added, but not once this group is
// removed or the tables are cleared.
const ThermalGroupState* ThermalManager::groupState(int group) const
{
    const auto it = m_groups.find(group);
    return it == m_groups.end() ? nullptr : &it->second;
}

const ThermalTypeState* ThermalManager::typeState(int group, const FixtureTypeKey& type) const
{
    const ThermalGroupState* g = groupState(group);
    if (!g)
        return nullptr;
    const auto it = g->types.find(type);
    return it == g->types.end() ? nullptr : &it->second;
}

// Reports the target, not the level, so during a ramp it shows where the type is heading. Rounded
// to the nearest percent; unknown groups and types read as 100.
uint8_t ThermalManager::currentIntensity(int group, const FixtureTypeKey& type) const
{
    const ThermalGroupState* g = groupState(group);
    const ThermalTypeState* t = typeState(group, type);
    if (!g || !t || g->effectiveLimit == kFull)
        return 100;
    return uint8_t(double(float(t->target) * 100.0f / 65535.0f) + 0.5);
}

bool ThermalManager::hasDevices(int group, const FixtureTypeKey& type) const
{
    const ThermalTypeState* t = typeState(group, type);
    return t && !t->addresses.empty();
}

bool ThermalManager::partnerGroupValue(uint32_t address, int group, uint16_t& value) const
{
    const auto partner = m_partners.find(address);
    if (partner == m_partners.end()) {
        // Address 0 is the unset own address and must not match. The own value is the local limit,
        // the same one partners are sent.
        const ThermalGroupState* own = address == m_ownAddress && address != 0 ? groupState(group) : nullptr;
        if (!own)
            return false;
        value = own->localLimit;
        return true;
    }
    const auto v = partner->second.values.find(group);
    if (v == partner->second.values.end())
        return false;
    value = v->second.value;
    return true;
}

// Gives 0 when either limit is 127, the default of the settings, then 3 from the shutdown on, 2
// above the start and 1 otherwise. With start 60 and shutdown 80, a temperature of 60 gives 1, 61
// gives 2 and 80 gives 3.
int ThermalManager::temperatureLevel(int temperature, int start, int shutdown)
{
    const int8_t t = int8_t(temperature), s = int8_t(start), x = int8_t(shutdown);
    if (s == 127 || x == 127)
        return 0;
    if (t >= x)
        return 3;
    if (t > s)
        return 2;
    return 1;
}

} // namespace Thermal
