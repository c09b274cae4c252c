// The Setup and Live plans driven as an operator drives them: the panels that follow the
// selection, zoom and scrolling, keys and paste, the theme and the fixture library panel. The
// far end is the saved show file, the views' transforms and the pixels they paint.

#include "composed_program.h"
#include "operator_colour_devices.h"
#include "operator_recorded_lines.h"
#include "operator_window_parts.h"
#include "support/hang_deadline.h"
#include "support/scripted_prompts.h"
#include "support/show_value_edit.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/main/show_life_cycle.h"
#include "kel_app/main/show_values.h"
#include "kel_app/widgets/device_setup/show_info_widget.h"
#include "kel_app/widgets/fixture_types/fixture_series_filter_widget.h"
#include "kel_app/widgets/fixtures/fixture_dispenser.h"
#include "kel_app/widgets/fixtures/paste_dialog.h"
#include "labels/elided_label.h"
#include "window/window_title_bar.h"
#include "kel_app/widgets/fixtures/fixture_identity_widget.h"
#include "kel_app/widgets/fixtures/fixture_properties_widget.h"
#include "kel_app/widgets/fixtures/fixture_transform_widget.h"
#include "kel_app/appengine/fixture_types_model.h"
#include "kel_app/appengine/product_series_model.h"
#include "input/delta_spin_box.h"
#include "kel_app/gui_common/widgets/blankable_spinbox.h"
#include "kel_plan_scene.h"
#include "kel_plan_view.h"
#include "kel_selection_manager.h"
#include "live_plan_scene.h"
#include "plan_colour_scheme.h"
#include "plan_fixture_item.h"
#include "plan_transform_controller.h"
#include "plan_view.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "sections/small_widgets.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/creation/fixture_create_info.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "kel_app/archive_commands/archive_command_functions.h"
#include "engine/video_engine.h"

#include <QTimer>
#include "panel_processing/panel_processor.h"
#include "show_objects/objects/project/project_properties.h"

#include <set>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QImage>
#include <QLineF>
#include <QScreen>
#include <QGuiApplication>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <map>
#include <optional>

namespace Operator {
namespace {

using ShowObjects::CapturePreset;

PlanView *liveView(MainWindow *window)
{
    QWidget *live = window->page(MainWindow::LivePage);
    if (!live)
        return nullptr;
    for (PlanView *view : live->findChildren<PlanView *>()) {
        if (qobject_cast<LivePlanScene *>(view->planScene()))
            return view;
    }
    return nullptr;
}

void clickFixture(MainWindow *window, uint32_t fixture, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *viewport = setupView(window)->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, modifiers, layerPoint(window, fixture));
    QCoreApplication::processEvents();
}

// Keys to the Setup plan, as after a click on it.
void planKeys(MainWindow *window, const QKeySequence &keys)
{
    setupView(window)->setFocus();
    sendKeys(window, keys);
}

// The show as the program saved it, read back from the file into a database of its own:
// copies of the placements and numbers the tests look at.
struct SavedShow
{
    std::map<uint32_t, ShowObjects::LayerTransformations> placements;
    std::map<uint32_t, ShowObjects::GroupTransformation> groups;
    std::map<uint32_t, double> numbers;

    ShowObjects::LayerTransformations placement(uint32_t fixture) const
    {
        const auto found = placements.find(fixture);
        return found == placements.end() ? ShowObjects::LayerTransformations() : found->second;
    }
    ShowObjects::GroupTransformation groupPlacement(uint32_t group) const
    {
        const auto found = groups.find(group);
        return found == groups.end() ? ShowObjects::GroupTransformation() : found->second;
    }
    std::optional<double> number(uint32_t fixture) const
    {
        const auto found = numbers.find(fixture);
        return found == numbers.end() ? std::nullopt : std::optional<double>(found->second);
    }
};

SavedShow saveAndRead()
{
    SavedShow saved;
    EXPECT_TRUE(readSavedShow([&saved](uint32_t database) {
        const auto preset = Archive::getObject<CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, database);
        for (uint32_t id = 0; id < 16; ++id) {
            if (preset && preset->hasFixtureTransformation(id))
                saved.placements[id] = preset->fixtureTransformations(id);
            if (preset && preset->hasGroupTransformation(id))
                saved.groups[id] = preset->groupTransformation(id);
        }
        if (const auto numbers = Archive::getObject<ShowObjects::FixtureDirectory>(
                ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId, database)) {
            for (const auto &entry : numbers->reverseMap)
                saved.numbers[uint32_t(entry.first)] = entry.second;
        }
    }));
    return saved;
}

ShowObjects::LayerTransformations committedPlacement(uint32_t fixture)
{
    const auto preset = Archive::getObject<CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
    return preset ? preset->fixtureTransformations(fixture) : ShowObjects::LayerTransformations();
}

using OperatorPlanTest = OperatorTest;

