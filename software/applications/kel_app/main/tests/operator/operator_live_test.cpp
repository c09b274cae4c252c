// The Live page as the operator works it: the View Modes menu and the show's background image
// reach the Live plan at once, the active area is dragged in the Video Input view, and the log
// viewer's diagnostics save reaches the video engine and the capture of the logs.

#include "composed_program.h"
#include "operator_helpers.h"
#include "support/hang_deadline.h"

#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/show_life_cycle.h"
#include "kel_app/main/video_input_services.h"
#include "kel_app/gui_common/widgets/log_viewer.h"
#include "appengine/video_input/video_input_config_model.h"
#include "api/video.h"
#include "api/video_event.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/log/log.h"
#include "kel_app/widgets/video_input/video_input_widget.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "live_plan_scene.h"
#include "plan_view.h"
#include "show_objects/objects/project/project_properties.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScrollBar>

#include <mutex>

namespace Operator {
namespace {

class OperatorLiveTest : public OperatorTest
{
protected:
    void SetUp() override
    {
        OperatorTest::SetUp();
        if (HasFatalFailure())
            return;
        window()->resize(1280, 800);
        window()->show();
        ASSERT_TRUE(trigger(window()->viewAction(MainWindow::Live)));
        ASSERT_EQ(window()->currentView(), MainWindow::Live);
    }

    LivePlanScene *liveScene() const { return window()->page(MainWindow::LivePage)->findChild<LivePlanScene *>(); }
};

TEST_F(OperatorLiveTest, ViewModesReachTheLivePlanWithoutReopening)
{
    LivePlanScene *scene = liveScene();
    ASSERT_TRUE(scene);
    const QVector<QAction *> &modes = window()->liveDisplayModeActions();
    ASSERT_GT(modes.size(), int(LivePlanScene::FixturesOnlyOffline));
    for (int mode : {int(LivePlanScene::FixturesOnlyLive), int(LivePlanScene::WholeFrame),
                     int(LivePlanScene::FrameWithFixturesOffline)}) {
        ASSERT_TRUE(trigger(modes[mode])) << mode;
        EXPECT_TRUE(waitFor([&] { return scene->displayMode() == mode; }, KelTest::kHangDeadlineMs))
            << "the plan shows mode " << int(scene->displayMode()) << ", the menu chose " << mode;
    }
}

TEST_F(OperatorLiveTest, BackgroundImageScaleAndOpacityReachTheLivePlan)
{
    LivePlanScene *scene = liveScene();
    ASSERT_TRUE(scene);
    ASSERT_TRUE(scene->background().isNull());
    QImage venue(64, 48, QImage::Format_RGB32);
    venue.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(venue.save(&buffer, "PNG"));
    ShowObjects::BackgroundImageScale scale;
    scale.showSize = 200.0;
    ASSERT_TRUE(ArchiveCommands::setBackgroundImageSettings(QStringLiteral("venue.png"), png, 0.5, scale));
    EXPECT_TRUE(waitFor([&] { return !scene->background().isNull(); }, KelTest::kHangDeadlineMs)) << "the image is not on the plan";
    EXPECT_DOUBLE_EQ(scene->backgroundOpacity(), 0.5);
    const QRect scaled = scene->backgroundRect();
    // Undo takes the image away again, at once.
    ArchiveCommands::undo();
    EXPECT_TRUE(waitFor([&] { return scene->background().isNull(); }, KelTest::kHangDeadlineMs));
    EXPECT_FALSE(scaled.isEmpty());
    // With the image, the modes that show it can be chosen and show it.
    ArchiveCommands::redo();
    ASSERT_TRUE(trigger(window()->liveDisplayModeActions()[LivePlanScene::FixturesOnBackgroundLive]));
    EXPECT_TRUE(waitFor([&] { return scene->displayMode() == LivePlanScene::FixturesOnBackgroundLive; }, KelTest::kHangDeadlineMs));
}

TEST_F(OperatorLiveTest, ActiveAreaDraggedInTheVideoInputViewMovesTheVideoOffset)
{
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
    ASSERT_EQ(window()->currentView(), MainWindow::VideoInput);
    auto *view = window()->page(MainWindow::LivePage)->findChild<PlanView *>();
    ASSERT_TRUE(view);
    VideoInput::VideoInputConfigPropertyModel *model = program().application()->videoInputServices()->configModel();
    const QPoint before = model->value(VideoInput::VideoInputConfigPropertyModel::Offset).toPoint();
    settle(200);
    const QRect area = view->mapFromScene(liveScene()->workspaceRect()).boundingRect();
    const QPoint from = area.center();
    drag(view->viewport(), from, from + QPoint(60, 40));
    const QPoint moved = model->value(VideoInput::VideoInputConfigPropertyModel::Offset).toPoint();
    EXPECT_NE(moved, before) << "the offset stayed at " << before.x() << "," << before.y();
    EXPECT_GT(moved.x(), before.x());
    EXPECT_GT(moved.y(), before.y());

    // In the Live view the area stays where it is.
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::Live)));
    drag(view->viewport(), from, from + QPoint(60, 40));
    EXPECT_EQ(model->value(VideoInput::VideoInputConfigPropertyModel::Offset).toPoint(), moved);
}

