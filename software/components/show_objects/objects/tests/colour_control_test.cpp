/*
 * Tests how a colour control decides which fixtures it drives, how many segments it splits them
 * into and how many DMX channels it needs from a given start address. The first tests need no show
 * and check reading from a stream, mode handling and channel decoding on plain values. The others
 * share a test class that registers an additional fixture type and builds a small show whose
 * objects later tables refer to by id. Those tests call addShow before creating layouts,
 * calculators or summaries, because controls hold only array and object ids and find their targets
 * in the show. Expected numbers follow from the fixtures' pixel counts and from the rule for
 * segments that meet the end of a 512-channel universe.
 */
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/colour_controls/control_targets.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/project/project_properties.h"

#include "support/logged_lines.h"
#include "show_support/show_database.h"
#include "show_support/test_templates.h"
#include "support/token_stream.h"

#include <gtest/gtest.h>

using namespace ShowObjects;
using namespace ShowObjects::Control::Colour;
using namespace ShowObjectsTest;

namespace {

// addShow looks the template up by this key, so the template registered in SetUp has to carry the
// same one.
const FixtureTypeKey kDmxModeKey{0x5A4B, 5, 1, 0};

// Builds a type with two modes of its own, which the footprint tests rely on. Mode 2 takes 3
// channels: two for the 16-bit Dimmer and one for Strobe. Mode 5 takes one Dimmer channel plus
// Red, Green and Blue per segment; with one pixel per segment on the 4 x 1 layer that is 1 + 4 * 3
// = 13.
FixtureTemplate dmxModeTemplate()
{
    FixtureTemplate t = panelTemplate(kDmxModeKey, "Moded", {{4, 1}});
    DmxMode plain;
    plain.value = 2;
    plain.channels = {{"Dimmer", DmxChannel::BitDepth_16}, {"Strobe", DmxChannel::BitDepth_8}};
    DmxMode segmented;
    segmented.value = 5;
    segmented.channels = {{"Dimmer", DmxChannel::BitDepth_8}};
    segmented.addLayerChannel(0, {"Red", DmxChannel::BitDepth_8});
    segmented.addLayerChannel(0, {"Green", DmxChannel::BitDepth_8});
    segmented.addLayerChannel(0, {"Blue", DmxChannel::BitDepth_8});
    segmented.pixelsPerSegment = 1;
    t.dmxModes.modes = {plain, segmented};
    t.dmxModes.modeFeatureId = 9;
    return t;
}

// Holds the show setup for the tests that need real fixtures and groups. Changing a size, an id or
// a group member here changes expected values in several tables below.
class ColourControls : public ShowDatabaseTest {
protected:
    void SetUp() override
    {
        ShowDatabaseTest::SetUp();
        // Has to happen before addShow, which dereferences the result of findTemplate for this
        // type without checking it.
        FixtureLibrary::instance().addShowTemplate(dmxModeTemplate(), 280);
    }

    // Fixtures 0-3 one-layer panels (16 x 8), 4 a moded type, 5 a strip of 50
    // pixels; group 0 holds 0 and 1, group 1 holds 0 and 4 (mixed types).
    void addShow(uint32_t boundaryRule)
    {
        FixtureLibrary& library = FixtureLibrary::instance();
        Archive::ChangeContext context;
        // Four equal panels let group 0 hold two fixtures of one type while 2 and 3 stay outside
        // it, so membership can be tested both ways.
        for (uint32_t id = 0; id < 4; ++id)
            Archive::addObject(FIXTURE_ARRAY_ID, id, Archive::ObjectPtr(std::make_unique<Fixture>(
                                                         *library.findTemplate(kOneLayerKey), QVector<QSize>{{16, 8}}, QUuid())));
        Archive::addObject(FIXTURE_ARRAY_ID, 4, Archive::ObjectPtr(std::make_unique<Fixture>(
                                                    *library.findTemplate(kDmxModeKey), QVector<QSize>{{4, 1}}, QUuid())));
        // The 50 pixels are the basis of the segment arithmetic: 5 pixels a segment give 10
        // segments, 7 give 8.
        auto strip = std::make_unique<Fixture>(*library.findTemplate(kVariableKey), QVector<QSize>{{50, 1}}, QUuid());
        Archive::addObject(FIXTURE_ARRAY_ID, 5, Archive::ObjectPtr(std::move(strip)));
        auto g0 = std::make_unique<Group>();
        g0->addFixture(0);
        g0->addFixture(1);
        Archive::addObject(GROUP_ARRAY_ID, 0, Archive::ObjectPtr(std::move(g0)));
        auto g1 = std::make_unique<Group>();
        g1->addFixture(0);
        g1->addFixture(4);
        Archive::addObject(GROUP_ARRAY_ID, 1, Archive::ObjectPtr(std::move(g1)));
        auto project = std::make_unique<ProjectProperties>();
        // The control's own footprint() takes no rule as an argument, so tests comparing it with a
        // DmxFootprintCalculator pass the same value here and to the calculator.
        project->dmxUniverseBoundaryBehaviour = boundaryRule;
        Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, Archive::ObjectPtr(std::move(project)));
        context.commit();
    }