// The panel edits what is selected now, not what it showed first: a group shown, then a
// loose fixture clicked, then a new X typed moves that fixture and nothing else.
TEST_F(OperatorPlanTest, FixturePropertiesEditReachesTheFixtureSelectedNow)
{
    MainWindow *w = window();
    ASSERT_TRUE(setupScene(w) && setupView(w));
    // Fixtures 0 and 1 become a group, which a click then selects.
    clickFixture(w, 0);
    clickFixture(w, 1, Qt::ControlModifier);
    planKeys(w, QKeySequence(QStringLiteral("Ctrl+G")));
    ASSERT_TRUE(waitFor([] { return Archive::objectCount(ShowObjects::GROUP_ARRAY_ID) == 1; }));
    clickFixture(w, 0);
    ASSERT_EQ(KELSelectionManager::instance()->kind(), KELSelectionManager::GroupKind);

    // The side panel below the plan shows the properties of what is selected.
    auto *properties = w->page(MainWindow::SetupPage)->findChild<FixturePropertiesWidget *>();
    ASSERT_TRUE(properties);
    ASSERT_TRUE(waitFor([properties] { return properties->isVisible(); }));

    const SavedShow before = saveAndRead();
    const ShowObjects::LayerTransformations grouped0 = before.placement(0);
    const ShowObjects::LayerTransformations grouped1 = before.placement(1);
    const ShowObjects::LayerTransformations loose = before.placement(5);
    const QPointF groupOffset = before.groupPlacement(0).offset;
    ASSERT_FALSE(loose.layers.isEmpty());

    // Past the double-click interval of the clicks before.
    settle(QApplication::doubleClickInterval() + 50);
    clickFixture(w, 5);
    ASSERT_TRUE(waitFor([] { return KELSelectionManager::instance()->kind() == KELSelectionManager::FixtureKind; }, KelTest::kHangDeadlineMs))
        << "the click on fixture 5 left the selection of kind " << KELSelectionManager::instance()->kind();
    QDoubleSpinBox *x = properties->transform()->xBox();
    ASSERT_TRUE(x->isEnabled());
    const double typed = x->value() + 40;
    x->setFocus();
    x->selectAll();
    QTest::keyClicks(x, QString::number(typed, 'f', 0));
    QTest::keyClick(x, Qt::Key_Return);
    ASSERT_TRUE(waitFor([loose] { return !(committedPlacement(5) == loose); }, KelTest::kHangDeadlineMs))
        << "the typed X never reached fixture 5";

    const SavedShow after = saveAndRead();
    EXPECT_GT(after.placement(5).layers[0].offset.x(), loose.layers[0].offset.x());
    EXPECT_DOUBLE_EQ(after.placement(5).layers[0].offset.y(), loose.layers[0].offset.y());
    EXPECT_TRUE(after.placement(0) == grouped0) << "a fixture of the group no longer selected moved";
    EXPECT_TRUE(after.placement(1) == grouped1) << "a fixture of the group no longer selected moved";
    EXPECT_EQ(after.groupPlacement(0).offset, groupOffset);
}

// Both plans hang on one zoom: the keys of the tool bar's zoom actions change it on the Setup
// page and the Live page shows it too; the range reaches far beyond 400 percent.
TEST_F(OperatorPlanTest, ZoomKeysZoomThePlansWhichKeepOneZoom)
{
    MainWindow *w = window();
    KelPlanView *setup = setupView(w);
    PlanView *live = liveView(w);
    ASSERT_TRUE(setup && live);
    PlanTransformController *zoom = setup->transformController();
    ASSERT_TRUE(zoom);
    EXPECT_EQ(zoom, live->transformController()) << "the plans keep zooms of their own";

    const auto setupScale = [setup] { return setup->transform().m11() / setup->scaleUnit() * 100; };
    const auto liveScale = [live] { return live->transform().m11() / live->scaleUnit() * 100; };

    planKeys(w, QKeySequence(Qt::CTRL | Qt::Key_0));
    ASSERT_EQ(zoom->zoom(), 100u) << "Reset Zoom (Ctrl+0) did not reach the plan";
    struct Step
    {
        const char *what;
        QKeySequence keys;
        int presses;
        uint expected;
    };
    const Step steps[] = {
        {"Ctrl+= once", QKeySequence(Qt::CTRL | Qt::Key_Equal), 1, 110},
        {"Ctrl+= past 400 percent", QKeySequence(Qt::CTRL | Qt::Key_Equal), 40, 510},
        {"Ctrl+- once", QKeySequence(QKeySequence::ZoomOut), 1, 500},
    };
    for (const Step &step : steps) {
        for (int i = 0; i < step.presses; ++i)
            planKeys(w, step.keys);
        EXPECT_EQ(zoom->zoom(), step.expected) << step.what;
        EXPECT_NEAR(setupScale(), double(step.expected), 0.5) << step.what;
    }

    // D holds the plan in scroll-drag mode, on the Live page as well.
    planKeys(w, QKeySequence(Qt::Key_D));
    EXPECT_EQ(setup->dragMode(), QGraphicsView::ScrollHandDrag) << "D did not switch the Setup plan to scroll drag";
    ASSERT_TRUE(trigger(w->viewAction(MainWindow::Live)));
    EXPECT_EQ(live->dragMode(), QGraphicsView::ScrollHandDrag);
    EXPECT_NEAR(liveScale(), 500.0, 0.5) << "the Live plan keeps a zoom of its own";
    live->setFocus();
    sendKeys(w, QKeySequence(Qt::CTRL | Qt::Key_Equal));
    EXPECT_EQ(zoom->zoom(), 510u) << "Ctrl+= did not reach the Live plan";
    EXPECT_NEAR(setupScale(), 510.0, 0.5) << "the Setup plan did not follow the Live plan's zoom";
    live->setFocus();
    sendKeys(w, QKeySequence(Qt::Key_D));
    EXPECT_EQ(live->dragMode(), QGraphicsView::NoDrag);
}

