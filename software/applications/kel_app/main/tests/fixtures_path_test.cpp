// The all-fixtures path merges neighbouring pixels and, on later computations, moves only
// the points of the layers that changed. Both must cover exactly what one rectangle per
// pixel covers.

#include "show_fixture.h"

#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/plan_services.h"
#include "kel_app/main/show_values.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QPainterPath>
#include <QTransform>
#include <functional>

using namespace GeometryTest;
using namespace ShowObjects;

namespace {

constexpr double kPitch = 10.0; // every test type's pitch, and the show's

// Each fixture gets its own place in the captured frame; some are turned.
class Frame : public VideoModuleMapping
{
public:
    QMap<uint32_t, double> sourceX;
    QMap<uint32_t, int16_t> turn;
    double moduleSourceX(uint32_t slot, int) const override { return sourceX.value(slot); }
    double moduleSourceY(uint32_t, int) const override { return 2; }
    int16_t moduleRotation(uint32_t slot, int) const override { return turn.value(slot); }
};

// One layer as the plain rule draws it: one rectangle per pixel (or one for the layer).
struct PlainLayer
{
    uint32_t slot;
    QVector<QPointF> pixels; // empty: the layer's rectangle
    QSizeF layerSize;
    double scale = 1.0;
    bool mirrored = false;
    QSizeF pitch{kPitch, kPitch};
};

QPainterPath pixelByPixel(const QVector<PlainLayer> &layers, const Frame &frame)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const PlainLayer &l : layers) {
        const double w = l.pitch.width();
        const double h = l.pitch.height();
        QTransform turn;
        turn.rotate(frame.turn.value(l.slot));
        const QTransform pivot = QTransform::fromTranslate(-w / 2, -h / 2);
        // A pitch other than the show's is centred on the show's pitch.
        const double kx = w != kPitch ? (1 - w / kPitch) / 2 : 0;
        const double ky = h != kPitch ? (1 - h / kPitch) / 2 : 0;
        const QTransform toCapture =
            pivot * turn
            * QTransform::fromTranslate((frame.sourceX.value(l.slot) + kx) * kPitch, (2 + ky) * kPitch)
            * pivot.inverted() * QTransform::fromScale(1 / kPitch, 1 / kPitch);
        QVector<QRectF> rects;
        if (l.pixels.isEmpty())
            rects = {QRectF(QPointF(0, 0), l.layerSize)};
        const double grow = (l.scale - 1) / 2 + 1;
        for (const QPointF &p : l.pixels)
            rects.append(QRectF((l.mirrored ? -1 : 1) * p.x() * l.scale - w * (grow - 1) / 2,
                                p.y() * l.scale - h * (grow - 1) / 2, grow * w, grow * h));
        for (const QRectF &r : rects)
            path.addPolygon(toCapture.map(QPolygonF(r)));
    }
    return path;
}

// Samples off every edge, where containment is a matter of rounding.
void expectSameArea(const QPainterPath &actual, const QPainterPath &expected)
{
    const QRectF area = expected.boundingRect().adjusted(-1, -1, 1, 1);
    int inside = 0;
    for (double y = area.top() + 0.0123; y < area.bottom(); y += 0.25)
        for (double x = area.left() + 0.0171; x < area.right(); x += 0.25) {
            const bool want = expected.contains(QPointF(x, y));
            ASSERT_EQ(actual.contains(QPointF(x, y)), want) << "at (" << x << ", " << y << ")";
            inside += want ? 1 : 0;
        }
    EXPECT_GT(inside, 0);
}

void expectSamePoints(const QPainterPath &actual, const QPainterPath &expected)
{
    ASSERT_EQ(actual.elementCount(), expected.elementCount());
    EXPECT_EQ(actual.fillRule(), expected.fillRule());
    for (int i = 0; i < actual.elementCount(); ++i) {
        const QPainterPath::Element a = actual.elementAt(i);
        const QPainterPath::Element e = expected.elementAt(i);
        ASSERT_TRUE(a.type == e.type && a.x == e.x && a.y == e.y) << "element " << i;
    }
}

const QVector<QPointF> kCross = {{10, 0}, {0, 10}, {10, 10}, {20, 10}, {10, 20}, {43, 27}};
const QVector<QPointF> kTwoApart = {{0, 0}, {20, 0}};
const QVector<QPointF> kStrip = {{0, 0}, {10, 0}, {30, 0}};

class FixturesPathTest : public ShowTest
{
public:
    void presetChange(const std::function<void(SetupCaptureProperties &)> &change)
    {
        auto [before, after] = changePreset(change);
        Pylon::bitvector fixtures, groups;
        cache.onPresetChanged(before, after, fixtures, groups);
    }

    void removeFixture(uint32_t id)
    {
        const Archive::ObjectPtr old = Archive::getObject(FIXTURE_ARRAY_ID, id);
        {
            Archive::ChangeContext context;
            Archive::removeObject(FIXTURE_ARRAY_ID, old);
            context.commit();
        }
        Archive::ObjectChangeMap changes;
        changes[id] = Archive::ObjectChange(id, Archive::ObjectPtr(), old);
        cache.onFixturesChanged(changes);
    }

    Frame frame;
    GeometryCache cache;

protected:
    void SetUp() override
    {
        ShowTest::SetUp();
        ShowValues::setCurrentPixelPitch(kPitch);
        cache.setLibrary(&library);
        cache.setVideoModuleMapping(&frame);
    }

