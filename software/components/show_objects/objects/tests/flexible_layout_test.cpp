/*
 * Exercises FlexibleFixtureInfo, which turns a layout number, spacings and run lengths into an
 * ordered list of pixels and stores itself as tokens. The tests set its public fields first, since
 * generatePixels works from them, then compare the coordinates. Pixels handed over through
 * takeCustomPixels put the object in a custom state in which generatePixels traps, while
 * setPixelCount works in both states. The token tests feed streams of several versions and check
 * that the reader consumes them to the end.
 */
#include "show_objects/objects/layout/flexible_fixture_info.h"

#include "support/token_stream.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <gtest/gtest.h>

using namespace ShowObjects;
using namespace ShowObjectsTest;

namespace {

QVector<QPointF> positions(const FlexibleFixtureInfo& info)
{
    QVector<QPointF> out;
    for (const PixelData& p : info.pixels)
        out.push_back({p.x, p.y});
    return out;
}

// Fills every zz field, because generatePixels traps on a snake whose zz values are left at their
// defaults. With both spacings at 1, coordinates count steps.
FlexibleFixtureInfo snake(bool startHorizontal, uint32_t corner, uint32_t h, uint32_t v)
{
    FlexibleFixtureInfo info;
    info.layout = FlexibleFixtureInfo::Snake;
    info.zzStartHorizontal = startHorizontal;
    info.zzStartPosition = corner;
    info.zzHorizontalRepeat = h;
    info.zzVerticalRepeat = v;
    info.zzHorizontalSpacing = 1;
    info.zzVerticalSpacing = 1;
    return info;
}

}  // namespace

// The repeat along the starting axis counts pixels, so its runs take one step less; the other
// repeat counts steps. With a horizontal start, h = 4 and v = 3 go three steps in x to (3, 0),
// then three in y to (3, 3), then three back in x.
struct SnakeCase {
    const char* name;
    bool startHorizontal;
    uint32_t corner, h, v, count;
    QVector<QPointF> expected;
};

class SnakeLayout : public ::testing::TestWithParam<SnakeCase> {};

TEST_P(SnakeLayout, PlacesPixelsRunByRun)
{
    const SnakeCase& c = GetParam();
    FlexibleFixtureInfo info = snake(c.startHorizontal, c.corner, c.h, c.v);
    info.generatePixels(c.count);
    EXPECT_EQ(positions(info), c.expected);
    for (const PixelData& p : info.pixels)
        EXPECT_TRUE(p.dotEnabled);
}

// Corner 0 grows towards positive x and y, corner 3 towards negative. The first pixel stays at the
// origin either way, so coordinates are relative to it and may be below zero.
INSTANTIATE_TEST_SUITE_P(Table, SnakeLayout, ::testing::Values(
    SnakeCase{"HorizontalTopLeft", true, 0, 4, 3, 12,
              {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {0, 3}, {0, 4}, {0, 5}}},
    SnakeCase{"VerticalTopLeft", false, 0, 3, 4, 12,
              {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {3, 2}, {3, 1}, {3, 0}, {4, 0}, {5, 0}}},
    SnakeCase{"HorizontalBottomRight", true, 3, 4, 2, 8,
              {{0, 0}, {-1, 0}, {-2, 0}, {-3, 0}, {-3, -1}, {-3, -2}, {-2, -2}, {-1, -2}}},
    SnakeCase{"VerticalBottomRight", false, 3, 2, 3, 6,
              {{0, 0}, {0, -1}, {0, -2}, {-1, -2}, {-2, -2}, {-2, -1}}},
    SnakeCase{"ZeroPixelsIsEmpty", true, 0, 4, 3, 0, {}},
    SnakeCase{"OnePixel", true, 0, 4, 3, 1, {{0, 0}}},
    // Run lengths below one step (H = 1 with a horizontal start) count as one step.
    SnakeCase{"DegenerateRunsStillAdvance", true, 0, 1, 1, 4, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}}),
    [](const ::testing::TestParamInfo<SnakeCase>& i) { return std::string(i.param.name); });

TEST(FlexibleLayout, StraightLayoutsTable)
{
    struct Case { uint32_t layout; QVector<QPointF> expected; };
    const Case cases[] = {
        {0, {{0, 0}, {10, 0}, {20, 0}}},
        {1, {{0, 0}, {-10, 0}, {-20, 0}}},
        {2, {{0, 0}, {0, 10}, {0, 20}}},
        {3, {{0, 0}, {0, -10}, {0, -20}}},
        {7, {{0, 0}, {10, 0}, {20, 0}}},  // unknown values run left to right
    };
    for (const Case& c : cases) {
        FlexibleFixtureInfo info;
        info.layout = c.layout;
        info.maxPixelSpacing = 10;
        info.generatePixels(3);
        EXPECT_EQ(positions(info), c.expected) << c.layout;
    }
}

