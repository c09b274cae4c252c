/*
 * Checks how a fixture template turns layers, pitches and a chosen size into pixel and millimetre
 * geometry, and how it resolves features, DMX modes, GDTF specs and channel counts. Two small
 * builders supply rectangle layers and features, and each test assembles its own template or mode
 * from them, so no state passes between tests. Several tests change a template halfway and ask
 * again, so their assertions depend on statement order. Missing data is expected to come back as a
 * default, an empty string or nullopt.
 */
#include "qt_test_printers.h"
#include "fixture_library/dmx_modes.h"
#include "fixture_library/fixture_template.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// One pitch serves both axes, so a layer's millimetre size is its pixel count times pitch. Fields
// not set here keep their defaults, which leaves the layer at a fixed size until a test fills
// variableSize.
FixtureTemplate::Layer rectangleLayer(uint16_t columns, uint16_t rows, double pitch)
{
    FixtureTemplate::Layer layer;
    layer.shape = FixtureTemplate::Shape_RECTANGLE;
    layer.horizontalPixels = columns;
    layer.verticalPixels = rows;
    layer.horizontalPixelPitch = pitch;
    layer.verticalPixelPitch = pitch;
    return layer;
}

// The name is derived from the id, so id 7 gives "F7", which the lookup test relies on to tell
// features apart.
FixtureFeature feature(uint8_t id, int32_t type, uint32_t flags = 0)
{
    FixtureFeature f;
    f.name = QStringLiteral("F%1").arg(id);
    f.id = id;
    f.type = type;
    f.encodeByteCount = 1;
    f.flags = flags;
    return f;
}

TEST(FixtureTypeKeyOrder, OrdersFieldByFieldAndPacksLittleEndian)
{
    const FixtureTypeKey a{1, 2, 3, 0};
    const FixtureTypeKey b{1, 2, 2, 9};
    // The third field decides, 2 against 3, before the larger fourth field of b is looked at.
    EXPECT_TRUE(b < a);
    EXPECT_FALSE(a < b);
    EXPECT_EQ(a.toUInt64(), 0x0000000300020001ull);
    // The first field sits in the lowest 16 bits and the fourth in the highest. Packed, b is
    // therefore larger than a although b < a, so packed values must not be used to reproduce the
    // key order.
    EXPECT_EQ(b.toUInt64(), 0x0009000200020001ull);
    EXPECT_EQ(FixtureTypeKey::fromUInt64(b.toUInt64()), b);
    // Fields compare unsigned: 0x8000 is above 1.
    EXPECT_TRUE((FixtureTypeKey{1, 0, 0, 0}) < (FixtureTypeKey{0x8000, 0, 0, 0}));
}

// Layer queries on a template without layers, even with index -1 or 3, must return a fallback
// instead of reading the empty list.
TEST(FixtureTemplateGeometry, EmptyTemplateAnswersDefaults)
{
    const FixtureTemplate empty;
    EXPECT_EQ(empty.numLayers(), 0);
    EXPECT_EQ(empty.layerShape(0), FixtureTemplate::Shape_NONE);
    EXPECT_EQ(empty.layerPixelSize(0, std::nullopt), QSize(-1, -1));
    EXPECT_EQ(empty.layerPhysicalSize(0, std::nullopt), QSizeF(-1, -1));
    // The two aggregates differ when there is nothing to combine: the maximum is zero, while the
    // minimum pitch is infinity, which a real pitch will always undercut.
    EXPECT_EQ(empty.maximumPhysicalSize(std::nullopt), QSizeF(0, 0));
    EXPECT_TRUE(std::isinf(empty.minimumPixelPitch()));
    EXPECT_EQ(empty.layerReferencePoint(0, std::nullopt), QPointF(0, 0));
    EXPECT_EQ(empty.layerFreePixelInfo(3).referencePixel, 0xFFFF);
    EXPECT_TRUE(empty.layerPixels(-1).isEmpty());
    EXPECT_FALSE(empty.layerVariableSize(0));
}

