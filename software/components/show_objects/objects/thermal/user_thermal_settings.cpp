/*
 * Keeps the thermal overrides in a map from group to fixture type to four small numbers, where 127
 * means that the type's own default applies. setProperty() limits a value and turns a default back
 * into 127, and the setters then drop entries that no longer say anything. settingsFor() and
 * resolvedProperty() go the other way and fill unset values from the fixture library. read() and
 * write() must name the same fields in the same order. The functions in ThermalSettings ask the
 * committed object, or an empty one when there is none.
 */
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "show_objects/objects/stream_support/checks.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/settings/stored_passcode.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"

#include <algorithm>

namespace ShowObjects {

namespace {
// Indexed by property number. Entry 1 is null because the shutdown temperature is never stored, so
// loops that use the keys must skip 1, as those in read() and write() do.
const char* const kPropertyKeys[] = {"throttleStartTemp", nullptr, "endLevel", "quantityToIgnore"};

const FixtureTemplate* lookUp(const FixtureLibrary& library, const FixtureTypeKey& key)
{
    const FixtureTemplate* pFixTemplate = library.findTemplate(key);
    return pFixTemplate;
}
}  // namespace

bool ThermalPropertyParams::allUnset() const
{
    return std::all_of(values.begin(), values.end(), [](int8_t v) { return v == kThermalUnset; });
}

int32_t UserThermalSettings::typeId() const { return UserThermalSettingsType; }

// Gives the raw stored value without defaults. A bad index, an unknown group, an unknown type and
// an unset value all answer 127. There is no fallback from a group to the global group.
int8_t UserThermalSettings::propertyFor(const ThermalKey& key, int index) const
{
    if (index < 0 || index > 3)
        return kThermalUnset;
    const auto g = userGroupSettingsMap.find(key.group);
    if (g == userGroupSettingsMap.end())
        return kThermalUnset;
    const auto t = g->second.fixTypeSettingsMap.find(key.type);
    return t == g->second.fixTypeSettingsMap.end() ? kThermalUnset : t->second.values[size_t(index)];
}

// Returns a copy, so changing it has no effect until it is passed to setGroupSettings(). An
// unknown group gives an empty map and is not created, which operator[] would do.
ThermalTypeMap UserThermalSettings::groupSettings(uint32_t group) const
{
    const auto g = userGroupSettingsMap.find(group);
    return g == userGroupSettingsMap.end() ? ThermalTypeMap() : g->second.fixTypeSettingsMap;
}

bool UserThermalSettings::groupEnabled(uint32_t group) const
{
    const auto g = userGroupSettingsMap.find(group);
    return g != userGroupSettingsMap.end() && g->second.enabled;
}

// A group with no overrides and its flag off means the same as no group at all, so it is erased.
// Otherwise operator==, which compares map sizes, would tell apart two objects that behave alike.
// Iterators to the group are invalid after this call.
void UserThermalSettings::removeIfDefault(uint32_t group)
{
    const auto g = userGroupSettingsMap.find(group);
    if (g != userGroupSettingsMap.end() && g->second.isDefault())
        userGroupSettingsMap.erase(g);
}

// Replaces the overrides of every type in the group but leaves its flag alone. An empty map
// removes the group unless the flag is on.
void UserThermalSettings::setGroupSettings(uint32_t group, const ThermalTypeMap& map)
{
    userGroupSettingsMap[group].fixTypeSettingsMap = map;
    removeIfDefault(group);
}

// Switching on may create the group. Switching off never does, and it removes a group that has no
// overrides left.
void UserThermalSettings::setGroupFlag(uint32_t group, bool enabled)
{
    if (enabled) {
        userGroupSettingsMap[group].enabled = true;
        return;
    }
    const auto g = userGroupSettingsMap.find(group);
    if (g == userGroupSettingsMap.end())
        return;
    g->second.enabled = false;
    removeIfDefault(group);
}

// First brings the value into range and turns a default into 127, then either clears the stored
// entry or writes it. Negative values count as 0.
void UserThermalSettings::setProperty(int index, const ThermalKey& key, int8_t value, const FixtureLibrary& library)
{
    if (index < 0 || index > 3)
        return;
    int v = std::max<int>(value, 0);
    switch (index) {
    case 0:
        // With a default of 50 and a maximum ambient temperature of 60, a value of 70 is stored as
        // 59, while 50 and 127 both end as unset. When the library does not know the type, the
        // value is kept without these limits.
        if (const FixtureTemplate* t = lookUp(library, key.type)) {
            const int defaultStart = t->defaultThermalThrottlingStartTemp;
            if (v == kThermalUnset)
                v = defaultStart;
            v = std::min(v, int(t->maxAmbientTemperature) - 1);
            if (v == defaultStart)
                v = kThermalUnset;
        }
        break;
    case 2:
        // 0 is what the resolving methods answer for an unset end level, so it is stored as unset.
        // A value of 120 becomes 100.
        if (v > 100)
            v = 100;
        else if (v <= 0)
            v = kThermalUnset;
        break;
    case 3:
        // As for the end level, 0 is the answer for an unset quantity and needs no entry.
        if (v <= 0)
            v = kThermalUnset;
        break;
    default: break;
    }
    // Clearing uses find() so that it never creates a group or type just to unset something in it.
    if (v == kThermalUnset) {
        const auto g = userGroupSettingsMap.find(key.group);
        if (g == userGroupSettingsMap.end())
            return;
        const auto t = g->second.fixTypeSettingsMap.find(key.type);
        if (t == g->second.fixTypeSettingsMap.end())
            return;
        t->second.values[size_t(index)] = kThermalUnset;
        // The type goes first and the group second, because the group can count as default only
        // once its type map is empty. Neither iterator may be used after this.
        if (t->second.allUnset())
            g->second.fixTypeSettingsMap.erase(t);
        removeIfDefault(key.group);
        return;
    }
    // Creates the group and type where needed; a new group starts with its flag off and a new type
    // with all four values unset.
    userGroupSettingsMap[key.group].fixTypeSettingsMap[key.type].values[size_t(index)] = int8_t(v);
}

// Starts from the stored record, or from an all-unset one, and fills the gaps. With a default
// start of 50, a maximum ambient temperature of 60 and only an end level of 30 stored, the result
// is {50, 60, 30, 0}.
ThermalPropertyParams UserThermalSettings::settingsFor(const ThermalKey& key, const FixtureLibrary& library) const
{
    ThermalPropertyParams p;
    const auto g = userGroupSettingsMap.find(key.group);
    if (g != userGroupSettingsMap.end()) {
        const auto t = g->second.fixTypeSettingsMap.find(key.type);
        if (t != g->second.fixTypeSettingsMap.end())
            p = t->second;
    }
    const FixtureTemplate* pFixTemplate = lookUp(library, key.type);
    SHOW_LOGIC_CHECK(pFixTemplate, "pFixTemplate");
    SHOW_LOGIC_CHECK(pFixTemplate, "pFixTemplate");
    if (pFixTemplate) {
        if (p.values[0] == kThermalUnset)
            p.values[0] = pFixTemplate->defaultThermalThrottlingStartTemp;
        // Taken from the fixture type whatever the record holds, and capped because int8_t ends at
        // 127: a maximum of 140 gives 127.
        p.values[1] = int8_t(std::min<int>(pFixTemplate->maxAmbientTemperature, 127));
    }
    for (size_t i : {size_t(2), size_t(3)})
        if (p.values[i] == kThermalUnset)
            p.values[i] = 0;
    return p;
}

// Follows the rules of settingsFor() for one property, so change both together. Indexes 2 and 3
// are answered before the library lookup and work for an unknown type too.
int8_t UserThermalSettings::resolvedProperty(const ThermalKey& key, int index, const FixtureLibrary& library) const
{
    if (index < 0 || index > 3)
        return kThermalUnset;
    const int8_t stored = propertyFor(key, index);
    if (index >= 2)
        return stored == kThermalUnset ? 0 : stored;
    const FixtureTemplate* pFixTemplate = lookUp(library, key.type);
    SHOW_LOGIC_CHECK(pFixTemplate, "pFixTemplate");
    if (!pFixTemplate)
        return stored;
    if (index == 0)
        return stored == kThermalUnset ? pFixTemplate->defaultThermalThrottlingStartTemp : stored;
    return int8_t(std::min<int>(pFixTemplate->maxAmbientTemperature, 127));
}

// Keeps the hash and not the clear text, so a candidate has to be checked with
// lockPasswordMatches() and not by comparing strings.
void UserThermalSettings::setLockPassword(const QString& clear) { lockPassword = StoredPasscode::hash(clear); }

bool UserThermalSettings::lockPasswordMatches(const QString& candidate) const
{
    return StoredPasscode::matches(lockPassword, candidate);
}

void UserThermalSettings::read(InStream& in)
{
    readBaseObject(in, *this);
    // The object may already hold data, and emplace() below would keep an old entry over one just
    // read.
    userGroupSettingsMap.clear();
    const uint32_t groups = beginReadContainer(in, TypeCode::Map, QStringLiteral("userGroupSettingsMap"));
    for (uint32_t i = 0; i < groups; ++i) {
        uint32_t group = 0;
        in.read(group, QStringLiteral("key"));
        ThermalGroupSettings settings;
        in.beginTag(ThermalGroupSettingsType, QStringLiteral("value"));
        const uint32_t types = beginReadContainer(in, TypeCode::Map, QStringLiteral("fixTypeSettingsMap"));
        for (uint32_t j = 0; j < types; ++j) {
            FixtureTypeKey key;
            readFixtureTypeKey(in, key, QStringLiteral("key"));
            ThermalPropertyParams p;  // a record read starts all unset: shutdownTemp is never stored
            in.beginTag(ThermalPropertyParamsType, QStringLiteral("value"));
            for (size_t k : {size_t(0), size_t(2), size_t(3)})
                in.read(p.values[k], QString::fromLatin1(kPropertyKeys[k]));
            in.endTag(ThermalPropertyParamsType);
            in.checkStatus();
            // If a key occurs twice, the first record stays.
            settings.fixTypeSettingsMap.emplace(key, p);
        }
        endContainer(in, TypeCode::Map);
        in.read(settings.enabled, QStringLiteral("enabled"));
        in.endTag(ThermalGroupSettingsType);
        in.checkStatus();
        userGroupSettingsMap.emplace(group, settings);
    }
    endContainer(in, TypeCode::Map);
    in.read(mode, QStringLiteral("mode"));
    in.read(lockPassword, QStringLiteral("lockPassword"));
    // Older forms are hashed once here, not again at every save.
    lockPassword = StoredPasscode::normalised(lockPassword);
    syncIpAddresses.clear();
    // Older files have no address list, so the set stays empty as cleared above.
    if (in.getVersion() >= 86) {
        const uint32_t n = beginReadContainer(in, TypeCode::Set, QStringLiteral("syncIpAddresses"));
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t address = 0;
            in.read(address, QStringLiteral("key"));
            syncIpAddresses.insert(address);
        }
        endContainer(in, TypeCode::Set);
    }
}

