// The Colour view of the main window: its page, the zoom actions that follow the diagram
// while it is current, and saving the colour targets when the view is left.

#include "kel_app/main/tests/main_window_fixture.h"

#include "chrominance_widget.h"
#include "colour_targets_page.h"
#include "models/proxy_action.h"
#include "show_objects/objects/colour/colour_targets.h"

using namespace MainWindowTesting;

TEST_F(MainWindowTest, TheColourViewShowsTheColourTargetsAndSavesThemOnLeaving)
{
    MainWindow *w = window();
    openShow();
    auto *colour = w->page(MainWindow::ColourPage)->findChild<ColourTargetsPage *>();
    ASSERT_TRUE(colour);
    auto proxy = [&](const char *text) -> ProxyAction * {
        for (QAction *action : w->mainToolBar()->actions())
            if (auto *p = dynamic_cast<ProxyAction *>(action); p && p->text() == QLatin1String(text))
                return p;
        return nullptr;
    };
    auto zoomTarget = [&](const char *text) {
        ProxyAction *p = proxy(text);
        return p ? p->target() : nullptr;
    };
    ASSERT_TRUE(proxy("Zoom To Fit"));
    QAction *planZoomIn = zoomTarget("Zoom In (Ctrl++)");
    EXPECT_NE(planZoomIn, nullptr) << "the Setup plan's zoom";

    const int commands = w->undoStack()->count();
    w->viewAction(MainWindow::Colour)->trigger();
    EXPECT_EQ(w->currentView(), MainWindow::Colour);
    EXPECT_EQ(w->pageStack()->currentWidget(), w->page(MainWindow::ColourPage));
    EXPECT_TRUE(colour->isVisibleTo(w->pageStack()));
    EXPECT_EQ(zoomTarget("Zoom In (Ctrl++)"), colour->zoomInAction());
    EXPECT_EQ(zoomTarget("Zoom Out (Ctrl+-)"), colour->zoomOutAction());
    EXPECT_EQ(zoomTarget("Zoom To Fit"), colour->zoomToFitAction());
    EXPECT_EQ(zoomTarget("Reset Zoom (Ctrl+0)"), colour->zoomToFitAction());
    EXPECT_EQ(zoomTarget("Scroll Drag (D)"), colour->scrollDragAction());
    // Through the tool bar's proxy the diagram zooms.
    const double before = colour->view()->transform().m11();
    proxy("Zoom In (Ctrl++)")->trigger();
    EXPECT_NEAR(colour->view()->transform().m11(), before * 1.15, 1e-9);

    w->viewAction(MainWindow::Setup)->trigger();
    EXPECT_EQ(zoomTarget("Zoom In (Ctrl++)"), planZoomIn);
    // Leaving saves the curve builder's targets as one undoable step when the show has the
    // colour target store.
    const bool hasLookup =
        bool(Archive::getObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ColourTargetLookupId));
    EXPECT_EQ(w->undoStack()->count(), commands + (hasLookup ? 1 : 0));

    closeShow();
    EXPECT_FALSE(w->viewAction(MainWindow::Colour)->isEnabled());
}
