// Walls of the shipped "Tile 500": a main layer of 64 x 64 pixels at 7.8125 mm and an ambient
// layer of 8 x 8 at 62.5 mm, both over the one 500 mm square of the panel. A wall written by
// plan_tool and panels placed by hand from the Fixture Library: what Fixture Properties shows
// and steps, Align & Spread, paste and the turn keys work on each panel as the plan draws it.
// The far end is the saved show, read back by show_tool.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/main/show_values.h"
#include "kel_app/widgets/fixtures/align_fixtures_widget.h"
#include "kel_app/widgets/fixtures/fixture_arrangement_dialog.h"
#include "kel_app/widgets/fixtures/fixture_edit_timing.h"
#include "kel_app/widgets/fixtures/fixture_properties_widget.h"
#include "kel_app/widgets/fixtures/fixture_transform_widget.h"
#include "kel_app/widgets/fixtures/spread_fixtures_widget.h"

#include "input/delta_spin_box.h"
#include "kel_selection_manager.h"
#include "support/scripted_prompts.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"

#include "pylon_core/archive/archive.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTabWidget>
#include <QTest>

#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace Operator {
namespace TileWall {
namespace {

const FixtureTypeKey kTile500{1, 10, 1, 0};
constexpr double kPitch = 7.8125;       // the main layer's, and the wall show's
constexpr double kAmbientPitch = 62.5;
constexpr double kTile = 500;
// Where the ambient layer's offset lies from the main layer's when both cover the panel: the
// plan draws a layer half the show's pitch on from its offset, and each layer's outline starts
// half its own pitch before its first pixel.
constexpr double kAmbientShift = (kAmbientPitch - kPitch) / 2;

struct SavedLayer
{
    QPointF offset;
    int rotation = 0;
};
using SavedPlacements = std::map<uint32_t, std::vector<SavedLayer>>;

// The show saved as the program saves it, and the layer placements of its working preset as
// show_tool prints them.
SavedPlacements savedPlacements()
{
    EXPECT_TRUE(program().application()->saveShow());
    const KelTest::CommandResult printed =
        KelTest::runCommand(QStringLiteral(KEL_SHOW_TOOL), {program().application()->showPath()}, 30000,
                            [] { QCoreApplication::processEvents(); });
    EXPECT_EQ(printed.code, 0) << qPrintable(printed.output);
    static const QRegularExpression slot(QStringLiteral("^  (\\d+): "));
    static const QRegularExpression key(QStringLiteral("<uint32 name=\"key\">(\\d+)</uint32>"));
    static const QRegularExpression offset(QStringLiteral("<QPointF name=\"offset\">([^,<]+),([^<]+)</QPointF>"));
    static const QRegularExpression rotation(QStringLiteral("<int16 name=\"rotation\">(-?\\d+)</int16>"));
    SavedPlacements placements;
    bool presetArray = false, workingPreset = false, fixtureMap = false;
    std::vector<SavedLayer> *layers = nullptr;
    for (const QString &line : printed.output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("array "))) {
            presetArray = line.startsWith(QStringLiteral("array 5:"));
            workingPreset = fixtureMap = false;
            continue;
        }
        if (const QRegularExpressionMatch m = slot.match(line); m.hasMatch()) {
            workingPreset = presetArray && m.captured(1) == QStringLiteral("0");
            fixtureMap = false;
            continue;
        }
        if (!workingPreset)
            continue;
        if (line.contains(QStringLiteral("name=\"fixtureTransformations\"")))
            fixtureMap = true;
        else if (fixtureMap && line.trimmed() == QStringLiteral("</map>"))
            fixtureMap = false;
        if (!fixtureMap)
            continue;
        if (const QRegularExpressionMatch m = key.match(line); m.hasMatch())
            layers = &placements[m.captured(1).toUInt()];
        else if (const QRegularExpressionMatch m = offset.match(line); m.hasMatch() && layers)
            layers->push_back({QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()), 0});
        else if (const QRegularExpressionMatch m = rotation.match(line); m.hasMatch() && layers && !layers->empty())
            layers->back().rotation = m.captured(1).toInt();
    }
    return placements;
}

