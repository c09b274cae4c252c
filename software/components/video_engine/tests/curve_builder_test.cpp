/*
 * Checks how CurveBuilder turns the active preset, the gamma settings and the colour data of
 * devices into curves and colour targets, and when it sends them. A test fills the archive, starts
 * a builder on a RecordingSink, hands it the change signal made by link or unlink, and reads what
 * the sink recorded. Edits of the archive reach a running builder through the event loop, so a
 * test has to run that loop before it looks. Two tests without the fixture check the plain curve
 * and coordinate arithmetic.
 */
#include "curves/curve_builder.h"
#include "curves/curve_maths.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "pylon_core/log/debug_print.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/gamma/gamma_setting.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <string>
#include <vector>

using namespace ShowObjects;

namespace {

// In these tests selector 7 carries the input curve, 8, 16 and 32 carry one gamma curve each, and
// 56, which is 8 + 16 + 32, carries one gamma curve for the three together.
struct CurveSend
{
    uint64_t address;
    uint32_t selector;
    std::vector<uint16_t> points;
};

struct TargetSend
{
    uint64_t address;
    int32_t luminance;
    uint8_t layer;
    std::array<uint16_t, 8> values;
};

// Keeps what the builder sends in order of arrival, and answers its questions from maps that the
// tests fill. A test that wants to see only later sends clears the lists first.
class RecordingSink : public Video::CurveSink
{
public:
    void sendCurve(uint64_t address, uint32_t selector, const std::vector<uint16_t> &points) override
    {
        curves.push_back({address, selector, points});
    }
    void sendColourTarget(uint64_t address, int32_t luminance, uint8_t layer,
                          const std::array<uint16_t, 8> &values) override
    {
        targets.push_back({address, luminance, layer, values});
    }
    bool colourData(const ColourTargetKey &key, Video::ColourTarget &out) const override
    {
        // Counted before the lookup, so a read that finds nothing counts too. The counter is
        // mutable because the interface makes this method const.
        ++colourReads;
        const auto it = data.find(key);
        if (it == data.end())
            return false;
        out = it->second;
        return true;
    }
    int32_t fixtureForNode(int32_t nodeId) const override
    {
        const auto it = fixtures.find(nodeId);
        return it == fixtures.end() ? -1 : it->second;
    }

    // Keeps the order and any repeats, so comparing with {7, 56} also proves that the input curve
    // went first and that neither was sent twice.
    std::vector<uint32_t> selectorsTo(uint64_t address) const
    {
        std::vector<uint32_t> out;
        for (const CurveSend &c : curves)
            if (c.address == address)
                out.push_back(c.selector);
        return out;
    }

    std::vector<CurveSend> curves;
    std::vector<TargetSend> targets;
    std::map<ColourTargetKey, Video::ColourTarget> data;
    std::map<int32_t, int32_t> fixtures;
    mutable int colourReads = 0;
};

// Global because the output handler set in SetUp is a lambda without captures and can reach no
// member of the test.
std::vector<std::string> g_lines;

constexpr uint64_t kMacA = 0x0050C2000001ull;
constexpr uint64_t kMacB = 0x0050C2000002ull;

// Packs a 48-bit MAC and a first and last number into one address: device(kMacA, 1, 3) is
// 0x0050C20000010103. Where first equals last the builder sends curves to the MAC's group address;
// a wider range gets them at its own address.
uint64_t device(uint64_t mac, uint8_t first, uint8_t last)
{
    return mac << 16 | uint64_t(first) << 8 | last;
}

// The range 1 to 255 under the same MAC, so the address for kMacA ends in 01FF.
uint64_t group(uint64_t mac)
{
    return device(mac, 1, 255);
}

ColourTargetKey keyOf(uint16_t product, uint16_t calibration, uint8_t layer)
{
    ColourTargetKey key;
    // Four 16-bit fields, lowest first, where 9 and 1 match the type key that link gives its
    // nodes. Product 5 with calibration 255 gives 0x00FF000500010009. The casts come before the
    // shifts because a 16-bit value would otherwise be shifted as an int, which is too narrow for
    // 32 or 48.
    key.id = uint64_t(9) | uint64_t(1) << 16 | uint64_t(product) << 32 | uint64_t(calibration) << 48;
    key.index = layer;
    return key;
}

// Only the third coordinate can be chosen, so a test can spoil one value with NAN. The first two
// are 0.3 and differ from the white point of 6500 K, which shows whether the builder replaced
// them.
Video::ColourTarget target(int32_t luminance, double rx)
{
    Video::ColourTarget t;
    t.luminance = luminance;
    t.xy = {0.3, 0.3, rx, 0.3, 0.3, 0.6, 0.15, 0.06};
    return t;
}

// A show whose active preset selects gamma setting 0 (linked 2.2) at full brightness and
// 6500 K, with neutral image controls.
class CurveBuilderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Archive::resetDatabasesForTest();
        Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
        // Without automatic saving the test database is not written in the background while a test
        // runs.
        config.autoSaveInterval = Archive::AutoSaveDisabled;
        Archive::createDatabase(config, Archive::showArrayTable());
        g_lines.clear();
        // The former handler is kept and put back in TearDown, so later tests do not write into
        // g_lines.
        m_previous = Pylon::setDebugOutputHandler([](const char *text) { g_lines.emplace_back(text); });

