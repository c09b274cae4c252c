// Group limits from device temperatures, with the clocks, the temperatures, the video
// engine and the partner socket of a test environment.
#include "appengine/thermal/state/thermal_manager.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Thermal;

namespace {

// Drives a ThermalManager through an environment whose clocks and temperatures are set by hand and
// whose outputs are recorded. Temperatures go in by device address, the manager turns them into a
// level per type and a limit per group, and the results come out as fixture levels and sent
// limits. The first tests check the two pure functions behind this, and the rest advance simulated
// seconds and look at ramps, recovery and partner limits. Devices are added before
// recalculateNow(), which sets the first targets, and the ticks then carry the levels towards
// them.
const FixtureTypeKey kManagerPanel{1, 2, 3, 0};
const FixtureTypeKey kManagerStrip{1, 2, 4, 0};
constexpr int kStage = 5; // a named group

// Stands in for the manager's surroundings. The test writes the public members directly, and the
// recorded vectors keep the order of the calls.
class TestEnvironment : public ThermalEnvironment {
public:
    uint64_t elapsedMilliseconds() const override { return elapsed; }
    uint64_t tickCountMs() const override { return ticks; }
    // An address without an entry means the device reports nothing. The result is false and
    // celsius stays untouched, so erasing an entry silences a device.
    bool deviceTemperature(uint64_t address, int8_t& celsius) const override
    {
        const auto it = temperatures.find(address);
        if (it == temperatures.end())
            return false;
        celsius = it->second;
        return true;
    }
    void setFixtureSlotLevel(int fixture, uint16_t level) override { levels.emplace_back(fixture, level); }
    void sendThermalValues(const GroupLimits& limits) override { sent.push_back(limits); }
    bool isPartner(uint32_t address) const override { return partners.count(address) != 0; }

    // Both clocks move together but start 4,000,000 ms apart, so a time taken from one and
    // compared with the other would be far off.
    void advance(uint64_t ms)
    {
        elapsed += ms;
        ticks += ms;
    }

    uint64_t elapsed = 1000000;
    uint64_t ticks = 5000000;
    std::map<uint64_t, int8_t> temperatures;
    std::vector<std::pair<int, uint16_t>> levels;
    std::vector<GroupLimits> sent;
    std::set<uint32_t> partners;
};

ThermalTypeSettings curve(int8_t start, int8_t shutdown, int8_t endLevel, int8_t ignore = 0)
{
    return ThermalTypeSettings{start, shutdown, endLevel, ignore};
}

// One 1 s timer tick per call.
void tick(ThermalManager& manager, TestEnvironment& env, int count = 1)
{
    for (int i = 0; i < count; ++i) {
        // Time moves before the timer call because the manager reads the clocks inside it.
        env.advance(1000);
        manager.onTimer(false);
    }
}

// The type must be present in the group, since the state is dereferenced without a check.
uint16_t levelOf(const ThermalManager& m, int group, const FixtureTypeKey& type)
{
    return m.typeState(group, type)->level;
}

} // namespace

TEST(ThermalCurve, TargetForRepresentativeTemperature)
{
    const uint16_t e20 = 13107; // 20 % of 65535, truncated
    // Above the start temperature the target falls in a line: at 50 between 40 and 60 with end
    // level 0 it is 65535 * 10 / 20, cut to 32767. With limits of -20 and 0 and an end level of 50
    // %, -10 gives three quarters, 49151. Where shutdown is not above start there is no line and
    // no width to divide by, so the result jumps between end level and full. An end level of 120
    // would give 78642, too large for 16 bits, and has to stay at 65535.
    const struct {
        const char* name;
        int8_t t;
        ThermalTypeSettings s;
        uint16_t level;
        uint16_t expected;
    } cases[] = {
        {"no reading", -128, curve(40, 60, 20), 500, 65535},
        {"above shutdown", 61, curve(40, 60, 20), 65535, e20},
        {"at shutdown through the curve", 60, curve(40, 60, 20), 65535, e20},
        {"at start keeps the level", 40, curve(40, 60, 20), 40000, 40000},
        {"half way", 50, curve(40, 60, 0), 65535, 32767},
        {"shutdown equal to start, at it", 50, curve(50, 50, 20), 65535, e20},
        {"shutdown equal to start, below", 49, curve(50, 50, 20), 1000, 65535},
        {"shutdown below start, between", 50, curve(60, 40, 20), 65535, e20},
        {"shutdown below start, below both", 30, curve(60, 40, 20), 0, 65535},
        {"below start from black rises", 40, curve(45, 60, 0), 0, 1},
        {"below start rounds the rise up", 40, curve(45, 60, 0), 4, 6},
        {"below start never wraps", 0, curve(45, 60, 0), 65535, 65535},
        {"end level above 100 stays a percentage", 70, curve(40, 60, 120), 0, 65535},
        {"negative temperatures compare signed", -10, curve(-20, 0, 50), 65535, 49151},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The third argument is the current level. It matters at the start temperature, where it
        // is held, and below it, where the level climbs step by step. Even 0 rises to 1, without
        // which a black fixture could never recover.
        EXPECT_EQ(ThermalManager::targetFor(c.t, c.s, c.level), c.expected);
    }
}

