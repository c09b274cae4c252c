/*
 * Checks where fixtures and their layers are drawn: outlines, sizes, bounds and the place of a
 * layer within a group. Each test fills the show and the library that ShowTest provides, then
 * compares the geometry functions' results with corners worked out by hand or with an equal
 * fixture drawn another way. The layer outlines run from a table, one test per row. Some results
 * depend on the process-wide pixel pitch, so the tests concerned set it before they measure.
 */
#include "show_fixture.h"

#include "kel_app/main/fixture_geometry.h"
#include "kel_app/main/show_values.h"

#include "pylon_core/containers/bitvector.h"
#include "pylon_core/log/log.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/transformations.h"

#include <string>

using namespace GeometryTest;

namespace {

// Given as the group of a fixture that belongs to none; it has all 32 bits set, far from the small
// group ids used here.
constexpr uint32_t kNoGroup = 0xFFFFFFFFu;

// Compares corner by corner in order, so the same rectangle started at another corner fails. The
// tolerance absorbs the rounding of turned coordinates.
void expectPolygon(const QPolygonF &actual, const QVector<QPointF> &expected)
{
    // Guards the indexing below. It returns from this helper only; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size()) << "polygon size";
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].x(), expected[i].x(), 1e-9) << "corner " << i;
        EXPECT_NEAR(actual[i].y(), expected[i].y(), 1e-9) << "corner " << i;
    }
}

// One row: a single-layer fixture, the switches passed to fixtureLayerPolygon and the outline
// expected. Corners start at the one that is top left before any turn. In PanelRotated90 that
// corner is (-5, -5) from the first pixel, the quarter turn makes it (5, -5), and the place (100,
// 50) makes it (105, 45).
struct LayerPolygonCase
{
    const char *name;
    FixtureTypeKey type;
    // Offset, then turn in degrees, then scale. A negative scale marks a free pixel as unscaled.
    Placement placement;
    // Puts the fixture in group 3.
    bool grouped;
    // Pixel positions relative to the fixture; empty for types that are not flexible.
    QVector<QPointF> flexiblePixels;
    bool rotateLayers;
    // Applies the group as a whole: without it GroupNotApplied is neither moved nor turned. The
    // move comes before the turn, and the anchor does not move along. In GroupOffsetAndTurn the
    // corner (95, 45) moves to (115, 75), which is (15, 25) from the anchor, turns to (-25, 15)
    // and ends at (75, 65).
    bool rotateGroup;
    // Leaves out the offsets of both fixture and group, while turns still follow their own
    // switches.
    bool local;
    QVector<QPointF> corners;
};

