// Positions of a wall the Layout Wizard placed, as the operator reads and types them in Fixture
// Properties: the two-layer "Tile 500" panels sit half a pitch off their offsets, so what the
// boxes show must be where the plan draws them and the engine samples them, and a typed X must
// land the panel there in the saved show and in the sampled area.

#include "composed_program.h"
#include "operator_window_parts.h"
#include "operator_helpers.h"

#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/main/show_values.h"
#include "kel_app/appengine/fixture_types_model.h"
#include "kel_app/widgets/fixtures/fixture_dispenser.h"
#include "kel_app/widgets/fixtures/fixture_properties_widget.h"
#include "kel_app/widgets/fixtures/fixture_transform_widget.h"

#include "api/video.h"
#include "fixture_type_page.h"
#include "kel_app/widgets/fixture_types/fixture_types_view.h"
#include "input/delta_spin_box.h"
#include "kel_plan_scene.h"
#include "kel_plan_view.h"
#include "kel_selection_manager.h"
#include "layout_page.h"
#include "layout_properties.h"
#include "layout_wizard.h"
#include "plan_fixture_item.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "pylon_core/archive/archive.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QListView>
#include <QMouseEvent>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>

#include <cmath>
#include <optional>
#include <set>

namespace Operator {
namespace {

using ShowObjects::CapturePreset;

const FixtureTypeKey kTile500{1, 10, 1, 0};

FixtureTransformWidget *transformPanel(MainWindow *window)
{
    auto *properties = window->page(MainWindow::SetupPage)->findChild<FixturePropertiesWidget *>();
    return properties ? properties->transform() : nullptr;
}

// The coordinate tool tip's "x: <x>px; y: <y>px" in the operator's units (pixels here); null
// when it reads otherwise.
std::optional<QPointF> toolTipPosition(const KELPlanScene &scene)
{
    static const QRegularExpression numbers(QStringLiteral("^x: (-?[0-9.]+)\\D*; y: (-?[0-9.]+)\\D*$"));
    const QRegularExpressionMatch read = numbers.match(scene.toolTipText());
    if (!read.hasMatch())
        return std::nullopt;
    return QPointF(read.captured(1).toDouble(), read.captured(2).toDouble());
}

Pylon::bitvector oneBit(uint64_t size, uint64_t bit)
{
    Pylon::bitvector set(size);
    set.set(bit);
    return set;
}

// Where the plan draws a fixture, one of its layers, or a group (millimetres).
QRectF drawnFixture(uint32_t fixture)
{
    return GeometryCache::instance().fixturesBoundingRect(oneBit(2000, fixture), true);
}
QRectF drawnLayer(uint32_t fixture, int layer)
{
    return GeometryCache::instance().layersBoundingRect(oneBit(8000, uint64_t(fixture) * 4 + uint64_t(layer)), true);
}
QRectF drawnGroup(uint32_t group)
{
    const auto object = Archive::getObject<ShowObjects::Group>(ShowObjects::GROUP_ARRAY_ID, group);
    return object ? GeometryCache::instance().fixturesBoundingRect(object->fixtureIds, true) : QRectF();
}

// Where the engine samples a layer, as the Live plan places it over the picture (millimetres):
// its origin in the frame, moved back from the centre of its first pixel to its corner.
QPointF sampledCorner(uint32_t fixture, int layer)
{
    const double pitch = ShowValues::currentPixelPitch();
    const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(kTile500);
    const double h = type->layerHorizontalPixelPitch(layer) / pitch;
    const double v = type->layerVerticalPixelPitch(layer) / pitch;
    return QPointF((Video::moduleSourceX(fixture, uint32_t(layer)) + (1 - h) / 2) * pitch,
                   (Video::moduleSourceY(fixture, uint32_t(layer)) + (1 - v) / 2) * pitch);
}

// The operator's own position unit for these cases: pixels.
class OperatorGeometryTest : public OperatorTest
{
protected:
    void SetUp() override
    {
        OperatorTest::SetUp();
        PreferencesManager *preferences = PreferencesManager::instance();
        m_units = preferences->value(PreferencesManager::PlanPositionUnits);
        preferences->setValue(PreferencesManager::PlanPositionUnits, 1);
    }
    void TearDown() override
    {
        PreferencesManager::instance()->setValue(PreferencesManager::PlanPositionUnits, m_units);
        OperatorTest::TearDown();
    }