TEST(ThermalCurve, TemperatureLevelsColourTheTable)
{
    // A limit of 127 switches the colouring off with level 0, whichever of the two limits it is.
    EXPECT_EQ(ThermalManager::temperatureLevel(50, 127, 60), 0);
    EXPECT_EQ(ThermalManager::temperatureLevel(50, 40, 127), 0);
    // The start temperature still counts as normal, but the shutdown temperature already belongs
    // to the highest level.
    EXPECT_EQ(ThermalManager::temperatureLevel(40, 40, 60), 1);
    EXPECT_EQ(ThermalManager::temperatureLevel(41, 40, 60), 2);
    EXPECT_EQ(ThermalManager::temperatureLevel(60, 40, 60), 3);
    EXPECT_EQ(ThermalManager::temperatureLevel(200, 40, 60), 1) << "200 is -56 as a signed byte";
}

class ThermalLimits : public ::testing::Test {
protected:
    // Devices 1..n of one type in the global group and in kStage, all linked.
    void addDevices(const FixtureTypeKey& type, const std::vector<int8_t>& temps, ThermalTypeSettings s,
                    int firstFixture = 1)
    {
        for (size_t i = 0; i < temps.size(); ++i) {
            const int fixture = firstFixture + int(i);
            // Each fixture's address follows from its number: fixture 1 sits at 0x100001, the
            // address a test needs to remove it again.
            const uint64_t address = 0x100000 + uint64_t(fixture);
            env.temperatures[address] = temps[i];
            // The same device joins both groups, so the mode alone decides which of them acts on
            // it.
            manager.addFixture(kGlobalGroup, type, fixture, address, s, true);
            manager.addFixture(kStage, type, fixture, address, s, true);
        }
        // Partners name groups by text and not by number, so without this name their values would
        // find no group here.
        manager.setGroupName("Stage", kStage);
    }

    // Declared before the manager, which is built on it and must be destroyed first.
    TestEnvironment env;
    ThermalManager manager{env};
};