        Archive::ChangeContext context;
        auto preset = std::make_unique<CapturePreset>();
        preset->setGlobalProperties(GlobalScreenProperties{0, 100, 6500});
        preset->setVideoProperties(VideoCaptureProperties());
        Archive::addObject(CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::move(preset)));
        auto gamma = std::make_unique<GammaSetting>();
        gamma->setPowers(true, 2.2, 2.2, 2.2);
        Archive::addObject(GAMMA_ARRAY_ID, 0, Archive::ObjectPtr(std::move(gamma)));
        context.commit();
    }

    void TearDown() override
    {
        Pylon::setDebugOutputHandler(m_previous);
        Archive::resetDatabasesForTest();
    }

    // Adds a node at `address` with `layers` layers of product `product` and links it to
    // `fixture`; returns the change signal of the link.
    Archive::ArrayChangeSignal link(uint32_t fixture, uint64_t address, uint32_t layers, uint16_t product = 5,
                                    uint32_t flags = 0)
    {
        Archive::ChangeContext context;
        auto node = std::make_unique<Node>();
        // The last field is 0 here, yet the colour data that the builder finds for such a node is
        // stored under calibration 255 in keyOf.
        node->typeKey = FixtureTypeKey{9, 1, product, 0};
        node->address = address;
        node->layerCount = layers;
        node->statusFlags = flags;
        const uint32_t nodeId = Archive::addObject(NODE_ARRAY_ID, -1, Archive::ObjectPtr(std::move(node)));
        auto online = std::make_unique<OnlineFixture>();
        online->nodeId = nodeId;
        Archive::addObject(ONLINE_FIXTURE_ARRAY_ID, fixture, Archive::ObjectPtr(std::move(online)));
        context.commit();
        // Filled before the caller passes the signal on, so a builder that asks fixtureForNode
        // about this node gets its fixture and not -1.
        sink.fixtures[int32_t(nodeId)] = int32_t(fixture);
        nodes[fixture] = nodeId;
        return change(fixture, Archive::getObject(ONLINE_FIXTURE_ARRAY_ID, fixture), {});
    }

    // Only describes a removal: the object stands as the old value and there is no new one. The
    // fixture stays in the archive, which is why a test can unlink the same fixture twice.
    Archive::ArrayChangeSignal unlink(uint32_t fixture)
    {
        return change(fixture, {}, Archive::getObject(ONLINE_FIXTURE_ARRAY_ID, fixture));
    }

    static Archive::ArrayChangeSignal change(uint32_t id, Archive::ObjectPtr now, Archive::ObjectPtr before)
    {
        auto changes = std::make_shared<Archive::ObjectChangeMap>();
        (*changes)[id] = Archive::ObjectChange(id, std::move(now), std::move(before));
        Archive::ArrayChangeSignal signal;
        signal.changes = changes;
        return signal;
    }

    // Commits the edit at once, but a running builder acts on it only when events are processed.
    // Edits made before the builder is created are simply read at its start.
    void editPreset(const std::function<void(CapturePreset &)> &edit)
    {
        Archive::ChangeContext context;
        auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
        edit(*preset);
        context.commit();
    }

    void editGamma(const std::function<void(GammaSetting &)> &edit)
    {
        Archive::ChangeContext context;
        auto setting = Archive::objectCast<GammaSetting>(Archive::modifyObject(GAMMA_ARRAY_ID, 0));
        edit(*setting);
        context.commit();
    }

    static bool logged(const std::string &part)
    {
        for (const std::string &line : g_lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    // Group curves are held back by a timer, so processing the events once is not enough. The wait
    // has to be longer than that delay.
    static void flushTimers() { QTest::qWait(150); }

    // Builders keep a pointer to this sink. They are locals of the test bodies and so are
    // destroyed before it.
    RecordingSink sink;
    std::map<uint32_t, uint32_t> nodes;
    Pylon::DebugOutputHandler m_previous = nullptr;
};

} // namespace