// Zoom In centres on the selected fixture where it is now: after it moved by keys, by a drag
// and by Undo, with the selection unchanged throughout.
TEST_F(OperatorPlanTest, ZoomInCentresOnTheSelectionWhereItIsNow)
{
    MainWindow *w = window();
    KelPlanView *view = setupView(w);
    KELPlanScene *scene = setupScene(w);
    ASSERT_TRUE(view && scene);
    ASSERT_TRUE(waitFor([view] { return view->viewport()->width() > 0; }));
    const uint32_t fixture = 5; // in the wall's lower row, away from the workspace's edges
    clickFixture(w, fixture);
    ASSERT_EQ(KELSelectionManager::instance()->ids(ShowObjects::FIXTURE_ARRAY_ID).count(), 1u);
    const auto shown = [view] { return view->mapToScene(view->viewport()->rect()).boundingRect(); };
    const auto fixtureCentre = [scene, fixture] {
        PlanFixtureItem *item = scene->layerItem(fixture, 0);
        return item ? item->sceneBoundingRect().center() : QPointF(-1e9, -1e9);
    };
    // Close enough in that the view can be centred anywhere near the wall.
    for (int i = 0; i < 60 && shown().width() > scene->workspaceRect().width() / 4; ++i)
        planKeys(w, QKeySequence(Qt::CTRL | Qt::Key_Equal));
    ASSERT_LE(shown().width(), scene->workspaceRect().width() / 4);
    const double tolerance = shown().width() / 50;

    const struct
    {
        const char *what;
        std::function<void()> move;
    } steps[] = {
        {"two grid steps down by Alt+Down",
         [w] {
             planKeys(w, QKeySequence(Qt::ALT | Qt::Key_Down));
             planKeys(w, QKeySequence(Qt::ALT | Qt::Key_Down));
         }},
        {"dragged left and up",
         [view, &fixtureCentre] {
             const QPoint from = view->mapFromScene(fixtureCentre());
             drag(view->viewport(), from, from - QPoint(view->viewport()->width() / 4, view->viewport()->height() / 8));
         }},
        {"the drag undone by Ctrl+Z", [w] { planKeys(w, QKeySequence(QKeySequence::Undo)); }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        const QPointF before = fixtureCentre();
        step.move();
        ASSERT_TRUE(waitFor([&] { return QLineF(fixtureCentre(), before).length() > 5 * tolerance; }))
            << "the fixture did not move";
        planKeys(w, QKeySequence(Qt::CTRL | Qt::Key_Equal));
        const QPointF centre = shown().center();
        const QPointF now = fixtureCentre();
        EXPECT_LT(QLineF(centre, now).length(), tolerance)
            << "Zoom In centred on " << centre.x() << ", " << centre.y() << " with the fixture at " << now.x() << ", "
            << now.y();
    }
    EXPECT_EQ(KELSelectionManager::instance()->ids(ShowObjects::FIXTURE_ARRAY_ID).count(), 1u);
}

// A show opens with its whole workspace in sight.
TEST_F(OperatorPlanTest, ShowOpensZoomedToFit)
{
    MainWindow *w = window();
    KelPlanView *view = setupView(w);
    ASSERT_TRUE(view && setupScene(w));
    ASSERT_TRUE(waitFor([view] { return view->viewport()->width() > 0; }));
    settle(50);
    const QRectF shown = view->mapToScene(view->viewport()->rect()).boundingRect();
    const QRectF workspace = setupScene(w)->workspaceRect();
    EXPECT_TRUE(shown.contains(workspace)) << "the plan shows " << shown.width() << " x " << shown.height()
                                           << " mm of a " << workspace.width() << " x " << workspace.height()
                                           << " mm workspace";
    // ... and not lost in a tiny corner of the view.
    EXPECT_GT(workspace.width() / shown.width(), 0.5);
}

bool overlaps(const QRectF &rect, const std::vector<QRectF> &others)
{
    for (const QRectF &other : others) {
        if (rect.intersects(other))
            return true;
    }
    return false;
}

// Ctrl+C, Ctrl+V: the copy lands where no fixture lies and takes the fixture library panel's
// next number.
TEST_F(OperatorPlanTest, PastedFixtureLandsOnFreeSpaceWithTheLibraryPanelsNextNumber)
{
    MainWindow *w = window();
    KELPlanScene *scene = setupScene(w);
    ASSERT_TRUE(scene);
    PreferencesManager::instance()->setValue(PreferencesManager::PasteUnderMouse, false);
    auto *dispenser = w->page(MainWindow::SetupPage)->findChild<FixtureDispenser *>();
    ASSERT_TRUE(dispenser);
    // The operator sets the panel's next number to 20.
    QSpinBox *next = dispenser->numberBox();
    next->setFocus();
    next->selectAll();
    QTest::keyClicks(next, QStringLiteral("20"));
    QTest::keyClick(next, Qt::Key_Return);
    ASSERT_TRUE(waitFor([dispenser] { return dispenser->nextNumber() == 20; }));

    std::vector<QRectF> placed;
    for (uint32_t f = 0; f < 8; ++f) {
        PlanFixtureItem *item = scene->layerItem(f, 0);
        ASSERT_TRUE(item);
        placed.push_back(item->sceneBoundingRect().adjusted(0.5, 0.5, -0.5, -0.5));
    }
    clickFixture(w, 2);
    planKeys(w, QKeySequence(QKeySequence::Copy));
    planKeys(w, QKeySequence(QKeySequence::Paste));
    ASSERT_TRUE(waitFor([] { return Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID) == 9; }))
        << "Ctrl+V pasted nothing";
    const Pylon::bitvector selected = KELSelectionManager::instance()->ids(ShowObjects::FIXTURE_ARRAY_ID);
    ASSERT_EQ(selected.count(), 1u);
    const uint32_t pasted = uint32_t(selected.findFromWord(0));
    ASSERT_TRUE(waitFor([scene, pasted] { return scene->layerItem(pasted, 0) != nullptr; }));
    const QRectF landed = scene->layerItem(pasted, 0)->sceneBoundingRect();
    EXPECT_FALSE(overlaps(landed.adjusted(0.5, 0.5, -0.5, -0.5), placed))
        << "the pasted fixture lies on another at " << landed.x() << ", " << landed.y();
    EXPECT_TRUE(scene->workspaceRect().contains(landed));

    const SavedShow saved = saveAndRead();
    EXPECT_EQ(saved.number(pasted), std::optional<double>(20));
}

