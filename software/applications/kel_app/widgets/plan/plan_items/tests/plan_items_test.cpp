/*
 * Drives the plan's fixture items directly: each test builds items from library templates or
 * archived fixtures, hands them mouse events or painters, and checks the state, colours or stored
 * data that result. The set-up registers a strip, a modular and a flexible type beside those of
 * the base test class. Fixtures are changed through a committed change context before an item is
 * initialised from them. The editing tests go further and follow a press, drag or arrow key into
 * the archive and onto an undo stack. Pitch, preferences and geometry cache are process-wide, so
 * changes to them can reach later tests.
 */
#include "fixture_render_settings.h"
#include "flexi_plan_fixture_item.h"
#include "kel_plan_group.h"
#include "magnified_fixture.h"
#include "modular_plan_fixture_item.h"
#include "rectangular_plan_fixture_item.h"

#include "../../tests/selection_test_fixture.h"
#include "support/fill_counter.h"

#include "archive_commands/archive_commands.h"
#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/services/preferences_manager.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "kel_app/main/show_values.h"

#include <cmath>

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QPainter>
#include <QUndoStack>

namespace {

using namespace PlanTest;

// The second number alone tells these types apart. One test below registers a further type with 4
// there, so a new key needs another value.
const FixtureTypeKey kStripKey{0x7002, 1, 1, 0};
const FixtureTypeKey kModularKey{0x7002, 2, 1, 0};
const FixtureTypeKey kFlexibleKey{0x7002, 3, 1, 0};

class PlanItemsTest : public KelSelectionTest
{
protected:
    void SetUp() override
    {
        KelSelectionTest::SetUp();
        // The placeholder of a missing type is one pixel of this pitch, which is where its
        // expected 10 x 10 square comes from.
        ShowValues::setCurrentPixelPitch(10);
        FixtureLibrary::instance().addShowTemplate(ShowObjectsTest::panelTemplate(kStripKey, "Strip", {{1, 40}}),
                                                   ShowObjects::CURRENT_SHOW_VERSION);
        FixtureTemplate modular = ShowObjectsTest::panelTemplate(kModularKey, "Tiles", {{16, 8}});
        // 16 x 8 pixels in 4 x 2 modules make each module 4 x 4 pixels, or 40 x 40 in item
        // coordinates. The module press test relies on these figures.
        modular.modulesHorizontal = 4;
        modular.modulesVertical = 2;
        FixtureLibrary::instance().addShowTemplate(modular, ShowObjects::CURRENT_SHOW_VERSION);
        FixtureTemplate flexible = ShowObjectsTest::panelTemplate(kFlexibleKey, "Flexi", {{1, 1}});
        // The helper builds a panel, so the shape of its only layer is changed before the type is
        // registered.
        flexible.layers[0].shape = FixtureTemplate::Shape_FLEXIBLE;
        FixtureLibrary::instance().addShowTemplate(flexible, ShowObjects::CURRENT_SHOW_VERSION);
    }
    void TearDown() override
    {
        // The pitch is global state, and one test changes it repeatedly, so it is reset before the
        // base class tears down.
        ShowValues::reset();
        KelSelectionTest::TearDown();
    }

    // Looks the fixture up again on each call, so a test that calls it after a commit sees the new
    // contents rather than an object fetched earlier.
    Archive::TypedObjectPtr<ShowObjects::Fixture> fixture(uint32_t id)
    {
        return Archive::objectCast<ShowObjects::Fixture>(Archive::getObject(ShowObjects::FIXTURE_ARRAY_ID, id));
    }

    // Changes the split flag in a change context of its own and commits it before returning, so an
    // item initialised afterwards reads the new value.
    void setSplit(uint32_t id, bool split)
    {
        Archive::ChangeContext context;
        auto f = Archive::objectCast<ShowObjects::Fixture>(Archive::modifyObject(ShowObjects::FIXTURE_ARRAY_ID, id));
        f->split = split;
        context.commit();
    }

