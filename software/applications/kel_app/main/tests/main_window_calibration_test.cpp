// The Fixture Adjuster and Edge Compensation views of an open show: their panels among the
// Setup page's side panels, the bank strip over the plan, the selection they follow and the
// adjustment clipboard actions.

#include "kel_app/main/tests/main_window_fixture.h"

#include "appengine/calibration/service/calibration_tweaker.h"
#include "calibration_bank_widget.h"
#include "edge_compensation_widget.h"
#include "fixture_adjuster_widget.h"
#include "kel_plan_view.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QClipboard>
#include <QDataStream>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QStackedWidget>

using namespace MainWindowTesting;

namespace {

// Whether the Setup page shows the panel of this class (in the column or the side-panel stack).
bool panelShown(const char *className)
{
    // The search takes in every descendant, so it finds a panel whether it sits in the column or
    // in the stack. isVisibleTo asks whether the panel would show if the page did, so the answer
    // does not depend on which page is current.
    QWidget *setup = window()->page(MainWindow::SetupPage);
    for (QWidget *panel : setup->findChildren<QWidget *>()) {
        if (panel->inherits(className))
            return panel->isVisibleTo(setup);
    }
    // A missing class is a test failure and not just a false result: the rows that expect a hidden
    // panel would otherwise pass for a class that is not there.
    ADD_FAILURE() << "no panel " << className;
    return false;
}

// The side panel in front, or none while the stack is hidden.
QString sidePanel()
{
    auto *stack = window()->page(MainWindow::SetupPage)->findChild<QStackedWidget *>(QStringLiteral("sidePanelStack"));
    // isHidden looks at the stack's own flag and not at its parents. The hidden case returns a
    // null string, which Qt compares equal to the empty string in the table's Setup rows.
    return stack && !stack->isHidden() ? QString::fromLatin1(stack->currentWidget()->metaObject()->className()) : QString();
}

// The template, the fixture and the linked node of the adjuster case all carry this key, so change
// it here only.
const FixtureTypeKey kCalibratedKey{0x5A4C, 1, 9, 0};

// A one-module panel whose layer lists its factory, field adjusted and RAM banks.
void addCalibratedType()
{
    FixtureTemplate type;
    type.typeKey = kCalibratedKey;
    type.name = QStringLiteral("Calibrated Panel");
    type.shortName = QStringLiteral("Cal");
    type.modulesHorizontal = 1;
    type.modulesVertical = 1;
    FixtureFeature feature;
    feature.name = QStringLiteral("Calibration");
    // The layer's colourCalibration.featureId below must repeat this id: the layer names its
    // calibration feature by number.
    feature.id = 41;
    feature.encodeByteCount = 1;
    type.features.push_back(feature);
    FixtureTemplate::Layer layer;
    layer.horizontalPixels = 16;
    layer.verticalPixels = 8;
    layer.horizontalPixelPitch = 10;
    layer.verticalPixelPitch = 10;
    layer.shape = FixtureTemplate::Shape_RECTANGLE;
    layer.colourCalibration.featureId = 41;
    const uint8_t banks[] = {FixtureTemplate::CalibrationBank::Type_FACTORY_CALIBRATED,
                             FixtureTemplate::CalibrationBank::Type_FIELD_ADJUSTED, FixtureTemplate::CalibrationBank::Type_RAM};
    // Each bank uses its type as its mode value too and gets a module value of its own: a type of
    // value 0 gives 0x10000, and a type of value 1 gives 0x20000.
    for (const uint8_t bankType : banks) {
        FixtureTemplate::CalibrationBank bank;
        bank.type = bankType;
        bank.calibModeValue = bankType;
        bank.modules.push_back({0x10000u * (bankType + 1), 0x1000});
        layer.colourCalibration.banks.push_back(bank);
    }
    type.layers.push_back(layer);
    FixtureLibrary::instance().addShowTemplate(type, ShowObjects::CURRENT_SHOW_VERSION);
}

// A device of the show linked to the fixture; the device network does not know it.
void linkDevice(uint32_t fixture, uint32_t nodeId)
{
    // The node and the link go in under one context and one commit, the node before the link that
    // names it.
    Archive::ChangeContext context;
    auto node = std::make_unique<ShowObjects::Node>();
    node->typeKey = kCalibratedKey;
    node->address = 0x0000A1B2C3D4E5F7ull;
    Archive::addObject(ShowObjects::NODE_ARRAY_ID, nodeId, Archive::ObjectPtr(std::move(node)));
    auto link = std::make_unique<ShowObjects::OnlineFixture>();
    link->nodeId = nodeId;
    // The link is stored under the fixture's own id and points to the node through nodeId, so the
    // two ids may differ.
    Archive::addObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, fixture, Archive::ObjectPtr(std::move(link)));
    context.commit();
}

} // namespace

