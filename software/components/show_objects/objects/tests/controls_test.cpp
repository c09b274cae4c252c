/*
 * Pins down how control inputs turn into positions and names, and which of their values reach a
 * stored show. The universe cases cover text, ranges and the token group; the motion cases feed
 * raw values into one axis at a time and read the position back, then compare stored layouts; the
 * global control case separates the stored start address from live component values. Cloned
 * controls keep live values but lose their object id.
 */
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"

#include "support/token_stream.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ShowObjects;
using namespace ShowObjectsTest;

TEST(ControlUniverse, NamesAndRanges)
{
    EXPECT_EQ(Control::Universe::toString(Control::sACN, 63999), "sACN 63999");
    EXPECT_EQ(Control::Universe::toString(Control::ArtNet, 1), "Art-Net 1");
    // An unknown protocol has an empty name, yet the space before the number remains.
    EXPECT_EQ(Control::Universe::toString(16, 5), " 5");
    EXPECT_EQ(inputProtocolName(Control::K2), "K2");
    EXPECT_EQ(inputProtocolName(3), "");
    using R = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(Control::universeRange(Control::DMX), R(0, 0));
    EXPECT_EQ(Control::universeRange(Control::K2), R(0, 0));
    EXPECT_EQ(Control::universeRange(Control::ArtNet), R(1, 32768));
    EXPECT_EQ(Control::universeRange(Control::sACN), R(1, 63999));
    EXPECT_EQ(Control::Universe(), (Control::Universe{0xFFFFFFFF, 0}));
}

TEST(ControlUniverse, StoredAsUnkeyedPairInItsGroup)
{
    TokenOutStream out;
    Control::Universe::sacn(1).write(out, "input");
    // Four tokens are the opening of the group, two values without keys and the closing, so a
    // reader can tell the two values apart by their order alone.
    ASSERT_EQ(out.tokens().size(), 4u);
    EXPECT_EQ(out.tokens()[0].code, uint32_t(ControlUniverseType));
    EXPECT_EQ(out.tokens()[1].key, "");
    TokenInStream in(out.tokens(), 280);
    Control::Universe u;
    u.read(in, "input");
    EXPECT_EQ(u, Control::Universe::sacn(1));
}

TEST(MotionControl, DmxScalingTable)
{
    struct Case { uint16_t minV, maxV; int16_t minP, maxP; uint16_t raw; double expected; };
    // The first row maps 32768 of 65535 to -1000 + 2000 * 32768 / 65535, just above zero because
    // the range has no exact middle. With inverted positions, 150 lies halfway from 100 to 200 and
    // gives 15, halfway from 20 down to 10.
    const Case cases[] = {
        {0, 65535, -1000, 1000, 32768, 0.0152590219},
        {0, 65535, -1000, 1000, 0, -1000},
        {0, 65535, -1000, 1000, 65535, 1000},
        {100, 200, 10, 20, 50, 10},    // below minValue
        {100, 200, 10, 20, 250, 20},   // above maxValue
        {100, 200, 20, 10, 150, 15},   // inverted positions
        {200, 100, 10, 20, 50, 20},    // Min Value above Max Value: the clamp ends at the maximum
        {200, 100, 10, 20, 150, 20},
        {200, 100, 10, 20, 250, 20},
    };
    for (const Case& c : cases) {
        // Each row needs a fresh control: the last three rows all end at 20, so on a shared one
        // the second of them would report no change.
        MotionControl m(Control::DMX, 1, FIXTURE_ARRAY_ID, 0);
        m.dmxAxes[0] = {c.minV, c.maxV, c.minP, c.maxP};
        EXPECT_TRUE(m.setDmxValue(0, c.raw));
        EXPECT_NEAR(m.position(0), c.expected, 1e-6) << c.raw;
        EXPECT_FALSE(m.setDmxValue(0, c.raw)) << "same value again is no change";
    }
}