// Fixture 7 renumbered 65000 in Fixture Properties, the fixture library panel's next number typed,
// then Ctrl+A, Ctrl+C, Ctrl+V: the numbers of the fixtures there were and of the copies.
struct PasteOfAll
{
    std::set<double> before;
    std::set<double> pasted;
};

PasteOfAll pasteAllWithTheNextNumber(MainWindow *w, const QString &next)
{
    PasteOfAll result;
    EXPECT_TRUE(setupScene(w));
    PreferencesManager::instance()->setValue(PreferencesManager::PasteUnderMouse, false);
    auto *dispenser = w->page(MainWindow::SetupPage)->findChild<FixtureDispenser *>();
    auto *properties = w->page(MainWindow::SetupPage)->findChild<FixturePropertiesWidget *>();
    if (!dispenser || !properties) {
        ADD_FAILURE() << "no fixture library panel or Fixture Properties";
        return result;
    }
    const int fixturesBefore = Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID);
    EXPECT_GE(fixturesBefore, 2);

    clickFixture(w, 7);
    BlankableSpinBox *number = properties->fixtureIdentity()->numberBox();
    number->setFocus();
    number->selectAll();
    QTest::keyClicks(number, QStringLiteral("65000"), Qt::NoModifier, 100);
    QTest::keyClick(number, Qt::Key_Return);
    EXPECT_TRUE(waitFor([] { return saveAndRead().number(7) == std::optional<double>(65000); }))
        << "fixture 7 was not renumbered 65000";
    QSpinBox *box = dispenser->numberBox();
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, next, Qt::NoModifier, 100);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(waitFor([dispenser, next] { return dispenser->nextNumber() == next.toInt(); }));
    for (const auto &[id, n] : saveAndRead().numbers)
        result.before.insert(n);

    KelTest::ScriptedPrompts prompts;
    planKeys(w, QKeySequence(QKeySequence::SelectAll));
    planKeys(w, QKeySequence(QKeySequence::Copy));
    planKeys(w, QKeySequence(QKeySequence::Paste));
    EXPECT_TRUE(waitFor([fixturesBefore] { return Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID) == 2 * fixturesBefore; }))
        << "Ctrl+V pasted nothing"
        << (prompts.messages().empty() ? std::string() : ": " + prompts.messages().front().text.toStdString());
    const Pylon::bitvector selected = KELSelectionManager::instance()->ids(ShowObjects::FIXTURE_ARRAY_ID);
    const SavedShow saved = saveAndRead();
    for (const uint64_t id : selected)
        if (const std::optional<double> n = saved.number(uint32_t(id)))
            result.pasted.insert(*n);
    return result;
}

// The next number 10000: keeping the copies' distances from 10000 would run past the highest
// fixture number, so the copies take the free numbers from 10000 on, in their order, and the paste
// is made.
TEST_F(OperatorPlanTest, APasteWhoseDistancesRunPastTheHighestNumberTakesTheFreeNumbers)
{
    MainWindow *w = window();
    const PasteOfAll paste = pasteAllWithTheNextNumber(w, QStringLiteral("10000"));
    std::set<double> expected;
    for (size_t n = 0; n < paste.before.size(); ++n)
        expected.insert(double(10000 + n));
    EXPECT_EQ(paste.pasted, expected);
    EXPECT_FALSE(w->statusBar()->currentMessage().contains(QStringLiteral("Too few free fixture numbers")));
}

// The next number 65530: six numbers are free from there up, so the other copies take the first
// free numbers below it, and the status bar says so. Then every number from 65530 up is taken:
// the panel offers the nearest free number below, and Ctrl+V again pastes every copy once more,
// from that number and the first free numbers below it.
TEST_F(OperatorPlanTest, APasteNearTheHighestNumberTakesTheFirstFreeNumbersBelowAndSaysSo)
{
    MainWindow *w = window();
    const PasteOfAll paste = pasteAllWithTheNextNumber(w, QStringLiteral("65530"));
    ASSERT_GT(paste.before.size(), 6u);
    std::set<double> expected{65530, 65531, 65532, 65533, 65534, 65535};
    for (double n = 1; expected.size() < paste.before.size(); ++n)
        if (paste.before.count(n) == 0)
            expected.insert(n);
    EXPECT_EQ(paste.pasted, expected);
    EXPECT_EQ(w->statusBar()->currentMessage(),
              QStringLiteral("Too few free fixture numbers from 65530 up: some pasted fixtures took free numbers "
                             "below 65530"));

    std::set<double> used = paste.before;
    used.insert(paste.pasted.begin(), paste.pasted.end());
    auto *dispenser = w->page(MainWindow::SetupPage)->findChild<FixtureDispenser *>();
    ASSERT_TRUE(dispenser);
    EXPECT_TRUE(waitFor([dispenser] { return dispenser->nextNumber() == 65529; }))
        << "the panel offers " << dispenser->nextNumber();
    EXPECT_EQ(used.count(double(dispenser->nextNumber())), 0u) << "the panel offers a taken number";

    KelTest::ScriptedPrompts prompts;
    const int fixturesBefore = Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID);
    planKeys(w, QKeySequence(QKeySequence::Paste));
    EXPECT_TRUE(waitFor([&] {
        return Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID) == fixturesBefore + int(paste.before.size());
    })) << "the second Ctrl+V pasted nothing"
        << (prompts.messages().empty() ? std::string() : ": " + prompts.messages().front().informativeText.toStdString());
    EXPECT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().text);
    std::set<double> again{65529};
    for (double n = 1; again.size() < paste.before.size(); ++n)
        if (used.count(n) == 0)
            again.insert(n);
    std::set<double> pastedAgain;
    const SavedShow saved = saveAndRead();
    for (const uint64_t id : KELSelectionManager::instance()->ids(ShowObjects::FIXTURE_ARRAY_ID))
        if (const std::optional<double> n = saved.number(uint32_t(id)))
            pastedAgain.insert(*n);
    EXPECT_EQ(pastedAgain, again);
    EXPECT_EQ(w->statusBar()->currentMessage().toStdString(),
              "Too few free fixture numbers from 65529 up: some pasted fixtures took free numbers below 65529");
}