    // Makes an sACN control on universe 3 without pixel flip. The argument order differs from the
    // constructor's: modeValue comes last here but goes in before rule and value. With rule 0,
    // value is the number of pixels per segment; with rule 1 it is the number of segments.
    static ColourControl control(uint32_t array, uint32_t object, uint8_t kind, uint16_t address = 1, uint8_t rule = 0,
                                 uint16_t value = 0, uint8_t modeValue = 0)
    {
        return ColourControl(Control::sACN, 3, address, array, object, kind, modeValue, rule, value, false);
    }
};

}  // namespace

// Checks that older streams still load. The mode value is present from version 143, the pixel map
// rule and value from 170 and the flip flag from 230, so the table takes the versions on both
// sides of each step. A field absent from the stream must come out as zero or false.
TEST(ColourControl, StreamVersionTable)
{
    struct Case { uint16_t v; uint8_t modeValue; uint8_t rule; uint16_t value; bool flip; };
    const Case cases[] = {{142, 0, 0, 0, false}, {143, 7, 0, 0, false}, {169, 7, 0, 0, false},
                          {170, 7, 1, 9, false}, {229, 7, 1, 9, false}, {230, 7, 1, 9, true}};
    for (const Case& c : cases) {
        TokenWriter w;
        // This part is the same in the versions tested. Types and order must match what read()
        // takes, since the stream is a plain sequence of tokens.
        w.put("", int32_t(8)).put("", uint16_t(2)).put("", uint16_t(100)).put("", uint32_t(6)).put("", uint32_t(4))
            .put("", int32_t(4));
        if (c.v >= 143)
            w.put("", uint8_t(7));
        if (c.v >= 170)
            w.put("", uint8_t(1)).put("", uint16_t(9));
        if (c.v >= 230)
            w.put("", true);
        TokenInStream in = w.reader(c.v);
        ColourControl cc;
        ASSERT_NO_THROW(cc.read(in)) << c.v;
        // Catches a reader that skips a field the version does contain, which the no-throw check
        // alone would let through.
        EXPECT_TRUE(in.atEnd());
        EXPECT_EQ(cc.inputProtocol, 8);
        EXPECT_EQ(cc.controlledArray, 6u);
        EXPECT_EQ(cc.dmxModeValue, c.modeValue) << c.v;
        EXPECT_EQ(cc.pixelMapMode(), (PixelMapMode{c.rule, c.value, c.flip})) << c.v;
        EXPECT_EQ(roundTrip(cc), cc);
    }
}