// Group 3 moves its fixtures by (20, 30) and turns them 90 degrees about (100, 50).
const LayerPolygonCase kLayerPolygons[] = {
    {"PanelAtOffset", kPanel, {{100, 50}}, false, {}, true, true, false,
     {{95, 45}, {135, 45}, {135, 65}, {95, 65}}},
    {"PanelRotated90", kPanel, {{100, 50}, 90}, false, {}, true, true, false,
     {{105, 45}, {105, 85}, {85, 85}, {85, 45}}},
    {"PanelRotationIgnored", kPanel, {{100, 50}, 90}, false, {}, false, false, false,
     {{95, 45}, {135, 45}, {135, 65}, {95, 65}}},
    {"LocalUntransformed", kPanel, {{100, 50}, 90}, false, {}, false, false, true,
     {{-5, -5}, {35, -5}, {35, 15}, {-5, 15}}},
    {"GroupNotApplied", kPanel, {{100, 50}}, true, {}, true, false, false,
     {{95, 45}, {135, 45}, {135, 65}, {95, 65}}},
    {"GroupOffsetAndTurn", kPanel, {{100, 50}}, true, {}, true, true, false,
     {{75, 65}, {75, 105}, {55, 105}, {55, 65}}},
    {"GroupTurnOnlyWhenLocal", kPanel, {{100, 50}}, true, {}, false, true, true,
     {{5, -5}, {5, 35}, {-15, 35}, {-15, -5}}},
    {"RotatedMinus90", kPanel, {{0, 0}, -90}, false, {}, true, false, false,
     {{-5, 5}, {-5, -35}, {15, -35}, {15, 5}}},
    {"FlexibleSpansItsPixels", kFlexible, {{0, 0}}, false, {{0, 0}, {30, 0}, {30, 20}}, true, true, false,
     {{-5, -5}, {35, -5}, {35, 25}, {-5, 25}}},
    {"FlexibleNegativePositions", kFlexible, {{0, 0}}, false, {{-20, 0}, {-10, 10}}, true, true, false,
     {{-5, -5}, {25, -5}, {25, 15}, {-5, 15}}},
    // Eight pixels 15 mm apart of a type whose layer counts a whole run of 100: the outline
    // spans the pixels, one pixel each, not a run's full length beyond them.
    {"FlexibleRunSpansItsPixelsNotItsLength", kFlexibleRun, {{0, 0}}, false,
     {{0, 0}, {15, 0}, {30, 0}, {45, 0}, {60, 0}, {75, 0}, {90, 0}, {105, 0}}, true, true, false,
     {{-5, -5}, {110, -5}, {110, 5}, {-5, 5}}},
    {"FlexibleRunTurned", kFlexibleRun, {{100, 50}, 90}, false, {{0, 0}, {0, 30}}, true, true, false,
     {{105, 45}, {105, 55}, {65, 55}, {65, 45}}},
    {"FreePixelScaledCircleNotRotated", kFreeCircle, {{0, 0}, 90, 2.0}, false, {}, true, true, false,
     {{-40, -20}, {40, -20}, {40, 20}, {-40, 20}}},
    {"FreePixelScaledSquareRotated", kFreeSquare, {{0, 0}, 90, 2.0}, false, {}, true, true, false,
     {{20, -40}, {20, 40}, {-20, 40}, {-20, -40}}},
    {"FreePixelUnscaledCircleRotated", kFreeCircle, {{0, 0}, 90, -1.0}, false, {}, true, true, false,
     {{5, -5}, {5, 5}, {-5, 5}, {-5, -5}}},
};

// Takes the parameter interface alone, because TestWithParam would bring in a second Test base
// beside the one of ShowTest.
class LayerPolygonTest : public ShowTest, public ::testing::WithParamInterface<LayerPolygonCase>
{
};

TEST_P(LayerPolygonTest, Corners)
{
    const LayerPolygonCase &c = GetParam();
    if (c.grouped)
        addGroup(3, {1}, {20, 30}, {100, 50}, 90);
    addFixture(1, c.type, {c.placement}, c.grouped ? 3 : kNoGroup, c.flexiblePixels);
    const FixtureTemplate *t = library.findTemplate(c.type);
    ASSERT_TRUE(t);
    expectPolygon(fixtureLayerPolygon(fixture(1), 0, 0, *t, c.rotateLayers, c.rotateGroup, c.local), c.corners);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Geometry, LayerPolygonTest, ::testing::ValuesIn(kLayerPolygons),
                         [](const auto &info) { return std::string(info.param.name); });

using FixtureGeometryTest = ShowTest;

TEST_F(FixtureGeometryTest, EffectivePitchFollowsTheFirstLayerShapeAndScale)
{
    // Differs from the 10 passed in below, so each result tells which pitch was used: the panel
    // keeps 10 despite its scale of 2, the unscaled free pixel takes the show's 6, and the scaled
    // one gives 10 x 2 = 20.
    ShowValues::setCurrentPixelPitch(6.0);
    addFixture(1, kPanel, {{{0, 0}, 0, 2.0}});
    addFixture(2, kFreeSquare, {{{0, 0}, 0, -1.0}});
    addFixture(3, kFreeSquare, {{{0, 0}, 0, 2.0}});
    const FixtureTemplate &panel = *library.findTemplate(kPanel);
    const FixtureTemplate &free = *library.findTemplate(kFreeSquare);
    EXPECT_DOUBLE_EQ(effectivePixelPitch(fixture(1), 0, 0, panel, 10), 10);
    EXPECT_DOUBLE_EQ(effectivePixelPitch(fixture(2), 0, 0, free, 10), 6.0);
    EXPECT_DOUBLE_EQ(effectivePixelPitch(fixture(3), 0, 0, free, 10), 20);
}