// A wall of the shipped calibrated modular type ("Cube Module"), made at the type's horizontal
// pitch, which its smaller vertical pitch does not suit. Ctrl+A, Ctrl+C, Ctrl+V, and a copy of
// one fixture: nothing is pasted, and the status line and the log say which type and why; the
// Fixture Library panel, which does not list the type, says why.
TEST_F(OperatorPlanTest, APasteOfTheCalibratedModularTypeSaysWhyNothingWasPasted)
{
    MainWindow *w = window();
    QString error;
    const QString path = ColourDevices::writeCubeWall(&error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(program().openShow(path));
    ASSERT_TRUE(setupScene(w));
    PreferencesManager::instance()->setValue(PreferencesManager::PasteUnderMouse, false);
    const int wall = Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID);
    ASSERT_GT(wall, 1);
    const QString said = QStringLiteral("Nothing was pasted: the pixel pitch of Cube Module is not allowed for this show "
                                        "(%1 of the copied fixtures).");

    const struct
    {
        const char *what;
        std::function<void()> select;
        int copied;
    } pastes[] = {
        {"all", [w] { planKeys(w, QKeySequence(QKeySequence::SelectAll)); }, wall},
        {"one", [w] { clickFixture(w, 0); }, 1},
    };
    for (const auto &paste : pastes) {
        SCOPED_TRACE(paste.what);
        KelTest::ScriptedPrompts prompts;
        RecordedLines log;
        paste.select();
        planKeys(w, QKeySequence(QKeySequence::Copy));
        planKeys(w, QKeySequence(QKeySequence::Paste));
        const std::string expected = said.arg(paste.copied).toStdString();
        EXPECT_TRUE(waitFor([&] { return w->statusBar()->currentMessage().toStdString() == expected; }))
            << "the status bar says \"" << qPrintable(w->statusBar()->currentMessage()) << "\"";
        EXPECT_TRUE(log.contains(QString::fromStdString(expected))) << qPrintable(log.lines().join(QLatin1Char('\n')));
        EXPECT_EQ(Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID), wall);
        EXPECT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().text);
    }

    auto *dispenser = w->page(MainWindow::SetupPage)->findChild<FixtureDispenser *>();
    ASSERT_TRUE(dispenser);
    for (int row = 0; row < dispenser->typeList()->model()->rowCount(); ++row)
        EXPECT_NE(dispenser->typeList()->model()->index(row, 0).data().toString(), QStringLiteral("Cube Module"));
    const QLabel *notice = dispenser->findChild<QLabel *>(QStringLiteral("unlistedTypesNotice"));
    ASSERT_TRUE(notice) << "the Fixture Library panel does not say why Cube Module is not listed";
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text().toStdString(),
              "Not listed: Cube Module, which this show uses; its pixel pitch is not allowed for this show.");
}

// The same wall in a Free Scale show, which allows the type's finer vertical pitch: the paste
// works, and the Fixture Library panel, whose pitch filter still leaves the type out, says that it
// is the library's filter, not the show, that does.
TEST_F(OperatorPlanTest, AFreeScaleShowSaysTheLibraryFilterLeavesOutATypeItUses)
{
    MainWindow *w = window();
    QString error;
    const QString wall = ColourDevices::writeCubeWall(&error);
    ASSERT_FALSE(wall.isEmpty()) << qPrintable(error);
    const QString path = QDir(program().showFolder()).filePath(QStringLiteral("free scale cubes.t6show"));
    ASSERT_TRUE(KelTest::writeShowWithValue(QStringLiteral(KEL_SHOW_TOOL), wall, QStringLiteral("interpolationMode"),
                                            QString::number(int(ShowObjects::FreeScale)), path, &error))
        << qPrintable(error);
    ASSERT_TRUE(program().openShow(path));
    ASSERT_TRUE(setupScene(w));
    PreferencesManager::instance()->setValue(PreferencesManager::PasteUnderMouse, false);
    const int wallCount = Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID);
    ASSERT_GT(wallCount, 1);

    KelTest::ScriptedPrompts prompts;
    planKeys(w, QKeySequence(QKeySequence::SelectAll));
    planKeys(w, QKeySequence(QKeySequence::Copy));
    planKeys(w, QKeySequence(QKeySequence::Paste));
    EXPECT_TRUE(waitFor([&] { return Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID) == 2 * wallCount; }))
        << "the paste of the show's own type did not go through";

    auto *dispenser = w->page(MainWindow::SetupPage)->findChild<FixtureDispenser *>();
    ASSERT_TRUE(dispenser);
    const QLabel *notice = dispenser->findChild<QLabel *>(QStringLiteral("unlistedTypesNotice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    const double pitch = ShowValues::currentPixelPitch();
    EXPECT_EQ(notice->text(),
              QStringLiteral("Not listed: Cube Module, which this show uses and allows; the library lists only types "
                             "of a pixel pitch from %1 mm to %2 mm.")
                  .arg(QString::number(pitch, 'f', 2), QString::number(20 * pitch, 'f', 2)));
    EXPECT_FALSE(notice->text().contains(QStringLiteral("not allowed")));
}

// Fixtures copied in one show and pasted into another: the question whether they keep their
// numbers has its title read whole in its title bar, in the program's own style.
TEST_F(OperatorPlanTest, PasteFromShowShowsItsWholeTitle)
{
    MainWindow *w = window();
    ASSERT_TRUE(setupScene(w));
    PreferencesManager::instance()->setValue(PreferencesManager::PasteUnderMouse, false);
    planKeys(w, QKeySequence(QKeySequence::SelectAll));
    planKeys(w, QKeySequence(QKeySequence::Copy));
    ASSERT_TRUE(program().openFreshShow());
    ASSERT_TRUE(setupScene(w));
    QString title;
    bool elided = true;
    bool asked = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<PasteDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        const auto *bar = qobject_cast<Tessella::WindowTitleBar *>(dialog->titleBar());
        if (bar) {
            title = bar->titleLabel()->elidedText();
            elided = bar->titleLabel()->isElided();
        }
        asked = true;
        dialog->reject();
    });
    answer.start(20);
    planKeys(w, QKeySequence(QKeySequence::Paste));
    EXPECT_TRUE(waitFor([&] { return asked; })) << "no Paste from Show question came";
    answer.stop();
    EXPECT_FALSE(elided) << "the title bar reads \"" << qPrintable(title) << "\"";
}

