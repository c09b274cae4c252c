/*
 * Tests the band selector on a scene filled from the archive. A test places fixtures and groups,
 * calls build() to create the scene items, plays drags through the selector and compares the ids
 * the manager then holds. Bands over fixtures are passed twice, because the update that first
 * meets a fixture only fixes the array. A separate test checks the names of rotation anchors.
 */
#include "fixture_render_settings.h"
#include "kel_plan_group.h"
#include "rectangular_plan_fixture_item.h"
#include "rotation_anchor.h"
#include "rubber_band_selector.h"

#include "../../tests/selection_test_fixture.h"

#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/show_values.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QGraphicsScene>

namespace {

using namespace PlanTest;

// Fixtures of the three-layer panel (layer 0: 80 x 80 mm) placed along x, each shown by its
// layer-0 item, and group outlines from the geometry cache.
class RubberBandTest : public KelSelectionTest
{
protected:
    void SetUp() override
    {
        KelSelectionTest::SetUp();
        ShowValues::setCurrentPixelPitch(10);
        Archive::ChangeContext context;
        // place() modifies preset 0, so the preset has to exist before the first fixture is
        // placed.
        auto preset = std::make_unique<ShowObjects::CapturePreset>();
        preset->setSetupProperties(ShowObjects::SetupCaptureProperties());
        Archive::addObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::move(preset)));
        context.commit();
    }
    void TearDown() override
    {
        // The cache and the show values are global, so they are reset here to keep them from
        // reaching the next test.
        GeometryCache::instance().invalidateAll();
        ShowValues::reset();
        KelSelectionTest::TearDown();
    }

    uint32_t place(double x)
    {
        const uint32_t id = addFixture(kThreeLayerKey);
        Archive::ChangeContext context;
        ShowObjects::LayerTransformations list;
        // All three layers get the same offset, so the fixture moves to x as a whole.
        for (int i = 0; i < 3; ++i) {
            ShowObjects::LayerTransformation layer;
            layer.offset = QPointF(x, 0);
            list.layers.append(layer);
        }
        Archive::objectCast<ShowObjects::CapturePreset>(Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0))
            ->setFixtureTransformation(id, list);
        context.commit();
        return id;
    }

    // Call this after the last place() and addGroup(), since items are made just for the objects
    // the archive holds now. The scene takes ownership of them.
    void build()
    {
        // Group outlines come from the cache, so it is rebuilt before the group items are made.
        GeometryCache::instance().rebuildAll();
        auto it = Archive::ArrayIterator<ShowObjects::Fixture>(Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID));
        while (it.next()) {
            auto *item = new RectangularPlanFixtureItem(&settings);
            item->initFromFixture(uint32_t(it.current()->objectId()), *it.current(), 0);
            scene.addItem(item);
        }
        auto groups = Archive::ArrayIterator<ShowObjects::Group>(Archive::iterate(ShowObjects::GROUP_ARRAY_ID));
        while (groups.next()) {
            auto *group = new KELPlanGroup;
            scene.addItem(group);
            group->setGroup(uint32_t(groups.current()->objectId()), *groups.current());
        }
    }

    // Plays one whole drag with the same modifiers held throughout.
    void band(RubberBand::Selector &selector, const QList<QRectF> &steps, Qt::KeyboardModifiers modifiers = {})
    {
        selector.begin();
        for (const QRectF &step : steps)
            selector.update(step, false, modifiers);
        selector.end();
    }

    std::vector<uint64_t> selected(uint32_t array) const { return listOf(manager->ids(array)); }

    // Declared before the scene and so destroyed after it, because the fixture items are given its
    // address and the scene deletes them.
    FixtureRenderSettings settings{PlanColourScheme::light()};
    QGraphicsScene scene;
};

// A fixture at x covers (x + 5 - 10, -5) to (x + 75, 75): its first pixel's centre is at x + 5.
QRectF around(double x)
{
    // For x = 0 the fixture spans -5 to 75 and the band -10 to 90, which encloses it and stays
    // well clear of a neighbour at 200.
    return QRectF(x - 10, -10, 100, 100);
}