TEST_F(MainWindowEditTest, CalibrationViewsShowTheirPanelInPlaceOfTheLibrary)
{
    MainWindow *w = window();
    auto *banks = w->page(MainWindow::SetupPage)->findChild<CalibrationBankWidget *>();
    auto *plan = w->page(MainWindow::SetupPage)->findChild<KelPlanView *>();
    ASSERT_TRUE(banks);
    ASSERT_TRUE(plan);
    // The order of the rows is part of the test. It enters the adjuster from Setup and again from
    // Edge Compensation, so each calibration panel must give way to the other and not only to the
    // library.
    const struct
    {
        MainWindow::View view;
        bool library;
        bool adjuster;
        bool edge;
        const char *current; // the side panel in front
    } rows[] = {
        {MainWindow::Setup, true, false, false, ""},
        {MainWindow::CalibTweaker, false, true, false, "FixtureAdjusterWidget"},
        {MainWindow::EdgeCompensation, false, false, true, "EdgeCompensationWidget"},
        {MainWindow::CalibTweaker, false, true, false, "FixtureAdjusterWidget"},
        {MainWindow::Setup, true, false, false, ""},
    };
    for (const auto &row : rows) {
        QAction *action = w->viewAction(row.view);
        // Triggering a disabled action does nothing in Qt, so the enabled state is checked first
        // to make a failure point at the cause.
        ASSERT_TRUE(action->isEnabled()) << int(row.view);
        action->trigger();
        // Posted layout and resize events have to run before panel visibility and the strip's
        // geometry are read.
        QCoreApplication::processEvents();
        ASSERT_EQ(w->currentView(), row.view);
        // The three views share the Setup page; what changes between them is the set of panels on
        // it.
        EXPECT_EQ(w->pageStack()->currentWidget(), w->page(MainWindow::SetupPage));
        EXPECT_EQ(panelShown("FixtureDispenser"), row.library) << int(row.view);
        EXPECT_EQ(panelShown("DiscoveredDevicesWidget"), row.library) << int(row.view);
        EXPECT_TRUE(panelShown("ConfiguredDevicesWidget")) << "modules are chosen there";
        EXPECT_EQ(panelShown("FixtureAdjusterWidget"), row.adjuster) << int(row.view);
        EXPECT_EQ(panelShown("EdgeCompensationWidget"), row.edge) << int(row.view);
        EXPECT_EQ(sidePanel(), QString::fromLatin1(row.current)) << int(row.view);
        EXPECT_EQ(banks->isVisible(), row.view == MainWindow::CalibTweaker) << int(row.view);
        EXPECT_EQ(Calibration::CalibrationTweaker::instance()->isActive(), row.view == MainWindow::CalibTweaker);
        if (row.view == MainWindow::CalibTweaker) {
            const QRect area = plan->viewport()->geometry();
            // QRect::topRight is the last pixel inside the rectangle. For a viewport at 0,0 that
            // is 800 wide it is (799, 0), so the strip's own corner must be at (795, 4), a margin
            // of 4 on both sides.
            EXPECT_EQ(banks->geometry().topRight(), area.topRight() + QPoint(-4, 4)) << "top right of the plan";
        }
    }
}