    FixtureRenderSettings settings{PlanColourScheme::light()};
};

TEST_F(PlanItemsTest, NumberLabelsShowOnLayerZeroOrOnEveryLayerOfASplitFixture)
{
    const uint32_t id = addFixture(kThreeLayerKey);
    struct Case
    {
        bool split;
        int layer;
        bool visible;
    };
    // Unsplit, the number belongs to layer 0 and layer 2 stays without one; split, layers 1 and 2
    // each show it.
    for (const Case &c : {Case{false, 0, true}, Case{false, 2, false}, Case{true, 2, true}, Case{true, 1, true}}) {
        setSplit(id, c.split);
        // A new item per case keeps the label state of one case from leaking into the next.
        RectangularPlanFixtureItem item(&settings);
        item.initFromFixture(id, *fixture(id), c.layer);
        EXPECT_EQ(item.numberLabel().visible, c.visible) << "split " << c.split << " layer " << c.layer;
    }
    // A flexible fixture is the exception to the layer 0 rule: it is not split, yet its number is
    // hidden.
    const uint32_t flexi = addFixture(kFlexibleKey, -1, 3);
    FlexiPlanFixtureItem item(&settings);
    item.initFromFixture(flexi, *fixture(flexi), 0);
    EXPECT_FALSE(item.numberLabel().visible);
}

TEST_F(PlanItemsTest, AStripLaysItsNumberAlongTheLongSide)
{
    RectangularPlanFixtureItem item(&settings);
    // The empty size leaves the template's own 1 x 40 pixels in force; at 10 mm a pixel that is
    // the 10 x 400 rectangle expected below.
    item.initFromTemplate(*FixtureLibrary::instance().findTemplate(kStripKey), 0, QSize());
    EXPECT_TRUE(item.isStrip());
    EXPECT_EQ(item.boundingRect().size(), QSizeF(10, 400));
    EXPECT_FALSE(item.numberLabel().upright);
    EXPECT_EQ(item.numberLabel().pixelSize, 10) << "the font is as big as the short side";
    // The text is laid out over the long side, 400, while the font size comes from the short side,
    // 10.
    EXPECT_EQ(item.numberLabel().text.textWidth(), 400);
}

TEST_F(PlanItemsTest, TheNameLabelFitsByTheFontOfTheCurrentPitch)
{
    // One panel of 300 x 300 mm; the name's font grows with the show's pixel pitch. The same
    // name in turn at small and large fonts: a measurement of one size must not stand in for
    // another.
    const FixtureTypeKey key{0x7002, 4, 1, 0};
    FixtureLibrary::instance().addShowTemplate(ShowObjectsTest::panelTemplate(key, "Wide", {{30, 30}}),
                                               ShowObjects::CURRENT_SHOW_VERSION);
    struct Case
    {
        double pitch;
        bool fits;
    };
    // Each pitch comes up twice, so the second round would expose a result remembered from the
    // other font size.
    for (const Case &c : {Case{1, true}, Case{40, false}, Case{1, true}, Case{40, false}}) {
        ShowValues::setCurrentPixelPitch(c.pitch);
        RectangularPlanFixtureItem item(&settings);
        item.initFromTemplate(*FixtureLibrary::instance().findTemplate(key), 0, QSize());
        // The rectangle is the same at both pitches, so only the font decides: 1 * 5 gives 5
        // pixels and the name fits, 40 * 5 gives 200 and it does not.
        ASSERT_EQ(item.boundingRect().size(), QSizeF(300, 300));
        EXPECT_EQ(item.nameLabel().name, "Wide");
        EXPECT_EQ(item.nameLabel().pixelSize, int(c.pitch * 5));
        EXPECT_EQ(item.nameLabel().fits, c.fits) << "pitch " << c.pitch;
    }
}

TEST_F(PlanItemsTest, AFixtureOfAMissingTypeGetsThePlaceholderSquare)
{
    // The fixture starts with a known type; its key is then replaced by one the library does not
    // hold.
    const uint32_t id = addFixture(kThreeLayerKey);
    {
        Archive::ChangeContext context;
        auto f = Archive::objectCast<ShowObjects::Fixture>(Archive::modifyObject(ShowObjects::FIXTURE_ARRAY_ID, id));
        f->fixTypeKey = FixtureTypeKey{0x7FFF, 9, 9, 0};
        // The stored pixel size must not influence the placeholder: 8 x 8 pixels would give a
        // square of 80, but one of 10 is expected.
        f->pixelSize = {QSize(8, 8)};
        context.commit();
    }
    RectangularPlanFixtureItem item(&settings);
    item.initFromFixture(id, *fixture(id), 0);
    EXPECT_EQ(item.boundingRect(), QRectF(-10, -10, 10, 10));
    EXPECT_TRUE(item.flags() & QGraphicsItem::ItemIsSelectable);
}

TEST_F(PlanItemsTest, ModulePressesSelectOneModuleOnlyInsideTheGridAndInModuleMode)
{
    const uint32_t id = addFixture(kModularKey);
    QGraphicsScene scene;
    auto *item = new ModularPlanFixtureItem(&settings);
    // The scene takes ownership of the item and deletes it, which is why the test never does.
    scene.addItem(item);
    item->initFromFixture(id, *fixture(id), 0);
    const QRectF rect = item->boundingRect();
    ASSERT_EQ(rect.size(), QSizeF(160, 80));

    // Takes a point in item coordinates but sends it as a scene position, the form in which the
    // item reads a press. The return value tells whether the item handled it.
    const auto pressAt = [&](const QPointF &itemPoint) {
        QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMousePress);
        event.setScenePos(item->mapToScene(itemPoint));
        event.setButton(Qt::LeftButton);
        event.setButtons(Qt::LeftButton);
        return item->handleMousePress(&event);
    };
    // With modules of 40 x 40, x 100 falls in column 2 and y 60 in row 1, so the module index is 1
    // * 4 + 2 = 6.
    const QPointF secondRowThirdColumn = rect.topLeft() + QPointF(100, 60);
    EXPECT_FALSE(pressAt(secondRowThirdColumn)) << "not in module mode";
    item->setModuleMode(true);
    // x 170 would be column 4 of row 0, and 0 * 4 + 4 is also the index of the first module in row
    // 1. The column therefore has to be checked before the index is formed.
    EXPECT_FALSE(pressAt(rect.topLeft() + QPointF(170, 10))) << "beyond the right edge is no module of the next row";
    EXPECT_TRUE(manager->ids(moduleArray).count() == 0);
    EXPECT_TRUE(pressAt(secondRowThirdColumn));
    // A module's selection key is the fixture id times 20 plus the module index.
    EXPECT_EQ(listOf(manager->ids(moduleArray)), (std::vector<uint64_t>{id * 20 + 6}));
    // The press is recorded in the selection manager; the item is brought up to date before it is
    // asked about module 6.
    item->updateModules();
    EXPECT_TRUE(item->isModuleSelected(6));