TEST_F(RubberBandTest, PlainBandReplacesAndCtrlBandAddsAndBothFollowTheBandBack)
{
    const uint32_t a = place(0), b = place(200), c = place(400);
    build();
    RubberBand::Selector selector(&scene);

    struct Case
    {
        const char *name;
        Qt::KeyboardModifiers modifiers;
        QList<QRectF> steps;
        std::vector<uint64_t> expected;
    };
    const QRectF overC = around(400);
    // Ends at x = 390 + 5 = 395, where the area of C begins.
    const QRectF offC = QRectF(390, -10, 5, 5);
    // In the plain case the first overC opens the band and removes A and B, and the second adds C;
    // offC then finds nothing, so C goes too. With Ctrl, A and B are merged into each update and
    // stay.
    const Case cases[] = {
        {"plain band over C", Qt::NoModifier, {overC, overC}, {c}},
        {"Ctrl band over C", Qt::ControlModifier, {overC, overC}, {a, b, c}},
        {"plain band over C and back", Qt::NoModifier, {overC, overC, offC}, {}},
        {"Ctrl band over C and back", Qt::ControlModifier, {overC, overC, offC}, {a, b}},
        {"plain band over nothing", Qt::NoModifier, {QRectF(1000, 1000, 10, 10)}, {}},
        {"Ctrl band over nothing", Qt::ControlModifier, {QRectF(1000, 1000, 10, 10)}, {a, b}},
    };
    // One selector serves all cases, so bits left over from one band would show up in the next.
    for (const Case &k : cases) {
        manager->selectFixtures(bits(fixtureCount, {a, b}), SelectionManager::ClearAndSelect);
        band(selector, k.steps, k.modifiers);
        EXPECT_EQ(selected(fixtureArray), k.expected) << k.name;
    }
}

TEST_F(RubberBandTest, GroupsNeedTheirWholeOutlineAndTheirFixturesAreNeverBanded)
{
    const uint32_t a = place(0);
    const uint32_t d = place(600), e = place(700);
    const uint32_t g = addGroup({d, e});
    build();
    RubberBand::Selector selector(&scene);

    // The band ends at x = 690. It encloses D (595 to 675) but not E (695 to 775), so the group
    // outline sticks out.
    band(selector, {QRectF(590, -10, 100, 100), QRectF(590, -10, 100, 100)});
    EXPECT_TRUE(selected(fixtureArray).empty()) << "a grouped fixture is not band-selected";
    EXPECT_TRUE(selected(groupArray).empty()) << "half the group is not the group";

    const QRectF whole(580, -20, 220, 120);
    band(selector, {whole, whole});
    EXPECT_EQ(selected(groupArray), (std::vector<uint64_t>{g}));

    // Once the band is a group band, fixtures it passes add nothing.
    const QRectF both(-20, -20, 820, 120);
    // The first step makes this a group band. A (-5 to 75) comes under it only with the second
    // step, when fixtures are already refused.
    band(selector, {whole, both, both});
    EXPECT_EQ(selected(groupArray), (std::vector<uint64_t>{g}));
    EXPECT_TRUE(selected(fixtureArray).empty());
    Q_UNUSED(a);
}

TEST_F(RubberBandTest, BandStartedOverAGroupedSelectionClearsItFirst)
{
    const uint32_t a = place(0);
    const uint32_t d = place(600), e = place(700);
    addGroup({d, e});
    build();
    // D is in a group, so begin() drops this selection before any modifier is known, and the Ctrl
    // updates below have nothing to add A to.
    manager->selectFixtures(bits(fixtureCount, {d}), SelectionManager::ClearAndSelect);
    RubberBand::Selector selector(&scene);
    selector.begin();
    EXPECT_TRUE(selected(fixtureArray).empty());
    selector.update(around(0), false, Qt::ControlModifier);
    selector.update(around(0), false, Qt::ControlModifier);
    selector.end();
    EXPECT_EQ(selected(fixtureArray), (std::vector<uint64_t>{a}));
}

TEST_F(RubberBandTest, AClickWithoutDragRestoresSelectedLayersOnlyWithCtrl)
{
    const uint32_t a = place(0);
    build();
    RubberBand::Selector selector(&scene);
    for (const auto &[modifiers, kept] : {std::pair{Qt::KeyboardModifiers(Qt::ControlModifier), true},
                                          std::pair{Qt::KeyboardModifiers(Qt::NoModifier), false}}) {
        manager->selectLayers(bits(layerCount, {layerKey(a, 1), layerKey(a, 2)}), SelectionManager::ClearAndSelect);
        // The null rectangle is a click. update() selects the saved layers again in both rounds,
        // and apply() clears them when Ctrl is not held.
        band(selector, {QRectF()}, modifiers);
        EXPECT_EQ(selected(layerArray).size(), kept ? 2u : 0u) << "Ctrl " << kept;
    }
}

TEST(RotationAnchor, NamesOfTheNinePoints)
{
    EXPECT_EQ(Kel::rotationAnchorName(Kel::Bottom), QStringLiteral("Bottom"));
    EXPECT_EQ(Kel::rotationAnchorName(Kel::TopRight), QStringLiteral("Top-Right"));
    EXPECT_EQ(Kel::rotationAnchorName(Kel::Center), QStringLiteral("Center"));
    // A number that names no anchor gives an empty string.
    EXPECT_TRUE(Kel::rotationAnchorName(9).isEmpty());
}

} // namespace