// Arrow keys move what a drag of the same selection moves: one selected layer of a split
// fixture moves alone.
TEST_F(OperatorPlanTest, ArrowKeyOnOneSelectedLayerMovesThatLayerAlone)
{
    MainWindow *w = window();
    ASSERT_TRUE(setupScene(w));
    clickFixture(w, 3);
    ASSERT_TRUE(trigger(w->action(QStringLiteral("Split"))));
    ASSERT_TRUE(waitFor([] { return committedPlacement(3).split != 0; })) << "Split did not split fixture 3";
    clickFixture(w, 3);
    KELSelectionManager *manager = KELSelectionManager::instance();
    ASSERT_EQ(manager->kind(), KELSelectionManager::LayerKind) << "a click on a split fixture selects one layer";
    const Pylon::bitvector layers = manager->ids(14);
    ASSERT_EQ(layers.count(), 1u);
    const int moved = int(layers.findFromWord(0) % 4);
    const int kept = 1 - moved;

    const SavedShow before = saveAndRead();
    const ShowObjects::LayerTransformations start = before.placement(3);
    ASSERT_EQ(start.layers.size(), 2);
    planKeys(w, QKeySequence(Qt::Key_Right));
    ASSERT_TRUE(waitFor([start] { return !(committedPlacement(3) == start); })) << "the key moved nothing";

    const SavedShow after = saveAndRead();
    const ShowObjects::LayerTransformations end = after.placement(3);
    const double pitch = ShowValues::currentPixelPitch();
    EXPECT_NEAR(end.layers[moved].offset.x() - start.layers[moved].offset.x(), pitch, 1e-6);
    EXPECT_DOUBLE_EQ(end.layers[moved].offset.y(), start.layers[moved].offset.y());
    EXPECT_EQ(end.layers[kept].offset, start.layers[kept].offset) << "the layer not selected moved too";
    EXPECT_TRUE(after.placement(4) == before.placement(4));
}

// The engine's split flag after Split, its Ctrl+Z and redo is the one an engine started on the
// show as it now is holds: a highlight of a split fixture lights every layer, not layer 0 alone.
TEST_F(OperatorPlanTest, SplitLayersReachesTheEngine)
{
    MainWindow *w = window();
    ASSERT_TRUE(setupScene(w));
    Video::VideoEngine *engine = program().videoEngine();
    ASSERT_TRUE(engine);
    const uint32_t fixture = 3;
    const auto committedSplit = [fixture] {
        const auto f = Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, fixture);
        return f && f->split;
    };
    const auto freshSplit = [fixture] {
        PanelProcessor fresh(nullptr, nullptr, 4);
        fresh.start();
        const bool split = fresh.slotCopy(fixture).split;
        fresh.stop();
        return split;
    };
    const struct
    {
        const char *what;
        std::function<void()> act;
        bool split;
    } steps[] = {
        {"Split", [w] { clickFixture(w, fixture); ASSERT_TRUE(trigger(w->action(QStringLiteral("Split")))); }, true},
        {"Ctrl+Z", [w] { planKeys(w, QKeySequence(QKeySequence::Undo)); }, false},
        {"redo", [w] { planKeys(w, QKeySequence(QKeySequence::Redo)); }, true},
    };
    ASSERT_FALSE(committedSplit());
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        ASSERT_TRUE(waitFor([&] { return committedSplit() == step.split; })) << "the show's fixture did not change";
        EXPECT_TRUE(waitFor([&] { return engine->panelProcessor().slotCopy(fixture).split == step.split; }, 2000))
            << "the engine kept its split flag";
        EXPECT_EQ(engine->panelProcessor().slotCopy(fixture).split, freshSplit());
    }
}

// The colour of a viewport point as the view paints it now.
QColor probe(QGraphicsView *view, const QPoint &at)
{
    return view->viewport()->grab().toImage().pixelColor(at);
}