// Sees the engine's answer to a diagnostics request as the application gets it.
class DumpAnswers : public QObject
{
public:
    DumpAnswers() { QCoreApplication::instance()->installEventFilter(this); }
    ~DumpAnswers() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == VideoEvent::eventType()
            && static_cast<VideoEvent *>(event)->kind() == VideoEvent::DiagnosticsDumpWritten)
            ++count;
        return false;
    }
    int count = 0;
};

TEST_F(OperatorLiveTest, LogViewerSitsOnTheLivePageAndItsSaveCapturesDiagnostics)
{
    auto *log = window()->page(MainWindow::LivePage)->findChild<LogViewer *>();
    ASSERT_TRUE(log) << "no log viewer on the Live page";
    EXPECT_TRUE(log->isVisible());
    DumpAnswers answers;
    RecordedLines debug(true);
    // The save action stays hidden on this controller; it is triggered as its shortcut would.
    log->saveAction()->trigger();
    EXPECT_TRUE(waitFor([&] { return answers.count == 1; }, KelTest::kHangDeadlineMs)) << "the video engine did not answer";
    EXPECT_TRUE(waitFor([&] { return debug.contains(QStringLiteral("syslog files")); }, KelTest::kHangDeadlineMs))
        << "the logs were not captured: " << qPrintable(debug.lines().join(QString()));
    // The Video Input view shows its panel in the log's place.
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
    EXPECT_FALSE(log->isVisible());
}


// Log lines as the program prints them, from any thread.
class LogLines
{
public:
    LogLines() { Pylon::logAddSink(&LogLines::receive, this); }
    ~LogLines() { Pylon::logRemoveSink(&LogLines::receive, this); }
    QStringList lines() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    static void receive(uint32_t, int64_t, const char *text, void *context)
    {
        auto *self = static_cast<LogLines *>(context);
        const std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_lines << QString::fromUtf8(text);
    }
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// A show the new-show wizard makes captures from a source of this computer from the start: the
// Video Input source box names it, and no log line names an unknown source.
TEST_F(OperatorLiveTest, ANewShowsVideoInputSourceIsNamed)
{
    LogLines log;
    const QString path = QDir(program().showFolder()).filePath(QStringLiteral("wizard_new.t6show"));
    QFile::remove(path);
    program().closeShow();
    MainWindow *w = window();
    program().application()->showLifeCycle()->createShow(path, QSize(1920, 1080), 0, 5.21, false);
    ASSERT_TRUE(waitFor([w] { return w->page(MainWindow::SetupPage) != nullptr; }));
    ASSERT_TRUE(trigger(w->viewAction(MainWindow::VideoInput)));
    ASSERT_EQ(w->currentView(), MainWindow::VideoInput);
    VideoInputWidget *input = nullptr;
    ASSERT_TRUE(waitFor([&] { return (input = w->findChild<VideoInputWidget *>()) != nullptr; }));
    QComboBox *sources = input->sourceCombo();
    ASSERT_TRUE(waitFor([sources] { return sources->currentIndex() >= 0; }))
        << "the source box is blank";
    const auto working = Archive::getObject<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
    ASSERT_TRUE(working && working->getVideoProperties());
    EXPECT_EQ(sources->currentData().toInt(), working->getVideoProperties()->sourceType);
    EXPECT_NE(sources->currentText(), QStringLiteral("???"));
    settle(200);
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("???"))) << qPrintable(line);
}

} // namespace
} // namespace Operator