    // The Layout Wizard lays out two library "Tile 500" panels side by side in a new group;
    // `tiles` gets them left to right.
    void layOutTwoTiles(uint32_t *group, uint32_t tiles[2])
    {
        const uint32_t fixturesBefore = Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID);
        ModalScript script;
        script.when<LayoutWizard>([](LayoutWizard *wizard) {
            Layout::FixtureTypePage *types = wizard->fixtureTypePage();
            types->sourceButton(LibraryFixtures)->click();
            types->typesView()->selectFixtureType(kTile500);
            types->groupBox()->setChecked(true);
            wizard->next();
            wizard->layoutPage()->widthBox()->setValue(2);
            wizard->layoutPage()->heightBox()->setValue(1);
            wizard->button(QWizard::FinishButton)->click();
        });
        ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Layout Wizard"))));
        ASSERT_TRUE(waitFor([&script] { return script.done(); })) << "the Layout Wizard did not open";
        ASSERT_TRUE(waitFor([&] { return Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID) == fixturesBefore + 2; }))
            << "the wizard placed no panels";
        ASSERT_EQ(Archive::objectCount(ShowObjects::GROUP_ARRAY_ID), 1u);
        auto groups = Archive::iterate(ShowObjects::GROUP_ARRAY_ID);
        ASSERT_TRUE(groups.next());
        *group = uint32_t(groups.current()->objectId());
        const auto members = static_cast<const ShowObjects::Group &>(*groups.current()).fixtureIds;
        ASSERT_EQ(members.count(), 2u);
        int n = 0;
        for (const uint64_t member : members)
            tiles[n++] = uint32_t(member);
        if (drawnFixture(tiles[1]).left() < drawnFixture(tiles[0]).left())
            std::swap(tiles[0], tiles[1]);
        // The engine has built the new panels once it samples them somewhere.
        ASSERT_TRUE(waitFor([&] { return Video::modulePixelWidth(tiles[1], 0) == 64; }))
            << "the engine does not sample the new panels";
    }

    void click(uint32_t fixture, bool twice = false)
    {
        QWidget *viewport = setupView(window())->viewport();
        // Past the double-click interval of any click before.
        settle(QApplication::doubleClickInterval() + 50);
        const QPoint at = layerPoint(window(), fixture);
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
        if (twice) {
            // The plan counts a second press within the double-click interval, as the operator's.
            QTest::qWait(80);
            QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
        }
        QCoreApplication::processEvents();
    }

    static void type(QAbstractSpinBox *box, const QString &text)
    {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }

private:
    QVariant m_units;
};