// A theme switch repaints both plans in the new theme's colours at once.
TEST_F(OperatorPlanTest, ThemeSwitchRepaintsBothPlans)
{
    MainWindow *w = window();
    KelPlanView *setup = setupView(w);
    PlanView *live = liveView(w);
    ASSERT_TRUE(setup && live);
    PreferencesManager *preferences = PreferencesManager::instance();
    preferences->setValue(PreferencesManager::Theme, QVariant::fromValue(Tessella::Theme::Dark));
    settle(50);
    const QColor darkOutside = PlanColourScheme::dark().colour(PlanColourScheme::LiveOutsideRole);
    const QColor lightOutside = PlanColourScheme::light().colour(PlanColourScheme::LiveOutsideRole);
    ASSERT_NE(darkOutside, lightOutside);

    // Both plans fitted: a corner of either view lies outside the workspace.
    ASSERT_TRUE(trigger(findAction(w, QStringLiteral("Zoom To Fit"))));
    const QPoint corner(2, 2);
    ASSERT_EQ(probe(setup, corner), darkOutside);
    ASSERT_TRUE(trigger(w->viewAction(MainWindow::Live)));
    ASSERT_TRUE(trigger(findAction(w, QStringLiteral("Zoom To Fit"))));
    settle(50);
    ASSERT_EQ(probe(live, corner), darkOutside);

    preferences->setValue(PreferencesManager::Theme, QVariant::fromValue(Tessella::Theme::Light));
    settle(50);
    EXPECT_EQ(probe(live, corner), lightOutside) << "the Live plan kept the old theme's colours";
    ASSERT_TRUE(trigger(w->viewAction(MainWindow::Setup)));
    settle(50);
    EXPECT_EQ(probe(setup, corner), lightOutside) << "the Setup plan kept the old theme's colours";
    preferences->setValue(PreferencesManager::Theme, QVariant::fromValue(Tessella::Theme::Dark));
}

// The product-series choice above the Fixture Library list narrows the list to that series.
TEST_F(OperatorPlanTest, SeriesFilterNarrowsTheLibraryList)
{
    MainWindow *w = window();
    auto *dispenser = w->page(MainWindow::SetupPage)->findChild<FixtureDispenser *>();
    ASSERT_TRUE(dispenser);
    auto *filter = dispenser->findChild<FixtureSeriesFilterWidget *>();
    ASSERT_TRUE(filter) << "the Fixture Library panel has no series filter";
    QComboBox *combo = filter->comboBox();
    QAbstractItemModel *list = dispenser->typeList()->model();
    const int all = list->rowCount();
    ASSERT_GT(combo->count(), 2) << "the library offers one series only";

    // The operator steps through the series with the arrow keys; each narrows the list to its
    // own types.
    combo->setFocus();
    for (int row = 0; row < combo->count(); ++row) {
        const QModelIndex series = combo->model()->index(row, 0);
        const auto key = series.data(ProductSeriesModel::KeyRole).value<FixtureTypeKey>();
        if (ProductSeriesModel::isAllFixturesKey(key))
            continue;
        while (combo->currentIndex() != row) {
            QTest::keyClick(combo, combo->currentIndex() < row ? Qt::Key_Down : Qt::Key_Up);
            QCoreApplication::processEvents();
        }
        const int shown = list->rowCount();
        EXPECT_GT(shown, 0) << qPrintable(combo->currentText());
        EXPECT_LT(shown, all) << qPrintable(combo->currentText()) << " did not narrow the list";
        for (int i = 0; i < shown; ++i) {
            const auto type = list->index(i, 0).data(FixtureTypesModel::TemplateKeyRole).value<FixtureTypeKey>();
            EXPECT_EQ(type.manufacturerId, key.manufacturerId) << qPrintable(combo->currentText());
            EXPECT_EQ(type.seriesId, key.seriesId) << qPrintable(combo->currentText());
        }
    }
}

// In a "1:1" show the status bar's workspace area reads in pixels.
TEST_F(OperatorPlanTest, ShowInfoReadsPixelsInAOneToOneShow)
{
    MainWindow *w = window();
    PreferencesManager *preferences = PreferencesManager::instance();
    const QVariant units = preferences->value(PreferencesManager::PlanPositionUnits);
    preferences->setValue(PreferencesManager::PlanPositionUnits, 0u); // millimetres
    const QString path = QDir(program().showFolder()).filePath(QStringLiteral("one_to_one.t6show"));
    program().closeShow();
    program().application()->showLifeCycle()->createShow(path, QSize(640, 480), 1, 5.0, false);
    ASSERT_TRUE(waitFor([w] { return w->page(MainWindow::SetupPage) != nullptr; }, KelTest::kHangDeadlineMs));
    auto *info = w->statusBar()->findChild<ShowInfoWidget *>();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->workspaceAreaValue()->text(), QStringLiteral("640 x 480px"));
    EXPECT_EQ(info->pixelPitchValue()->text(), QStringLiteral("1:1"));
    preferences->setValue(PreferencesManager::PlanPositionUnits, units);
}

// Opening a show sets whether flexible pixels snap (a one-to-one show snaps, a real-world one
// does not): the "Snapped Pixel Placement" check mark says what the opened show's dragging does,
// whatever the operator had chosen before.
TEST_F(OperatorPlanTest, SnappedPixelPlacementCheckMarkFollowsTheOpenedShow)
{
    QAction *snapped = findAction(window(), QStringLiteral("Snapped Pixel Placement"));
    ASSERT_TRUE(snapped && snapped->isCheckable());
    const auto snapping = [] {
        return PreferencesManager::instance()->value(PreferencesManager::PlanSnapFlexibleFixtures).toBool();
    };
    const QString oneToOne = QDir(program().showFolder()).filePath(QStringLiteral("one_to_one.t6show"));
    QFile::remove(oneToOne);
    program().closeShow();
    program().application()->showLifeCycle()->createShow(oneToOne, QSize(1024, 768), ShowObjects::OneToOne, 5.21,
                                                         false);
    ASSERT_TRUE(waitFor([this] { return window()->page(MainWindow::SetupPage) != nullptr; }));
    program().closeShow();

    struct Opening
    {
        const char *name;
        QString path;
        bool snaps;
    };
    QString error;
    const Opening openings[] = {
        {"a real-world show after snapping was switched on", program().writeShow(WallShow(), &error), false},
        {"a one-to-one show after snapping was switched off", oneToOne, true},
    };
    for (const Opening &opening : openings) {
        SCOPED_TRACE(opening.name);
        ASSERT_FALSE(opening.path.isEmpty()) << qPrintable(error);
        // The operator's choice, the opposite of what the show will set.
        if (snapped->isChecked() == opening.snaps)
            ASSERT_TRUE(trigger(snapped));
        ASSERT_EQ(snapping(), !opening.snaps);
        ASSERT_TRUE(program().openShow(opening.path));
        ASSERT_EQ(snapping(), opening.snaps) << "the show did not set snapping";
        EXPECT_EQ(snapped->isChecked(), opening.snaps);
    }
}