// The panel's square as its saved main layer places it (unturned).
QRectF savedSquare(const std::vector<SavedLayer> &layers)
{
    return layers.empty() ? QRectF() : QRectF(layers[0].offset, QSizeF(kTile, kTile));
}

// Both layers of every panel cover its one square, also turned: the ambient layer's offset
// lies from the main layer's by the shift turned with the panel.
void expectLayersTogether(const SavedPlacements &saved)
{
    for (const auto &[fixture, layers] : saved) {
        SCOPED_TRACE(fixture);
        ASSERT_EQ(layers.size(), 2u);
        EXPECT_EQ(layers[1].rotation, layers[0].rotation);
        const double a = layers[0].rotation * M_PI / 180;
        const QPointF shift(kAmbientShift * (std::cos(a) - std::sin(a)), kAmbientShift * (std::sin(a) + std::cos(a)));
        EXPECT_NEAR(layers[1].offset.x() - layers[0].offset.x(), shift.x(), 1e-9) << "the layers lie apart";
        EXPECT_NEAR(layers[1].offset.y() - layers[0].offset.y(), shift.y(), 1e-9) << "the layers lie apart";
    }
}

void expectNoOverlap(const SavedPlacements &saved, const QRectF &workspace)
{
    std::vector<std::pair<uint32_t, QRectF>> squares;
    for (const auto &[fixture, layers] : saved) {
        const QRectF square = savedSquare(layers);
        EXPECT_TRUE(workspace.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(square))
            << "fixture " << fixture << " at " << square.x() << ", " << square.y() << " leaves the workspace";
        for (const auto &[other, placed] : squares) {
            const QRectF common = square.intersected(placed);
            EXPECT_TRUE(common.width() < 1e-6 || common.height() < 1e-6)
                << "fixtures " << other << " and " << fixture << " overlap at " << common.x() << ", " << common.y();
        }
        squares.push_back({fixture, square});
    }
}

class OperatorTileWallTest : public OperatorTest
{
protected:
    void SetUp() override
    {
        OperatorTest::SetUp();
        PreferencesManager *preferences = PreferencesManager::instance();
        for (const auto preference : {PreferencesManager::PlanPositionUnits, PreferencesManager::PasteUnderMouse})
            m_kept[preference] = preferences->value(preference);
        // The operator reads positions in pixels; a paste lands where the show has room.
        preferences->setValue(PreferencesManager::PlanPositionUnits, 1);
        preferences->setValue(PreferencesManager::PasteUnderMouse, false);
    }
    void TearDown() override
    {
        for (const auto &[preference, value] : m_kept)
            PreferencesManager::instance()->setValue(preference, value);
        OperatorTest::TearDown();
    }

    // plan_tool make-wall of "Tile 500" panels, from the workspace's corner unless an origin
    // (in pixels) is given, opened.
    void openPlanToolWall(const QString &grid, const QString &origin = QStringLiteral("0,0"))
    {
        WallShow wall;
        wall.grid = grid;
        wall.origin = origin;
        QString error;
        const QString path = program().writeShow(wall, &error);
        ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
        ASSERT_TRUE(program().openShow(path));
        ASSERT_DOUBLE_EQ(ShowValues::currentPixelPitch(), kPitch);
    }

    QRectF workspace() const { return setupScene(window())->workspaceRect(); }

    // A click on the fixture on the plan (with Ctrl it joins the selection).
    void clickFixture(uint32_t fixture, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        settle(QApplication::doubleClickInterval() + 50);
        QTest::mouseClick(setupView(window())->viewport(), Qt::LeftButton, modifiers, layerPoint(window(), fixture));
        QCoreApplication::processEvents();
    }