TEST_F(MainWindowEditTest, EdgeCompensationFollowsTheSelectedFixtures)
{
    const uint32_t fixture = addFixture(1);
    MainWindow *w = window();
    // The fixture is selected before the view is entered, so that the cleared selection below can
    // only come from entering.
    select({fixture});
    w->viewAction(MainWindow::EdgeCompensation)->trigger();
    auto *edge = w->page(MainWindow::SetupPage)->findChild<EdgeCompensationWidget *>();
    ASSERT_TRUE(edge);
    EXPECT_TRUE(KELSelectionManager::instance()->selectedFixtures().count() == 0) << "entering clears the selection";
    const QLabel *left = edge->label(EdgeCompensationWidget::Slot::Left);
    EXPECT_EQ(left->toolTip(), QStringLiteral("No fixtures currently specified"));
    select({fixture});
    // No events are processed between the selection and this check, so the panel has to update
    // within the selection change itself.
    EXPECT_EQ(left->toolTip(), QStringLiteral("Unsupported for specified fixture type"))
        << "the panel edits the selected fixture (its type has no edge features)";
    KELSelectionManager::instance()->clearSelection(SelectionManager::allIds);
    EXPECT_EQ(left->toolTip(), QStringLiteral("No fixtures currently specified"));
    // The window is shared with other cases, so the test goes back to Setup before it ends.
    w->viewAction(MainWindow::Setup)->trigger();
}

TEST_F(MainWindowEditTest, AdjustmentDataIsCopiedForTheSelectionAndPastedOnlyWhenOffered)
{
    const uint32_t first = addFixture(1);
    const uint32_t second = addFixture(2, QPointF(200, 0));
    MainWindow *w = window();
    w->viewAction(MainWindow::CalibTweaker)->trigger();
    QAction *copy = w->action(QStringLiteral("Copy Adjustment Data"));
    QAction *paste = w->action(QStringLiteral("Paste Adjustment Data"));
    ASSERT_TRUE(copy && paste);
    EXPECT_FALSE(copy->isEnabled()) << "nothing selected";

    // The ids are given highest first, so a copy that simply took the first one named would fail
    // the key check below.
    select({second, first});
    ASSERT_TRUE(copy->isEnabled());
    copy->trigger();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    QByteArray bytes = data->data(QStringLiteral("application/fixture-adjustment-data"));
    // The record is two 32-bit integers, the array and then the key, hence 8 bytes. QDataStream
    // reads them in its default big-endian order, so the writer must keep that order too.
    ASSERT_EQ(bytes.size(), 8);
    QDataStream in(bytes);
    int32_t array = 0;
    int32_t key = 0;
    in >> array >> key;
    EXPECT_EQ(array, 1);
    EXPECT_EQ(key, int32_t(std::min(first, second))) << "the lowest selected fixture";
    EXPECT_TRUE(paste->isEnabled());
    paste->trigger(); // nothing of these fixtures is adjustable: must change nothing
    EXPECT_FALSE(Calibration::CalibrationTweaker::instance()->hasUnstoredAdjustments(true));

    // Setting plain text replaces the whole clipboard content, the adjustment record included. The
    // Paste action has to notice this without a change of view or selection.
    QGuiApplication::clipboard()->setText(QStringLiteral("plain"));
    EXPECT_FALSE(paste->isEnabled()) << "no adjustment record offered";
    w->viewAction(MainWindow::Setup)->trigger();
}

