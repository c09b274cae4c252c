// The output controls of the tool bar, driven as the operator drives them, reaching the video
// engine.

#include "composed_program.h"

#include "kel_app/main/video_mode_control.h"
#include "api/video.h"

#include <QToolBar>

namespace Operator {
namespace {

QAction *toolBarAction(MainWindow *window, const QString &text)
{
    for (QAction *action : window->mainToolBar()->actions()) {
        if (namedOrShows(action, text))
            return action;
    }
    return nullptr;
}

using OperatorOutputTest = OperatorTest;

TEST_F(OperatorOutputTest, ToolBarBlackoutReachesTheVideoEngine)
{
    QAction *blackout = toolBarAction(window(), QStringLiteral("Blackout"));
    ASSERT_TRUE(blackout);
    ASSERT_TRUE(trigger(blackout));
    EXPECT_TRUE(waitFor([] { return Video::videoMode() == VideoModeControl::Blackout; }))
        << "the engine's mode is " << Video::videoMode();
    // A second click goes back to live video.
    ASSERT_TRUE(trigger(blackout));
    EXPECT_TRUE(waitFor([] { return Video::videoMode() == VideoModeControl::LiveVideo; }))
        << "the engine's mode is " << Video::videoMode();
}

} // namespace
} // namespace Operator