    FixtureTransformWidget *transformPanel() const
    {
        auto *properties = window()->page(MainWindow::SetupPage)->findChild<FixturePropertiesWidget *>();
        return properties ? properties->transform() : nullptr;
    }

private:
    std::map<PreferencesManager::Preference, QVariant> m_kept;
};

// How the panel under test came onto the plan.
enum class Placed { ByPlanTool, ByHand };

class OperatorTileWallPlacedTest : public OperatorTileWallTest, public ::testing::WithParamInterface<Placed>
{
protected:
    // plan_tool's wall; for panels placed by hand it lies away from the places they take.
    void openWall()
    {
        openPlanToolWall(QStringLiteral("2x2"),
                         GetParam() == Placed::ByPlanTool ? QStringLiteral("0,0") : QStringLiteral("600,400"));
    }
    // The panel: the second of plan_tool's row, or one placed by hand at a free place (the
    // pointer where the plan's grid puts nothing on a round number).
    uint32_t panel()
    {
        if (GetParam() == Placed::ByPlanTool)
            return 1;
        return placeFromLibrary(kTile500, QPointF(3111.3, 2222.7));
    }
    // A panel in the workspace's top-left corner.
    uint32_t cornerPanel()
    {
        if (GetParam() == Placed::ByPlanTool)
            return 0;
        return placeFromLibrary(kTile500, QPointF(10, 10));
    }
};

// Fixture Properties shows X and Y where the panel is drawn, which is its main layer's offset,
// and one click on the X box's up arrow moves both layers by one pixel.
TEST_P(OperatorTileWallPlacedTest, PositionShownIsThePanelsAndOneArrowStepMovesOnePixel)
{
    ASSERT_NO_FATAL_FAILURE(openWall());
    const uint32_t tile = panel();
    ASSERT_FALSE(HasFailure());
    const SavedPlacements before = savedPlacements();
    ASSERT_EQ(before.count(tile), 1u);
    expectLayersTogether(before);
    const std::vector<SavedLayer> &placed = before.at(tile);

    FixtureTransformWidget *transform = transformPanel();
    ASSERT_TRUE(transform);
    clickFixture(tile);
    ASSERT_TRUE(waitFor([] { return KELSelectionManager::instance()->kind() == KELSelectionManager::FixtureKind; }));
    ASSERT_EQ(transform->xBox()->mode(), DeltaDoubleSpinBox::Absolute);
    EXPECT_NEAR(transform->xBox()->value(), placed[0].offset.x() / kPitch, 0.005) << "X is not the panel's";
    EXPECT_NEAR(transform->yBox()->value(), placed[0].offset.y() / kPitch, 0.005) << "Y is not the panel's";

    // One click on the up arrow of the X box.
    DeltaDoubleSpinBox *x = transform->xBox();
    QStyleOptionSpinBox option;
    option.initFrom(x);
    option.subControls = QStyle::SC_SpinBoxUp;
    option.buttonSymbols = x->buttonSymbols();
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    const QRect up = x->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, x);
    ASSERT_FALSE(up.isEmpty()) << "the X box has no arrows";
    QTest::mouseClick(x, Qt::LeftButton, Qt::NoModifier, up.center());
    ASSERT_TRUE(waitFor([&] { return std::fabs(x->value() - placed[0].offset.x() / kPitch - 1) < 0.005; }))
        << "the box reads " << x->value();

    const SavedPlacements after = savedPlacements();
    ASSERT_EQ(after.count(tile), 1u);
    for (size_t layer = 0; layer < 2; ++layer) {
        SCOPED_TRACE(layer);
        EXPECT_NEAR(after.at(tile)[layer].offset.x() - placed[layer].offset.x(), kPitch, 1e-9) << "not one pixel";
        EXPECT_DOUBLE_EQ(after.at(tile)[layer].offset.y(), placed[layer].offset.y());
    }
}