    // Modules whose four corners lie inside the polygon.
    const Pylon::bitvector inside = item->modulesInside(QPolygonF(rect.adjusted(-1, -1, -79, 1)));
    // The polygon reaches from -1 to 81 both ways, measured from the top left corner. Columns 0
    // and 1 end at 80 and lie inside, column 2 ends at 120 and does not, and both rows fit, which
    // leaves 0, 1, 4 and 5.
    EXPECT_EQ(listOf(inside), (std::vector<uint64_t>{id * 20 + 0, id * 20 + 1, id * 20 + 4, id * 20 + 5}));
}

// Paints the item unscaled with its centre at (100, 100) and returns the colour halfway between
// the centre and the lower right corner. For a width of 80 the sampled x is 100 + 20 = 120. That
// keeps clear of the outline and of the exact centre. The item must be narrower and lower than
// 400, or the sample falls outside the image.
QColor centreColour(PlanFixtureItem &item, FixtureRenderSettings &settings)
{
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QRectF rect = item.boundingRect();
    painter.translate(100 - rect.center().x(), 100 - rect.center().y());
    item.paintWith(settings, &painter);
    painter.end();
    return image.pixelColor(100 + int(rect.width() / 4), 100 + int(rect.height() / 4));
}

TEST_F(PlanItemsTest, FillsFollowTheStateInBothSchemes)
{
    const uint32_t id = addFixture(kThreeLayerKey);
    struct Case
    {
        const char *name;
        int highlight;
        bool groupSelected;
        bool selected;
        bool partly;
        int role;
    };
    // The rows fix the precedence of the fills: a highlight of 2 beats group selection, which
    // beats plain selection, and a highlight of 1 beats plain selection too.
    const Case cases[] = {
        {"plain", 0, false, false, false, PlanColourScheme::UnselectedRole},
        {"selected", 0, false, true, false, PlanColourScheme::SelectedRole},
        {"partly selected", 0, false, false, true, PlanColourScheme::PartlySelectedRole},
        {"group selected wins over selected", 0, true, true, false, PlanColourScheme::GroupSelectedRole},
        {"candidate wins over all", 2, true, true, true, PlanColourScheme::HighlightCandidateRole},
        {"addressed", 1, false, true, false, PlanColourScheme::HighlightAddressedRole},
    };
    for (const PlanColourScheme &scheme : {PlanColourScheme::light(), PlanColourScheme::dark()}) {
        // The items keep a pointer to these settings, so the object is declared outside the case
        // loop and outlives them.
        FixtureRenderSettings schemeSettings(scheme);
        for (const Case &c : cases) {
            RectangularPlanFixtureItem item(&schemeSettings);
            item.initFromFixture(id, *fixture(id), 0);
            item.setHighlight(c.highlight);
            item.setGroupSelected(c.groupSelected);
            item.setSelected(c.selected);
            item.setPartlySelected(c.partly);
            EXPECT_EQ(centreColour(item, schemeSettings).rgb(), scheme.colour(c.role).rgb()) << c.name;
        }
    }
}