TEST_F(MainWindowEditTest, TheAdjusterFollowsTheSelectionAndLeavingItAsksToStore)
{
    // The type must be in the library and the fixture linked to its device before the view is
    // entered and the selection made, as the read of the banks needs both.
    addCalibratedType();
    const uint32_t fixture = addFixture(1, {}, kCalibratedKey);
    linkDevice(fixture, 5);
    MainWindow *w = window();
    Calibration::CalibrationTweaker *tweaker = Calibration::CalibrationTweaker::instance();
    w->viewAction(MainWindow::CalibTweaker)->trigger();
    ASSERT_TRUE(tweaker->isActive());
    select({fixture});
    QCoreApplication::processEvents(); // the banks are read after the selection change
    // This has to be an ASSERT: the next line dereferences the first entry of the set.
    ASSERT_EQ(tweaker->editSet().size(), 1u) << "the selection reaches the calibration service";
    EXPECT_EQ(tweaker->editSet().begin()->fixture, fixture);
    auto *adjuster = w->page(MainWindow::SetupPage)->findChild<FixtureAdjusterWidget *>();
    ASSERT_TRUE(adjuster);
    ASSERT_EQ(adjuster->commsLog().size(), 1);
    EXPECT_TRUE(adjuster->commsLog().first().startsWith(QStringLiteral("Fetching data for 1: ")));
    EXPECT_TRUE(adjuster->commsLog().first().endsWith(QStringLiteral("...invalid setup")))
        << "the device is not on the network: " << adjuster->commsLog().first().toStdString();
    // The failed read leaves the fixture counted as unstored although nobody edited a value. The
    // rest of the case relies on this to make the question appear.
    ASSERT_TRUE(tweaker->hasUnstoredAdjustments(false)) << "no field adjusted bank was read";

    // A screen lock leaves the view as a View switch does: it asks about the unstored
    // adjustments first; the unlock enters the view again.
    prompts->press(QMessageBox::No);
    // The count is taken before the lock, so that the check below proves exactly one new question,
    // whatever was asked before.
    const size_t asked = prompts->messages().size();
    w->setLocked(true);
    ASSERT_EQ(w->currentView(), MainWindow::Live);
    ASSERT_EQ(prompts->messages().size(), asked + 1);
    EXPECT_EQ(prompts->messages().back().title, QStringLiteral("Unstored Adjustments"));
    EXPECT_FALSE(tweaker->isActive());
    w->setLocked(false);
    ASSERT_EQ(w->currentView(), MainWindow::CalibTweaker);
    EXPECT_TRUE(tweaker->isActive());
    // Entering the view clears the selection, so the fixture is selected again after the unlock.
    // Without it there would be nothing unstored and no second question.
    select({fixture});
    QCoreApplication::processEvents();
    ASSERT_TRUE(tweaker->hasUnstoredAdjustments(false));

    prompts->press(QMessageBox::No);
    w->viewAction(MainWindow::Setup)->trigger();
    ASSERT_FALSE(prompts->messages().empty());
    EXPECT_EQ(prompts->messages().back().title, QStringLiteral("Unstored Adjustments"));
    EXPECT_EQ(prompts->messages().back().informativeText, QStringLiteral("All unstored adjustments will be discarded."));
    EXPECT_FALSE(tweaker->isActive());
    EXPECT_TRUE(tweaker->editSet().empty());
    // The tweaker pointer itself stays usable after the view is left; what goes is its edit set
    // and its per-fixture data. Code holding a fixture tweaker must not keep it across a view
    // switch.
    EXPECT_EQ(tweaker->findFixtureTweaker(fixture, 0), nullptr) << "leaving drops the service's data";

    // Entering again starts with an empty comms log and selection.
    w->viewAction(MainWindow::CalibTweaker)->trigger();
    // This is the same adjuster widget as before. It outlives the view switch, so its log has to
    // be emptied explicitly.
    EXPECT_TRUE(adjuster->commsLog().isEmpty());
    EXPECT_EQ(KELSelectionManager::instance()->selectedFixtures().count(), 0u);
    w->viewAction(MainWindow::Setup)->trigger(); // nothing unstored: no question
}