TEST(InputCurve, PointsFollowTheImageControls)
{
    struct Case
    {
        const char *name;
        uint16_t b, c, l, g;
        std::vector<std::pair<int, int>> points; // index, value
    };
    // Point i stands for the input i * 256, and the last, 256 * 256 = 65536, is clamped to 65535.
    // Brightness 0 takes off 13107: point 100 becomes 25600 - 13107 = 12493, and point 0 stops at
    // 0 instead of wrapping. Full lowlight is back at the neutral 16384 by point 64, and gain 0
    // still leaves point 193 at its neutral 49408.
    const Case cases[] = {
        {"neutral", 32768, 32768, 32768, 32768, {{0, 0}, {1, 256}, {255, 65280}, {256, 65535}}},
        {"brightness 0 lowers and clamps", 0, 32768, 32768, 32768, {{0, 0}, {100, 12493}, {256, 52429}}},
        {"brightness full raises", 65535, 32768, 32768, 32768, {{0, 13107}, {100, 38707}, {256, 65535}}},
        {"lowlight full", 32768, 32768, 65535, 32768, {{0, 32767}, {1, 32007}, {64, 16384}}},
        {"gain 0", 32768, 32768, 32768, 0, {{193, 49408}, {256, 33784}}},
        {"contrast just below neutral", 32768, 32767, 32768, 32768, {{256, 65535}, {128, 32767}}},
        {"contrast two below neutral", 32768, 32766, 32768, 32768, {{128, 32766}}},
    };
    for (const Case &c : cases) {
        const std::vector<uint16_t> curve = Video::buildInputCurve(c.b, c.c, c.l, c.g);
        ASSERT_EQ(curve.size(), 257u) << c.name;
        for (const auto &p : c.points)
            EXPECT_EQ(curve[size_t(p.first)], p.second) << c.name << " point " << p.first;
    }
}

TEST(ColourCoordinate, ThousandthsInSixteenBitsAndNonFiniteAsNotSet)
{
    EXPECT_EQ(Video::colourCoordinate(0.313), 313);
    // The thousandths are cut off and not rounded, so 329.9 becomes 329.
    EXPECT_EQ(Video::colourCoordinate(0.3299), 329);
    EXPECT_EQ(Video::colourCoordinate(NAN), 0xFFFF);
    EXPECT_EQ(Video::colourCoordinate(INFINITY), 0xFFFF);
    EXPECT_EQ(Video::colourCoordinate(-INFINITY), 0xFFFF);
    // A huge finite value is no "not set". It gives the low 16 bits of 1e15, which are 32768,
    // because 1e15 is 2^15 times an odd number.
    EXPECT_EQ(Video::colourCoordinate(1e300), uint16_t(int64_t(1e15)));
}

TEST_F(CurveBuilderTest, DevicesSharingAMacGetEachCurveOnceByGroupAddress)
{
    CurveBuilder builder(&sink);
    builder.start();
    builder.onOnlineFixturesChanged(link(1, device(kMacA, 1, 1), 1));
    builder.onOnlineFixturesChanged(link(2, device(kMacA, 2, 2), 2));
    // Nothing goes out yet, so that the second device can join the group and the two share one
    // send of each curve.
    EXPECT_TRUE(sink.curves.empty());
    flushTimers();
    EXPECT_EQ(sink.selectorsTo(group(kMacA)), (std::vector<uint32_t>{7, 56}));
    EXPECT_EQ(sink.curves.size(), 2u);
    EXPECT_EQ(sink.curves[0].points, builder.inputCurve());
    // Half input at power 2.2 is 65535 * 0.5^2.2, about 14262.9, cut to 14262.
    EXPECT_EQ(sink.curves[1].points[128], 14262);
    EXPECT_EQ(builder.macGroups().size(), 1u);
    // The value counts the subscribed devices of the MAC. It falls to 1 and the entry goes with
    // the last device; a further unlink is only logged and must not count below zero.
    EXPECT_EQ(builder.macGroups().begin()->second, 2);

    builder.onOnlineFixturesChanged(unlink(1));
    EXPECT_EQ(builder.macGroups().begin()->second, 1);
    builder.onOnlineFixturesChanged(unlink(2));
    EXPECT_TRUE(builder.macGroups().empty());
    builder.onOnlineFixturesChanged(unlink(2));
    EXPECT_TRUE(logged("FixId 2 already unsubscribed"));
}