TEST_F(PlanItemsTest, FlexiblePixelPicksAndPlacementRules)
{
    const uint32_t id = addFixture(kFlexibleKey, -1, 3);
    FlexiPlanFixtureItem item(&settings);
    item.initFromFixture(id, *fixture(id), 0);
    ASSERT_EQ(item.pixels().size(), 3);
    ASSERT_EQ(item.pixelSize(), QSizeF(10, 10));
    // Pixels at x 0, 1, 2 overlap: a point covered by all picks the last.
    EXPECT_EQ(item.pixelAt(QPointF(1.5, 0)), 2);
    // No pixel lies under x 50, and -1 rather than an index reports that.
    EXPECT_EQ(item.pixelAt(QPointF(50, 0)), -1);

    // The press below lands on pixel 0, so only the disabled editing can make the item decline it.
    // Editing is on by default, as the next test presses a pixel without enabling it.
    item.setPixelEditing(false);
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setScenePos(item.mapToScene(QPointF(0, 0)));
    press.setButtons(Qt::LeftButton);
    EXPECT_FALSE(item.handleMousePress(&press));
}

TEST_F(PlanItemsTest, InnerPixelBeyondTheSpacingStopsOnTheWayFromTheNeighboursMidpoint)
{
    const uint32_t id = addFixture(kFlexibleKey, -1, 3);
    {
        Archive::ChangeContext context;
        auto f = Archive::objectCast<ShowObjects::Fixture>(Archive::modifyObject(ShowObjects::FIXTURE_ARRAY_ID, id));
        // The middle pixel is 50 from each neighbour and the limit is 60, so it may leave the line
        // by at most sqrt(3600 - 2500), about 33.17.
        f->flexiFixInfo.pixels = {{0, 0, true}, {50, 0, true}, {100, 0, true}};
        f->flexiFixInfo.maxPixelSpacing = 60;
        context.commit();
    }
    // With follow off the other pixels hold their places, which gives the moved pixel two fixed
    // neighbours to be measured against.
    PreferencesManager::instance()->setValue(PreferencesManager::PlanFlexibleFixtureFollow, false);
    FlexiPlanFixtureItem item(&settings);
    item.initFromFixture(id, *fixture(id), 0);
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setScenePos(item.mapToScene(QPointF(50, 0)));
    press.setButtons(Qt::LeftButton);
    // The press makes pixel 1 the current one, and constrainPixel then works against the
    // neighbours of that pixel.
    ASSERT_TRUE(item.handleMousePress(&press));
    // Straight up from the middle pixel: within 60 of both neighbours needs y above -33.2.
    const QPointF placed = item.constrainPixel(QPointF(50, -200));
    EXPECT_EQ(placed.x(), 50);
    // Measuring to the pixel at (0, 0) is enough: x stays 50, so the one at (100, 0) is equally
    // far away.
    EXPECT_LE(std::hypot(placed.x(), placed.y()), 60.0);
    // Together with the distance check this leaves only -31, -32 and -33 as whole results, so the
    // pixel has to stop close to the limit and not merely somewhere within it.
    EXPECT_LT(placed.y(), -30);
    EXPECT_EQ(placed.y(), std::trunc(placed.y())) << "probes after the first are whole numbers";
    PreferencesManager::instance()->setValue(PreferencesManager::PlanFlexibleFixtureFollow, true);
}