TEST_F(FixtureGeometryTest, LayerSizeByShapeAndPastTheLastLayer)
{
    // Larger than the free pixel's own size, so that the show's pitch decides for the unscaled
    // one. The modular layer stays 20 x 20 whatever the pitch.
    ShowValues::setCurrentPixelPitch(12.0);
    addFixture(1, kModular, {{}, {}});
    addFixture(2, kFreeSquare, {{{0, 0}, 0, -1.0}});
    addFixture(3, kFreeSquare, {{{0, 0}, 0, 0.5}});
    EXPECT_EQ(fixtureLayerSize(fixture(1), 0, 1, *library.findTemplate(kModular)), QSizeF(20, 20));
    // A layer index past the last gives an empty size rather than a failure.
    EXPECT_TRUE(fixtureLayerSize(fixture(1), 0, 2, *library.findTemplate(kModular)).isEmpty());
    // Unscaled free pixels take at least the show's pitch; scaled ones the scaled outline.
    EXPECT_EQ(fixtureLayerSize(fixture(2), 0, 0, *library.findTemplate(kFreeSquare)), QSizeF(12, 12));
    // Half of the 40 x 20 outline.
    EXPECT_EQ(fixtureLayerSize(fixture(3), 0, 0, *library.findTemplate(kFreeSquare)), QSizeF(20, 10));
}

TEST_F(FixtureGeometryTest, ModularFixtureIsTheUnionOfItsSplitLayers)
{
    addFixture(1, kModular, {{{0, 0}}, {{100, 0}, 90}}, kNoGroup, {}, true);
    // The layers do not touch: the gap from x = 35 to 85 lies within the bounds too.
    const QRectF bounds = fixturePolygon(fixture(1), 0, true, true, false, &library).boundingRect();
    // Layer 0: (-5,-5)-(35,15); layer 1 (20 x 20) turned about its first pixel: (85,-5)-(105,15).
    EXPECT_EQ(bounds, QRectF(QPointF(-5, -5), QPointF(105, 15)));
}

TEST_F(FixtureGeometryTest, BoundsKeepLayersThatShareCornersWithAnother)
{
    // Both layers from one corner, turned together: the smaller lies within the larger, so the
    // bounds are the larger layer's. Uniting the polygons lost layers sharing corners like this.
    uint32_t id = 1;
    // Includes turns that are no multiple of 90 degrees, where the shared corners no longer fall
    // on whole numbers. Each turn gets a fixture id of its own.
    for (const qreal turn : {0.0, 38.0, 90.0, 217.0}) {
        addFixture(id, kModular, {{{3800, 3}, turn}, {{3800, 3}, turn}}, kNoGroup, {}, true);
        const QRectF larger =
            fixtureLayerPolygon(fixture(id), 0, 0, *library.findTemplate(kModular), true, true, false).boundingRect();
        const QRectF bounds = fixtureBoundingRect(fixture(id), 0, true, true, false, &library);
        EXPECT_NEAR(bounds.left(), larger.left(), 1e-9) << turn;
        EXPECT_NEAR(bounds.top(), larger.top(), 1e-9) << turn;
        EXPECT_NEAR(bounds.width(), larger.width(), 1e-9) << turn;
        EXPECT_NEAR(bounds.height(), larger.height(), 1e-9) << turn;
        EXPECT_NEAR(fixtureIdSize(id, 0, &library).width(), larger.width(), 1e-9) << turn;
        ++id;
    }
}

