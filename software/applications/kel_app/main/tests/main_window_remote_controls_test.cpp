/*
 * Checks that the remote control page, the toolbar's protocol indicators and the disable action
 * follow the show being opened, changed and closed. Controls are committed to the archive and
 * reach the page's data set through the window, while universe reports are posted as events to the
 * application and kept by its live controller. The indicators take their state from there when the
 * pages are built, and so the second test lets input arrive between closing and building them.
 * Both tests share one window and application, so each begins by closing the show.
 */
#include "kel_app/main/tests/main_window_fixture.h"

#include "kel_app/appengine/live_control/live_controller.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/tests/app_under_test.h"

#include "kel_app/widgets/remote_control/colour_controls_data_set.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"

#include "remote_control/control_action_manager.h"
#include "remote_control/protocol_status_widget.h"

#include "api/video_event.h"
#include "labels/icon_label.h"
#include "remote/remote_control_input.h"

#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/control_universe.h"

using namespace MainWindowTesting;
using namespace ShowObjects;

TEST_F(MainWindowTest, RemoteControlsFollowTheOpenShow)
{
    MainWindow *w = window();
    closeShow();
    ASSERT_TRUE(w->controlActionManager());
    ASSERT_TRUE(w->protocolStatusWidget());
    // The manager, its action and the status widget belong to the window and not to the show: they
    // exist with no show open, when the action is merely disabled.
    QAction *disable = w->controlActionManager()->disableRemoteControlAction();
    EXPECT_TRUE(w->mainToolBar()->actions().contains(disable));
    EXPECT_TRUE(w->mainToolBar()->isAncestorOf(w->protocolStatusWidget()));
    EXPECT_FALSE(disable->isEnabled()) << "no show";

    openShow();
    RemoteControl::RemoteControlsPage *page = w->remoteControlsPage();
    ASSERT_TRUE(page);
    EXPECT_TRUE(w->page(MainWindow::RemoteControlsPage)->isAncestorOf(page));
    EXPECT_TRUE(disable->isEnabled());
    QAction *view = w->viewAction(MainWindow::RemoteControls);
    ASSERT_TRUE(view->isEnabled());
    view->trigger();
    EXPECT_EQ(w->pageStack()->currentWidget(), w->page(MainWindow::RemoteControlsPage));

    // A commit reaches the page and the indicators through the window.
    ASSERT_TRUE(Archive::getArray(COLOUR_CONTROL_ARRAY_ID));
    {
        // The row count is read again straight after the commit, with no events processed in
        // between, so the page has to be up to date by the time commit() returns.
        const uint32_t before = page->patchDataSet()->getNumRows();
        Archive::ChangeContext context;
        Archive::addObject(COLOUR_CONTROL_ARRAY_ID, -1,
                           Archive::ObjectPtr(std::make_unique<ColourControl>(
                               int32_t(Control::ArtNet), 4, 1, GROUP_ARRAY_ID, 0, Control::Colour::Rgb, 0, 0, 0, false)));
        context.commit();
        EXPECT_EQ(page->patchDataSet()->getNumRows(), before + 1);
    }
    // The coalesced live values reach a page that is shown.
    w->refreshColourLiveValues();
    w->refreshMotionLiveValues();

    // The page outlives the show; the next show's page stack holds it again.
    QPointer<RemoteControl::RemoteControlsPage> watched = page;
    closeShow();
    // A QPointer turns null when its object is destroyed, so this shows that the page survived. It
    // has to hold before the plain pointer is used again below.
    ASSERT_FALSE(watched.isNull());
    EXPECT_EQ(w->remoteControlsPage(), page);
    EXPECT_FALSE(page->isVisible());
    EXPECT_FALSE(view->isEnabled());
    EXPECT_FALSE(disable->isEnabled());
    openShow();
    EXPECT_EQ(w->remoteControlsPage(), page);
    EXPECT_TRUE(w->page(MainWindow::RemoteControlsPage)->isAncestorOf(page));
}

// Input that arrived before the page was built lights the indicators at once; closing the
// pages puts them out.
TEST_F(MainWindowTest, IndicatorsShowWhatWasReceivedBeforeThePageWasBuilt)
{
    MainWindow *w = window();
    closeShow();
    openShow();
    LiveController *live = appUnderTest()->liveController();
    ASSERT_TRUE(live);
    ProtocolStatusWidget *indicators = w->protocolStatusWidget();
    // The control patched below and the status event further down both use this universe, which
    // ties the reported input to a patched protocol.
    const Control::Universe artNet = Control::Universe::artNet(4);
    {
        Archive::ChangeContext context;
        Archive::addObject(COLOUR_CONTROL_ARRAY_ID, -1,
                           Archive::ObjectPtr(std::make_unique<ColourControl>(
                               int32_t(Control::ArtNet), artNet.universe, 1, GROUP_ARRAY_ID, 0, Control::Colour::Rgb, 0, 0, 0, false)));
        context.commit();
    }
    // This program's show life cycle only records: the controller is filled as an activation does.
    live->rebuild();
    // A row of 0 or more means that the rebuild took up the patched universe; a negative one means
    // that the controller does not know it.
    ASSERT_GE(live->universeData()->rowOf(artNet), 0);

    // The pages go away while the show and the controller's data stay, which leaves a gap in which
    // input arrives with no page to show it.
    w->closePages();
    for (int i = 0; i < ProtocolStatusWidget::IndicatorCount; ++i) {
        EXPECT_FALSE(indicators->isReceived(i)) << i;
        EXPECT_FALSE(indicators->indicator(i)->isEnabled()) << i;
    }
    // The engine reports the universe arriving while no page listens.
    QCoreApplication::postEvent(appUnderTest(), new VideoEvent(VideoEvent::InputStatusFirst + 1,
                                                               QVariant::fromValue(Video::UniverseStatus{
                                                                   uint32_t(Control::ArtNet), artNet.universe, true})));
    // Delivers the posted event at once, without running an event loop, and leaves events of other
    // types in the queue. Qt owns the posted event and deletes it after delivery.
    QCoreApplication::sendPostedEvents(appUnderTest(), VideoEvent::eventType());
    ASSERT_TRUE(live->universeData()->receivedProtocols().artNet);
    // The controller has the input already, but nothing has carried it to the indicator yet.
    // Without this check the next step could pass for the wrong reason.
    EXPECT_FALSE(indicators->isReceived(ProtocolStatusWidget::EDmx));

    // Called directly to build the pages again for the show that is still open; the indicators
    // have to pick up the earlier report in this call.
    w->onShowLoaded(QStringLiteral("/shows/test.t6show"));
    EXPECT_TRUE(indicators->isReceived(ProtocolStatusWidget::EDmx)) << "shown when the page is built";
    EXPECT_TRUE(indicators->indicator(ProtocolStatusWidget::EDmx)->isEnabled()) << "an Art-Net control is patched";
    EXPECT_FALSE(indicators->isReceived(ProtocolStatusWidget::Dmx));
    EXPECT_FALSE(indicators->isReceived(ProtocolStatusWidget::K2));
    closeShow();
    live->stop();
    EXPECT_FALSE(indicators->isReceived(ProtocolStatusWidget::EDmx));
}