// The group and its first panel read the same, unblank position, and it is where the plan
// draws them and where the engine samples both layers of the panel.
TEST_F(OperatorGeometryTest, WizardPanelAndGroupReadWhereTheyAreDrawnAndSampled)
{
    uint32_t group = 0, tiles[2] = {};
    ASSERT_NO_FATAL_FAILURE(layOutTwoTiles(&group, tiles));
    const double pitch = ShowValues::currentPixelPitch();
    FixtureTransformWidget *panel = transformPanel(window());
    ASSERT_TRUE(panel && setupScene(window()));

    click(tiles[0]);
    ASSERT_TRUE(waitFor([] { return KELSelectionManager::instance()->kind() == KELSelectionManager::GroupKind; }))
        << "a click on a grouped panel selects its group";
    ASSERT_EQ(panel->xBox()->mode(), DeltaDoubleSpinBox::Absolute) << "the group's X is blank";
    ASSERT_EQ(panel->yBox()->mode(), DeltaDoubleSpinBox::Absolute) << "the group's Y is blank";
    const QPointF groupShown(panel->xBox()->value(), panel->yBox()->value());
    EXPECT_NEAR(groupShown.x() * pitch, drawnGroup(group).left(), 0.005 * pitch);
    EXPECT_NEAR(groupShown.y() * pitch, drawnGroup(group).top(), 0.005 * pitch);
    EXPECT_NEAR(groupShown.x(), 0, 0.005) << "the wizard lays its grid out from the workspace's corner";

    click(tiles[0], true);
    ASSERT_TRUE(waitFor([] { return KELSelectionManager::instance()->kind() == KELSelectionManager::FixtureKind; }))
        << "a double-click picks the panel out of its group";
    ASSERT_EQ(KELSelectionManager::instance()->ids(ShowObjects::FIXTURE_ARRAY_ID).count(), 1u);
    ASSERT_EQ(panel->xBox()->mode(), DeltaDoubleSpinBox::Absolute) << "the panel's X is blank";
    ASSERT_EQ(panel->yBox()->mode(), DeltaDoubleSpinBox::Absolute) << "the panel's Y is blank";
    const QPointF tileShown(panel->xBox()->value(), panel->yBox()->value());
    EXPECT_NEAR(tileShown.x() * pitch, drawnFixture(tiles[0]).left(), 0.005 * pitch);
    EXPECT_NEAR(tileShown.y() * pitch, drawnFixture(tiles[0]).top(), 0.005 * pitch);
    EXPECT_NEAR(tileShown.x(), groupShown.x(), 0.005) << "the group's first panel is at the group's corner";
    EXPECT_NEAR(tileShown.y(), groupShown.y(), 0.005);

    // Both layers are sampled where they are drawn; the panel's corner is theirs.
    for (int layer = 0; layer < 2; ++layer) {
        SCOPED_TRACE(layer);
        EXPECT_NEAR(sampledCorner(tiles[0], layer).x(), drawnLayer(tiles[0], layer).left(), 1.0 / 256 * pitch);
        EXPECT_NEAR(sampledCorner(tiles[0], layer).y(), drawnLayer(tiles[0], layer).top(), 1.0 / 256 * pitch);
    }
}

// X typed for one panel of the group: the panel is drawn there, the box reads it back, the
// saved show has both layers moved by the same amount and the engine samples the new place.
TEST_F(OperatorGeometryTest, TypedPanelPositionLandsInTheSavedShowAndTheSampledArea)
{
    uint32_t group = 0, tiles[2] = {};
    ASSERT_NO_FATAL_FAILURE(layOutTwoTiles(&group, tiles));
    const double pitch = ShowValues::currentPixelPitch();
    FixtureTransformWidget *panel = transformPanel(window());
    ASSERT_TRUE(panel && setupScene(window()));
    click(tiles[0]);
    click(tiles[0], true);
    ASSERT_TRUE(waitFor([] { return KELSelectionManager::instance()->kind() == KELSelectionManager::FixtureKind; }));

    const auto preset = [] { return Archive::getObject<CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0); };
    const ShowObjects::LayerTransformations before = preset()->fixtureTransformations(tiles[0]);
    ASSERT_EQ(before.layers.size(), 2);
    const double shownBefore = panel->xBox()->value();
    const float sampledBefore = Video::moduleSourceX(tiles[0], 0);
    constexpr double kTyped = 200; // pixels

    type(panel->xBox(), QStringLiteral("200"));
    ASSERT_TRUE(waitFor([&] { return preset()->fixtureTransformations(tiles[0]).layers[0].offset != before.layers[0].offset; }))
        << "the typed X never reached the panel";
    EXPECT_NEAR(drawnFixture(tiles[0]).left(), kTyped * pitch, 1e-6) << "the panel is not drawn where typed";
    EXPECT_NEAR(panel->xBox()->value(), kTyped, 1e-9) << "the box does not read back what was typed";
    EXPECT_TRUE(waitFor([&] { return std::fabs(Video::moduleSourceX(tiles[0], 0) - sampledBefore - float(kTyped - shownBefore)) < 1.0f / 256; }))
        << "the engine samples from " << Video::moduleSourceX(tiles[0], 0) << " px, was " << sampledBefore;

    // Closed (saved) and opened again: both layers moved by the same amount, on X only.
    const QString path = program().application()->showPath();
    program().closeShow();
    ASSERT_TRUE(program().openShow(path));
    const ShowObjects::LayerTransformations saved = preset()->fixtureTransformations(tiles[0]);
    ASSERT_EQ(saved.layers.size(), 2);
    const double moved = (kTyped - shownBefore) * pitch;
    for (int layer = 0; layer < 2; ++layer) {
        SCOPED_TRACE(layer);
        EXPECT_NEAR(saved.layers[layer].offset.x() - before.layers[layer].offset.x(), moved, 1e-6);
        EXPECT_DOUBLE_EQ(saved.layers[layer].offset.y(), before.layers[layer].offset.y());
    }
    EXPECT_NEAR(drawnFixture(tiles[0]).left(), kTyped * pitch, 1e-6) << "the reopened show draws the panel elsewhere";
    EXPECT_TRUE(waitFor([&] { return std::fabs(sampledCorner(tiles[0], 1).x() - kTyped * pitch) < pitch / 256; }))
        << "the reopened show samples the ambient layer from " << sampledCorner(tiles[0], 1).x() / pitch << " px";
}