TEST_F(FixtureGeometryTest, TypeMissingFromTheLibraryGivesAPlaceholderAndAWarning)
{
    struct Captured
    {
        std::vector<std::pair<uint32_t, std::string>> lines;
    } captured;
    // The lambda captures nothing, so it can serve as a plain function pointer; the list reaches
    // it through the context. The text is copied into a string.
    auto sink = [](uint32_t priority, int64_t, const char *text, void *context) {
        static_cast<Captured *>(context)->lines.emplace_back(priority, text);
    };
    Pylon::logAddSink(sink, &captured);
    ShowValues::setCurrentPixelPitch(8.0);
    addFixture(1, kMissing, {{{100, 50}}});
    const QPolygonF outline = fixturePolygon(fixture(1), 0, true, true, false, &library);
    fixturePolygon(fixture(1), 0, true, true, true, &library); // a repaint warns no more
    // Removed before the checks: a failing ASSERT leaves the test at once, and the sink would then
    // point to a local that is gone.
    Pylon::logRemoveSink(sink, &captured);

    // The placeholder is one pixel of the show's pitch centred on the fixture's place: 100 - 4 =
    // 96, 50 - 4 = 46.
    EXPECT_EQ(outline.boundingRect(), QRectF(96, 46, 8, 8));
    // Two outlines were asked for, but only the first may warn. Other log lines written in between
    // would be counted too.
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_EQ(captured.lines[0].first, uint32_t(Pylon::LogSystemWarning));
    EXPECT_NE(captured.lines[0].second.find("not in the library"), std::string::npos);
    // Unlike the outline, the layer's rectangle has no placeholder.
    EXPECT_TRUE(fixtureLayerRect(fixture(1), 0, &library).isNull());
}

TEST_F(FixtureGeometryTest, TemplateWithoutLayersHasAnEmptyOutline)
{
    FixtureTemplate bare;
    bare.typeKey = key(50);
    library.addShowTemplate(bare, 280);
    addFixture(1, key(50), {});
    // The type is found here, so the outline stays empty instead of becoming the placeholder of a
    // missing type.
    EXPECT_TRUE(fixturePolygon(fixture(1), 0, true, true, false, &library).isEmpty());
}

TEST_F(FixtureGeometryTest, LayerRectsFromTheTemplate)
{
    const FixtureTemplate &panel = *library.findTemplate(kPanel);
    const FixtureTemplate &strip = *library.findTemplate(kFlexible);
    const FixtureTemplate &free = *library.findTemplate(kFreeSquare);
    // Four by two pixels of 10 mm, starting half a pixel before the origin because the first
    // pixel's centre lies there.
    EXPECT_EQ(fixtureLayerRectFromTemplate(panel, 0, QSize(4, 2), {}), QRectF(-5, -5, 40, 20));
    EXPECT_EQ(fixtureLayerRectFromTemplate(strip, 0, QSize(1, 1), {{0, 0}, {30, 0}, {30, 20}}),
              QRectF(-5, -5, 40, 30));
    // The run's own pixel count is its length, not the size of one of its pixels.
    EXPECT_EQ(fixtureLayerRectFromTemplate(*library.findTemplate(kFlexibleRun), 0, QSize(100, 1), {{0, 0}, {105, 0}}),
              QRectF(-5, -5, 115, 10));
    // A free pixel's outline lies centred on the origin, and the pixel count of 0 x 0 does not
    // shrink it.
    EXPECT_EQ(fixtureLayerRectFromTemplate(free, 0, QSize(0, 0), {}), QRectF(-20, -10, 40, 20));
    // The centres span x from -10 to 10 and y from 0 to 10; half a pixel of 4 x 2 is added on each
    // side.
    EXPECT_EQ(flexiblePixelsRect({{10, 10}, {-10, 0}}, QSizeF(4, 2)), QRectF(-12, -1, 24, 12));
    EXPECT_TRUE(flexiblePixelsRect({}, QSizeF(4, 2)).isNull());
}

