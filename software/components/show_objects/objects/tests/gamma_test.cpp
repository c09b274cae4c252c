/*
 * Checks the lookup table that buildGammaCurve fills from a power and a brightness percentage, and
 * how GammaSetting stores the powers. The curve tests compare single entries with values worked
 * out by hand or by the same formula; the setting tests pass objects through token streams and
 * clone.
 */
#include "show_objects/objects/gamma/gamma_setting.h"

#include "support/token_stream.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ShowObjects;
using namespace ShowObjectsTest;

// Index 256 is full input, so an entry is trunc((index / 256)^power * 65535) * percent / 100, in
// whole numbers and capped at 65535.
TEST(GammaCurve, TableOfPowersAndBrightness)
{
    struct Case { double power; unsigned percent; int index; uint16_t expected; };
    const Case cases[] = {
        {2.2, 100, 0, 0},
        {2.2, 100, 256, 65535},
        {2.2, 100, 128, 14262},   // trunc(0.5^2.2 * 65535)
        {2.2, 50, 256, 32767},
        {2.2, 50, 128, 7131},     // 14262 * 50 / 100
        {1.0, 100, 64, 16383},    // linear: trunc(0.25 * 65535)
        {0.0, 100, 0, 65535},     // 0^0 = 1
        {2.2, 255, 256, 65535},   // above 100 % is held at full scale, never wrapped
    };
    for (const Case& c : cases) {
        GammaCurve curve{};
        buildGammaCurve(c.power, curve, c.percent);
        EXPECT_EQ(curve[size_t(c.index)], c.expected) << c.power << " @" << c.percent << "% [" << c.index << "]";
    }
}

TEST(GammaCurve, LowBrightnessFlattensTheExponentBelow32Percent)
{
    // The corrected exponent is the one at which input 5/255, scaled by the brightness, still
    // gives 2^-14 of full scale. At 31 % that is about 2.170 instead of 2.2. At 32 % the formula
    // would still give a correction of about 0.022, so expected32 shows that none is applied from
    // there on.
    const double correction = 2.2 - (std::log(std::pow(2.0, -14)) + std::log(100.0 / 31)) / std::log(5.0 / 255);
    EXPECT_NEAR(correction, 0.0298, 1e-4);
    GammaCurve at31{}, at32{};
    buildGammaCurve(2.2, at31, 31);
    buildGammaCurve(2.2, at32, 32);
    const uint32_t expected31 = uint32_t(std::pow(0.5, 2.2 - correction) * 65535.0) * 31 / 100;
    const uint32_t expected32 = uint32_t(std::pow(0.5, 2.2) * 65535.0) * 32 / 100;
    EXPECT_EQ(at31[128], expected31);
    EXPECT_EQ(at32[128], expected32);
}

TEST(GammaCurve, ZeroPercentAndNegativeCorrectedPowersStayDefined)
{
    GammaCurve curve;
    // The fill makes an entry that was never written show up as 1234.
    curve.fill(1234);
    buildGammaCurve(2.2, curve, 0);
    for (uint16_t v : curve)
        EXPECT_EQ(v, 0);
    // A small power at 1 % is corrected below zero; levels stay within 0..full.
    buildGammaCurve(0.2, curve, 1);
    // At 1 % the correction is about 0.90, which takes 0.2 to about -0.70. Inputs below 1 raised
    // to that exceed 1, so the cap has to hold them at 65535 / 100 = 655.
    for (uint16_t v : curve)
        EXPECT_LE(v, 655);
    EXPECT_EQ(curve[256], 655);
}

TEST(GammaSetting, RoundTripAndNonSimpleKeepsDefaults)
{
    GammaSetting g;
    g.userName = "Stage";
    g.setPowers(false, 1.8, 2.0, 2.4);
    EXPECT_EQ(roundTrip(g), g);

    GammaSetting complexCurve;
    complexCurve.isSimple = false;
    complexCurve.redPower = 3.0;  // not written when not simple
    const GammaSetting back = roundTrip(complexCurve);
    EXPECT_FALSE(back.isSimple);
    EXPECT_TRUE(back.isLinked);
    EXPECT_DOUBLE_EQ(back.redPower, 2.2);
}

TEST(GammaSetting, OldFilesCarryMaxBrightness)
{
    // The four versions sit on both sides of the range 4 to 21, in which maxBrightness follows the
    // powers and must be consumed for the stream to end.
    for (uint16_t version : {uint16_t(3), uint16_t(4), uint16_t(21), uint16_t(22)}) {
        TokenWriter w;
        w.base().put("userName", QString("Old")).put("isSimple", true).put("isLinked", true)
            .put("redPower", 2.5).put("greenPower", 2.5).put("bluePower", 2.5);
        if (version >= 4 && version <= 21)
            w.put("maxBrightness", uint8_t(80));
        TokenInStream in = w.reader(version);
        GammaSetting g;
        ASSERT_NO_THROW(g.read(in)) << version;
        EXPECT_TRUE(in.atEnd()) << version;
        EXPECT_DOUBLE_EQ(g.redPower, 2.5);
    }
}

TEST(GammaSetting, CloneHasNoIdAndEqualFields)
{
    GammaSetting g;
    g.setObjectId(4);
    g.userName = "A";
    const auto c = g.clone();
    EXPECT_EQ(c->objectId(), -1);
    // Equality leaves the object id out: g has 4 and its clone -1.
    EXPECT_EQ(static_cast<const GammaSetting&>(*c), g);
}