// A panel dragged on the plan: the coordinate tool tip during the drag reads the position Fixture
// Properties reads for the same panel once it is dropped, not its stored offset half a pitch off.
TEST_F(OperatorGeometryTest, DragToolTipReadsWhatFixturePropertiesReads)
{
    uint32_t group = 0, tiles[2] = {};
    ASSERT_NO_FATAL_FAILURE(layOutTwoTiles(&group, tiles));
    FixtureTransformWidget *panel = transformPanel(window());
    KELPlanScene *scene = setupScene(window());
    ASSERT_TRUE(panel && scene);
    ASSERT_TRUE(PreferencesManager::instance()->value(PreferencesManager::PlanFixtureCoordinateToolTip).toBool());
    click(tiles[0]);
    click(tiles[0], true);
    ASSERT_TRUE(waitFor([] { return KELSelectionManager::instance()->kind() == KELSelectionManager::FixtureKind; }));
    const QPointF before(panel->xBox()->value(), panel->yBox()->value());

    const QPoint from = layerPoint(window(), tiles[0]);
    settle(QApplication::doubleClickInterval() + 50);
    drag(setupView(window())->viewport(), from, from + QPoint(0, 120));
    ASSERT_TRUE(waitFor([&] { return std::fabs(panel->yBox()->value() - before.y()) > 0.5; }))
        << "the drag did not move the panel";
    ASSERT_EQ(panel->xBox()->mode(), DeltaDoubleSpinBox::Absolute);
    ASSERT_EQ(panel->yBox()->mode(), DeltaDoubleSpinBox::Absolute);

    const std::optional<QPointF> read = toolTipPosition(*scene);
    ASSERT_TRUE(read) << qPrintable(scene->toolTipText());
    EXPECT_NEAR(read->x(), panel->xBox()->value(), 0.006) << "X reads two ways";
    EXPECT_NEAR(read->y(), panel->yBox()->value(), 0.006) << "Y reads two ways";
}


// A "Tile 500" placed from the Fixture Library, as it is, turned with R, and turned with Shift+R:
// the tool tip that follows the pointer reads the position Fixture Properties reads for the
// placed panel, not the offset it is stored with half a pitch off.
class OperatorPlacementToolTipTest : public OperatorGeometryTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(OperatorPlacementToolTipTest, ReadsWhatFixturePropertiesReadsOnceDropped)
{
    const int turn = GetParam();
    MainWindow *w = window();
    KELPlanScene *scene = setupScene(w);
    KelPlanView *view = setupView(w);
    FixtureTransformWidget *panel = transformPanel(w);
    auto *library = w->page(MainWindow::SetupPage)->findChild<FixtureDispenser *>();
    ASSERT_TRUE(scene && view && panel && library);
    ASSERT_TRUE(PreferencesManager::instance()->value(PreferencesManager::PlanFixtureCoordinateToolTip).toBool());

