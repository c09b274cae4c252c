// The Video Input view: the live page with the video input panel and the presets bar, and
// the set-up wizard from the tool bar.
#include "kel_app/main/tests/main_window_fixture.h"
#include "support/hang_deadline.h"

#include "kel_app/main/video_input_services.h"
#include "kel_app/widgets/video_input/presets_widget.h"
#include "kel_app/widgets/video_input/video_input_config_widget.h"
#include "kel_app/widgets/video_input/video_input_wizard.h"

#include <QApplication>

using namespace MainWindowTesting;

namespace {

class VideoInputViewTest : public MainWindowTest
{
protected:
    void TearDown() override
    {
        window()->setViewAvailable(MainWindow::VideoInput, false);
        MainWindowTest::TearDown();
    }
};

TEST_F(VideoInputViewTest, TheViewShowsThePanelBesideTheLivePlan)
{
    MainWindow *w = window();
    ASSERT_TRUE(appUnderTest()->videoInputServices());
    openShow();
    QAction *view = w->viewAction(MainWindow::VideoInput);
    ASSERT_TRUE(view->isEnabled());
    QWidget *live = w->page(MainWindow::LivePage);
    auto *panel = live->findChild<QWidget *>(QStringLiteral("videoInputPanel"));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(live->findChild<VideoInputConfigWidget *>());
    EXPECT_TRUE(live->findChild<PresetsWidget *>());

    view->trigger();
    EXPECT_EQ(w->pageStack()->currentWidget(), live);
    EXPECT_TRUE(panel->isVisibleTo(live));
    w->viewAction(MainWindow::Live)->trigger();
    EXPECT_FALSE(panel->isVisibleTo(live)) << "the Live view shows the page without the panel";

    // Locking the screen shows the Live view: the panel goes with it.
    view->trigger();
    ASSERT_TRUE(panel->isVisibleTo(live));
    w->setLocked(true);
    EXPECT_FALSE(panel->isVisibleTo(live));
    w->setLocked(false);
    EXPECT_TRUE(panel->isVisibleTo(live)) << "unlocking returns to the Video Input view";

    // The wizard is offered in the Video Input view only.
    QAction *wizardAction = w->action(QStringLiteral("Video Input Wizard"));
    ASSERT_TRUE(wizardAction->isEnabled());
    wizardAction->trigger();
    auto *wizard = w->findChild<VideoInputWizard *>();
    ASSERT_TRUE(wizard);
    EXPECT_TRUE(wizard->isVisible());
    QPointer<VideoInputWizard> closing(wizard);
    wizard->reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(closing.isNull()); }, KelTest::kHangDeadlineMs)) << "closing.isNull()";
    w->viewAction(MainWindow::Live)->trigger();
    EXPECT_FALSE(wizardAction->isEnabled());

    closeShow();
    EXPECT_FALSE(view->isEnabled());
    EXPECT_FALSE(wizardAction->isEnabled());
}

} // namespace
