/*
 * Checks how a fixture template paired with an optional size choice is compared, validated and
 * measured. makeTemplate supplies a one-layer 32x16 panel at pitch 10, and the tests vary its
 * shape, its variable dimensions or the choice. A choice holds either a width and height or a bare
 * pixel count, and several results depend on which of the two it is. ExactFixtureType is built
 * from a plain pointer, so the template must outlive it.
 */
#include "qt_test_printers.h"
#include "fixture_library/exact_fixture_type.h"
#include "fixture_library/fixture_library.h"
#include "fixture_library/fixture_template.h"

#include <QVariant>
#include <gtest/gtest.h>

namespace {

// A feature of 255 leaves that dimension fixed, so with the defaults the panel needs no size
// choice. Passing 7 or 8 instead makes the dimension variable.
FixtureTemplate makeTemplate(uint16_t shape, uint8_t widthFeature = 255, uint8_t heightFeature = 255)
{
    FixtureTemplate t;
    t.name = QStringLiteral("Panel");
    t.typeKey = {1, 2, 3, 0};
    FixtureTemplate::Layer layer;
    layer.shape = shape;
    layer.horizontalPixels = 32;
    layer.verticalPixels = 16;
    layer.horizontalPixelPitch = 10.0;
    layer.verticalPixelPitch = 10.0;
    layer.variableSize.widthDetails = {widthFeature, 8, 64, 8};
    layer.variableSize.heightDetails = {heightFeature, 4, 32, 4};
    t.layers.append(layer);
    return t;
}

TEST(ExactFixtureTypeOrder, ComparesKeyThenPixelCount)
{
    const FixtureTemplate t = makeTemplate(FixtureTemplate::Shape_RECTANGLE);
    const ExactFixtureType plain{&t, std::nullopt};
    // 4x4 counts as 16 pixels, and a missing choice sorts below it. 2x8 and a bare count of 16
    // also come to 16, so under the same key they are equal although the choices differ in kind.
    const ExactFixtureType four{&t, FixtureSizeChoice(QSize(4, 4))};
    EXPECT_NE(plain, four);
    EXPECT_TRUE(plain < four);
    EXPECT_FALSE(four < plain);
    EXPECT_EQ((ExactFixtureType{&t, FixtureSizeChoice(QSize(2, 8))}),
              (ExactFixtureType{&t, FixtureSizeChoice(uint64_t(16))}));

    // A null template compares like one whose type key is still the default.
    FixtureTemplate zeroKey;
    EXPECT_EQ(ExactFixtureType{}, (ExactFixtureType{&zeroKey, std::nullopt}));
    FixtureTemplate other = t;
    // The third number, 2 against 3, decides before the 9 in the last place counts, and the key as
    // a whole decides before the 1000 pixels.
    other.typeKey = {1, 2, 2, 9};
    EXPECT_TRUE((ExactFixtureType{&other, FixtureSizeChoice(uint64_t(1000))}) < plain);

    const ExactFixtureTypeKey key = four.toKey();
    EXPECT_EQ(key.key, t.typeKey);
    EXPECT_EQ(key, (ExactFixtureTypeKey{t.typeKey, FixtureSizeChoice(uint64_t(16))}));
    EXPECT_TRUE((ExactFixtureTypeKey{t.typeKey, std::nullopt}) < key);
    // Travels through QVariant.
    const QVariant variant = QVariant::fromValue(four);
    EXPECT_EQ(variant.value<ExactFixtureType>(), four);
}

TEST(ExactFixtureTypeValidity, DependsOnShapeAndChoice)
{
    const FixtureTemplate fixed = makeTemplate(FixtureTemplate::Shape_RECTANGLE);
    const FixtureTemplate both = makeTemplate(FixtureTemplate::Shape_RECTANGLE, 7, 8);
    const FixtureTemplate widthOnly = makeTemplate(FixtureTemplate::Shape_RECTANGLE, 7);
    const FixtureTemplate flexible = makeTemplate(FixtureTemplate::Shape_FLEXIBLE);
    const FixtureTemplate single = makeTemplate(FixtureTemplate::Shape_SINGLE_PIXEL);
    const FixtureSizeChoice size = QSize(16, 8);
    const FixtureSizeChoice count = uint64_t(120);
    struct Case
    {
        const FixtureTemplate *t;
        std::optional<FixtureSizeChoice> choice;
        bool valid;
    };
    // With two variable dimensions a bare count of 120 cannot be split into width and height, so a
    // size is required. With one, the count supplies the missing dimension. A flexible run takes a
    // count and refuses a size.
    const Case cases[] = {
        {nullptr, std::nullopt, false},   {&fixed, std::nullopt, true},   {&both, count, false},
        {&both, size, true},              {&both, std::nullopt, false},   {&widthOnly, count, true},
        {&widthOnly, std::nullopt, false}, {&flexible, count, true},      {&flexible, size, false},
        {&flexible, std::nullopt, false}, {&single, std::nullopt, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ((ExactFixtureType{cases[i].t, cases[i].choice}.isValid()), cases[i].valid) << "case " << i;
    FixtureTemplate noLayers;
    EXPECT_FALSE((ExactFixtureType{&noLayers, std::nullopt}.isValid()));
}

TEST(ExactFixtureTypeGeometry, CountChoiceOnOneVariableDimension)
{
    const FixtureTemplate t = makeTemplate(FixtureTemplate::Shape_RECTANGLE, 7);
    const ExactFixtureType exact{&t, FixtureSizeChoice(uint64_t(40))};
    // The count of 40 fills the variable width and leaves the fixed height at 0. layerPixelSize
    // puts the layer's own 16 there, which gives 40 x 16 = 640 pixels.
    EXPECT_EQ(exact.sizeForLayer(0), QSize(40, 0));
    EXPECT_EQ(exact.layerPixelSize(0), QSize(40, 16));
    EXPECT_EQ(exact.layerPixelCount(0), 640u);
    EXPECT_EQ(exact.text(), QStringLiteral("Panel 40x16"));
    // 40 pixels at pitch 10 make 400, while the height stays at the choice's 0 instead of 16 x 10
    // = 160.
    EXPECT_EQ(exact.layerPhysicalSize(0), QSizeF(400, 0)) << "the choice is taken whole in millimetres";
    EXPECT_EQ(exact.sizeForLayer(1), std::nullopt);

    // With a variable width and no choice the size is undecided: the text drops it, the physical
    // size is -1 by -1 and no counts are listed.
    const ExactFixtureType plain{&t, std::nullopt};
    EXPECT_EQ(plain.text(), QStringLiteral("Panel"));
    EXPECT_FALSE(plain.isValid());
    EXPECT_EQ(plain.layerPhysicalSize(0), QSizeF(-1, -1));
    EXPECT_EQ(plain.layerOffset(0), QPointF(0, 0));
    EXPECT_TRUE(plain.layerPixelCounts().isEmpty());
}

TEST(ExactFixtureTypeGeometry, FlexibleCountsAndFreePixels)
{
    const FixtureTemplate flexible = makeTemplate(FixtureTemplate::Shape_FLEXIBLE);
    const ExactFixtureType run{&flexible, FixtureSizeChoice(uint64_t(120))};
    EXPECT_EQ(run.layerPixelCount(0), 120u);
    EXPECT_EQ(run.layerPixelCounts(), QVector<uint64_t>{120});
    EXPECT_EQ(run.layerPixelSize(0), std::nullopt) << "flexible layers have no pixel size";
    EXPECT_EQ(run.text(), QStringLiteral("Panel"));

    FixtureTemplate free = makeTemplate(FixtureTemplate::Shape_FREE_PIXEL);
    // A free-pixel layer counts its listed positions, here 3, and not 32 x 16 = 512. An index past
    // the last layer gives 0.
    free.layers[0].freePixels.realWorldPixels.pixels = {QPointF(0, 0), QPointF(1, 1), QPointF(2, 2)};
    EXPECT_EQ((ExactFixtureType{&free, std::nullopt}.layerPixelCount(0)), 3u);
    EXPECT_EQ((ExactFixtureType{&free, std::nullopt}.layerPixelCount(1)), 0u);
}

TEST(ExactFixtureTypeKeys, ResolveDropsTheChoiceForUnknownTypes)
{
    FixtureLibrary library;
    FixtureTemplate t = makeTemplate(FixtureTemplate::Shape_RECTANGLE);
    // The number is high enough for the library to take a template it does not know yet; 41 would
    // be refused.
    ASSERT_TRUE(library.addShowTemplate(t, 280));
    const ExactFixtureTypeKey known{t.typeKey, FixtureSizeChoice(QSize(8, 8))};
    const ExactFixtureType resolved = known.resolve(library);
    // Comparing pointers shows that resolve returns the template stored in the library, not the
    // local t.
    EXPECT_EQ(resolved.fixtureTemplate, library.findTemplate(t.typeKey));
    EXPECT_EQ(resolved.customSize(), QSize(8, 8));
    const ExactFixtureType missing = ExactFixtureTypeKey{{9, 9, 9, 0}, FixtureSizeChoice(QSize(8, 8))}.resolve(library);
    EXPECT_EQ(missing.fixtureTemplate, nullptr);
    EXPECT_FALSE(missing.sizeChoice);
}

TEST(VariableSizeQueries, DefaultAndMinimumSizes)
{
    VariableSizeInfo info;
    // The width can vary and the height, at 255, is fixed; the second number of each supplies the
    // 8x4.
    info.widthDetails = {7, 8, 64, 8};
    info.heightDetails = {255, 4, 0, 0};
    EXPECT_EQ(info.defaultSize(), QSize(8, 4));
    EXPECT_EQ(info.minimumSize(), QSize(8, 4));
    EXPECT_TRUE(info.hasWidthRange());
    // Once standard sizes exist, the first of them is the default, 24x12 here in place of 8x4.
    info.standardSizes = {{QSize(24, 12), std::nullopt}, {QSize(48, 12), QStringLiteral("48.gdtf")}};
    EXPECT_EQ(info.defaultSize(), QSize(24, 12));
    EXPECT_EQ(info.gdtfSpecForSize(QSize(48, 12)), QStringLiteral("48.gdtf"));
    EXPECT_EQ(info.gdtfSpecForSize(QSize(24, 12)), std::nullopt);
}

} // namespace
