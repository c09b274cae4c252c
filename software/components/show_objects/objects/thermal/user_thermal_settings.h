#pragma once
#include "show_objects/objects/stream_support/stream.h"

#include "show_objects/fixture_library/fixture_type_key.h"

#include <QMetaType>
#include <array>
#include <map>
#include <set>

class FixtureLibrary;

namespace ShowObjects {

constexpr int8_t kThermalUnset = 127;

// Four thermal properties of a fixture type; 127 is unset.
struct ThermalPropertyParams {
    enum Index { ThrottleStartTemp = 0, ShutdownTemp = 1, EndLevel = 2, QuantityToIgnore = 3 };
    std::array<int8_t, 4> values{{kThermalUnset, kThermalUnset, kThermalUnset, kThermalUnset}};
    bool allUnset() const;
    bool operator==(const ThermalPropertyParams& o) const { return values == o.values; }
    bool operator!=(const ThermalPropertyParams& o) const { return !(*this == o); }
};

struct ThermalKey {
    uint32_t group = 0xFFFFFFFF;  // 0xFFFFFFFF: the global group
    FixtureTypeKey type;
    bool operator<(const ThermalKey& o) const { return group != o.group ? group < o.group : type < o.type; }
    bool operator==(const ThermalKey& o) const { return group == o.group && type == o.type; }
};

using ThermalTypeMap = std::map<FixtureTypeKey, ThermalPropertyParams>;

struct ThermalGroupSettings {
    ThermalTypeMap fixTypeSettingsMap;
    bool enabled = false;
    bool isDefault() const { return fixTypeSettingsMap.empty() && !enabled; }
    bool operator==(const ThermalGroupSettings& o) const
    {
        return enabled == o.enabled && fixTypeSettingsMap == o.fixTypeSettingsMap;
    }
};

// The operator's thermal-throttling choices: per group and per fixture type
// overrides of the type's defaults, the page's passcode and partner addresses.
class UserThermalSettings : public ObjectBase {
public:
    enum Mode : int8_t { GlobalThrottling = 0, GroupThrottling = 1 };

    void read(InStream& in) override;
    void write(OutStream& out) const override;
    int32_t typeId() const override;
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    int8_t propertyFor(const ThermalKey& key, int index) const;
    ThermalTypeMap groupSettings(uint32_t group) const;
    bool groupEnabled(uint32_t group) const;
    void setGroupSettings(uint32_t group, const ThermalTypeMap& map);
    void setGroupFlag(uint32_t group, bool enabled);
    // Stores one property with the limits of the fixture type (see the library).
    void setProperty(int index, const ThermalKey& key, int8_t value, const FixtureLibrary& library);
    void addSyncAddress(uint32_t address) { syncIpAddresses.insert(address); }
    void removeSyncAddress(uint32_t address) { syncIpAddresses.erase(address); }

    // The stored values with unset ones taken from the fixture type.
    ThermalPropertyParams settingsFor(const ThermalKey& key, const FixtureLibrary& library) const;
    int8_t resolvedProperty(const ThermalKey& key, int index, const FixtureLibrary& library) const;

    void setLockPassword(const QString& clear);
    bool lockPasswordMatches(const QString& candidate) const;

    int8_t mode = GlobalThrottling;
    std::map<uint32_t, ThermalGroupSettings> userGroupSettingsMap;
    QString lockPassword;  // stored form: see StoredPasscode
    std::set<uint32_t> syncIpAddresses;

    bool operator==(const UserThermalSettings& o) const;

private:
    void removeIfDefault(uint32_t group);
};

// Reads of the committed settings object of the default show (array 0, object 10);
// without one they answer as an empty object would.
namespace ThermalSettings {
int8_t mode();
bool groupValue(uint32_t group);
ThermalPropertyParams fixtureTypeSettings(const ThermalKey& key, const FixtureLibrary& library);
}  // namespace ThermalSettings

}  // namespace ShowObjects

Q_DECLARE_METATYPE(ShowObjects::ThermalKey)