TEST_F(FixtureGeometryTest, LookupsByIdAndGroupedTest)
{
    addGroup(2, {5}, {}, {}, 0);
    addFixture(4, kPanel, {{{100, 50}, 90}});
    addFixture(5, kPanel, {{}}, 2);
    // The size is that of the turned outline, so the 40 x 20 panel measures 20 x 40.
    EXPECT_EQ(fixtureIdSize(4, 0, &library), QSizeF(20, 40));
    // No fixture has the id 9: the lookups answer with an empty outline and a zero size.
    EXPECT_TRUE(fixtureIdPolygon(9, 0, true, true, false, &library).isEmpty());
    EXPECT_EQ(fixtureIdSize(9, 0, &library), QSizeF(0, 0));

    const struct
    {
        QVector<uint64_t> bits;
        // Only the lowest id set counts: {4, 5} is not grouped although 5 is. An empty set, an id
        // without a fixture and one beyond the 2000 bits asked for give false as well.
        bool grouped;
    } cases[] = {{{}, false}, {{4, 5}, false}, {{5, 7}, true}, {{9}, false}, {{5000}, false}};
    for (const auto &c : cases) {
        Pylon::bitvector set(2000);
        for (uint64_t b : c.bits)
            set.set(b, true);
        EXPECT_EQ(firstFixtureIsGrouped(set), c.grouped) << "first bit " << (c.bits.isEmpty() ? -1 : int(c.bits[0]));
    }
}

// A layer placed in a group at offsetInGroup of a plan place, turned by its plan turn less the
// group's, is drawn where the plan draws a layer of no group at that place and turn.
TEST_F(FixtureGeometryTest, OffsetInGroupDrawsTheLayerWhereItWouldBeInNoGroup)
{
    const struct
    {
        const char *why;
        QPointF offset;
        QPointF anchor;
        int16_t rotation;
    } groups[] = {
        {"moved only", {20, 30}, {}, 0},
        {"turned about its anchor", {}, {100, 50}, 45},
        {"moved and turned back past half a turn", {20, -30}, {-70, 10}, -135},
        {"moved and turned half a turn", {5, 5}, {40, 40}, 180},
    };
    // A turn of 30 degrees makes an error in the turn show in the bounds, which are all that is
    // compared.
    const Placement drawn{{100, 50}, 30};
    addFixture(1, kPanel, {drawn});
    const QRectF expected = fixtureLayerPlanRect(fixture(1), 0, 0, &library);
    uint32_t id = 10;
    for (const auto &g : groups) {
        SCOPED_TRACE(g.why);
        ShowObjects::GroupTransformation group;
        group.offset = g.offset;
        group.rotationAnchor = g.anchor;
        group.rotation = g.rotation;
        addGroup(id, {id + 1}, g.offset, g.anchor, g.rotation);
        // The group must undo exactly what offsetInGroup and the reduced turn put in. For the half
        // turn the layer goes to (-25, 25) with a turn of 30 - 180 = -150: the move gives (-20,
        // 30), and half a turn about (40, 40) gives (100, 50) again.
        addFixture(id + 1, kPanel,
                   {{offsetInGroup(drawn.offset, group), int16_t(wrapRotation(drawn.rotation - g.rotation))}}, id);
        const QRectF rect = fixtureLayerPlanRect(fixture(id + 1), 0, 0, &library);
        EXPECT_NEAR(rect.left(), expected.left(), 1e-9);
        EXPECT_NEAR(rect.top(), expected.top(), 1e-9);
        EXPECT_NEAR(rect.width(), expected.width(), 1e-9);
        EXPECT_NEAR(rect.height(), expected.height(), 1e-9);
        // Each case uses two ids, one for the group and the next for its fixture.
        id += 2;
    }
}

} // namespace
