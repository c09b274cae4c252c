/*
 * Pins down the byte form of fixture feature values and the rules for a valid feature record.
 * encodeValue and decodeValue turn numbers into big-endian bytes and back, and the percent, range,
 * choice and flag codecs are checked against the same widths. Encoding takes the width from the
 * feature's encodeByteCount, decoding from the length of the array. Features are built by
 * rangeFeature, or field by field where a test needs other fields.
 */
#include "qt_test_printers.h"
#include "fixture_library/feature_codecs.h"
#include "fixture_library/fixture_feature.h"

#include <gtest/gtest.h>

namespace {

// Takes ints so that values such as 0xFF can stand in the braces, where a list of signed chars
// would refuse them as narrowing. char(v) keeps the low eight bits.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Positions from rangeMin to rangeMax map onto raw values from encodeMin to encodeMax; with 0,
// 100, 0, 200 a position of 25 would be sent as 50.
FixtureFeature rangeFeature(uint16_t byteCount, int64_t rangeMin, int64_t rangeMax, int64_t encodeMin,
                            int64_t encodeMax)
{
    FixtureFeature feature;
    feature.name = QStringLiteral("Brightness");
    feature.type = FixtureFeature::Type_RANGE;
    feature.id = 3;
    feature.encodeByteCount = byteCount;
    feature.rangeMin = rangeMin;
    feature.rangeMax = rangeMax;
    feature.encodeMin = encodeMin;
    feature.encodeMax = encodeMax;
    return feature;
}

struct EncodeCase
{
    // Signed, so that a case can ask for a negative width.
    int32_t byteCount;
    int32_t value;
    QByteArray expected;
};

TEST(FeatureValueEncoding, EncodesBigEndianInTheGivenWidth)
{
    // A value too wide for its bytes loses its high part, as 0x1FF in one byte leaves 0xFF. A
    // width of 3 yields three zero bytes instead of the 5, and widths of zero or less yield
    // nothing.
    const EncodeCase cases[] = {
        {2, 0x1234, bytes({0x12, 0x34})},
        {4, -1, bytes({0xFF, 0xFF, 0xFF, 0xFF})},
        {4, 0x01020304, bytes({0x01, 0x02, 0x03, 0x04})},
        {1, 0x1FF, bytes({0xFF})},
        {3, 5, bytes({0, 0, 0})},
        {0, 5, QByteArray()},
        {-2, 5, QByteArray()},
    };
    for (const EncodeCase &c : cases)
        EXPECT_EQ(FixtureFeature::encodeValue(c.byteCount, c.value), c.expected)
            << "count " << c.byteCount << " value " << c.value;
}

TEST(FeatureValueEncoding, DecodesOnlyOneTwoOrFourBytesAsUnsigned)
{
    // 0x80000001 is above the signed 32-bit maximum, so the result has to be unsigned to hold it.
    EXPECT_EQ(FixtureFeature::decodeValue(bytes({0x80, 0, 0, 1})), 2147483649u);
    EXPECT_EQ(FixtureFeature::decodeValue(bytes({0xAB, 0xCD})), 0xABCDu);
    EXPECT_EQ(FixtureFeature::decodeValue(bytes({0xFE})), 0xFEu);
    // A width of 3 is refused here although encodeValue returns three bytes for it.
    EXPECT_FALSE(FixtureFeature::decodeValue(bytes({1, 2, 3})));
    EXPECT_FALSE(FixtureFeature::decodeValue(QByteArray()));
    EXPECT_FALSE(FixtureFeature::decodeValue(QByteArray(8, '\1')));
}

TEST(FixtureFeatureRecord, ValidityNeedsNameIdBytesAndNoUnitOnDiscrete)
{
    // The range limits stay at their defaults, and a Type_RANGE record still passes below, so
    // isValid() does not depend on them being set.
    auto make = [](int32_t type, const char *unit, uint8_t id, uint16_t byteCount) {
        FixtureFeature f;
        f.name = QStringLiteral("Mode");
        f.type = type;
        f.unit = QLatin1String(unit);
        f.id = id;
        f.encodeByteCount = byteCount;
        return f;
    };
    EXPECT_TRUE(make(FixtureFeature::Type_DISCRETE, "", 4, 1).isValid());
    EXPECT_FALSE(make(FixtureFeature::Type_DISCRETE, "%", 4, 1).isValid());
    EXPECT_TRUE(make(FixtureFeature::Type_RANGE, "%", 4, 1).isValid());
    EXPECT_FALSE(make(FixtureFeature::Type_RANGE, "", 4, 0).isValid());
    EXPECT_FALSE(make(FixtureFeature::Type_RANGE, "", FixtureFeature::INVALID_ID, 1).isValid());
    FixtureFeature unnamed = make(FixtureFeature::Type_LABEL, "", 4, 1);
    unnamed.name.clear();
    EXPECT_FALSE(unnamed.isValid());
}

TEST(FixtureFeatureRecord, IdentityTextIsBuiltOnceAndKept)
{
    FixtureFeature feature;
    feature.name = QStringLiteral("Mode");
    EXPECT_EQ(feature.identityText(), QStringLiteral("Mode:0:"));
    // The first call has fixed the text, so the new name and unit no longer reach it. Fields must
    // be final before identityText() is first asked for.
    feature.name = QStringLiteral("Other");
    feature.unit = QStringLiteral("V");
    EXPECT_EQ(feature.identityText(), QStringLiteral("Mode:0:"));
}

TEST(FeatureCodecs, PercentEncodesInTheFeatureWidth)
{
    const FixtureFeature twoBytes = rangeFeature(2, 0, 100, 0, 65535);
    // Half of 65535 is 32767.5, and the fraction is cut off to give 0x7FFF.
    EXPECT_EQ(encodeFeaturePercent(50, twoBytes), bytes({0x7F, 0xFF}));
    EXPECT_EQ(encodeFeaturePercent(100, twoBytes), bytes({0xFF, 0xFF}));
    EXPECT_EQ(encodeFeaturePercent(0, twoBytes), bytes({0x00, 0x00}));
    // An offset encode range: 10 % of 100..200 is 110.
    EXPECT_EQ(encodeFeaturePercent(10, rangeFeature(1, 0, 100, 100, 200)), bytes({110}));
    // Four bytes reach values above the signed 32-bit range.
    EXPECT_EQ(encodeFeaturePercent(100, rangeFeature(4, 0, 100, 0, 0xFFFFFF00LL)),
              bytes({0xFF, 0xFF, 0xFF, 0x00}));
}

TEST(FeatureCodecs, RangeDecodesToTheNearestPosition)
{
    const FixtureFeature feature = rangeFeature(1, 0, 100, 0, 255);
    // 100 x 128/255 = 50.2 gives 50. Rounding to the nearest would also bring 127 back to 50,
    // where cutting off 49.8 would give 49.
    EXPECT_EQ(decodeFeatureRange(bytes({128}), feature), 50);
    EXPECT_EQ(decodeFeatureRange(bytes({255}), feature), 100);
    EXPECT_EQ(decodeFeatureRange(bytes({0}), feature), 0);
    // 100 x 2/255 = 0.78 rounds up; the range minimum is added after rounding.
    EXPECT_EQ(decodeFeatureRange(bytes({2}), rangeFeature(1, 10, 110, 0, 255)), 11);
    EXPECT_FALSE(decodeFeatureRange(bytes({1, 2, 3}), feature));
}

TEST(FeatureCodecs, UnsetOrEmptyRangesGiveNoValue)
{
    // One unset limit is enough to stop both directions, even though the encode range is complete.
    const FixtureFeature noMaximum = rangeFeature(2, 0, FixtureFeature::UNSET, 0, 65535);
    EXPECT_TRUE(encodeFeaturePercent(50, noMaximum).isEmpty());
    EXPECT_FALSE(decodeFeatureRange(bytes({0, 1}), noMaximum));
    // An encode range of one value would divide by zero.
    EXPECT_FALSE(decodeFeatureRange(bytes({7}), rangeFeature(1, 0, 100, 7, 7)));
}

TEST(FeatureCodecs, ChoicesAndFlags)
{
    FixtureFeature feature;
    feature.encodeByteCount = 2;
    // 20 stands at positions 1 and 3, so raw value 20 decodes to 1 and position 3 cannot come back
    // from decoding.
    const std::array<uint32_t, 6> choices = {10, 20, 30, 20, 50, 60};
    EXPECT_EQ(decodeFeatureEnum(bytes({0, 20}), choices), 1) << "first match wins";
    EXPECT_EQ(decodeFeatureEnum(bytes({0, 60}), choices), 5);
    EXPECT_FALSE(decodeFeatureEnum(bytes({0, 99}), choices));
    // 20 is a listed choice, but three bytes are not a width that can be decoded.
    EXPECT_FALSE(decodeFeatureEnum(bytes({0, 0, 20}), choices));
    EXPECT_EQ(encodeFeatureChoice(4, choices, feature), bytes({0, 50}));
    EXPECT_EQ(encodeFeatureChoice(7, choices, feature), bytes({0, 10})) << "out of range is none";
    EXPECT_EQ(encodeFeatureChoice(0, choices, feature), bytes({0, 10}));

    const ConfigurationOptions::OnOffValues values{0x0101, 0x0202};
    EXPECT_EQ(encodeFeatureFlag(true, values, feature), bytes({1, 1}));
    EXPECT_EQ(encodeFeatureFlag(false, values, feature), bytes({2, 2}));
    EXPECT_EQ(decodeFeatureFlag(bytes({1, 1}), values.on), true);
    // Just the on value is passed in, so 2, 2 reads as off because it differs from 0x0101, not
    // because it was matched with the off value.
    EXPECT_EQ(decodeFeatureFlag(bytes({2, 2}), values.on), false);
    EXPECT_FALSE(decodeFeatureFlag(QByteArray(), values.on));

    // The bytes are read as one number, so a 1 in the last of four makes it true.
    EXPECT_EQ(featureValueToBool(bytes({0, 0, 0, 1})), true);
    EXPECT_EQ(featureValueToBool(bytes({0})), false);
    EXPECT_FALSE(featureValueToBool(bytes({0, 0, 1})));
    EXPECT_EQ(featureByte(0xAB), bytes({0xAB}));
}

} // namespace