// Where the video engine samples each pixel of a free-pixel layer, on the Setup plan's viewport.
QVector<QPoint> mappedPixels(uint32_t fixture)
{
    QVector<QPoint> points;
    Video::VideoEngine *engine = program().videoEngine();
    if (!engine)
        return points;
    const PanelProcessing::FixtureCacheEntry slot = engine->panelProcessor().slotCopy(fixture);
    if (slot.layers.empty())
        return points;
    const PanelProcessing::LayerCacheEntry &layer = slot.layers.front();
    const double pitch = ShowValues::currentPixelPitch();
    // A video pixel's sample stands for the pixel's centre.
    for (size_t k = 0; k < layer.freeX.size() && k < layer.freeY.size(); ++k)
        points << setupView(program().mainWindow())
                      ->mapFromScene(QPointF((layer.freeX[k] / 256.0 + 0.5) * pitch, (layer.freeY[k] / 256.0 + 0.5) * pitch));
    return points;
}

// What the Setup plan's viewport shows now: its window's backing store, as painted so far.
QImage paintedPlan()
{
    KelPlanView *view = setupView(program().mainWindow());
    const QPoint at = view->viewport()->mapTo(view->window(), QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(view->window()->winId(), at.x(), at.y(), view->viewport()->width(), view->viewport()->height())
        .toImage();
}

// A Halo Ring's four pixel squares are painted where the video engine samples them, at 0 and
// at -90 degrees, and a move leaves none of them behind; all as the plan paints itself after
// each change, without a zoom or a full repaint.
TEST_F(OperatorPlanTest, HaloRingPixelsArePaintedWhereTheyAreMapped)
{
    window()->resize(1280, 800);
    window()->show();
    KelPlanView *view = setupView(window());
    ASSERT_TRUE(view && setupScene(window()));
    const FixtureTemplate *ring = FixtureLibrary::instance().findTemplate(FixtureTypeKey{2, 1, 1, 0});
    ASSERT_TRUE(ring);
    // Close up on an empty spot left of the wall.
    planKeys(window(), QKeySequence(Qt::CTRL | Qt::Key_0));
    for (int i = 0; i < 12; ++i)
        planKeys(window(), QKeySequence(Qt::CTRL | Qt::Key_Equal));
    view->centerOn(QPointF(400, 400));
    settle(200);
    const QRgb background = paintedPlan().pixel(view->mapFromScene(QPointF(400, 600)));

    ShowObjects::FixtureCreateInfo info = ShowObjects::FixtureCreateInfo::fromTemplate(*ring);
    info.fixtureNumber = std::numeric_limits<double>::infinity();
    for (ShowObjects::LayerCreateRecord &layer : info.layers)
        layer.offset = QPointF(300, 300);
    const QList<uint32_t> created = ArchiveCommands::createFixtures({info}, false);
    ASSERT_EQ(created.size(), 1);
    const uint32_t id = created.front();

    const auto expectPainted = [&](const QVector<QPoint> &points, bool painted, const char *what) {
        const QImage image = paintedPlan();
        for (int k = 0; k < points.size(); ++k) {
            ASSERT_TRUE(image.rect().contains(points[k])) << what << ": pixel " << k << " at " << points[k].x() << ","
                                                          << points[k].y() << " is off the view of " << image.width()
                                                          << "x" << image.height();
            EXPECT_EQ(image.pixel(points[k]) != background, painted)
                << what << ": pixel " << k << " at " << points[k].x() << "," << points[k].y();
        }
    };
    QVector<QPoint> mapped;
    for (const int angle : {0, -90}) {
        SCOPED_TRACE(angle);
        if (angle != 0)
            ASSERT_TRUE(ArchiveCommands::rotateFixtures({{id, {{0u, int16_t(angle)}}}}));
        ASSERT_TRUE(waitFor([&] {
            const QVector<QPoint> now = mappedPixels(id);
            const bool moved = now.size() == 4 && now != mapped;
            if (moved)
                mapped = now;
            return moved;
        })) << "the engine does not sample the ring's four pixels anew";
        settle(200);
        expectPainted(mapped, true, "turned");
        // On the ring: the four squares stand around the outline's centre.
        QPointF middle;
        for (const QPoint &p : mapped)
            middle += QPointF(p) / mapped.size();
        const QPointF centre = view->mapFromScene(setupScene(window())->layerItem(id, 0)->mapToScene(QPointF(0, 0)));
        EXPECT_LE(QLineF(middle, centre).length(), 3.0)
            << "the squares stand around " << middle.x() << "," << middle.y() << ", the ring's centre is at "
            << centre.x() << "," << centre.y();
    }

    // Dragged to the left by its outline: nothing stays painted where its pixels were.
    const QVector<QPoint> before = mapped;
    const QPoint centre = view->mapFromScene(setupScene(window())->layerItem(id, 0)->mapToScene(QPointF(0, 0)));
    click(view->viewport(), centre);
    settle(QApplication::doubleClickInterval() + 50);
    drag(view->viewport(), centre, centre - QPoint(60, 0));
    ASSERT_TRUE(waitFor([&] { return mappedPixels(id) != before; })) << "the drag did not move the ring";
    settle(200);
    expectPainted(before, false, "left behind");
    expectPainted(mappedPixels(id), true, "moved");
}

} // namespace
} // namespace Operator