// Shrinking cuts the tail and keeps edits to the remaining pixels. Growing a generated layout
// recomputes all of them, so the 99 is lost, whereas growing a custom one keeps its pixels and
// appends.
TEST(FlexibleLayout, SetPixelCountShrinksOnlyAndGrowsByLayoutKind)
{
    FlexibleFixtureInfo generated;
    generated.layout = 0;
    generated.maxPixelSpacing = 5;
    generated.generatePixels(4);
    generated.pixels[1].x = 99;  // a shrink must not rebuild
    generated.setPixelCount(2);
    EXPECT_EQ(positions(generated), (QVector<QPointF>{{0, 0}, {99, 0}}));
    generated.setPixelCount(3);  // growing rebuilds
    EXPECT_EQ(positions(generated), (QVector<QPointF>{{0, 0}, {5, 0}, {10, 0}}));

    FlexibleFixtureInfo custom;
    custom.maxPixelSpacing = 2;
    custom.takeCustomPixels({{1, 1, true}, {4, 7, false}});
    custom.setPixelCount(4);
    ASSERT_EQ(custom.pixels.size(), 4);
    // Appended pixels continue to the right of the last one, copying its y and dot flag: x = 4 + 2
    // = 6, then 8.
    EXPECT_EQ(custom.pixels[2], (PixelData{6, 7, false}));
    EXPECT_EQ(custom.pixels[3], (PixelData{8, 7, false}));

    FlexibleFixtureInfo emptyCustom;
    emptyCustom.maxPixelSpacing = 3;
    emptyCustom.takeCustomPixels({});
    emptyCustom.setPixelCount(2);
    // With no last pixel to continue from, the row starts at the origin.
    EXPECT_EQ(positions(emptyCustom), (QVector<QPointF>{{0, 0}, {3, 0}}));
}

TEST(FlexibleLayout, RoundTripKeepsEveryField)
{
    FlexibleFixtureInfo info = snake(false, 2, 5, 6);
    info.maxPixelSpacing = 12.5;
    info.zzHorizontalSpacing = 3.25;
    info.generatePixels(9);
    // One dot switched off in a generated layout shows that the stored pixels are read back, not
    // generated again from the layout.
    info.pixels[3].dotEnabled = false;
    TokenOutStream out;
    info.write(out);
    TokenInStream in(out.tokens(), 280);
    FlexibleFixtureInfo back;
    back.read(in);
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(back, info);
}

TEST(FlexibleLayout, OlderVersionsTable)
{
    struct Case { uint16_t version; uint32_t layout; bool expectCustom; };
    // Before version 87 the stream has no isCustom token and layout 5 stands for custom, hence
    // true for {86, 5}. At 147 the stored 0 decides, even with layout 5. Version 82 covers pixels
    // stored as pairs, 141 and 146 both ends of the range with an extra type token.
    const Case cases[] = {
        {86, 5, true}, {86, 0, false}, {82, 1, false}, {141, 2, false}, {146, 4, false}, {147, 5, false},
    };
    for (const Case& c : cases) {
        TokenWriter w;
        if (c.version >= 141 && c.version <= 146)
            w.put("type", uint32_t(9));
        w.put("layout", c.layout);
        if (c.version >= 87)
            w.put("isCustom", uint8_t(0));
        w.put("maxPixelSpacing", 4.0);
        w.begin(TypeCode::Vector, "pixels").put("size", uint32_t(2));
        for (uint32_t i = 0; i < 2; ++i) {
            if (c.version >= 83) {
                w.begin(PixelDataType, QString::number(i)).put("x", double(i)).put("y", 1.0).put("dotEnabled", false).end(PixelDataType);
            } else {
                w.begin(TypeCode::Pair, QString::number(i)).put("first", double(i)).put("second", 1.0).end(TypeCode::Pair);
            }
        }
        w.end(TypeCode::Vector);
        // The values differ from one another, so a reader that skips or swaps a token is likely to
        // fail the zzVerticalRepeat check.
        w.put("zzStartHorizontal", false).put("zzStartPosition", uint32_t(1)).put("zzHorizontalRepeat", uint32_t(3))
            .put("zzVerticalRepeat", uint32_t(4)).put("zzHorizontalSpacing", 2.0).put("zzVerticalSpacing", 3.0);
        TokenInStream in = w.reader(c.version);
        FlexibleFixtureInfo info;
        ASSERT_NO_THROW(info.read(in)) << c.version;
        EXPECT_TRUE(in.atEnd());
        EXPECT_EQ(info.layout, c.layout);
        EXPECT_EQ(info.isCustom, c.expectCustom) << c.version;
        ASSERT_EQ(info.pixels.size(), 2);
        // Pairs have no dot flag: every pixel read from them is in use.
        EXPECT_EQ(info.pixels[1].dotEnabled, c.version < 83) << c.version;
        EXPECT_EQ(info.zzVerticalRepeat, 4u);
    }
}

TEST(FlexibleLayout, PixelOrderNames)
{
    EXPECT_EQ(pixelOrderName(0), "Left-To-Right");
    EXPECT_EQ(pixelOrderName(4), "Snake");
    EXPECT_EQ(pixelOrderName(5), "");
}

// EXPECT_DEATH runs its statement in a child process, so the trap does not end the test run. Even
// an empty custom list counts as custom.
TEST(FlexibleLayoutDeathTest, GeneratingCustomOrUnsetSnakeIsFatal)
{
    FlexibleFixtureInfo custom;
    custom.takeCustomPixels({});
    EXPECT_DEATH(custom.generatePixels(3), "Trap: 'isCustom' is TRUE");
    FlexibleFixtureInfo unset;
    unset.layout = FlexibleFixtureInfo::Snake;
    EXPECT_DEATH(unset.generatePixels(3), "zzParams.isValid\\(\\)");
}