TEST_F(ThermalLimits, TheIgnoreCountSkipsWarmReadingsNotWarmValues)
{
    // The readings count from the warmest down and the first Q of them are passed over, equal
    // values one by one. For 70, 70, 65 a Q of 1 leaves the second 70 and a Q of 2 leaves 65. A Q
    // of 3 leaves nothing, which gives -128, the mark for no reading, and so does a negative Q.
    const struct {
        const char* name;
        std::vector<int8_t> temps;
        int8_t q;
        int8_t representative;
    } cases[] = {
        {"ten hot devices and one cool, Q 1", {80, 80, 80, 80, 80, 80, 80, 80, 80, 80, 40}, 1, 80},
        {"70, 70, 65 with Q 1", {70, 70, 65}, 1, 70},
        {"70, 70, 65 with Q 2", {70, 70, 65}, 2, 65},
        {"Q as large as the readings", {70, 70, 65}, 3, -128},
        {"negative Q", {70, 70, 65}, -1, -128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own environment and manager, so no devices or levels carry over from
        // the case before.
        TestEnvironment e;
        ThermalManager m(e);
        for (size_t i = 0; i < c.temps.size(); ++i) {
            e.temperatures[i + 1] = c.temps[i];
            m.addFixture(kGlobalGroup, kManagerPanel, int(i), i + 1, curve(45, 60, 0, c.q), true);
        }
        m.recalculateNow();
        const ThermalTypeState* t = m.typeState(kGlobalGroup, kManagerPanel);
        EXPECT_EQ(t->representative, c.representative);
        // Warmest and coolest cover the full set of readings, whatever the ignore count.
        EXPECT_EQ(t->warmest, *std::max_element(c.temps.begin(), c.temps.end()));
        EXPECT_EQ(t->coolest, *std::min_element(c.temps.begin(), c.temps.end()));
        // The limit is full exactly when the representative lies below the start temperature of
        // 45. -128 does too, so a type without a usable reading limits nothing.
        EXPECT_EQ(m.groupState(kGlobalGroup)->localLimit == 65535, c.representative < 45);
    }
}

TEST_F(ThermalLimits, AHotTypeRampsItsGroupToBlackInTenTicksAndSendsTheLimit)
{
    addDevices(kManagerPanel, {90, 30}, curve(40, 60, 0));
    manager.recalculateNow();
    ASSERT_EQ(env.sent.size(), 1u);
    EXPECT_EQ(env.sent[0], (GroupLimits{{kGlobalGroup, 0}})) << "mode 0 handles the global group only";
    // A tenth of 65535 is 6553.5, rounded up in size to 6554. Ten such steps overshoot to 65540,
    // so the last one has to be clamped.
    EXPECT_EQ(manager.typeState(kGlobalGroup, kManagerPanel)->step, -6554);
    EXPECT_EQ(manager.throttleStatus(), Full);
    // recalculateNow() has already taken the first step, so nine ticks complete the ten.
    tick(manager, env, 9);
    EXPECT_EQ(levelOf(manager, kGlobalGroup, kManagerPanel), 0) << "the tenth tick clamps to the target";
    EXPECT_EQ(levelOf(manager, kStage, kManagerPanel), 65535) << "inactive groups keep their level";
    // Fixture 2 reads only 30 degrees but goes dark with the other one, because a level belongs to
    // the type and not to the device.
    EXPECT_EQ(env.levels.back(), std::make_pair(2, uint16_t(0)));
    for (const auto& [fixture, level] : env.levels)
        EXPECT_NE(fixture, 0);
}

TEST_F(ThermalLimits, EveryTypeFollowsTheGroupLimitButNotBelowItsEndLevel)
{
    addDevices(kManagerPanel, {90}, curve(40, 60, 0), 1);
    // The strip is cool and would ask for no limit itself. It can only be dimmed through the group
    // limit that the hot panel causes.
    addDevices(kManagerStrip, {20}, curve(40, 60, 100), 2);
    // Mode 1 makes the named groups act in place of the global one, which is why only the stage
    // limit is sent below.
    manager.setMode(1);
    manager.recalculateNow();
    tick(manager, env, 10);
    EXPECT_EQ(manager.groupState(kStage)->effectiveLimit, 0);
    EXPECT_EQ(levelOf(manager, kStage, kManagerPanel), 0);
    EXPECT_EQ(levelOf(manager, kStage, kManagerStrip), 65535) << "end level 100 % never drops";
    EXPECT_EQ(env.sent.back(), (GroupLimits{{kStage, 0}}));
}

TEST_F(ThermalLimits, ACooledGroupRecoversFromBlackInBoundedTime)
{
    addDevices(kManagerPanel, {90}, curve(45, 60, 0));
    manager.recalculateNow();
    tick(manager, env, 10);
    ASSERT_EQ(levelOf(manager, kGlobalGroup, kManagerPanel), 0);
    // 40 is five degrees below the start temperature, so the level is allowed to rise again from
    // black.
    env.temperatures.begin()->second = 40;
    int ticks = 0;
    // The cap of 3600 simulated seconds turns a level stuck at 0 into a failed check instead of an
    // endless loop.
    while (levelOf(manager, kGlobalGroup, kManagerPanel) < 65535 && ticks < 60 * 60)
        tick(manager, env), ++ticks;
    EXPECT_EQ(levelOf(manager, kGlobalGroup, kManagerPanel), 65535) << "still dark after an hour";
    EXPECT_EQ(manager.throttleStatus(), None);
}

TEST_F(ThermalLimits, ADisabledGroupBroadcastsFullAndRampsBackWhileItsReadingsRefresh)
{
    addDevices(kManagerPanel, {90}, curve(40, 60, 0));
    manager.recalculateNow();
    tick(manager, env, 10);
    // Created after the ramp, so it counts only the status change that disabling causes.
    QSignalSpy status(&manager, &ThermalManager::throttleStatusChanged);
    manager.setGroupEnabled(kGlobalGroup, false);
    env.temperatures.begin()->second = 95;
    // The clock has not moved. The argument true makes the manager take the new readings in this
    // call, which a plain tick would leave for the next full recalculation.
    manager.onTimer(true);
    EXPECT_EQ(env.sent.back(), (GroupLimits{{kGlobalGroup, 65535}}));
    EXPECT_EQ(manager.groupThrottle(kGlobalGroup).status, Disabled);
    EXPECT_EQ(manager.typeState(kGlobalGroup, kManagerPanel)->warmest, 95);
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status[0][0].toInt(), Disabled);
    // The timer call above took the first of ten steps back up, and nine more reach full.
    tick(manager, env, 9);
    EXPECT_EQ(levelOf(manager, kGlobalGroup, kManagerPanel), 65535);
}