// A flexible fixture of three pixels 10 mm apart, placed in preset 0 at (100, 100) with a
// rotation, shown by its item; commands go to an undo stack of the test's own.
class FlexiEditTest : public PlanItemsTest
{
protected:
    void SetUp() override
    {
        PlanItemsTest::SetUp();
        ArchiveCommands::setUndoStack(&stack);
    }
    void TearDown() override
    {
        // The stack is a member of this test object, so the commands must let go of it before it
        // is destroyed.
        ArchiveCommands::setUndoStack(nullptr);
        // The cache was rebuilt from this test's preset and fixtures, which the next test does not
        // have.
        GeometryCache::instance().invalidateAll();
        PreferencesManager::instance()->setValue(PreferencesManager::PlanFlexibleFixtureFollow, true);
        PlanItemsTest::TearDown();
    }

    // Builds the whole starting state and returns the fixture id. Preset slot 0 must be free, so a
    // test that calls this twice has to remove the preset in between.
    uint32_t placeFlexible(int16_t rotation)
    {
        const uint32_t id = addFixture(kFlexibleKey);
        Archive::ChangeContext context;
        auto f = Archive::objectCast<ShowObjects::Fixture>(Archive::modifyObject(ShowObjects::FIXTURE_ARRAY_ID, id));
        f->flexiFixInfo.isCustom = true;
        f->flexiFixInfo.pixels = {{0, 0, true}, {10, 0, true}, {20, 0, true}};
        f->flexiFixInfo.maxPixelSpacing = 100;
        auto preset = std::make_unique<ShowObjects::CapturePreset>();
        preset->setSetupProperties(ShowObjects::SetupCaptureProperties());
        ShowObjects::LayerTransformations list;
        ShowObjects::LayerTransformation layer;
        layer.offset = QPointF(100, 100);
        layer.rotation = rotation;
        list.layers.append(layer);
        preset->setFixtureTransformation(id, list);
        // Ownership of the preset passes to the archive here, so it must be filled in completely
        // beforehand.
        Archive::addObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::move(preset)));
        context.commit();
        // The order matters: the commit makes the preset visible, the cache then computes the
        // layer's place from it, and only after that is the item initialised.
        GeometryCache::instance().rebuildAll();
        item.initFromFixture(id, *fixture(id), 0);
        return id;
    }

    // Presses the centre of the pixel's cell, mapped to the scene so that it also hits on a
    // rotated fixture. The index is not checked and must be that of an existing pixel.
    bool pressPixel(int index)
    {
        QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
        press.setScenePos(item.mapToScene(item.pixelCells()[index].center()));
        press.setButtons(Qt::LeftButton);
        press.setButton(Qt::LeftButton);
        return item.handleMousePress(&press);
    }

    // Needs a successful pressPixel first, since the drag starts at the current pixel. The delta
    // is in scene units. A single move is followed by the release, and the tests read the archive
    // only after that.
    void dragBy(const QPointF &delta)
    {
        const QPointF start = item.mapToScene(item.currentPixelPosition());
        QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
        move.setScenePos(start + delta);
        move.setButtons(Qt::LeftButton);
        item.handleMouseMove(&move);
        QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
        release.setButton(Qt::LeftButton);
        item.handleMouseRelease(&release);
    }

    // Reads the archive instead of the item, so a change that was shown but never stored would
    // fail the comparison.
    std::vector<QPointF> storedPixels(uint32_t id)
    {
        std::vector<QPointF> list;
        for (const ShowObjects::PixelData &p : fixture(id)->flexiFixInfo.pixels)
            list.push_back(QPointF(p.x, p.y));
        return list;
    }

    QUndoStack stack;
    // Holds a pointer to the settings of the base class, which are constructed earlier and
    // destroyed later than this member.
    FlexiPlanFixtureItem item{&settings};
};