// A panel in the workspace's corner turns by R (90 degrees, about its centre: it stays
// inside), but Shift+R (45 degrees more) would take its corners past the edges: the keys refuse
// it with the Angle box's warning and the saved panel keeps its turn and place.
TEST_P(OperatorTileWallPlacedTest, TurnKeysRefuseATurnPastTheWorkspacesEdge)
{
    ASSERT_NO_FATAL_FAILURE(openWall());
    const uint32_t tile = cornerPanel();
    ASSERT_FALSE(HasFailure());
    clickFixture(tile);
    ASSERT_TRUE(waitFor([] { return KELSelectionManager::instance()->kind() == KELSelectionManager::FixtureKind; }));
    KelPlanView *view = setupView(window());
    view->setFocus();

    QTest::keyClick(view, Qt::Key_R);
    const SavedPlacements turned = savedPlacements();
    ASSERT_EQ(turned.count(tile), 1u);
    ASSERT_EQ(turned.at(tile)[0].rotation, 90) << "R did not turn the panel";
    expectLayersTogether(turned);

    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Ok);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_R, Qt::ShiftModifier);
    ASSERT_EQ(prompts.messages().size(), 1u) << "Shift+R turned the panel past the edge without a word";
    EXPECT_EQ(prompts.messages().front().title, QStringLiteral("Rotate Fixture Error"));
    EXPECT_TRUE(prompts.messages().front().text.contains(QStringLiteral("135")));

    const SavedPlacements after = savedPlacements();
    ASSERT_EQ(after.count(tile), 1u);
    for (size_t layer = 0; layer < 2; ++layer) {
        SCOPED_TRACE(layer);
        EXPECT_EQ(after.at(tile)[layer].rotation, 90);
        EXPECT_EQ(after.at(tile)[layer].offset, turned.at(tile)[layer].offset);
    }
}

INSTANTIATE_TEST_SUITE_P(Walls, OperatorTileWallPlacedTest, ::testing::Values(Placed::ByPlanTool, Placed::ByHand),
                         [](const ::testing::TestParamInfo<Placed> &info) {
                             return info.param == Placed::ByPlanTool ? "PlanTool" : "ByHand";
                         });

