#pragma once
// Per-group intensity limits from device temperatures: for every group (and the global
// group -1) and every thermal-capable fixture type in it, a target level from the
// type's throttling curve, ramped in steps and handed to the video engine; the group
// limits are exchanged with partner controllers so that all of them throttle alike.
#include "appengine/thermal/protocol/thermal_sync_packet.h"
#include "appengine/thermal/state/thermal_environment.h"
#include "show_objects/fixture_library/fixture_type_key.h"

#include <QObject>

#include <array>
#include <map>
#include <set>
#include <vector>

namespace Thermal {

enum ThrottleStatus : int { Disabled = 0, None = 1, Partial = 2, Full = 3 };

// Start S and shutdown X in °C, end level E in percent, quantity Q of warmest readings to ignore.
struct ThermalTypeSettings {
    int8_t start = 127;
    int8_t shutdown = 127;
    int8_t endLevel = 100;
    int8_t ignoreCount = 0;
};

struct ThermalTypeState {
    ThermalTypeSettings settings;
    std::set<int> fixtures;
    std::set<uint64_t> addresses;
    int8_t warmest = -128;
    int8_t coolest = 127;
    int8_t representative = -128; // -128: none
    uint16_t target = 65535;
    int32_t step = 0; // wide enough for a one-step swing over the whole range
    uint16_t level = 65535;
    // Kept at the level its fixtures held when their show was last open, until its devices
    // report a temperature again.
    bool awaitingReadings = false;
};

struct ThermalGroupState {
    std::map<FixtureTypeKey, ThermalTypeState> types;
    uint16_t localLimit = 65535;
    uint16_t effectiveLimit = 65535;
    int status = Disabled;
    bool enabled = false;
};

class ThermalManager : public QObject {
    Q_OBJECT
public:
    static constexpr uint64_t kPartnerTimeoutMs = 40000;
    static constexpr uint64_t kFullRecalculationMs = 10000;
    static constexpr int kRampSteps = 10;

    explicit ThermalManager(ThermalEnvironment& environment, QObject* parent = nullptr);

    // Tables. The caller decides which types are thermal-capable and resolves their
    // settings; a fixture without a device link is added with address 0.
    void setMode(int mode);
    int mode() const { return m_mode; }
    // The show whose tables were just built was open before (it is opened again): each
    // throttling type starts at the lowest level its fixtures were last handed and holds it
    // until its devices report again, where it would ramp from full and go up for want of
    // readings.
    void keepSentLevels();
    void addFixture(int group, const FixtureTypeKey& type, int fixture, uint64_t address,
                    const ThermalTypeSettings& settings, bool groupEnabled);
    void removeFixture(int group, const FixtureTypeKey& type, int fixture, uint64_t address);
    // A device address that counts for a type already held; false when the group or type
    // is not held (add) or the address was not there (remove).
    bool addAddress(int group, const FixtureTypeKey& type, uint64_t address);
    bool removeAddress(int group, const FixtureTypeKey& type, uint64_t address);
    bool holdsFixture(int group, const FixtureTypeKey& type, int fixture) const;
    void setGroupEnabled(int group, bool enabled);
    void setTypeSettings(int group, const FixtureTypeKey& type, const ThermalTypeSettings& settings);
    void setGroupName(const QString& name, int group) { m_groupNames[group] = name; }
    void removeGroupName(int group) { m_groupNames.erase(group); }
    // The group a partner's entry names: the one group whose name, as it is sent, reads as
    // `received`; none where no group or more than one does.
    std::optional<int> groupOfPartnerName(const QString& received) const;
    // Whether partners can find the group by its name: plain ASCII (partners may read the name
    // as UTF-8), short enough to be sent whole, and read as no other group's name.
    bool isGroupNameShared(int group) const;
    void clear();

    // A full recalculation with 10 steps, then one ramp tick (start, show changes).
    void recalculateNow();
    // The 1 s timer: a full recalculation when forced or when 10 s have passed, then a ramp tick.
    void onTimer(bool force);
    void recalculate(bool full, int steps);
    void stepIntensityRamps();
    void mergePartnerValues(uint32_t address, const PartnerEntries& entries);

    int throttleStatus() const { return m_throttleStatus; }
    struct GroupThrottle {
        int status = Disabled;
        int8_t reductionPercent = 0;
    };
    GroupThrottle groupThrottle(int group) const;
    uint8_t currentIntensity(int group, const FixtureTypeKey& type) const;
    // {warmest, coolest, representative}, or null.
    const ThermalTypeState* typeState(int group, const FixtureTypeKey& type) const;
    const ThermalGroupState* groupState(int group) const;
    bool hasDevices(int group, const FixtureTypeKey& type) const;
    bool hasPartnerData(uint32_t address) const { return m_partners.count(address) != 0; }
    // A partner's value for the group; for this controller's own address (not a partner)
    // the group's own limit.
    bool partnerGroupValue(uint32_t address, int group, uint16_t& value) const;
    void setOwnAddress(uint32_t address) { m_ownAddress = address; }
    uint32_t ownAddress() const { return m_ownAddress; }
    const std::map<int32_t, ThermalGroupState, UnsignedGroupOrder>& groups() const { return m_groups; }
    ThermalEnvironment& environment() const { return m_env; }

    // The process-wide manager of the program, created on first use over the program's
    // environment (one without devices, partners or a video engine when none was installed).
    static ThermalManager* instance();
    // Installs the environment the process-wide manager is made with (before its first use).
    static void setProgramEnvironment(ThermalEnvironment* environment);
    static int temperatureLevel(int temperature, int start, int shutdown);
    // The curve for one type: the target for representative T at the current level.
    static uint16_t targetFor(int8_t t, const ThermalTypeSettings& s, uint16_t level);
    static uint16_t endLevelValue(int8_t endLevel);

signals:
    void throttleStatusChanged(int status);
    void refreshedThrottleCalculations();

private:
    struct PartnerValue {
        uint16_t value = 65535;
        uint64_t heard = 0;
    };
    struct PartnerState {
        uint64_t lastHeard = 0;
        std::map<int32_t, PartnerValue, UnsignedGroupOrder> values;
    };

    bool isActive(int group) const;
    // The lowest level last handed to any of the fixtures (full when none was held).
    uint16_t heldLevel(const std::set<int>& fixtures) const;
    void sendLevel(int fixture, uint16_t level);
    void liftReleasedFixtures(const std::vector<bool>& held);
    void dropStalePartnerValues();
    void refreshReadings(ThermalTypeState& type) const;

    ThermalEnvironment& m_env;
    std::map<int32_t, ThermalGroupState, UnsignedGroupOrder> m_groups;
    std::map<uint32_t, PartnerState> m_partners;
    std::map<int32_t, uint16_t, UnsignedGroupOrder> m_partnerMinimum;
    std::map<int, QString> m_groupNames;
    int m_mode = 0;
    uint32_t m_ownAddress = 0;
    int m_throttleStatus = Disabled;
    uint64_t m_lastFullRecalculation = 0;
    // After a full recalculation the next ramp tick re-sends steady levels below full,
    // so a fixture slot the video engine rebuilt at full intensity is limited again.
    bool m_resendSteadyLevels = false;
    // The level each fixture's slot was last handed, by fixture id (full when never). A
    // fixture that leaves every active type (mode switch, group change, fixture gone) or whose
    // type sits at full is given full again, which no type's ramp would send it.
    std::vector<uint16_t> m_sentLevels;
};

} // namespace Thermal