TEST(FixtureTemplateGeometry, RectangleLayerInRealWorldAndOneToOne)
{
    FixtureTemplate t;
    t.layers.append(rectangleLayer(32, 16, 6.25));
    EXPECT_EQ(t.layerPhysicalSize(0, std::nullopt), QSizeF(200, 100));
    // The offset is the centre of the first pixel relative to the layer's middle: -200/2 + 6.25/2
    // = -96.875 and -100/2 + 6.25/2 = -46.875.
    EXPECT_EQ(t.layerOffset(0, std::nullopt), QPointF(-96.875, -46.875));
    // With even pixel counts the middle falls between pixels. The result matches the centre of
    // column 15, row 7, counted from zero: -96.875 + 15 * 6.25 = -3.125.
    EXPECT_EQ(t.layerReferencePoint(0, std::nullopt), QPointF(-3.125, -3.125));

    t.oneToOne = true;
    EXPECT_EQ(t.layerHorizontalPixelPitch(0), 8.0);
    EXPECT_EQ(t.layerVerticalPixelPitch(5), 8.0) << "one to one answers for any layer";
    // The fixed pitch of 8 replaces 6.25, so 32 * 8 = 256 and 16 * 8 = 128; the offset follows as
    // -128 + 4 = -124.
    EXPECT_EQ(t.layerPhysicalSize(0, std::nullopt), QSizeF(256, 128));
    EXPECT_EQ(t.layerOffset(0, std::nullopt), QPointF(-124, -60));
    EXPECT_EQ(t.layerReferencePoint(0, std::nullopt), QPointF(-4, -4));
    EXPECT_EQ(t.minimumPixelPitch(), 6.25) << "minimum uses the stored pitches";
}

TEST(FixtureTemplateGeometry, VariableWidthUsesChoiceDifferentlyForPixelsAndMillimetres)
{
    FixtureTemplate t;
    FixtureTemplate::Layer layer = rectangleLayer(32, 16, 10.0);
    layer.variableSize.widthDetails = {10, 8, 64, 8};
    t.layers.append(layer);
    // Only the width is variable, so the pixel size takes 48 from the choice and keeps the layer's
    // 16 rows. The physical size takes both numbers: 48 * 10 = 480 and 5 * 10 = 50.
    EXPECT_EQ(t.layerPixelSize(0, QSize(48, 5)), QSize(48, 16));
    EXPECT_EQ(t.layerPhysicalSize(0, QSize(48, 5)), QSizeF(480, 50));

    // A feature without a range and without standard sizes is not variable.
    t.layers[0].variableSize.widthDetails = {10, 0, 0, 0};
    EXPECT_FALSE(t.layers[0].variableSize.isVariable());
    EXPECT_EQ(t.layerPixelSize(0, QSize(48, 5)), QSize(32, 16));
    EXPECT_EQ(t.layerPhysicalSize(0, QSize(48, 5)), QSizeF(320, 160));
}

TEST(FixtureTemplateGeometry, FreePixelLayerUsesItsOutlineAndPixelSet)
{
    FixtureTemplate t;
    FixtureTemplate::Layer layer;
    layer.shape = FixtureTemplate::Shape_FREE_PIXEL;
    layer.freePixels.realWorldPixels.outline = QSizeF(100, 40);
    layer.freePixels.realWorldPixels.pixels = {QPointF(1, 2), QPointF(3, 4)};
    layer.freePixels.oneToOnePixels.outline = QSizeF(16, 8);
    layer.freePixels.oneToOnePixels.pixels = {QPointF(8, 16)};
    t.layers.append(layer);
    EXPECT_EQ(t.layerPhysicalSize(0, std::nullopt), QSizeF(100, 40));
    // Free pixels have no pitch to step by, so the reference point is minus half the outline and
    // the offset stays zero.
    EXPECT_EQ(t.layerReferencePoint(0, std::nullopt), QPointF(-50, -20));
    EXPECT_EQ(t.layerOffset(0, std::nullopt), QPointF(0, 0));
    EXPECT_EQ(t.layerPixels(0).size(), 2);
    t.oneToOne = true;
    EXPECT_EQ(t.layerPhysicalSize(0, std::nullopt), QSizeF(16, 8));
    EXPECT_EQ(t.layerPixels(0).size(), 1);
}

TEST(FixtureTemplateGeometry, MaximumPhysicalSizeOverLayers)
{
    FixtureTemplate t;
    t.layers.append(rectangleLayer(10, 2, 10.0));
    t.layers.append(rectangleLayer(4, 8, 5.0));
    // Width and height are maximised separately: the layers measure 100 x 20 and 20 x 40, and the
    // result 100 x 40 belongs to neither.
    EXPECT_EQ(t.maximumPhysicalSize(std::nullopt), QSizeF(100, 40));
}

