// A full recalculation over the shared full-scale show (2000 fixtures, 100 groups), every
// fixture linked to a device of its own, its temperatures read through the show's device
// objects as the program reads them; share_of_tick against the 1000 ms tick should stay at
// or below 0.001.
#include "appengine/thermal/show/thermal_show_follower.h"
#include "appengine/thermal/state/thermal_manager.h"

#include "show_support/full_show.h"
#include "show_support/test_templates.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <unordered_map>

using namespace Thermal;
using namespace ShowObjects;

namespace {

// Device lookups by address as the node controller answers them, then the device object.
class ShowBenchEnvironment : public ThermalEnvironment {
public:
    // Both clocks stand still, so no time passes between iterations through this environment; the
    // ramp comes from the step count given to recalculate().
    uint64_t elapsedMilliseconds() const override { return 1000000; }
    uint64_t tickCountMs() const override { return 1000000; }
    bool deviceTemperature(uint64_t address, int8_t& celsius) const override
    {
        // Each temperature read costs two lookups, address to node id and then id to archive
        // object. An unknown address or a missing node returns false and leaves celsius untouched.
        const auto id = nodeIds.find(address);
        if (id == nodeIds.end())
            return false;
        const auto node = Archive::getObject<Node>(NODE_ARRAY_ID, id->second);
        if (!node)
            return false;
        celsius = int8_t(node->temperature);
        return true;
    }
    void setFixtureSlotLevel(int, uint16_t level) override { benchmark::DoNotOptimize(level); }
    void sendThermalValues(const GroupLimits& limits) override { benchmark::DoNotOptimize(limits.size()); }
    bool isPartner(uint32_t) const override { return false; }
    // Keyed by the same 64-bit value that is written to node->address, and filled before the
    // follower starts.
    std::unordered_map<uint64_t, uint32_t> nodeIds;
};

void FullRecalculationOnFullScaleShow(benchmark::State& state)
{
    // The follower's tick timer needs an application object; one serves every run.
    static int argc = 1;
    // Static because QCoreApplication keeps referring to argc and argv for its whole life, and the
    // object made here outlives the call.
    static char name[] = "thermal_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    registerShowTypes();
    // The benchmark library may call this function several times while it settles the iteration
    // count, so each call rebuilds the show from reset databases.
    Archive::resetDatabasesForTest();
    Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable());
    ShowObjectsTest::installShowFixtureTypes(FixtureLibrary::instance());
    ShowObjectsTest::populateFullShow();
    ShowBenchEnvironment env;
    {
        Archive::ChangeContext context;
        for (uint32_t f = 0; f < 2000; ++f) {
            auto node = Archive::objectCast<Node>(Archive::modifyObject(NODE_ARRAY_ID, f));
            if (!node) {
                // Ownership passes to the archive here, so the node is fetched again through
                // modifyObject() before its fields are set.
                Archive::addObject(NODE_ARRAY_ID, f, Archive::ObjectPtr(std::make_unique<Node>()));
                node = Archive::objectCast<Node>(Archive::modifyObject(NODE_ARRAY_ID, f));
                auto online = std::make_unique<OnlineFixture>();
                online->nodeId = f;
                Archive::addObject(ONLINE_FIXTURE_ARRAY_ID, f, Archive::ObjectPtr(std::move(online)));
            }
            // The shift binds before the or: f = 1 gives 0x0200000000010101. The low 16 bits are
            // the same throughout, so f alone keeps the addresses distinct.
            node->address = (uint64_t(0x020000000000) + f) << 16 | 0x0101;
            // Spreads the readings over 30 to 69, which also fit the int8_t of
            // deviceTemperature(): f = 39 gives 69, f = 40 starts again at 30.
            node->temperature = uint8_t(30 + f % 40);
            env.nodeIds[node->address] = f;
        }
        auto settings = Archive::objectCast<UserThermalSettings>(
            Archive::modifyObject(SINGLETON_ARRAY_ID, UserThermalSettingsId));
        settings->mode = UserThermalSettings::GroupThrottling;
        for (uint32_t g = 0; g < 100; ++g)
            settings->setGroupFlag(g, true);
        context.commit();
    }
    ThermalManager manager(env);
    ThermalShowFollower follower(manager, FixtureLibrary::instance());
    follower.start();
    for (auto _ : state)
        manager.recalculate(true, ThermalManager::kRampSteps);
    // An inverted rate is seconds per iteration, and with a tick of one second that is the share
    // itself: 500 microseconds give 0.0005.
    state.counters["share_of_tick"] = benchmark::Counter(
        double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["addresses"] = double(follower.fixtureLinks().size());
    // The follower stops while its database still exists. The templates are removed because the
    // library instance outlives this call and the next run installs them again.
    follower.stop();
    Archive::resetDatabasesForTest();
    FixtureLibrary::instance().removeShowTemplates();
}
BENCHMARK(FullRecalculationOnFullScaleShow)->Unit(benchmark::kMicrosecond);

} // namespace