    // The operator picks the type in the library's list.
    QListView *list = library->typeList();
    QModelIndex row;
    for (int i = 0; i < list->model()->rowCount() && !row.isValid(); ++i) {
        const QModelIndex index = list->model()->index(i, 0);
        if (index.data(FixtureTypesModel::TemplateKeyRole).value<FixtureTypeKey>() == kTile500)
            row = index;
    }
    ASSERT_TRUE(row.isValid()) << "the library lists no Tile 500";
    list->scrollTo(row);
    Operator::click(list->viewport(), list->visualRect(row).center());
    ASSERT_TRUE(waitFor([scene] { return scene->mode() == KELPlanScene::PlacingMode; }))
        << "picking a type does not start placing it";

    // The pointer moves onto free workspace below the wall, where nothing snaps.
    const QRectF workspace = scene->workspaceRect();
    const QPoint at = view->mapFromScene(workspace.left() + workspace.width() * 0.55,
                                         workspace.top() + workspace.height() * 0.7);
    ASSERT_TRUE(view->viewport()->rect().contains(at)) << "the plan does not show the free workspace";
    view->setFocus();
    for (const QPoint &step : {at - QPoint(20, 20), at}) {
        QMouseEvent move(QEvent::MouseMove, step, view->viewport()->mapToGlobal(step), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
    }
    if (turn != 0)
        QTest::keyClick(view, Qt::Key_R, turn == 2 ? Qt::ShiftModifier : Qt::NoModifier);
    QCoreApplication::processEvents();
    const std::optional<QPointF> shown = toolTipPosition(*scene);
    ASSERT_TRUE(shown) << qPrintable(scene->toolTipText());

    std::set<uint32_t> earlier;
    for (auto fixtures = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID); fixtures.next();)
        earlier.insert(uint32_t(fixtures.current()->objectId()));
    Operator::click(view->viewport(), at);
    ASSERT_TRUE(waitFor([&] { return Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID) == earlier.size() + 1; }))
        << "the click placed nothing";
    uint32_t placed = 0;
    for (auto fixtures = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID); fixtures.next();)
        if (!earlier.count(uint32_t(fixtures.current()->objectId())))
            placed = uint32_t(fixtures.current()->objectId());
    QTest::keyClick(view, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([scene] { return scene->mode() != KELPlanScene::PlacingMode; })) << "Escape did not stop placing";

    // A click on the placed panel shows it in Fixture Properties.
    ASSERT_TRUE(waitFor([scene, placed] { return scene->layerItem(placed, 0) != nullptr; }));
    click(placed);
    ASSERT_TRUE(waitFor([] { return KELSelectionManager::instance()->kind() == KELSelectionManager::FixtureKind; }))
        << "a click on the placed panel does not select it";
    const Pylon::bitvector selected = KELSelectionManager::instance()->ids(ShowObjects::FIXTURE_ARRAY_ID);
    ASSERT_EQ(selected.count(), 1u);
    ASSERT_EQ(uint32_t(selected.findFromWord(0)), placed) << "the click selected another fixture";
    ASSERT_EQ(panel->xBox()->mode(), DeltaDoubleSpinBox::Absolute);
    ASSERT_EQ(panel->yBox()->mode(), DeltaDoubleSpinBox::Absolute);
    EXPECT_NEAR(shown->x(), panel->xBox()->value(), 0.006) << "X reads two ways";
    EXPECT_NEAR(shown->y(), panel->yBox()->value(), 0.006) << "Y reads two ways";
    const double pitch = ShowValues::currentPixelPitch();
    EXPECT_NEAR(shown->x() * pitch, drawnFixture(placed).left(), 0.006 * pitch) << "the tool tip is not where it is drawn";
    EXPECT_NEAR(shown->y() * pitch, drawnFixture(placed).top(), 0.006 * pitch);
}

// As placed, turned by R (90 degrees), turned by Shift+R (45 degrees).
INSTANTIATE_TEST_SUITE_P(Turns, OperatorPlacementToolTipTest, ::testing::Values(0, 1, 2));

} // namespace
} // namespace Operator