TEST(MotionControl, EmptyDmxRangePinsTheAxisAtItsMinimumPosition)
{
    MotionControl m(Control::DMX, 1, GROUP_ARRAY_ID, 3);
    // Equal limits leave a span of zero, which cannot be divided by, so the axis takes its minimum
    // position of -10. The first call reports a change because the axis moves there; 900 later
    // does not, since the resulting position is compared and not the raw input.
    m.dmxAxes[1] = {500, 500, -10, 10};
    EXPECT_TRUE(m.setDmxValue(1, 500));
    EXPECT_DOUBLE_EQ(m.position(1), -10.0);
    EXPECT_FALSE(m.setDmxValue(1, 500)) << "an unchanged input is no change";
    EXPECT_FALSE(m.setDmxValue(1, 900)) << "any input maps to the one position";
    // NaN is unequal to itself, so a point holding one differs even from an identical point.
    EXPECT_TRUE(pointsDiffer({NAN, 0}, {NAN, 0}));
    EXPECT_FALSE(pointsDiffer({1, 2}, {1, 2}));
}

TEST(MotionControl, K2OffsetsAndAxes)
{
    MotionControl m(Control::K2, 7, FIXTURE_ARRAY_ID, 1);
    m.k2Axes[2].offset = 10.5f;
    // A K2 value is not scaled; the axis offset is added to it, here 2 + 10.5 = 12.5.
    EXPECT_TRUE(m.setK2Value(2, 2.0f));
    EXPECT_DOUBLE_EQ(m.position(2), 12.5);
    EXPECT_EQ(MotionControl::axisName(MotionControl::NegY), "-Y");
    EXPECT_EQ(MotionControl::axisName(6), "");
    EXPECT_EQ(MotionControl::allAxes().size(), 6);
}

TEST(MotionControl, RoundTripByProtocolLayout)
{
    MotionControl k2(Control::K2, 7, FIXTURE_ARRAY_ID, 1);
    k2.k2Axes = {{{1.5f, MotionControl::X}, {-2.f, MotionControl::NegZ}, {0.25f, MotionControl::Y}}};
    k2.setObjectId(3);
    const MotionControl k2Back = roundTrip(k2);
    EXPECT_EQ(k2Back, k2);
    EXPECT_EQ(k2Back.k2Axes[1].axis, MotionControl::NegZ);

    MotionControl dmx(Control::ArtNet, 101, GROUP_ARRAY_ID, 4);
    dmx.dmxAxes = {{{0, 65535, -100, 100}, {10, 20, 0, 5}, {1, 2, -3, 4}}};
    EXPECT_EQ(roundTrip(dmx), dmx);

    // No base part and no keys: a DMX control is exactly 4 + 12 values.
    TokenOutStream out;
    dmx.write(out);
    // The twelve are three axes with four limits each. With no keys to match, the order of writing
    // is the format.
    EXPECT_EQ(out.tokens().size(), 16u);
    for (const Token& t : out.tokens())
        EXPECT_TRUE(t.key.isEmpty());
}

TEST(MotionControl, CloneCarriesLiveStateAndNoId)
{
    MotionControl m(Control::DMX, 1, FIXTURE_ARRAY_ID, 0);
    m.setObjectId(9);
    m.dmxAxes[0] = {0, 100, 0, 100};
    m.setDmxValue(0, 50);
    auto c = m.clone();
    EXPECT_EQ(c->objectId(), -1);
    EXPECT_DOUBLE_EQ(static_cast<MotionControl&>(*c).position(0), 50);
}

TEST(GlobalControl, ComponentsAndStreamForm)
{
    ShowObjects::GlobalControl g;
    EXPECT_EQ(g.startAddress, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(g.component(i), 0);
    g.setComponent(2, 4000);
    // Index 3 is past the three components: the write is ignored and reading it gives 0.
    g.setComponent(3, 7);
    EXPECT_EQ(g.component(2), 4000);
    EXPECT_EQ(g.component(3), 0);
    EXPECT_EQ(g.componentDefault(0), 255);
    EXPECT_EQ(g.componentDefault(1), 255);
    EXPECT_EQ(g.componentDefault(2), 65535);
    EXPECT_EQ(g.componentDefault(3), 0);
    g.startAddress = 509;
    g.setObjectId(GlobalControlId);
    auto c = g.clone();
    EXPECT_EQ(c->objectId(), -1);
    EXPECT_EQ(static_cast<ShowObjects::GlobalControl&>(*c).component(2), 4000);

    TokenOutStream out;
    g.write(out);
    // The start address is the only token, so component 2 is back at 0 after a round trip although
    // it was 4000.
    ASSERT_EQ(out.tokens().size(), 1u);
    EXPECT_EQ(out.tokens()[0].value.toUInt(), 509u);
    EXPECT_EQ(roundTrip(g).startAddress, 509);
    EXPECT_EQ(roundTrip(g).component(2), 0);  // live values are never stored
}