TEST(ColourControl, ModesAndPatchRules)
{
    ColourControl cc;
    // The fixture's own modes need a mode value, so leaving it out throws instead of falling back
    // to a default.
    EXPECT_THROW(cc.setMode(FixtureDmxMode, std::nullopt), std::bad_optional_access);
    cc.setMode(FixtureDmxMode, 3);
    EXPECT_EQ(cc.mode(), ExactMode::dmx(3));
    cc.setMode(Rgb, std::nullopt);
    // The value 3 set just before must not show through once the kind is one without a mode value.
    EXPECT_EQ(cc.mode(), ExactMode::of(Rgb));
    // A DMX mode without a value is distinct from mode 0 and sorts before it, which matters for
    // the std::set of modes used further down.
    EXPECT_TRUE(ExactMode::of(FixtureDmxMode) < ExactMode::dmx(0));
    EXPECT_TRUE(ExactMode::dmx(1) < ExactMode::dmx(2));

    // The last channel is start + count - 1, so three RGB channels fit at 510 (ending at 512) but
    // not at 511. A pixel map on sACN may run into further universes if its first segment still
    // fits, as at 510; on DMX the same 600 channels are refused.
    struct Patch { uint32_t start; uint8_t kind; uint32_t protocol; uint32_t count; bool span; bool fits; };
    const Patch patches[] = {
        {511, PixelMap, Control::sACN, 600, true, false}, {510, PixelMap, Control::sACN, 600, true, true},
        {510, PixelMap, Control::DMX, 600, true, false},  {1, Rgb, Control::DMX, 3, false, true},
        {513, Intensity, Control::DMX, 1, false, false},  {510, Rgb, Control::DMX, 3, false, true},
        {511, Rgb, Control::DMX, 3, false, false},        {511, Hybrid, Control::DMX, 2, false, false},
        // A Hybrid control's segments follow three leading channels: from 510 on it has no footprint.
        {509, Hybrid, Control::ArtNet, 6, true, true},    {510, Hybrid, Control::ArtNet, 6, true, false},
    };
    for (const Patch& p : patches)
        EXPECT_EQ(dmxPatchFits(p.start, p.kind, p.protocol, p.count, p.span), p.fits) << p.start << " kind " << int(p.kind);
    EXPECT_EQ(legacyModeToKind(3), Hybrid);
    // A legacy number without a counterpart becomes None, and in the other direction a kind
    // without a legacy number gives an empty optional.
    EXPECT_EQ(legacyModeToKind(9), None);
    EXPECT_EQ(kindToLegacyMode(PixelMap), std::optional<uint8_t>(4));
    EXPECT_FALSE(kindToLegacyMode(ShowObjects::Control::Colour::GlobalControl).has_value());
    EXPECT_TRUE(modeSupportsPixelFlip(Hybrid, nullptr));
    EXPECT_FALSE(modeSupportsPixelFlip(FixtureDmxMode, nullptr));
}

TEST(ColourControl, ChannelValuesAndDefaults)
{
    // Seven distinct bytes, so a returned value shows which position was read: 0x0a is byte 0 and
    // 0x10 is byte 6.
    const QByteArray data = QByteArray::fromHex("0a0b0c0d0e0f10");
    EXPECT_EQ(controlChannelValue(Intensity, 0, 1, data), 0x0bu);
    EXPECT_EQ(controlChannelValue(Rgb, 3, 0, data), 0x0cu);
    // Channel 0 of Basic is 16 bits wide and joins bytes 0 and 1, high byte first. That shifts the
    // later ones along, so channel 2 is found at byte 3.
    EXPECT_EQ(controlChannelValue(Basic, 0, 0, data), 0x0a0bu);
    EXPECT_EQ(controlChannelValue(Basic, 2, 0, data), 0x0du);
    // Hybrid colour data begins after three leading bytes: channel 1 reads byte 3, and channel 3
    // with a third argument of 1 reads byte 6.
    EXPECT_EQ(controlChannelValue(Hybrid, 1, 0, data), 0x0du);
    EXPECT_EQ(controlChannelValue(Hybrid, 3, 1, data), 0x10u);
    EXPECT_EQ(controlChannelValue(Hybrid, 3, 5, data), 0u);  // past the data
    EXPECT_EQ(controlChannelValue(PixelMap, 1, 0, data), 0u);
    EXPECT_TRUE(hybridSwitchLow(0, data));
    // The first two bytes are zero, so the third decides: 0x80 does not count as low, while 0x0c
    // in the data above does.
    EXPECT_FALSE(hybridSwitchLow(0, QByteArray::fromHex("000080")));
    EXPECT_EQ(controlDefaultValue(Intensity, 0), 255u);
    EXPECT_EQ(controlDefaultValue(Rgb, 2), 255u);
    // Full value for a 16-bit channel, where the 8-bit ones start at 255.
    EXPECT_EQ(controlDefaultValue(Basic, 0), 65535u);
    EXPECT_EQ(controlDefaultValue(ShowObjects::Control::Colour::GlobalControl, 0), 0u);
    // Three leading channels plus three for each of the two segments.
    EXPECT_EQ(modeChannelTexts(Hybrid, 2).size(), 9);
    EXPECT_EQ(modeDisplayText(PixelMap), "T6 - Pixel Map");
}

