#pragma once
// A small show for the thermal tests: thermal-capable panel and strip types and one type
// without thermal data, every thermal setting object, helpers that place fixtures, groups
// and linked devices directly, and an environment whose device temperatures are the
// devices of the show.
#include "appengine/thermal/state/thermal_environment.h"

#include "show_support/show_database.h"
#include "show_support/test_templates.h"

#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "pylon_core/archive/archive_transponders.h"

#include <functional>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace ThermalTest {

// 60 °C maximum ambient, throttling from 45 °C.
extern const FixtureTypeKey kPanel;
// 70 °C maximum ambient, throttling from 50 °C.
extern const FixtureTypeKey kStrip;
// No thermal data: never tracked.
extern const FixtureTypeKey kPlain;

// Temperatures and types of the devices in the show's device array (as the device network
// would report them), clocks moved by the test, levels and broadcasts recorded.
class ShowEnvironment : public Thermal::ThermalEnvironment {
public:
    uint64_t elapsedMilliseconds() const override { return elapsed; }
    uint64_t tickCountMs() const override { return ticks; }
    bool deviceTemperature(uint64_t address, int8_t& celsius) const override;
    bool deviceType(uint64_t address, FixtureTypeKey& type) const override;
    void setFixtureSlotLevel(int fixture, uint16_t level) override { levels[fixture] = level; }
    void sendThermalValues(const Thermal::GroupLimits& limits) override
    {
        sent.push_back(limits);
        if (forwardSends)
            forwardSends(limits);
    }
    bool isPartner(uint32_t address) const override;

    void advance(uint64_t ms)
    {
        elapsed += ms;
        ticks += ms;
    }

    uint64_t elapsed = 1000000;
    uint64_t ticks = 5000000;
    std::map<int, uint16_t> levels; // the last level per fixture
    std::vector<Thermal::GroupLimits> sent;
    // Where broadcasts go besides the record (a real partner socket).
    std::function<void(const Thermal::GroupLimits&)> forwardSends;
};

class ThermalShowTest : public ShowObjectsTest::ShowDatabaseTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Each in its own committed change context; they return the new id.
    uint32_t addFixture(const FixtureTypeKey& type);
    uint32_t addGroup(const QString& name, std::initializer_list<uint32_t> members);
    // A device at the address linked to the fixture, reporting the temperature.
    uint32_t addDevice(uint64_t address, int8_t celsius, const FixtureTypeKey& type = kPanel);
    void link(uint32_t fixture, uint32_t node);
    void unlink(uint32_t fixture);
    void setTemperature(uint32_t node, int8_t celsius);
    void removeFixture(uint32_t fixture);
    void editSettings(const std::function<void(ShowObjects::UserThermalSettings&)>& edit);

    ShowEnvironment env;
    // Changes of the online-fixture array, as the application forwards them.
    std::unique_ptr<Archive::ArrayTransponder> onlineFixtures;
};

// A device address: MAC 02:00:00:00:00:<mac> with the device range first..last.
uint64_t deviceAddress(uint8_t mac, uint8_t first, uint8_t last);

} // namespace ThermalTest