TEST_F(FlexiEditTest, ArrowsMoveAPixelInScreenDirectionsOnATurnedFixture)
{
    PreferencesManager::instance()->setValue(PreferencesManager::PlanFlexibleFixtureFollow, false);
    const uint32_t id = placeFlexible(90);
    ASSERT_EQ(item.itemRotation(), 90);
    ASSERT_TRUE(pressPixel(1));
    const QPointF before = item.mapToScene(item.currentPixelPosition());
    item.nudgeCurrentPixel(Qt::Key_Right);
    const QPointF after = item.mapToScene(item.currentPixelPosition());
    // Mapping through a rotation leaves rounding errors, hence the tolerance; the stored positions
    // below are compared exactly.
    EXPECT_NEAR(after.x() - before.x(), 10, 1e-9) << "one pitch to the right on screen";
    EXPECT_NEAR(after.y() - before.y(), 0, 1e-9);
    // The pixels are stored in the fixture's own frame. Turned by 90 degrees, a screen step of
    // (10, 0) is (0, -10) there, so (10, 0) becomes (10, -10).
    EXPECT_EQ(storedPixels(id), (std::vector<QPointF>{{0, 0}, {10, -10}, {20, 0}})) << "stored as one command";
    EXPECT_EQ(stack.count(), 1);
}

TEST_F(FlexiEditTest, DraggingPixelZeroMovesTheFixtureAndFollowDecidesWhereTheOthersGo)
{
    for (const bool follow : {true, false}) {
        PreferencesManager::instance()->setValue(PreferencesManager::PlanFlexibleFixtureFollow, follow);
        const uint32_t id = placeFlexible(0);
        ASSERT_TRUE(pressPixel(0));
        dragBy(QPointF(30, 0));
        // Pixel 0 is the origin of the pixel list, so dragging it by 30 shifts the layer offset
        // from 100 to 130 and its own entry stays (0, 0).
        EXPECT_EQ(fixture(id)->presetLayerOffset(0, 0, false), QPointF(130, 100)) << "follow " << follow;
        // With follow on the chain moves as a whole and its list stays the same. With follow off
        // the others keep their places on the plan, 110 and 120, which from the new origin at 130
        // are -20 and -10.
        const std::vector<QPointF> expected = follow ? std::vector<QPointF>{{0, 0}, {10, 0}, {20, 0}}
                                                     : std::vector<QPointF>{{0, 0}, {-20, 0}, {-10, 0}};
        EXPECT_EQ(storedPixels(id), expected) << "follow " << follow;
        {
            // Frees preset slot 0, which the next pass fills again through placeFlexible.
            Archive::ChangeContext context;
            Archive::removeObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID,
                                  Archive::getObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0));
            context.commit();
        }
    }
    EXPECT_EQ(stack.count(), 4) << "per drag the fixture move and then the pixel list";
}