// Select All and Spread... on a regular 2 x 2 wall: the page calls the wall even, at the panel's
// width, and a smaller spacing typed there would lay panels over each other, so it stays at
// the width. Align... on its top row: the row is aligned, nothing is offered to move. The saved
// wall is as it was.
TEST_F(OperatorTileWallTest, SpreadAndAlignLeaveARegularWallAsItIs)
{
    ASSERT_NO_FATAL_FAILURE(openPlanToolWall(QStringLiteral("2x2")));
    PreferencesManager::instance()->setValue(PreferencesManager::PlanPositionUnits, 0); // millimetres
    const SavedPlacements before = savedPlacements();
    ASSERT_EQ(before.size(), 4u);
    expectLayersTogether(before);

    clickFixture(0);
    sendKeys(window(), QKeySequence(Qt::CTRL | Qt::Key_A));
    ASSERT_TRUE(waitFor([] { return KELSelectionManager::instance()->selectedFixtures().count() == 4; }))
        << "Ctrl+A did not select the wall";
    bool even = false;
    double shown = 0;
    ModalScript spreading;
    spreading.when<FixtureArrangementDialog>([&](FixtureArrangementDialog *dialog) {
        SpreadFixturesWidget *page = dialog->spreadPage();
        SpreadWidgetSet *across = page->row(FixtureArrangement::Horizontal);
        even = across->spacingBox->isVisible() && !across->spreadButton->isVisible();
        shown = across->spacingBox->value();
        if (across->spreadButton->isVisible()) {
            // An uneven wall is spread at once by the button.
            QTest::mouseClick(across->spreadButton, Qt::LeftButton);
        } else {
            across->spacingBox->setFocus();
            across->spacingBox->selectAll();
            QTest::keyClicks(across->spacingBox, QStringLiteral("300"));
            QTest::keyClick(across->spacingBox, Qt::Key_Return);
        }
        // Nothing is to happen: a spacing the page took would land at once or after its gate, its
        // step ending with the panel's hold; this is that long.
        settle(kFixtureEditHoldMs + 200);
        dialog->reject();
    });
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Spread..."))));
    ASSERT_TRUE(waitFor([&spreading] { return spreading.done(); })) << "Spread... did not open its dialog";
    EXPECT_TRUE(even) << "the regular wall is called uneven";
    EXPECT_NEAR(shown, kTile, 1e-6) << "the spacing is not the panels' width";
    const SavedPlacements spread = savedPlacements();
    expectLayersTogether(spread);
    expectNoOverlap(spread, workspace());
    for (const auto &[fixture, layers] : before) {
        SCOPED_TRACE(fixture);
        ASSERT_EQ(spread.count(fixture), 1u);
        EXPECT_NEAR(spread.at(fixture)[0].offset.x(), layers[0].offset.x(), 1e-9) << "the spread moved the wall";
    }

    clickFixture(0);
    clickFixture(1, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([] { return KELSelectionManager::instance()->selectedFixtures().count() == 2; }));
    bool alignedRow = false;
    ModalScript aligning;
    aligning.when<FixtureArrangementDialog>([&](FixtureArrangementDialog *dialog) {
        AlignFixturesWidget *page = dialog->alignPage();
        // The top row is in line: "Vertical" is a label, no button to press.
        QPushButton *vertical = nullptr;
        for (QPushButton *button : page->findChildren<QPushButton *>())
            if (button->isVisible() && button->text() == QStringLiteral("Vertical"))
                vertical = button;
        alignedRow = !vertical;
        if (vertical)
            QTest::mouseClick(vertical, Qt::LeftButton);
        settle(100);
        dialog->reject();
    });
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Align..."))));
    ASSERT_TRUE(waitFor([&aligning] { return aligning.done(); })) << "Align... did not open its dialog";
    EXPECT_TRUE(alignedRow) << "the top row is offered a vertical alignment";
    const SavedPlacements aligned = savedPlacements();
    expectNoOverlap(aligned, workspace());
    for (const auto &[fixture, layers] : before) {
        SCOPED_TRACE(fixture);
        ASSERT_EQ(aligned.count(fixture), 1u);
        for (size_t layer = 0; layer < 2; ++layer)
            EXPECT_EQ(aligned.at(fixture)[layer].offset, layers[layer].offset) << "layer " << layer << " moved";
    }
}

// The top row of the wall copied and pasted five times: five copies side by side on five free
// places of the workspace, none over another panel.
TEST_F(OperatorTileWallTest, FivePastesOfTheTopRowLandOnFiveFreePlaces)
{
    ASSERT_NO_FATAL_FAILURE(openPlanToolWall(QStringLiteral("2x2")));
    clickFixture(0);
    clickFixture(1, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([] { return KELSelectionManager::instance()->selectedFixtures().count() == 2; }));
    setupView(window())->setFocus();
    sendKeys(window(), QKeySequence(QKeySequence::Copy));
    for (uint32_t paste = 1; paste <= 5; ++paste) {
        SCOPED_TRACE(paste);
        setupView(window())->setFocus();
        sendKeys(window(), QKeySequence(QKeySequence::Paste));
        ASSERT_TRUE(waitFor([paste] { return Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID) == 4 + 2 * paste; }))
            << "Ctrl+V pasted nothing";
    }
    const SavedPlacements saved = savedPlacements();
    ASSERT_EQ(saved.size(), 14u);
    expectLayersTogether(saved);
    expectNoOverlap(saved, workspace());
}

} // namespace
} // namespace TileWall
} // namespace Operator
