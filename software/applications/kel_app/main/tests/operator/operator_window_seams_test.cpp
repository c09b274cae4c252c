// Small links between the window's parts as the operator meets them: the space bar that drags
// a plan holds off the fixture type list, the Video Input Wizard belongs to its view, and the
// quick addressing bar stays at the tool bar's end when the window is resized.

#include "composed_program.h"
#include "operator_window_parts.h"
#include "support/hang_deadline.h"

#include "kel_app/widgets/device_setup/quick_addressing_tool.h"
#include "kel_app/widgets/device_setup/quick_addressing_widget.h"
#include "kel_app/widgets/fixtures/fixture_dispenser.h"

#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "plan_view.h"
#include "support/scripted_prompts.h"

#include <QListView>
#include <QTest>
#include <QToolBar>

namespace Operator {
namespace {

// A bridge cabled to a chain of two "Tile 500" panels numbered 33 and 34, which no fixture of
// the show drives: quick addressing has both to address.
const char kUnaddressedPanels[] = R"({
  "units": [
    { "mac": "02:00:00:00:0e:01", "statusVersion": "1.0",
      "bridge": { "typeKey": [1, 1, 1], "port": 21, "linkA": "0x200", "linkB": "0xff", "features": { "0": "0000" } },
      "devices": [
        { "typeKey": [1, 10, 1], "flags": 3, "port": 21, "linkA": "0x201", "linkB": "0x200",
          "features": { "0": "0021", "5": "00", "6": "0000" } },
        { "typeKey": [1, 10, 1], "flags": 3, "port": 5, "linkB": "0x201",
          "features": { "0": "0022", "5": "00", "6": "0000" } }
      ] }
  ]
})";

using OperatorWindowSeamsTest = OperatorTest;

// The space bar held over either plan drags it; meanwhile no fixture type can be picked.
TEST_F(OperatorWindowSeamsTest, TheSpaceBarHoldsOffTheFixtureTypeListWhileItDragsAPlan)
{
    window()->show();
    auto *dispenser = window()->page(MainWindow::SetupPage)->findChild<FixtureDispenser *>();
    ASSERT_TRUE(dispenser && dispenser->typeList());
    QListView *types = dispenser->typeList();
    const struct
    {
        const char *view;
        MainWindow::View enter;
        MainWindow::Page page;
    } cases[] = {{"Setup", MainWindow::Setup, MainWindow::SetupPage}, {"Live", MainWindow::Live, MainWindow::LivePage}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.view);
        ASSERT_TRUE(trigger(window()->viewAction(c.enter)));
        auto *plan = window()->page(c.page)->findChild<PlanView *>();
        ASSERT_TRUE(plan);
        ASSERT_TRUE(types->isEnabled());
        QTest::keyPress(plan, Qt::Key_Space);
        EXPECT_FALSE(types->isEnabled()) << "held";
        QTest::keyRelease(plan, Qt::Key_Space);
        EXPECT_TRUE(types->isEnabled()) << "released";
    }
}

// The Video Input Wizard is offered in the Video Input view alone.
TEST_F(OperatorWindowSeamsTest, TheVideoInputWizardIsOfferedInItsViewOnly)
{
    QAction *wizard = findAction(window(), QStringLiteral("Video Input Wizard"));
    ASSERT_TRUE(wizard);
    for (MainWindow::View view : {MainWindow::VideoInput, MainWindow::Setup, MainWindow::Live,
                                  MainWindow::RemoteControls, MainWindow::Colour, MainWindow::ThermalThrottling,
                                  MainWindow::VideoInput}) {
        QAction *enter = window()->viewAction(view);
        ASSERT_TRUE(enter);
        if (!enter->isEnabled())
            continue; // a page this program does not build
        ASSERT_TRUE(trigger(enter));
        ASSERT_EQ(window()->currentView(), view);
        EXPECT_EQ(wizard->isEnabled(), view == MainWindow::VideoInput) << "view " << int(view);
    }
}

// Quick addressing runs with its bar below the tool bar's right end; the window narrows and
// widens: the bar keeps its place at that end, inside the window.
TEST_F(OperatorWindowSeamsTest, TheQuickAddressingBarKeepsItsPlaceWhenTheWindowIsResized)
{
    OPERATOR_REQUIRE_NETWORK();
    // A box here ("No more devices were found") fails the case rather than waiting for a click.
    KelTest::ScriptedPrompts prompts;
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(kUnaddressedPanels)) << qPrintable(devices.error());
    MainWindow *w = window();
    // However the case ends: no run, the window's size back, the units gone.
    struct Restore
    {
        MainWindow *w;
        QSize size;
        EmulatedDevices &devices;
        ~Restore()
        {
            w->stopQuickAddressing();
            w->resize(size);
            devices.peer().command(QStringLiteral("quit"), nullptr, 200);
        }
    } restore{w, w->size(), devices};
    w->show();
    w->resize(1600, 900);
    QAction *quick = findAction(w, QStringLiteral("Quick Addressing Tool"));
    ASSERT_TRUE(waitFor(
        [&] {
            return quick && quick->isEnabled() && program().nodeController() &&
                program().nodeController()->nodeObjectId(NodeAddress(MacAddress{0x02, 0, 0, 0, 0x0E, 0x01}, 2, 2)) >= 0;
        }, KelTest::kHangDeadlineMs))
        << "the panels were not found";
    // The show's fixtures wait for devices; ones that an earlier case's devices still drive
    // would turn this into another question.
    if (Archive::getArray(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) &&
        Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) != 0)
        GTEST_SKIP() << "devices of an earlier case still drive this show's fixtures";
    ASSERT_TRUE(trigger(quick));
    ASSERT_TRUE(w->quickAddressingActive()) << "quick addressing found nothing to address";
    QuickAddressingWidget *bar = w->quickAddressingBar();
    ASSERT_TRUE(bar);
    settle(700); // the bar slides in
    const auto fromRightEnd = [w, bar] { return w->mainToolBar()->geometry().right() - bar->geometry().right(); };
    const int placed = fromRightEnd();
    const int top = bar->y();

    for (const QSize resized : {QSize(1100, 800), QSize(1800, 950)}) {
        w->resize(resized);
        QCoreApplication::processEvents();
        ASSERT_EQ(w->size(), resized);
        EXPECT_EQ(fromRightEnd(), placed) << resized.width();
        EXPECT_EQ(bar->y(), top);
        EXPECT_TRUE(w->rect().contains(bar->geometry())) << resized.width();
    }
}

} // namespace
} // namespace Operator
