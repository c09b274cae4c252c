#include "kel_app/main/tests/main_window_fixture.h"

#include "kel_app/widgets/remote_control/colour_controls_data_set.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"

#include "remote_control/control_action_manager.h"
#include "remote_control/protocol_status_widget.h"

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

    QPointer<RemoteControl::RemoteControlsPage> watched = page;
    closeShow();
    EXPECT_TRUE(watched.isNull());
    EXPECT_FALSE(w->remoteControlsPage());
    EXPECT_FALSE(view->isEnabled());
    EXPECT_FALSE(disable->isEnabled());
}
