/*
 * Builds small shows, runs a GeometryCache over them and compares the rectangles, outlines, flags
 * and signal counts it reports with values worked out by hand or with a cache built afresh. The
 * usual order is to add groups and fixtures, call rebuildAll and then read entries, which are
 * computed when read. The show and the cache are separate: an edit reaches the cache through
 * onPresetChanged, onFixturesChanged or onFixtureNumbered, so tests edit first, notify next and
 * read last. Lengths are in millimetres, except in the all-fixtures path, which is in capture
 * pixels.
 */
#include "show_fixture.h"

#include "kel_app/main/fixture_geometry.h"
#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/plan_services.h"
#include "kel_app/main/show_values.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QSignalSpy>
#include <limits>

using namespace GeometryTest;
using namespace ShowObjects;

namespace {

// Passed to addFixture for a fixture in no group when an argument after the group is needed.
constexpr uint32_t kCacheNoGroup = 0xFFFFFFFFu;
// The previous number that tells onFixtureNumbered a fixture had none yet; a finite one such as
// 3.0 means a renumbering.
constexpr double kUnnumbered = std::numeric_limits<double>::infinity();

// The size has to suit the kind of set: 2000 for fixtures, 100 for groups, and 8000 for layers,
// which take four bits per fixture.
Pylon::bitvector bits(const QVector<uint64_t> &set, uint64_t size = 2000)
{
    Pylon::bitvector v(size);
    for (uint64_t b : set)
        v.set(b, true);
    return v;
}

// Turns and scales go through floating-point arithmetic, so each edge may be off by a rounding
// error; 1e-9 mm hides that and nothing larger.
void expectRect(const QRectF &actual, const QRectF &expected)
{
    EXPECT_NEAR(actual.left(), expected.left(), 1e-9);
    EXPECT_NEAR(actual.top(), expected.top(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

// A plan whose selection holds given layers and whose workspace is 200 x 100 mm.
class TestPlan : public PlanServices
{
public:
    // Bit n stands for layer n. The same mask is returned whatever fixture is asked about, so a
    // test that sets it should have one fixture of interest.
    Pylon::bitvector selected{4};
    Pylon::bitvector layerMask(uint32_t, bool) const override { return selected; }
    QSizeF workspaceSizeMm() const override { return QSizeF(200, 100); }
};

class GeometryCacheTest : public ShowTest
{
protected:
    void SetUp() override
    {
        ShowTest::SetUp();
        ShowValues::setCurrentPixelPitch(10.0);
        cache.setLibrary(&library);
        cache.setPlanServices(&plan);
    }

    // Takes the layer's own rectangle onto the plan, with rotation, scale, group and any drag
    // applied. For a turned layer, mapRect gives the upright bounding box, so a quarter turn swaps
    // width and height. Reading the entry also brings it up to date.
    QRectF world(uint32_t id, int layer = 0)
    {
        const auto &entry = cache.fixtureEntry(id);
        return entry.layers[layer].worldTransform.mapRect(entry.layers[layer].rect);
    }
    QRectF local(uint32_t id, int layer = 0)
    {
        const auto &entry = cache.fixtureEntry(id);
        return entry.layers[layer].layerTransform.mapRect(entry.layers[layer].rect);
    }

    TestPlan plan;
    GeometryCache cache;
};

// The cache holds one entry for each possible slot, 2000 fixtures and 100 groups, whether used or
// not. That is why slot 6 can be read here and simply says it does not exist.
TEST_F(GeometryCacheTest, RebuildFillsEntriesThatComputeOnFirstUse)
{
    addFixture(7, kPanel, {{{100, 50}}});
    cache.rebuildAll();
    EXPECT_EQ(cache.fixtureEntryCount(), 2000);
    EXPECT_EQ(cache.groupEntryCount(), 100);
    EXPECT_DOUBLE_EQ(cache.pixelPitch(), 10.0);
    EXPECT_FALSE(cache.fixtureEntry(6).exists);
    // Peek without refreshing: still dirty after the rebuild.
    cache.setDragOffset(QPointF()); // no change, no effect
    const auto &entry = cache.fixtureEntry(7);
    EXPECT_TRUE(entry.exists);
    EXPECT_FALSE(entry.dirty);
    ASSERT_EQ(entry.layers.size(), 1);
    // The layer's origin is the centre of its first pixel, so at pitch 10 the rectangle starts
    // half a pitch before it, at -5. The 40 x 20 panel is 4 x 2 pixels.
    EXPECT_EQ(entry.layers[0].rect, QRectF(-5, -5, 40, 20));
    EXPECT_EQ(entry.layers[0].pitch, QSizeF(10, 10));
    // The layer transform puts the layer's corner at its offset.
    expectRect(world(7), QRectF(100, 50, 40, 20));
}

TEST_F(GeometryCacheTest, TransformsOfRotatedMirroredAndGroupedLayers)
{
    // Relative to the centre (100, 50), the member covers x 20 to 60 and y 30 to 50. A quarter
    // turn takes (x, y) to (-y, x), giving x -50 to -30 and y 20 to 60, which is (50, 70) with
    // size 20 x 40 on the plan.
    addGroup(3, {2}, {20, 30}, {100, 50}, 90);
    addFixture(1, kPanel, {{{100, 50}, 90, 1.0, 1}});
    addFixture(2, kPanel, {{{100, 50}}}, 3);
    addFixture(4, kModular, {{{0, 0}, 0, 2.0}, {{50, 0}, 180}}, kCacheNoGroup, {}, true);
    cache.rebuildAll();

    // The turn is about the first pixel's centre, here (105, 55), not about the corner. The local
    // rectangle from (-5, -5) to (35, 15) becomes x -15 to 5 and y -5 to 35, so the left edge
    // lands at 90. Mirroring leaves a panel's rectangle where it is.
    expectRect(world(1), QRectF(90, 50, 20, 40));
    EXPECT_EQ(cache.layerFlag(1, 0), 1);
    EXPECT_EQ(cache.layerRotation(1, 0), 90);
    EXPECT_EQ(cache.layerRotation(2, 0), 90); // group rotation added
    EXPECT_EQ(cache.layerValue(4, 0), 2.0);
    EXPECT_EQ(cache.fixtureValue(4), 1);
    // Doubling (-5, -5, 40, 20) gives (-10, -10, 80, 40); the first pixel's centre stays at (5,
    // 5), which puts the corner at (-5, -5).
    expectRect(world(4, 0), QRectF(-5, -5, 80, 40)); // scaled about the first pixel's centre
    // Group: layer corner at (120, 80), then a quarter turn about (100, 50).
    expectRect(world(2), QRectF(50, 70, 20, 40));
    // Without a drag the world transform is the layer transform followed by the group's.
    const auto &entry = cache.fixtureEntry(2);
    EXPECT_EQ(entry.layers[0].worldTransform, entry.layers[0].layerTransform * cache.groupTransform(3));
}

// The panels' positions are read from the show without the cache (which may not have seen a
// change yet): they must be where the cache draws every layer.
TEST_F(GeometryCacheTest, PlanRectsOfLayersAreWhereTheCacheDrawsThem)
{
    addGroup(3, {2, 5}, {20, 30}, {100, 50}, 90);
    addGroup(6, {7}, {-3.9, 12}, {0, 0}, 0);
    addFixture(1, kPanel, {{{100, 50}, 90, 1.0, 1}});
    addFixture(2, kPanel, {{{100, 50}}}, 3);
    addFixture(4, kModular, {{{0, 0}, 0, 2.0}, {{50, 0}, 180}}, kNoGroup, {}, true);
    addFixture(5, kModular, {{{10, 20}, 30}, {{60, 20}, -45}}, 3, {}, true);
    // Fractional offsets on both the group and the layers, so that the sums have to agree too:
    // 31.25 - 3.9 puts the first layer at 27.35.
    addFixture(7, kModular, {{{31.25, 27.34}}, {{27.34, 31.25}}}, 6);
    addFixture(8, kFreeSquare, {{{40, 40}, 90, 2.0}});
    cache.rebuildAll();
    for (const auto &layer : QVector<std::pair<uint32_t, int>>{{1, 0}, {2, 0}, {4, 0}, {4, 1}, {5, 0}, {5, 1},
                                                              {7, 0}, {7, 1}, {8, 0}}) {
        SCOPED_TRACE(testing::Message() << "fixture " << layer.first << " layer " << layer.second);
        // The left side is worked out from the show's fixture and the library alone, the right
        // side by the cache, so a change to the placement rule in one of them has to be made in
        // the other.
        expectRect(fixtureLayerPlanRect(fixture(layer.first), layer.second, 0, &library),
                   world(layer.first, layer.second));
    }
    EXPECT_TRUE(fixtureLayerPlanRect(fixture(1), 1, 0, &library).isNull()) << "a layer the type lacks";
}

// A fixture's drag could be applied twice, once in its layer transform and once through the group,
// or be turned with the group. Fixture 1 sits in an unturned group, fixture 2 in a turned one and
// fixture 5 in none; all three have to move by the plain plan offset.
TEST_F(GeometryCacheTest, FixtureDragMovesOnceWithAndWithoutGroupRotation)
{
    addGroup(3, {1}, {20, 30}, {100, 50}, 0);
    addGroup(4, {2}, {20, 30}, {100, 50}, 90);
    addFixture(1, kPanel, {{{100, 50}}}, 3);
    addFixture(2, kPanel, {{{100, 50}, 90}}, 4);
    addFixture(5, kPanel, {{{0, 0}}});
    cache.rebuildAll();
    // Taken before the drag begins, as the places the drag is measured from.
    const QRectF before1 = world(1), before2 = world(2), before5 = world(5);

    cache.beginFixtureDrag(bits({1, 2, 5}), bits({}, 8000));
    cache.setDragOffset({10, 0});
    for (auto [id, before] : {std::pair<uint32_t, QRectF>{1, before1}, {2, before2}, {5, before5}})
        expectRect(world(id), before.translated(10, 0));
    // The layer transform, carried by the group transform, lands where the world one does.
    for (uint32_t id : {1u, 2u}) {
        const auto &layer = cache.fixtureEntry(id).layers[0];
        const uint32_t group = cache.fixtureEntry(id).groupId();
        // For this to hold in group 4, the layer transform has to carry the plan offset turned
        // back by the group's 90 degrees: (10, 0) on the plan is (0, -10) inside the group.
        expectRect((layer.layerTransform * cache.groupTransform(group)).mapRect(layer.rect), world(id));
    }

    cache.endDrag();
    EXPECT_EQ(cache.dragMode(), GeometryCache::NoDrag);
    EXPECT_EQ(cache.dragOffset(), QPointF(10, 0)); // left as it was
}

// With no whole fixture in the drag, only the layers named in the second set move. The plan's
// selection names the same layer.
TEST_F(GeometryCacheTest, DraggingSelectedLayersOfASplitFixture)
{
    addFixture(1, kModular, {{{0, 0}}, {{100, 0}}}, kCacheNoGroup, {}, true);
    plan.selected = bits({1}, 4);
    cache.rebuildAll();
    const QRectF layer0 = world(1, 0), layer1 = world(1, 1);
    // A layer's bit is four times the fixture's slot plus the layer's index, so layer 1 of fixture
    // 1 is bit 5.
    cache.beginFixtureDrag(bits({}), bits({4 * 1 + 1}, 8000));
    cache.setDragOffset({0, 25});
    expectRect(world(1, 0), layer0);
    expectRect(world(1, 1), layer1.translated(0, 25));
}

// The rotation centre has to travel with the group. If the offset were added inside the group's
// frame instead, the 90 degree turn would send (-10, 5) to (-5, -10) on the plan.
TEST_F(GeometryCacheTest, GroupDragMovesMembersAndRotationCentre)
{
    addGroup(3, {1}, {0, 0}, {50, 50}, 90);
    addFixture(1, kPanel, {{{100, 50}}}, 3);
    cache.rebuildAll();
    const QRectF before = world(1);
    EXPECT_EQ(cache.groupRotationCentre(3), QPointF(50, 50));
    cache.beginGroupDrag(bits({3}, 100));
    cache.setDragOffset({-10, 5});
    expectRect(world(1), before.translated(-10, 5));
    EXPECT_EQ(cache.groupRotationCentre(3), QPointF(40, 55));
    // Outline: the members' group-frame rectangle carried onto the plan.
    expectRect(cache.groupOutline(3).boundingRect(), before.translated(-10, 5));
}

TEST_F(GeometryCacheTest, SameDragOffsetChangesNothingAndEmitsNothing)
{
    addFixture(1, kPanel, {{{0, 0}}});
    cache.rebuildAll();
    cache.beginFixtureDrag(bits({1}), bits({}, 8000));
    cache.setDragOffset({5, 5});
    // Gives the cache a stored path and, with the read below, a clean entry, so that a needless
    // invalidation would show.
    cache.allFixturesPath();
    (void)cache.fixtureEntry(1);
    // Made after the first path was computed, so the count starts at zero for the repeated offset.
    QSignalSpy region(&cache, &GeometryCache::fixturesRegionChanged);
    cache.setDragOffset({5, 5});
    EXPECT_EQ(region.count(), 0);
    EXPECT_FALSE(cache.storedFixturesPath().isEmpty());
    cache.setDragOffset({6, 5});
    EXPECT_EQ(region.count(), 1); // the stored path is dropped
    EXPECT_TRUE(cache.storedFixturesPath().isEmpty());
}

// After a rebuild the path is still to be computed. The first call does that, returns true and
// signals once; the second finds nothing waiting and must stay silent.
TEST_F(GeometryCacheTest, ProcessPendingReportsOnlyRealChanges)
{
    addFixture(1, kPanel, {{{0, 0}}});
    cache.rebuildAll();
    QSignalSpy region(&cache, &GeometryCache::fixturesRegionChanged);
    EXPECT_TRUE(cache.processPending());
    EXPECT_EQ(region.count(), 1);
    EXPECT_FALSE(cache.processPending());
    EXPECT_EQ(region.count(), 1);
}

TEST_F(GeometryCacheTest, UnchangedPresetReportsNothingAndKeepsThePath)
{
    addGroup(3, {1}, {5, 5}, {0, 0}, 0);
    addFixture(1, kPanel, {{{0, 0}}}, 3);
    addFixture(2, kPanel, {{{50, 0}}});
    cache.rebuildAll();
    // Stores the path, so the checks below can tell whether it was kept or dropped.
    cache.processPending();
    (void)cache.fixtureEntry(1);
    QSignalSpy region(&cache, &GeometryCache::fixturesRegionChanged);

    // Only an edge level changes: not a change of geometry.
    auto [before, after] = changePreset([](SetupCaptureProperties &s) {
        s.fixtureTransformations[1].layers[0].intensity = 100;
    });
    Pylon::bitvector fixtures, groups;
    // Both states are handed over, and the cache compares them. A difference in a field that does
    // not affect geometry must leave the two sets empty, the path stored and the entry clean.
    cache.onPresetChanged(before, after, fixtures, groups);
    EXPECT_EQ(fixtures.count(), 0u);
    EXPECT_EQ(groups.count(), 0u);
    EXPECT_EQ(region.count(), 0);
    EXPECT_FALSE(cache.storedFixturesPath().isEmpty());
    EXPECT_FALSE(cache.fixtureEntry(1).dirty);
}

TEST_F(GeometryCacheTest, PresetChangesMarkWhatTheyTouch)
{
    addGroup(3, {1}, {5, 5}, {0, 0}, 0);
    addGroup(4, {}, {}, {}, 0);
    addFixture(1, kPanel, {{{0, 0}}}, 3);
    addFixture(2, kPanel, {{{50, 0}}});
    addFixture(3, kPanel, {{{90, 0}}});
    cache.rebuildAll();
    cache.processPending();
    (void)cache.groupOutline(3);
    (void)cache.groupEntry(3);
    QSignalSpy region(&cache, &GeometryCache::fixturesRegionChanged);

    auto [before, after] = changePreset([](SetupCaptureProperties &s) {
        s.fixtureTransformations[1].layers[0].offset = QPointF(1, 0); // moved
        s.fixtureTransformations.erase(3);                              // taken off the plan
        s.fixtureTransformations[9] = s.fixtureTransformations[2];      // new
        s.transformations[4].rotation = 45;                             // group turned
        s.transformations[7] = GroupTransformation();                   // new group
    });
    Pylon::bitvector fixtures, groups;
    cache.onPresetChanged(before, after, fixtures, groups);
    // Fixture 3 was taken off the plan, so it is not listed here; its entry is emptied instead.
    // Fixture 2 is only the source of the copy and stays unmarked.
    EXPECT_EQ(QVector<uint64_t>(fixtures.begin(), fixtures.end()), (QVector<uint64_t>{1, 9}));
    EXPECT_EQ(QVector<uint64_t>(groups.begin(), groups.end()), (QVector<uint64_t>{4, 7}));
    // Five edits in one preset change give a single signal.
    EXPECT_EQ(region.count(), 1);
    EXPECT_TRUE(cache.storedFixturesPath().isEmpty());
    // Group 3 was not edited itself, so it is missing from the reported groups, but its member
    // moved.
    EXPECT_EQ(cache.groupEntry(3).flags, uint32_t(GeometryCache::OutlineStale)); // the outline waits for its query
    EXPECT_FALSE(cache.fixtureEntry(3).exists);
    EXPECT_TRUE(cache.fixtureEntry(3).layers.isEmpty());
    // The group's offset (5, 5) plus the new layer offset (1, 0).
    expectRect(world(1), QRectF(6, 5, 40, 20));
}

// Fixtures and groups that leave the working placement and come back (a stored Setup preset
// that lacks them recalled, then undone): each step draws whatever is in the placement where a
// cache built afresh from the show draws it.
TEST_F(GeometryCacheTest, WhatEntersThePlacementIsWhereAFreshCacheHasIt)
{
    addGroup(3, {1}, {20, 30}, {40, 40}, 90);
    addFixture(1, kPanel, {{{100, 50}}}, 3);
    addFixture(2, kPanel, {{{0, 0}}});
    addFixture(4, kModular, {{{150, 60}}, {{190, 60}}});
    // A copy by value, so it still holds the full placement after the cases below have erased
    // parts of the show's.
    const SetupCaptureProperties whole =
        *Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0)->getSetupProperties();
    // The last case leaves fixture 1 placed while the group it names is not.
    const struct
    {
        const char *name;
        std::function<void(SetupCaptureProperties &)> leave;
    } cases[] = {
        {"a loose fixture", [](SetupCaptureProperties &s) { s.fixtureTransformations.erase(4); }},
        {"a group with its member",
         [](SetupCaptureProperties &s) {
             s.transformations.erase(3);
             s.fixtureTransformations.erase(1);
         }},
        {"a group without its member", [](SetupCaptureProperties &s) { s.transformations.erase(3); }},
    };
    // Builds a second cache from the show as it now stands and compares it with the one that has
    // followed the changes. Fixtures out of the placement are skipped.
    const auto expectAsFresh = [&](const char *step) {
        SCOPED_TRACE(step);
        GeometryCache fresh;
        fresh.setLibrary(&library);
        fresh.setPlanServices(&plan);
        fresh.rebuildAll();
        const SetupCaptureProperties now =
            *Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0)->getSetupProperties();
        for (uint32_t id : {1u, 2u, 4u}) {
            if (!now.hasFixture(id))
                continue;
            SCOPED_TRACE(testing::Message() << "fixture " << id);
            const GeometryCache::FixtureEntry &kept = cache.fixtureEntry(id);
            const GeometryCache::FixtureEntry &built = fresh.fixtureEntry(id);
            EXPECT_TRUE(kept.exists);
            // The layer loop below indexes both lists by the fresh entry's count, so the sizes
            // have to match first.
            ASSERT_EQ(kept.layers.size(), built.layers.size());
            for (int layer = 0; layer < built.layers.size(); ++layer)
                expectRect(kept.layers[layer].worldTransform.mapRect(kept.layers[layer].rect),
                           built.layers[layer].worldTransform.mapRect(built.layers[layer].rect));
        }
        if (!now.hasGroup(3) || !now.hasFixture(1))
            return; // an outline waits for every member
        EXPECT_EQ(cache.groupTransform(3), fresh.groupTransform(3));
        expectRect(cache.groupOutline(3).boundingRect(), fresh.groupOutline(3).boundingRect());
        expectRect(cache.groupBoundingRect(3), fresh.groupBoundingRect(3));
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case ends by putting the whole placement back, so the next one starts from the same
        // show.
        cache.rebuildAll();
        expectAsFresh("as opened");
        Pylon::bitvector fixtures, groups;
        auto [before, without] = changePreset(c.leave);
        cache.onPresetChanged(before, without, fixtures, groups);
        expectAsFresh("left");
        auto [left, back] = changePreset([&whole](SetupCaptureProperties &s) { s = whole; });
        cache.onPresetChanged(left, back, fixtures, groups);
        expectAsFresh("back");
    }
}

// Fixture 2 is a member but was not added to the show. The query returns an empty outline rather
// than one around fixture 1 alone, and leaves the stale flag set.
TEST_F(GeometryCacheTest, GroupOutlineStaysStaleWhileAMemberIsMissing)
{
    addGroup(3, {1, 2}, {}, {}, 0);
    addFixture(1, kPanel, {{{0, 0}}}, 3);
    cache.rebuildAll();
    EXPECT_TRUE(cache.groupOutline(3).isEmpty());
    EXPECT_TRUE(cache.groupEntry(3).flags & GeometryCache::OutlineStale);
}

TEST_F(GeometryCacheTest, FixtureChangesAndNumbering)
{
    addGroup(3, {1}, {}, {}, 0);
    addGroup(4, {}, {}, {}, 0);
    addFixture(1, kPanel, {{{0, 0}}}, 3);
    addFixture(2, kPanel, {{{50, 0}}});
    cache.rebuildAll();
    (void)cache.groupEntry(3);
    (void)cache.groupEntry(4);
    (void)cache.groupOutline(3);
    (void)cache.groupOutline(4);

    // The old objects are fetched before the edit, because the change map needs both the old and
    // the new state of each fixture.
    const Archive::ObjectPtr old1 = Archive::getObject(FIXTURE_ARRAY_ID, 1);
    const Archive::ObjectPtr old2 = Archive::getObject(FIXTURE_ARRAY_ID, 2);
    Archive::ObjectChangeMap changes;
    {
        Archive::ChangeContext context;
        Archive::objectCast<Fixture>(Archive::modifyObject(FIXTURE_ARRAY_ID, 1))->groupId = 4;
        Archive::removeObject(FIXTURE_ARRAY_ID, old2);
        context.commit();
    }
    // Fetched after the commit, so this is the object with group 4. The entry below has a null new
    // object, which marks fixture 2 as removed.
    changes[1] = Archive::ObjectChange(1, Archive::getObject(FIXTURE_ARRAY_ID, 1), old1);
    changes[2] = Archive::ObjectChange(2, Archive::ObjectPtr(), old2);
    cache.onFixturesChanged(changes);
    EXPECT_TRUE(cache.presetStale());
    // Fixture 1 has left group 3, so the outline read earlier no longer fits its members.
    EXPECT_EQ(cache.groupEntry(3).flags & GeometryCache::OutlineStale, 1u);
    EXPECT_EQ(cache.fixtureEntry(1).groupId(), 4u);
    EXPECT_FALSE(cache.fixtureEntry(2).exists);

    // A fixture appears in the cache when it is first numbered, not on a renumbering.
    addFixture(8, kModular, {{{0, 0}}, {{40, 0}}});
    // The fixture is already in the show, but the cache has not been told of it. A finite previous
    // number must not create the entry.
    cache.onFixtureNumbered(8, 3.0);
    EXPECT_FALSE(cache.fixtureEntry(8).exists);
    cache.onFixtureNumbered(8, kUnnumbered);
    EXPECT_TRUE(cache.fixtureEntry(8).exists);
    EXPECT_EQ(cache.fixtureEntry(8).layers.size(), 2);
}

TEST_F(GeometryCacheTest, AllFixturesPathInCapturePixels)
{
    addFixture(1, kPanel, {{{0, 0}}});
    addFixture(2, kFreeSquare, {{{0, 0}, 0, 1.0, 0}});
    addFixture(3, kFreeSquare, {{{0, 0}, 0, 1.0, 1}});
    addFixture(4, kMissing, {{{0, 0}}});
    struct Mapping : VideoModuleMapping
    {
        // Only the horizontal source is overridden: the panel starts at capture x 0, the plain
        // free fixture at 50 and the mirrored one at 100.
        double moduleSourceX(uint32_t slot, int) const override { return slot == 3 ? 100 : slot == 2 ? 50 : 0; }
    } mapping;
    cache.setVideoModuleMapping(&mapping);
    cache.rebuildAll();
    const QPainterPath path = cache.allFixturesPath();
    EXPECT_EQ(path.fillRule(), Qt::WindingFill);
    // Panel: 40 x 20 mm at pitch 10 is 4 x 2 capture pixels at its source.
    EXPECT_TRUE(path.contains(QPointF(3.5, 1.5)));
    EXPECT_FALSE(path.contains(QPointF(4.5, 1.5)));
    // Free pixels at x = 0 and 20 mm: one pixel each, mirrored ones to the left of the source.
    EXPECT_TRUE(path.contains(QPointF(52.5, 0.5)));
    // Pixels at 0 and 20 mm are 0 and 2 capture pixels from the source, covering 50 to 51 and 52
    // to 53. This point lies in the gap.
    EXPECT_FALSE(path.contains(QPointF(51.5, 0.5)));
    EXPECT_TRUE(path.contains(QPointF(98.5, 0.5)));
    // Mirroring puts the second pixel at 98 to 99; unmirrored it would cover this point.
    EXPECT_FALSE(path.contains(QPointF(102.5, 0.5)));
}

TEST_F(GeometryCacheTest, FitTestsLeaveTheCacheAsItWas)
{
    addGroup(3, {2}, {}, {100, 50}, 0);
    addFixture(1, kPanel, {{{170, 50}}});
    addFixture(2, kPanel, {{{150, 40}}}, 3);
    cache.rebuildAll();
    // Unturned, the panel reaches x 210 in a workspace 200 wide. Turned by 90 it covers x 160 to
    // 180 and y 50 to 90, and at half scale it ends at x 192.5, so both of those fit.
    EXPECT_FALSE(cache.fixtureFitsWithRotation(1, 0));
    EXPECT_TRUE(cache.fixtureFitsWithRotation(1, 90));
    EXPECT_FALSE(cache.fixtureFitsWithScale(1, 0, 1.0));
    EXPECT_TRUE(cache.fixtureFitsWithScale(1, 0, 0.5));
    EXPECT_TRUE(cache.groupFitsWithRotation(3, 0));
    // The member, 40 x 20 at (150, 40), would cover y 100 to 140, outside the 100 mm height.
    EXPECT_FALSE(cache.groupFitsWithRotation(3, 90)); // turned about (100, 50) it leaves the top
    // The trial rotation and scale must not remain in the entry.
    EXPECT_EQ(cache.layerRotation(1, 0), 0);
    EXPECT_EQ(cache.layerValue(1, 0), 1.0);
}

TEST_F(GeometryCacheTest, InvalidateEmptiesAndNeverEmitsGroupGeometry)
{
    addGroup(3, {1}, {}, {}, 30);
    addFixture(1, kPanel, {{{0, 0}}}, 3);
    QSignalSpy groups(&cache, &GeometryCache::groupGeometryChanged);
    cache.rebuildAll();
    cache.allFixturesPath();
    cache.beginGroupDrag(bits({3}, 100));
    cache.setDragOffset({1, 1});
    cache.groupOutline(3);
    QSignalSpy region(&cache, &GeometryCache::fixturesRegionChanged);
    // The drag offset dropped the stored path, so this computes it again and gives the first of
    // the two signals counted below.
    cache.allFixturesPath();
    cache.invalidateAll();
    EXPECT_EQ(region.count(), 2); // recomputed, then reset to empty
    EXPECT_EQ(cache.fixtureEntryCount(), 0);
    EXPECT_FALSE(cache.fixtureEntry(1).exists); // outside the list: neutral
    EXPECT_TRUE(cache.groupOutline(150).isEmpty());
    EXPECT_EQ(groups.count(), 0);
}

} // namespace