// Writes the address set unconditionally, so the output has the form that read() expects from
// version 86 on. Each count goes before its entries because read() loops by it, and the sorted
// containers give equal contents the same order.
void UserThermalSettings::write(OutStream& out) const
{
    writeBaseObject(out, *this);
    beginWriteContainer(out, TypeCode::Map, QStringLiteral("userGroupSettingsMap"), uint32_t(userGroupSettingsMap.size()));
    for (const auto& g : userGroupSettingsMap) {
        out.write(g.first, QStringLiteral("key"));
        out.beginTag(ThermalGroupSettingsType, QStringLiteral("value"), true);
        beginWriteContainer(out, TypeCode::Map, QStringLiteral("fixTypeSettingsMap"), uint32_t(g.second.fixTypeSettingsMap.size()));
        for (const auto& t : g.second.fixTypeSettingsMap) {
            writeFixtureTypeKey(out, t.first, QStringLiteral("key"));
            out.beginTag(ThermalPropertyParamsType, QStringLiteral("value"), true);
            for (size_t k : {size_t(0), size_t(2), size_t(3)})
                out.write(t.second.values[k], QString::fromLatin1(kPropertyKeys[k]));
            out.endTag(ThermalPropertyParamsType);
            out.checkStatus();
        }
        endContainer(out, TypeCode::Map);
        out.write(g.second.enabled, QStringLiteral("enabled"));
        out.endTag(ThermalGroupSettingsType);
        out.checkStatus();
    }
    endContainer(out, TypeCode::Map);
    out.write(mode, QStringLiteral("mode"));
    // lockPassword is a public member and can be set without setLockPassword(), so it is brought
    // into stored form here as well. The member itself stays unchanged.
    out.write(StoredPasscode::normalised(lockPassword), QStringLiteral("lockPassword"));
    beginWriteContainer(out, TypeCode::Set, QStringLiteral("syncIpAddresses"), uint32_t(syncIpAddresses.size()));
    for (uint32_t address : syncIpAddresses)
        out.write(address, QStringLiteral("key"));
    endContainer(out, TypeCode::Set);
}