TEST_F(ColourControls, TargetsAndSegments)
{
    addShow(1);
    // Zero pixels per segment gives no segments at all, and the footprint tests rely on such a
    // control having no footprint.
    EXPECT_EQ(control(FIXTURE_ARRAY_ID, 5, PixelMap, 1, 0, 0).segmentCount(), 0u);
    EXPECT_EQ(control(FIXTURE_ARRAY_ID, 5, PixelMap, 1, 0, 7).segmentCount(), 8u);  // ceil(50 / 7)
    EXPECT_EQ(control(FIXTURE_ARRAY_ID, 5, PixelMap, 1, 1, 12).segmentCount(), 12u);
    // Fixture 77 does not exist. The count falls back to 1, as it does for kinds that are not
    // split into segments.
    EXPECT_EQ(control(FIXTURE_ARRAY_ID, 77, PixelMap, 1, 0, 7).segmentCount(), 1u);
    EXPECT_EQ(control(FIXTURE_ARRAY_ID, 5, Rgb).segmentCount(), 1u);

    const ColourControl onGroup = control(GROUP_ARRAY_ID, 0, Rgb);
    EXPECT_TRUE(onGroup.controlsFixture(1));
    EXPECT_FALSE(onGroup.controlsFixture(2));
    EXPECT_EQ(onGroup.fixtureTypeKey(), kOneLayerKey);
    const ColourControl deletedGroup = control(GROUP_ARRAY_ID, 9, Rgb);
    EXPECT_EQ(deletedGroup.controlledFixtures().count(), 0u);
    // The bit set keeps its full size even when no bit is set, so callers can still index it by
    // fixture id.
    EXPECT_EQ(deletedGroup.controlledFixtures().size(), MAX_N_FIXTURE_OBJECTS);
    EXPECT_EQ(deletedGroup.fixtureTypeKey(), FixtureTypeKey());
    EXPECT_TRUE(control(99, 3, Rgb).controlsFixture(3));  // other arrays count as fixtures

    FixtureLibrary& library = FixtureLibrary::instance();
    // Group 1 mixes two types, so there is no single layout to return and the result is empty.
    EXPECT_TRUE(ControlTargetLayout::forControl(control(GROUP_ARRAY_ID, 1, FixtureDmxMode), library).isEmpty());
    const ControlTargetLayout layout = onGroup.targetLayout();
    // One layer of 16 x 8 pixels, counted for one panel and not summed over the group's two
    // members.
    EXPECT_EQ(layout.pixelCounts, QVector<uint64_t>{128});
}

TEST_F(ColourControls, TargetsThatCannotBeFoundAreLoggedOncePerCall)
{
    addShow(1);
    // These strings contain the text of the checked expressions, so renaming a variable in those
    // checks changes the message and has to be followed here.
    const QString groupMissing = QStringLiteral("Logic error: 'oGroup' is FALSE");
    const QString otherArray = QStringLiteral("Logic error: 'controlledArrayId == ShowObjects::FIXTURE_ARRAY_ID' is FALSE");
    struct Case {
        const char* what;
        ColourControl control;
        int groupLines;
        int arrayLines;
    };
    const Case cases[] = {
        {"deleted group", control(GROUP_ARRAY_ID, 9, Rgb), 1, 0},
        {"existing group", control(GROUP_ARRAY_ID, 0, Rgb), 0, 0},
        {"fixture", control(FIXTURE_ARRAY_ID, 5, Rgb), 0, 0},
        {"other array", control(99, 3, Rgb), 0, 1},
    };
    for (const Case& c : cases) {
        // The second call shows that the message is neither suppressed after the first one nor
        // repeated within a call.
        for (int call = 1; call <= 2; ++call) {
            // Created inside the loop so that the counts start from zero for each call.
            LoggedLines log;
            c.control.controlledFixtures();
            EXPECT_EQ(log.count(groupMissing), c.groupLines) << c.what << ", call " << call;
            EXPECT_EQ(log.count(otherArray), c.arrayLines) << c.what << ", call " << call;
            // Guards against other messages that the two specific counts would miss.
            EXPECT_EQ(log.total(), c.groupLines + c.arrayLines) << c.what;
        }
    }
}