TEST_F(ThermalLimits, SteadyLimitedLevelsAreSentAgainAfterEachFullRecalculation)
{
    addDevices(kManagerPanel, {50}, curve(40, 60, 0));
    manager.recalculateNow();
    tick(manager, env, 10);
    env.temperatures.begin()->second = 40; // at the start temperature the level holds
    tick(manager, env, 1);
    const uint16_t steady = levelOf(manager, kGlobalGroup, kManagerPanel);
    // Only a level below full proves anything here, as the test is about limited fixtures.
    ASSERT_LT(steady, 65535);
    env.levels.clear();
    tick(manager, env, 1); // not yet 10 s since the last full recalculation
    EXPECT_TRUE(env.levels.empty());
    // Ten seconds contain one full recalculation. It writes the held level again although nothing
    // changed, and it does so exactly once.
    tick(manager, env, 10);
    EXPECT_EQ(env.levels, (std::vector<std::pair<int, uint16_t>>{{1, steady}}));
}

TEST_F(ThermalLimits, PartnersLimitUsUntilTheyFallSilentFor40Seconds)
{
    addDevices(kManagerPanel, {20}, curve(40, 60, 0));
    // Must follow addDevices, which fills in a temperature for each device.
    env.temperatures.clear(); // our device reports nothing: no limit of our own
    manager.setMode(1);
    manager.recalculateNow();
    const uint32_t partner = 0x0ACA0002, stranger = 0x0ACA0009;
    env.partners = {partner};
    QSignalSpy refreshed(&manager, &ThermalManager::refreshedThrottleCalculations);

    // A sender the environment does not list as a partner is dropped at once: nothing is stored
    // and nothing recalculated.
    manager.mergePartnerValues(stranger, {{{true, "Stage"}, 0}});
    EXPECT_FALSE(manager.hasPartnerData(stranger));
    EXPECT_EQ(refreshed.count(), 0);

    // One known group, one name that matches no group here, and the global group. The unknown zero
    // must not limit anything.
    const PartnerEntries halfStage = {{{true, "Stage"}, 32768}, {{true, "Unknown"}, 0}, {{false, "Global"}, 7}};
    manager.mergePartnerValues(partner, halfStage);
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(manager.groupState(kStage)->effectiveLimit, 32768);
    // The partner's value lowers only the effective limit. The own limit is kept apart because it
    // is what gets sent.
    EXPECT_EQ(manager.groupState(kStage)->localLimit, 65535);
    // 32768 of 65535 leaves slightly more than half, so the reduction is just under 50 and is cut
    // to 49.
    EXPECT_EQ(manager.groupThrottle(kStage).reductionPercent, 49);
    uint16_t value = 0;
    EXPECT_TRUE(manager.partnerGroupValue(partner, kGlobalGroup, value));
    // Stored although mode 1 does not act on the global group.
    EXPECT_EQ(value, 7);
    manager.mergePartnerValues(partner, halfStage);
    EXPECT_EQ(refreshed.count(), 1) << "the same values cause no recalculation";

    manager.mergePartnerValues(partner, {{{true, "Stage"}, 0}});
    EXPECT_EQ(manager.groupThrottle(kStage).reductionPercent, 100);
    EXPECT_EQ(manager.groupThrottle(kStage).status, Full);
    tick(manager, env, 10);
    EXPECT_EQ(levelOf(manager, kStage, kManagerPanel), 0) << "the partner's limit reaches the fixtures";
    // Sending the effective limit would echo the partner's value back, and two processors could
    // then hold each other down for good.
    EXPECT_EQ(env.sent.back(), (GroupLimits{{kStage, 65535}})) << "only the own limit is sent";

    tick(manager, env, 28);
    EXPECT_TRUE(manager.hasPartnerData(partner)) << "38 s after the datagram";
    // This makes 51 s since the datagram. Full recalculations come every 10 s, so one is certain
    // to have fallen after the 40 s mark.
    tick(manager, env, 13); // the first full recalculation 40 s after the datagram forgets it
    EXPECT_FALSE(manager.hasPartnerData(partner));
    // Ten ticks give the level time to climb back from black once the partner's limit is gone.
    tick(manager, env, 10);
    EXPECT_EQ(levelOf(manager, kStage, kManagerPanel), 65535);
    EXPECT_EQ(manager.throttleStatus(), None);
}

TEST_F(ThermalLimits, RemovingTheLastFixtureDropsTheTypeAndTheGroup)
{
    addDevices(kManagerPanel, {90}, curve(40, 60, 0));
    EXPECT_TRUE(manager.hasDevices(kStage, kManagerPanel));
    // The group, type, number and address repeat what addDevices registered for fixture 1.
    manager.removeFixture(kStage, kManagerPanel, 1, 0x100001);
    EXPECT_EQ(manager.groupState(kStage), nullptr);
    // A group that no longer exists still gets an answer: disabled, with full intensity, so
    // callers of these two need no check of their own.
    EXPECT_EQ(manager.groupThrottle(kStage).status, Disabled);
    EXPECT_EQ(manager.currentIntensity(kStage, kManagerPanel), 100);
}