    // A show of every kind of layer the path draws, side by side in the frame.
    void addMixedShow()
    {
        addFixture(1, kPanel, {{{0, 0}}});
        addFixture(2, kFreeCross, {{{0, 0}, 0, 1.0, 0}});
        addFixture(3, kFreeCross, {{{0, 0}, 0, 2.0, 1}}); // grown pixels overlap, mirrored
        addFixture(4, kFreeSquare, {{{0, 0}, 0, 1.0, 0}});
        addFixture(5, kFlexible, {{{0, 0}}}, 0xFFFFFFFFu, kStrip);
        addFixture(6, kFreeCross, {{{0, 0}, 0, 0.5, 0}}); // shrunk pixels leave gaps
        addFixture(7, kFreeCross, {{{0, 0}, 0, -1.0, 0}}); // unscaled: one rectangle
        for (uint32_t id = 1; id <= 7; ++id)
            frame.sourceX[id] = id * 12.0;
        frame.turn[3] = 90;
        frame.turn[6] = 270;
    }

    QVector<PlainLayer> mixedShowPixels() const
    {
        return {{1, {}, {40, 20}},          {2, kCross, {}},          {3, kCross, {}, 2.0, true},
                {4, kTwoApart, {}},         {5, kStrip, {}},          {6, kCross, {}, 0.5},
                {7, {}, {kPitch, kPitch}}}; // unscaled: one square of the pitch
    }

    QPainterPath freshPath()
    {
        GeometryCache fresh;
        fresh.setLibrary(&library);
        fresh.setVideoModuleMapping(&frame);
        fresh.rebuildAll();
        return fresh.allFixturesPath();
    }
};

TEST_F(FixturesPathTest, MergedPixelsCoverWhatEveryPixelCovers)
{
    addMixedShow();
    cache.rebuildAll();
    const QPainterPath path = cache.allFixturesPath();
    EXPECT_EQ(path.fillRule(), Qt::WindingFill);
    expectSameArea(path, pixelByPixel(mixedShowPixels(), frame));
    // The cross's three middle pixels are one rectangle: fewer than one per pixel.
    EXPECT_LT(path.elementCount(), pixelByPixel(mixedShowPixels(), frame).elementCount());
}

TEST_F(FixturesPathTest, PixelsDrawnTheOtherWayRoundKeepEveryPixel)
{
    // A pitch below zero in one direction draws pixels the other way round; in a turned
    // module they cancel one count where they lie. Shrunk pixels overlap and count twice
    // there; merged, they would count once and be cancelled.
    FixtureTemplate flipped = *library.findTemplate(kFreeSquare);
    flipped.typeKey = key(40);
    flipped.layers[0].horizontalPixelPitch = -kPitch;
    library.addShowTemplate(flipped, 280);
    addFixture(1, kFreeCross, {{{0, 0}, 0, 0.5, 0}});
    addFixture(2, key(40), {{{0, 0}, 0, 1.0, 0}});
    frame.sourceX[2] = -0.25; // its first pixel lies over the overlaps of the cross's middle row
    frame.turn[1] = frame.turn[2] = 90;
    cache.rebuildAll();
    QVector<PlainLayer> plain = {{1, kCross, {}, 0.5}, {2, kTwoApart, {}, 1.0, false, {-kPitch, kPitch}}};
    expectSameArea(cache.allFixturesPath(), pixelByPixel(plain, frame));
}

struct ShowChange
{
    const char *name;
    std::function<void(FixturesPathTest &)> apply;
};

void PrintTo(const ShowChange &change, std::ostream *os) { *os << change.name; }

class FixturesPathChangeTest : public FixturesPathTest, public ::testing::WithParamInterface<ShowChange>
{
};

TEST_P(FixturesPathChangeTest, PathAfterAChangeIsTheOneAFreshCacheBuilds)
{
    addMixedShow();
    cache.rebuildAll();
    const QPainterPath before = cache.allFixturesPath();
    const QPainterPath freshBefore = freshPath();
    GetParam().apply(*this);
    cache.setLayerRect(1, cache.fixtureEntry(1).layers[0].rect); // drops the stored path, as edits do
    EXPECT_TRUE(cache.processPending());
    expectSamePoints(cache.storedFixturesPath(), freshPath());
    EXPECT_FALSE(cache.processPending());
    expectSamePoints(before, freshBefore); // a copy handed out earlier is left as it was
}

const ShowChange kChanges[] = {
    {"SourceMoved", [](FixturesPathTest &t) { t.frame.sourceX[3] += 1.5; }},
    {"Turned", [](FixturesPathTest &t) { t.frame.turn[2] = 180; }},
    {"Regrown", [](FixturesPathTest &t) {
         t.presetChange([](SetupCaptureProperties &s) { s.fixtureTransformations[2].layers[0].scaleFactor = 3.0; });
     }},
    {"Mirrored", [](FixturesPathTest &t) {
         t.presetChange([](SetupCaptureProperties &s) { s.fixtureTransformations[6].layers[0].mirrored = 1; });
     }},
    {"Removed", [](FixturesPathTest &t) { t.removeFixture(4); }},
};

INSTANTIATE_TEST_SUITE_P(Changes, FixturesPathChangeTest, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<ShowChange> &info) { return std::string(info.param.name); });

} // namespace