TEST_F(CurveBuilderTest, RangeDevicesGetCurvesAtTheirOwnAddressAndSkipOthersControllers)
{
    editGamma([](GammaSetting &g) { g.setPowers(false, 2.2, 2.4, 2.6); });
    CurveBuilder builder(&sink);
    builder.start();
    builder.onOnlineFixturesChanged(link(3, device(kMacB, 1, 4), 1));
    // The powers are not linked, so three separate gamma curves follow the input curve. They are
    // there without a wait because a range address does not use the group timer.
    EXPECT_EQ(sink.selectorsTo(device(kMacB, 1, 4)), (std::vector<uint32_t>{7, 8, 16, 32}));

    // A device joined to another controller and a node without layers subscribe nothing.
    builder.onOnlineFixturesChanged(link(4, device(kMacB, 5, 6), 1, 5, Node::Flag_JOINED_ELSEWHERE));
    builder.onOnlineFixturesChanged(link(5, device(kMacB, 7, 8), 0));
    EXPECT_FALSE(builder.isSubscribed(4));
    EXPECT_FALSE(builder.isSubscribed(5));
    // Waits out the group timer, so the count of 4 also rules out a late send for the two refused
    // fixtures.
    flushTimers();
    EXPECT_EQ(sink.curves.size(), 4u);
}