TEST_F(ColourControls, FootprintTable)
{
    addShow(1);  // keep each segment's RGB channels in one universe
    const FixtureLibrary& library = FixtureLibrary::instance();
    const DmxFootprintCalculator keep(1, library);
    const DmxFootprintCalculator every(0, library);
    // 170 segments of three channels use 510 of the 512, so both rules agree. With one more, the
    // keeping rule skips channels 511 and 512 and needs 510 + 2 + 3 = 515, while the other runs
    // straight on to 513.
    EXPECT_EQ(keep.boundaryChannelCount(1, 170), 510u);
    EXPECT_EQ(every.boundaryChannelCount(1, 170), 510u);
    EXPECT_EQ(keep.boundaryChannelCount(1, 171), 515u);
    EXPECT_EQ(every.boundaryChannelCount(1, 171), 513u);
    // From 400 there are 113 channels left: 37 segments take 111, 2 are skipped and the other 13
    // segments take 39, which makes 152.
    EXPECT_EQ(keep.boundaryChannelCount(400, 50), 152u);
    // The first universe is used up whole by 170 segments and two skipped channels. The other 171
    // segments need 513 channels and again skip two.
    EXPECT_EQ(keep.boundaryChannelCount(1, 341), 512u + 3 * 171 + 2);

    // footprint() is what the devices are driven with: on a group of mixed types in a type's
    // own mode that is the largest member's mode, where forControl has no one answer.
    struct Case { ColourControl c; std::optional<uint32_t> expected; std::optional<uint32_t> driven = std::nullopt; };
    // Hybrid with 170 segments comes to 515 because the three leading channels leave 509: 169
    // segments take 507, two are skipped and the last segment takes three in the next universe.
    const Case cases[] = {
        {control(FIXTURE_ARRAY_ID, 0, Intensity), 1},
        {control(FIXTURE_ARRAY_ID, 0, Basic), 5},
        {control(FIXTURE_ARRAY_ID, 0, ShowObjects::Control::Colour::GlobalControl), 4},
        {control(FIXTURE_ARRAY_ID, 0, None), std::nullopt},
        {control(FIXTURE_ARRAY_ID, 5, Hybrid, 510, 1, 10), std::nullopt},
        {control(FIXTURE_ARRAY_ID, 5, Hybrid, 1, 1, 170), 515},
        {control(FIXTURE_ARRAY_ID, 5, PixelMap, 1, 1, 170), 510},
        {control(FIXTURE_ARRAY_ID, 5, PixelMap, 512, 1, 1), 4},  // channel 512 left free, then 3
        {control(FIXTURE_ARRAY_ID, 5, PixelMap, 1, 0, 5), 30},  // 50 pixels, 10 segments
        {control(FIXTURE_ARRAY_ID, 5, PixelMap, 1, 0, 0), std::nullopt},
        {control(FIXTURE_ARRAY_ID, 4, FixtureDmxMode, 1, 0, 0, 2), 3},
        {control(FIXTURE_ARRAY_ID, 4, FixtureDmxMode, 1, 0, 0, 5), 1 + 4 * 3},
        {control(FIXTURE_ARRAY_ID, 4, FixtureDmxMode, 1, 0, 0, 9), std::nullopt},
        {control(GROUP_ARRAY_ID, 1, FixtureDmxMode, 1, 0, 0, 2), std::nullopt, 3},
        {control(GROUP_ARRAY_ID, 1, FixtureDmxMode, 1, 0, 0, 9), std::nullopt, 0},  // a mode no member has
        {control(GROUP_ARRAY_ID, 9, FixtureDmxMode, 1, 0, 0, 2), std::nullopt, 0},  // a deleted group
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keep.forControl(c.c), c.expected) << "kind " << int(c.c.modeKind) << " at " << c.c.startAddress;
        // A driven value in the table takes precedence; otherwise footprint() must equal the
        // calculator's result, with 0 standing for no footprint.
        EXPECT_EQ(c.c.footprint(), c.driven.value_or(c.expected.value_or(0)));
    }
    // With rule 1 the segment count is given directly, so the pixel count of 0 has no effect.
    // Under rule 0 on the next line, 50 pixels at 5 a segment give 10 segments.
    EXPECT_EQ(keep.hybridForAddress(1, 1, 170, 0), 515u);
    EXPECT_EQ(keep.pixelMapForAddress(1, 0, 5, 50), 30u);
    EXPECT_FALSE(keep.pixelMapForAddress(513, 170).has_value());
    EXPECT_EQ(keep.forControlFixture(control(GROUP_ARRAY_ID, 0, Rgb), 1), 3u);
    // Fixture 4 is not in group 0, so the control has no footprint on it.
    EXPECT_FALSE(keep.forControlFixture(control(GROUP_ARRAY_ID, 0, Rgb), 4).has_value());
    EXPECT_EQ(keep.forFixtureMode(2, 4), 3u);
    // Group 1 also holds a panel that lacks mode 2, so the group as a whole has no answer even
    // though fixture 4 does.
    EXPECT_FALSE(keep.forGroupMode(2, 1).has_value());
}