TEST(FixtureTemplateQueries, FeatureLookupsAndModeNames)
{
    FixtureTemplate t;
    FixtureFeature mode = feature(7, FixtureFeature::Type_DISCRETE);
    mode.enumLabels = {{1, QStringLiteral("Video")}, {2, QStringLiteral("DMX")}};
    t.features = {feature(3, FixtureFeature::Type_RANGE), mode};
    EXPECT_EQ(t.feature(7).name, QStringLiteral("F7"));
    // Comparing addresses shows that failed lookups return a reference to the same object, not a
    // fresh one per call.
    EXPECT_EQ(&t.feature(255), &t.feature(99)) << "one shared empty feature";
    EXPECT_FALSE(t.feature(99).isValid());

    EXPECT_TRUE(t.dmxModeName(2).isEmpty()) << "no mode feature yet";
    t.dmxModes.modeFeatureId = 7;
    EXPECT_EQ(t.dmxModeName(2), QStringLiteral("DMX"));
    EXPECT_TRUE(t.dmxModeName(9).isEmpty());
    t.dmxModes.modeFeatureId = 3;
    EXPECT_TRUE(t.dmxModeName(2).isEmpty()) << "a range feature has no labels";
}

TEST(FixtureTemplateQueries, DmxModeLookupsAndBuiltInModes)
{
    FixtureTemplate t;
    t.layers.append(rectangleLayer(4, 4, 10.0));
    DmxMode empty;
    empty.value = 1;
    DmxMode rgb;
    rgb.value = 2;
    rgb.gdtfMode = QStringLiteral("Pixel RGB");
    rgb.addLayerChannel(0, DmxChannel{QStringLiteral("R"), 0});
    t.dmxModes.modes = {empty};
    EXPECT_FALSE(t.hasDmxModes()) << "a mode without channels does not count";
    EXPECT_TRUE(t.supportsBuiltInPixelModes());
    t.dmxModes.modes.append(rgb);
    EXPECT_TRUE(t.hasDmxModes());
    EXPECT_FALSE(t.supportsBuiltInPixelModes());
    EXPECT_EQ(t.dmxMode(2)->gdtfMode, QStringLiteral("Pixel RGB"));
    EXPECT_FALSE(t.dmxMode(3));
    // Must be an ASSERT, because the next line dereferences the result. The match ignores case but
    // needs the whole name, so "Pixel" alone finds nothing.
    ASSERT_TRUE(t.dmxModeByName(QStringLiteral("pixel rgb")));
    EXPECT_EQ(t.dmxModeByName(QStringLiteral("PIXEL RGB"))->value, 2);
    EXPECT_FALSE(t.dmxModeByName(QStringLiteral("Pixel")));
}

TEST(FixtureTemplateQueries, FlaggedFeaturesAreBuiltOnceAndTravelWithCopies)
{
    FixtureTemplate t;
    // Feature 3 carries an extra bit, so the flag has to be tested as a bit and not by equality.
    t.features = {feature(1, 0, FixtureFeature::Flag_EDGE_COMPENSATION_WINDOW), feature(2, 0),
                  feature(3, 0, FixtureFeature::Flag_EDGE_COMPENSATION_WINDOW | 4)};
    // This first call fills the stored list and has to come before the copy and the clear below.
    const QVector<FixtureFeature> first = t.flaggedFeatures();
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[1].id, 3);
    const FixtureTemplate copy = t;
    t.features.clear();
    EXPECT_EQ(t.flaggedFeatures().size(), 2) << "never rebuilt";
    EXPECT_EQ(copy.flaggedFeatures().size(), 2);
}

TEST(FixtureTemplateQueries, GdtfSpecForSizeAndSegments)
{
    FixtureTemplate t;
    t.dmxModes.gdtfSpec = QStringLiteral("type.gdtf");
    EXPECT_EQ(t.gdtfSpecForSize(QSize(4, 4)), std::nullopt) << "no layers";
    FixtureTemplate::Layer layer = rectangleLayer(10, 3, 10.0);
    VariableSizeInfo::StandardSize withSpec;
    withSpec.size = QSize(24, 12);
    withSpec.gdtfSpec = QStringLiteral("24.gdtf");
    VariableSizeInfo::StandardSize withoutSpec;
    withoutSpec.size = QSize(48, 12);
    layer.variableSize.standardSizes.append(withSpec);
    layer.variableSize.standardSizes.append(withoutSpec);
    t.layers.append(layer);
    EXPECT_EQ(t.gdtfSpecForSize(std::nullopt), QStringLiteral("type.gdtf"));
    EXPECT_EQ(t.gdtfSpecForSize(QSize(24, 12)), QStringLiteral("24.gdtf"));
    // A listed size without its own spec yields nullopt and does not fall back to "type.gdtf".
    EXPECT_EQ(t.gdtfSpecForSize(QSize(48, 12)), std::nullopt);
    EXPECT_EQ(t.segmentCount(4), 8u) << "ceil(30 / 4)";
    // The passed size replaces the layer's 10 x 3 although it is not a listed one: ceil(9 / 4) =
    // 3.
    EXPECT_EQ(t.segmentCount(4, QSize(3, 3)), 3u);
    EXPECT_EQ(t.segmentCount(0), 0u);
}