TEST_F(PlanItemsTest, MagnifiedCopiesSkipFlexibleTypesAndStopOnceTheFixtureIsBigEnough)
{
    QGraphicsScene scene;
    MagnifiedFixture magnified(&scene, &settings);
    magnified.setEnabled(true);
    const uint32_t flexi = addFixture(kFlexibleKey, -1, 2);
    magnified.showFixture(flexi);
    // A fixture of a flexible type gets no copies at all, even with the magnifier enabled.
    EXPECT_EQ(magnified.itemCount(), 0);
    EXPECT_TRUE(scene.items().isEmpty());

    const uint32_t id = addFixture(kThreeLayerKey);
    magnified.showFixture(id);
    // One copy is made for each of the three layers, and all of them are put into the scene.
    ASSERT_EQ(magnified.itemCount(), 3);
    EXPECT_EQ(scene.items().size(), 3);
    auto *item = static_cast<MagnifiedFixtureItem *>(magnified.item(0));
    PlanFixtureItem *first = magnified.item(0);
    magnified.setActive(true);
    magnified.showFixture(id);
    EXPECT_EQ(magnified.item(0), first) << "showing the same fixture again changes nothing";

    // Layer 0 is 80 mm wide; the copy is some 30 mm on its smaller side.
    QImage image(50, 50, QImage::Format_RGB32);
    QPainter painter(&image);
    // At this scale the 80 mm layer is less than one device pixel wide, so the enlarged copy is
    // needed.
    painter.scale(0.01, 0.01);
    // With no option or widget passed, the painter's transform is the only source for the current
    // zoom.
    item->paint(&painter, nullptr, nullptr);
    EXPECT_TRUE(item->isMagnifying());
    // Scaling multiplies into the present transform; without the reset the zoom would be 0.1
    // instead of 10. At 10 the layer is 800 device pixels wide and the copy is dropped.
    painter.resetTransform();
    painter.scale(10, 10);
    item->paint(&painter, nullptr, nullptr);
    EXPECT_FALSE(item->isMagnifying());
    painter.end();
}

// A flexible fixture's pixels, each larger than the view and stacked on one another, fill the
// view once, not once per pixel; zoomed out, every pixel is filled.
TEST_F(PlanItemsTest, PixelsLargerThanTheViewFillItOnceAndTheTopmostShows)
{
    constexpr int kPixels = 200;
    const uint32_t id = addFixture(kFlexibleKey, -1, kPixels);
    {
        // A hundredth of a millimetre apart: every 10 mm pixel covers the middle of the chain.
        Archive::ChangeContext context;
        auto f = Archive::objectCast<ShowObjects::Fixture>(Archive::modifyObject(ShowObjects::FIXTURE_ARRAY_ID, id));
        // Only x changes. The last pixel ends up at 1.99, far less than one pixel's size of 10, so
        // all 200 overlap.
        for (int i = 0; i < kPixels; ++i)
            f->flexiFixInfo.pixels[i].x = i * 0.01;
        context.commit();
    }
    FlexiPlanFixtureItem item(&settings);
    item.initFromFixture(id, *fixture(id), 0);
    ASSERT_EQ(item.pixelCells().size(), kPixels);
    const QPointF middle = item.pixelCells()[kPixels / 2].center();
    // 1000 device pixels a millimetre, looking at the middle of the chain.
    const auto lookAtMiddle = [&](QPainter &painter) {
        // The painter applies these in reverse: the middle pixel moves to the origin, is scaled,
        // and lands at the centre of the 100 x 100 view. The view then spans a tenth of a
        // millimetre, so each pixel covers it completely.
        painter.translate(50, 50);
        painter.scale(1000, 1000);
        painter.translate(-middle);
    };
    {
        KelTest::FillCounter counter(QSize(100, 100));
        QPainter painter(&counter);
        lookAtMiddle(painter);
        settings.drawFlexible(item, &painter);
        painter.end();
        // One fill of the view is the aim and the bound leaves room for a second; a fill for each
        // pixel would come to 200.
        EXPECT_LE(counter.coverage(), 2.0) << counter.rects() << " rectangles filled";
    }
    {
        QImage image(100, 100, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        lookAtMiddle(painter);
        settings.drawFlexible(item, &painter);
        painter.end();
        // The image started transparent, so the fill colour at both the centre and a corner shows
        // that skipping the covered pixels left no gap.
        EXPECT_EQ(image.pixel(50, 50), settings.fillBrush(item).color().rgba());
        EXPECT_EQ(image.pixel(0, 99), settings.fillBrush(item).color().rgba());
    }
    {
        // Zoomed out every pixel shows at its edge.
        KelTest::FillCounter counter(QSize(400, 100));
        QPainter painter(&counter);
        // Without scaling the chain is about 12 device pixels wide and fully in view. No pixel
        // covers the view now, so none may be skipped, although neighbours are only a hundredth of
        // a device pixel apart.
        painter.translate(100, 50);
        settings.drawFlexible(item, &painter);
        painter.end();
        EXPECT_EQ(counter.rects(), kPixels);
    }
}

} // namespace