TEST_F(ColourControls, LastUniverseAndAddresses)
{
    addShow(0);
    ColourControl pm = control(FIXTURE_ARRAY_ID, 5, PixelMap, 1, 1, 170);
    pm.segmentValue = 170;
    pm.inputUniverse = 3;
    EXPECT_EQ(pm.footprint(), 510u);
    EXPECT_EQ(pm.lastUniverse(), 3u);
    // The last channel here is 1 + 512 - 1 = 512, still inside the universe; one channel more ends
    // in the next.
    EXPECT_EQ(dmxEndUniverse(3, 1, 512), 3u);
    EXPECT_EQ(dmxEndUniverse(3, 1, 513), 4u);
    // The third argument counts from 1, so 1 means the start address itself. The second channel
    // from 512 would be 513, which wraps to channel 1 of universe 3.
    EXPECT_EQ(dmxChannelAddress(2, 512, 2), std::make_pair(3u, 1u));
    EXPECT_EQ(dmxChannelAddress(2, 5, 1), std::make_pair(2u, 5u));
    EXPECT_EQ(control(FIXTURE_ARRAY_ID, 0, Rgb).lastUniverse(), 3u);
}

TEST_F(ColourControls, OfferedModesTable)
{
    addShow(0);
    const FixtureLibrary& library = FixtureLibrary::instance();
    // With no targets chosen Intensity is still offered, unlike the mixed selection below, which
    // offers nothing.
    EXPECT_EQ(ControlTargetSummary().offeredModes(), std::set<ExactMode>{ExactMode::of(Intensity)});

    Pylon::bitvector moded(MAX_N_FIXTURE_OBJECTS);
    moded.set(4);
    // A type with modes of its own offers just those, without the general kinds such as Intensity
    // or Rgb.
    EXPECT_EQ(ControlTargetSummary::fromFixtures(moded, library).offeredModes(),
              (std::set<ExactMode>{ExactMode::dmx(2), ExactMode::dmx(5)}));

    Pylon::bitvector mixed = moded;
    mixed.set(0);
    const ControlTargetSummary mixedSummary = ControlTargetSummary::fromFixtures(mixed, library);
    EXPECT_TRUE(mixedSummary.offeredModes().empty());
    EXPECT_EQ(mixedSummary.commonTemplate(), nullptr);

    Pylon::bitvector panels(MAX_N_FIXTURE_OBJECTS);
    // Set in descending order on purpose of the check on ids, which must come out ascending.
    panels.set(2);
    panels.set(0);
    const ControlTargetSummary plain = ControlTargetSummary::fromFixtures(panels, library);
    EXPECT_EQ(plain.ids, (QVector<int32_t>{0, 2}));
    EXPECT_FALSE(plain.sizesDiffer());
    EXPECT_EQ(plain.maxLayerPixels(), QVector<uint64_t>{128});
    EXPECT_TRUE(plain.offeredModes().count(ExactMode::of(Basic)));

    const ControlTargetSummary groups = ControlTargetSummary::fromGroups({0, 1}, library);
    EXPECT_EQ(groups.targetArray, int32_t(GROUP_ARRAY_ID));
    // Fixture 0 is in both groups, but types are counted once: the panel type and the moded type.
    EXPECT_EQ(groups.types.size(), 2u);
}