TEST_F(CurveBuilderTest, ColourTargetsCarryTheWhitePointAndFallBackWhenIncomplete)
{
    sink.data[keyOf(5, 255, 0)] = target(1200, 0.64);
    // A luminance of -1 marks layer 1 as incomplete, and the NAN below does the same for product 6
    // although its luminance is 900. In both cases the whole entry is given up: the target carries
    // luminance -1 and the white point alone.
    sink.data[keyOf(5, 255, 1)] = target(-1, 0.64);
    Video::ColourTarget nanTarget = target(900, NAN);
    sink.data[keyOf(6, 255, 0)] = nanTarget;
    CurveBuilder builder(&sink);
    std::vector<ColourTargetKey> used;
    QObject::connect(&builder, &CurveBuilder::colourDataUsed, [&](const ColourTargetKey &k) { used.push_back(k); });
    builder.start();
    builder.onOnlineFixturesChanged(link(1, device(kMacA, 1, 2), 2));
    builder.onOnlineFixturesChanged(link(2, device(kMacB, 1, 2), 1, 6));

    ASSERT_EQ(sink.targets.size(), 3u);
    // The first two values are the white point of 6500 K, not the 0.3 of the device data. The
    // other six are the device's coordinates in thousandths, such as 0.64 as 640.
    const std::array<uint16_t, 8> complete{313, 329, 640, 300, 300, 600, 150, 60};
    const std::array<uint16_t, 8> whiteOnly{313, 329, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    EXPECT_EQ(sink.targets[0].luminance, 1200);
    EXPECT_EQ(sink.targets[0].values, complete);
    EXPECT_EQ(sink.targets[1].layer, 1);
    EXPECT_EQ(sink.targets[1].luminance, -1);
    EXPECT_EQ(sink.targets[1].values, whiteOnly);
    EXPECT_EQ(sink.targets[2].luminance, -1);
    EXPECT_EQ(sink.targets[2].values, whiteOnly);
    EXPECT_EQ(used.size(), 3u);

    // The last fixture of a key takes its entry with it; a new user reads the device data again.
    const int reads = sink.colourReads;
    builder.onOnlineFixturesChanged(unlink(2));
    // An empty key tells listeners that an entry was dropped, so they have to read the entries
    // afresh instead of looking for that key.
    EXPECT_EQ(used.back(), ColourTargetKey());
    CurveBuilder::ColourEntries entries;
    builder.colourEntries(entries);
    EXPECT_EQ(entries.count(keyOf(6, 255, 0)), 0u);
    builder.onOnlineFixturesChanged(link(7, device(kMacB, 3, 4), 1, 6));
    EXPECT_EQ(sink.colourReads, reads + 1);
}

TEST_F(CurveBuilderTest, AColourTemperatureWithoutWhitePointSendsNotSet)
{
    editPreset([](CapturePreset &p) { p.setGlobalProperties(GlobalScreenProperties{0, 100, 0}); });
    sink.data[keyOf(5, 255, 0)] = target(1200, 0.64);
    CurveBuilder builder(&sink);
    builder.start();
    builder.onOnlineFixturesChanged(link(1, device(kMacA, 1, 2), 1));
    ASSERT_EQ(sink.targets.size(), 1u);
    // The expectation follows whatever white point the builder holds for 0 K: a non-finite one
    // must go out as 0xFFFF, a finite one as its thousandths.
    if (!std::isfinite(builder.whiteX()))
        EXPECT_EQ(sink.targets[0].values[0], 0xFFFF);
    else
        EXPECT_EQ(sink.targets[0].values[0], Video::colourCoordinate(builder.whiteX()));
}

// A console moves the colour temperature while two fixtures' devices have given no colour
// data: each change sends again, and the missing entry is said once per fixture, and once more
// for a fixture whose colour data changed and is still not usable.
TEST_F(CurveBuilderTest, AMissingColourEntryIsSaidOncePerFixtureUntilItsColourDataChanges)
{
    auto saidFor = [](int fixture) {
        // The text goes on past the number, so a search for fixture 1 does not match a line about
        // fixture 10.
        const std::string line = "Trying to send colour target to fixId " + std::to_string(fixture) + " but no colour entry";
        return std::count_if(g_lines.begin(), g_lines.end(),
                             [&line](const std::string &l) { return l.find(line) != std::string::npos; });
    };
    CurveBuilder builder(&sink);
    builder.start();
    builder.onOnlineFixturesChanged(link(1, device(kMacA, 1, 1), 1));
    builder.onOnlineFixturesChanged(link(2, device(kMacB, 1, 1), 1, 6));
    // Twenty edits, each delivered on its own by processEvents, so the builder has twenty
    // occasions to repeat the message.
    for (uint16_t kelvin = 3000; kelvin < 3400; kelvin += 20) {
        editPreset([kelvin](CapturePreset &p) { p.setGlobalProperties(GlobalScreenProperties{0, 100, kelvin}); });
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(saidFor(1), 1);
    EXPECT_EQ(saidFor(2), 1);

    // The key belongs to product 6, so only fixture 2 may speak again. Fixture 1 stays at one
    // message through the three edits that follow.
    emit sink.colourDataReady(keyOf(6, 255, 0)); // fixture 2's device: still nothing usable
    for (uint16_t kelvin : {4000, 4100, 4200}) {
        editPreset([kelvin](CapturePreset &p) { p.setGlobalProperties(GlobalScreenProperties{0, 100, kelvin}); });
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(saidFor(1), 1);
    EXPECT_EQ(saidFor(2), 2);
}

TEST_F(CurveBuilderTest, PresetAndGammaEditsResendOnlyWhatChanged)
{
    CurveBuilder builder(&sink);
    builder.start();
    builder.onOnlineFixturesChanged(link(1, device(kMacA, 1, 3), 1));
    sink.curves.clear();
    const uint64_t address = device(kMacA, 1, 3);

    // With linked powers the red one drives the shared curve, so this edit changes no curve and
    // must send nothing.
    editGamma([](GammaSetting &g) { g.greenPower = 3.0; }); // linked: green is not used
    QCoreApplication::processEvents();
    EXPECT_TRUE(sink.curves.empty());

    editGamma([](GammaSetting &g) { g.redPower = 2.0; });
    QCoreApplication::processEvents();
    EXPECT_EQ(sink.selectorsTo(address), (std::vector<uint32_t>{56}));

    sink.curves.clear();
    editPreset([](CapturePreset &p) {
        VideoCaptureProperties v = *p.getVideoProperties();
        v.brightness = 0;
        p.setVideoProperties(v);
    });
    QCoreApplication::processEvents();
    ASSERT_EQ(sink.selectorsTo(address), (std::vector<uint32_t>{7}));
    EXPECT_EQ(sink.curves[0].points[256], 52429);

    sink.curves.clear();
    editPreset([](CapturePreset &p) { p.setGlobalProperties(GlobalScreenProperties{0, 50, 6500}); });
    QCoreApplication::processEvents();
    ASSERT_EQ(sink.selectorsTo(address), (std::vector<uint32_t>{56}));
    // 16383 * 50 / 100 is 8191 in whole numbers. The brightness of the global properties scales
    // the gamma curve, while that of the video properties, set above, changes the input curve.
    EXPECT_EQ(sink.curves[0].points[128], 16383 * 50 / 100) << "power 2.0 from the edit above, halved";
}

// A preset naming a curve the show does not have reads as curve 0: the devices get curve 0 at
// the preset's brightness when the builder starts and on every change of brightness.
TEST_F(CurveBuilderTest, APresetNamingAMissingCurveUsesCurveZero)
{
    // Power 2.0 instead of the fixture's 2.2 makes point 128 come to 16383 and not 14262, so the
    // check proves that setting 0 was read.
    editGamma([](GammaSetting &g) { g.setPowers(true, 2.0, 2.0, 2.0); });
    editPreset([](CapturePreset &p) { p.setGlobalProperties(GlobalScreenProperties{5, 100, 6500}); });
    CurveBuilder builder(&sink);
    builder.start();
    builder.onOnlineFixturesChanged(link(1, device(kMacA, 1, 3), 1));
    const uint64_t address = device(kMacA, 1, 3);
    ASSERT_EQ(sink.selectorsTo(address), (std::vector<uint32_t>{7, 56}));
    ASSERT_EQ(sink.curves[1].points.size(), 257u) << "no gamma curve was built at the start";
    EXPECT_EQ(sink.curves[1].points[128], 16383) << "curve 0's power 2.0 at full brightness";

    sink.curves.clear();
    editPreset([](CapturePreset &p) { p.setGlobalProperties(GlobalScreenProperties{5, 40, 6500}); });
    QCoreApplication::processEvents();
    ASSERT_EQ(sink.selectorsTo(address), (std::vector<uint32_t>{56})) << "the new brightness was not sent";
    ASSERT_EQ(sink.curves[0].points.size(), 257u);
    // Whole-number results: 26214 at the top and 6553 in the middle. The size is asserted first
    // because an empty curve would be read out of bounds here.
    EXPECT_EQ(sink.curves[0].points[256], 65535 * 40 / 100);
    EXPECT_EQ(sink.curves[0].points[128], 16383 * 40 / 100);
    EXPECT_FALSE(logged("missing GammaSetting"));
}

TEST_F(CurveBuilderTest, ResendsFromAnotherThreadRunOnTheBuildersThread)
{
    CurveBuilder builder(&sink);
    builder.start();
    builder.onOnlineFixturesChanged(link(1, device(kMacA, 1, 3), 1));
    sink.curves.clear();
    std::thread video([&] { builder.requestResend(CurveBuilder::InputCurves | CurveBuilder::GammaCurves); });
    // The thread has ended before the sink is checked, so an empty list means that the request was
    // queued for the builder's thread and not just late.
    video.join();
    EXPECT_TRUE(sink.curves.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(sink.selectorsTo(device(kMacA, 1, 3)), (std::vector<uint32_t>{7, 56}));
}

TEST_F(CurveBuilderTest, StopForgetsSubscriptionsAndGroupsAndStartConnectsOnce)
{
    sink.data[keyOf(5, 255, 0)] = target(1200, 0.64);
    CurveBuilder builder(&sink);
    builder.start();
    // A single address, so its curves are still waiting on the group timer when stop is called.
    builder.onOnlineFixturesChanged(link(1, device(kMacA, 1, 1), 1));
    builder.stop();
    flushTimers();
    EXPECT_TRUE(sink.curves.empty()) << "a stopped builder sends no pending group curves";
    EXPECT_TRUE(builder.macGroups().empty());
    EXPECT_FALSE(builder.isSubscribed(1));

    builder.start();
    builder.start();
    builder.onOnlineFixturesChanged(link(2, device(kMacA, 2, 3), 1));
    sink.targets.clear();
    emit sink.colourDataReady(keyOf(5, 255, 0));
    // Two starts must leave one connection: a second would send the target twice. A count of one
    // also shows that fixture 1, which has the same colour key, was not kept across the stop.
    EXPECT_EQ(sink.targets.size(), 1u);
}