// Compares the members declared in this class, not those of the base object. The size checks must
// come before the loops, since b and y advance without an end test of their own.
bool UserThermalSettings::operator==(const UserThermalSettings& o) const
{
    if (mode != o.mode || lockPassword != o.lockPassword || syncIpAddresses != o.syncIpAddresses
        || userGroupSettingsMap.size() != o.userGroupSettingsMap.size())
        return false;
    // shutdownTemp is never stored; compare the stored three.
    auto a = userGroupSettingsMap.begin();
    auto b = o.userGroupSettingsMap.begin();
    for (; a != userGroupSettingsMap.end(); ++a, ++b) {
        if (a->first != b->first || a->second.enabled != b->second.enabled
            || a->second.fixTypeSettingsMap.size() != b->second.fixTypeSettingsMap.size())
            return false;
        auto x = a->second.fixTypeSettingsMap.begin();
        auto y = b->second.fixTypeSettingsMap.begin();
        for (; x != a->second.fixTypeSettingsMap.end(); ++x, ++y)
            if (x->first != y->first || x->second.values[0] != y->second.values[0]
                || x->second.values[2] != y->second.values[2] || x->second.values[3] != y->second.values[3])
                return false;
    }
    return true;
}

namespace ThermalSettings {

namespace {
// The result can be null, so callers test it first and hold it in a local while they use the
// object.
Archive::TypedObjectPtr<UserThermalSettings> committed()
{
    return Archive::getObject<UserThermalSettings>(SINGLETON_ARRAY_ID, UserThermalSettingsId);
}
}  // namespace

int8_t mode()
{
    const auto settings = committed();
    return settings ? settings->mode : int8_t(UserThermalSettings::GlobalThrottling);
}

bool groupValue(uint32_t group)
{
    const auto settings = committed();
    return settings && settings->groupEnabled(group);
}

ThermalPropertyParams fixtureTypeSettings(const ThermalKey& key, const FixtureLibrary& library)
{
    const auto settings = committed();
    // An empty object still goes through settingsFor(), so the caller gets the fixture type's
    // defaults and not four unset values.
    return settings ? settings->settingsFor(key, library) : UserThermalSettings().settingsFor(key, library);
}

}  // namespace ThermalSettings

}  // namespace ShowObjects