// A group's members may differ in size: its segments and footprint come from the largest
// member it drives, never from its lowest id or from a fixture that shares the group's id.
TEST_F(ColourControls, GroupSegmentsAndFootprintComeFromItsLargestMember)
{
    addShow(0);
    {
        // Group 2 holds the 50-pixel strip 5 and an 80-pixel strip 6; fixture 2, a 16 x 8
        // panel of 128 pixels, stays outside it.
        Archive::ChangeContext context;
        const FixtureTemplate& strip = *FixtureLibrary::instance().findTemplate(kVariableKey);
        // The larger strip gets the higher id. At 2 pixels a segment, taking the lowest member
        // would give 25 segments and taking fixture 2 would give 64, so neither mistake can pass
        // for the correct 40.
        Archive::addObject(FIXTURE_ARRAY_ID, 6,
                           Archive::ObjectPtr(std::make_unique<Fixture>(strip, QVector<QSize>{{80, 1}}, QUuid())));
        auto group = std::make_unique<Group>();
        group->addFixture(5);
        group->addFixture(6);
        Archive::addObject(GROUP_ARRAY_ID, 2, Archive::ObjectPtr(std::move(group)));
        Archive::addObject(GROUP_ARRAY_ID, 3, Archive::ObjectPtr(std::make_unique<Group>()));
        context.commit();
    }
    struct Case {
        const char* what;
        ColourControl c;
        uint32_t segments;
        uint32_t footprint;
    };
    // Three channels a segment: 80 pixels at 2 a segment give 40 segments and 120 channels, and
    // Hybrid adds its three leading channels to 240. The group without members still reports one
    // segment but needs no channels.
    const Case cases[] = {
        {"pixel map, 2 pixels a segment", control(GROUP_ARRAY_ID, 2, PixelMap, 1, 0, 2), 40, 120},
        {"hybrid, 1 pixel a segment", control(GROUP_ARRAY_ID, 2, Hybrid, 1, 0, 1), 80, 243},
        {"segments per fixture", control(GROUP_ARRAY_ID, 2, PixelMap, 1, 1, 4), 4, 12},
        {"a group without members", control(GROUP_ARRAY_ID, 3, PixelMap, 1, 0, 2), 1, 0},
        {"a fixture's own pixels", control(FIXTURE_ARRAY_ID, 6, PixelMap, 1, 0, 2), 40, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.c.segmentCount(), c.segments);
        EXPECT_EQ(c.c.footprint(), c.footprint);
    }
}

// Every path judges a start address by the footprint the control has there.
TEST_F(ColourControls, PatchFitsAtTheNewAddress)
{
    addShow(1);  // keep each segment's RGB channels in one universe
    struct Case {
        const char* what;
        ColourControl c;
        uint32_t address;
        bool fits;
    };
    ColourControl dmxPixelMap = control(FIXTURE_ARRAY_ID, 5, PixelMap, 1, 1, 2);
    // Set afterwards because control() always makes sACN controls, and plain DMX cannot continue
    // into another universe.
    dmxPixelMap.inputProtocol = Control::DMX;
    // The controls themselves start at 1; only the address passed in is judged. On DMX from 507
    // two segments take 507-509 and 510-512. From 508 the second would need 511-513, so the rule
    // moves it to the next universe and the patch is refused.
    const Case cases[] = {
        {"hybrid runs on at 509", control(FIXTURE_ARRAY_ID, 5, Hybrid, 1, 0, 1), 509, true},
        {"hybrid at 510 has no footprint", control(FIXTURE_ARRAY_ID, 5, Hybrid, 1, 0, 1), 510, false},
        {"pixel map runs on at 510", control(FIXTURE_ARRAY_ID, 5, PixelMap, 1, 0, 1), 510, true},
        {"pixel map at 511", control(FIXTURE_ARRAY_ID, 5, PixelMap, 1, 0, 1), 511, false},
        {"no segments, no footprint", control(FIXTURE_ARRAY_ID, 5, PixelMap, 1, 0, 0), 1, false},
        {"two segments on DMX end at 512", dmxPixelMap, 507, true},
        {"at 508 the second segment moves past the universe", dmxPixelMap, 508, false},
        {"rgb at 510", control(FIXTURE_ARRAY_ID, 0, Rgb), 510, true},
        {"rgb at 511", control(FIXTURE_ARRAY_ID, 0, Rgb), 511, false},
        {"past the universe", control(FIXTURE_ARRAY_ID, 0, Intensity), 513, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.c.patchFitsAt(c.address), c.fits) << c.what;
}