struct ChannelCountCase
{
    // Becomes the test name suffix, so it must be unique and contain only characters GoogleTest
    // accepts.
    const char *name;
    // Pixel counts indexed by layer.
    QVector<uint32_t> layerPixels;
    // Both nullopt and 0 lead to no count, and each has its own case.
    std::optional<uint16_t> pixelsPerSegment;
    std::optional<uint32_t> expected;
};

class DmxModeChannelCount : public ::testing::TestWithParam<ChannelCountCase>
{
};

// Mode channels count once and layer channels once per started segment. Ten pixels in fours make 3
// segments, so 2 + 3 * 3 = 11. With {10, 5} and one pixel per segment the result is 2 + 3 * 10 =
// 32; layer 1 has no channels, so its 5 pixels add nothing.
TEST_P(DmxModeChannelCount, CountsOnceAndPerSegmentChannels)
{
    DmxMode mode;
    mode.channels = {DmxChannel{QStringLiteral("Dimmer"), 0}, DmxChannel{QStringLiteral("Strobe"), 0}};
    for (const char *name : {"R", "G", "B"})
        mode.addLayerChannel(0, DmxChannel{QLatin1String(name), 0});
    mode.pixelsPerSegment = GetParam().pixelsPerSegment;
    EXPECT_EQ(mode.channelCount(GetParam().layerPixels), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DmxModeChannelCount,
    ::testing::Values(ChannelCountCase{"TenPixelsInFours", {10}, 4, 11u},
                      ChannelCountCase{"NoLayerCounts", {}, 4, std::nullopt},
                      ChannelCountCase{"ZeroPerSegment", {10}, 0, std::nullopt},
                      ChannelCountCase{"NoPerSegment", {10}, std::nullopt, std::nullopt},
                      ChannelCountCase{"OnePerSegment", {10, 5}, 1, 32u}),
    [](const ::testing::TestParamInfo<ChannelCountCase> &info) { return std::string(info.param.name); });

TEST(DmxModeCounts, LayerCountsSixteenBitWidthsAndLegacyLookup)
{
    DmxMode mode;
    mode.addLayerChannel(1, DmxChannel{QStringLiteral("W"), DmxChannel::BitDepth_16});
    mode.pixelsPerSegment = 3;
    EXPECT_EQ(mode.layerChannelCount(1, 7), 6u) << "2 channels x ceil(7/3)";
    EXPECT_FALSE(mode.layerChannelCount(0, 7));
    EXPECT_FALSE(mode.channelCount({7})) << "layer 1 needs two layer counts";
    // Layer 0 has no channels, so its zero pixels do no harm and the total is layer 1's 2 * 3 = 6.
    EXPECT_EQ(mode.channelCount({0, 7}), 6u);
    mode.pixelsPerSegment = 0;
    EXPECT_FALSE(mode.layerChannelCount(1, 7));
    EXPECT_FALSE(DmxMode().channelCount({1}));

    DmxModes modes;
    DmxMode a;
    a.legacyMode = 2;
    a.pixelsPerSegment = 4;
    a.gdtfMode = QStringLiteral("A");
    DmxMode b;
    b.legacyMode = 2;
    b.gdtfMode = QStringLiteral("B");
    modes.modes = {a, b};
    EXPECT_EQ(modes.gdtfModeForLegacy(2, 4), QStringLiteral("A"));
    EXPECT_EQ(modes.gdtfModeForLegacy(2, 8), QStringLiteral("B")) << "an absent count matches any";
    // The wildcard works one way: a mode without a count accepts every request, but a request
    // without a count does not match A, which demands 4.
    EXPECT_EQ(modes.gdtfModeForLegacy(2, std::nullopt), QStringLiteral("B"));
    EXPECT_EQ(modes.gdtfModeForLegacy(1, std::nullopt), std::nullopt);
}

} // namespace
