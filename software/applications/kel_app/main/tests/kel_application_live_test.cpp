// The live controller and the plans' video source as the running program wires them: made at
// start-up, filled by show activation, following the show and the engine's reports, emptied
// when the show closes.
#include "kel_app/appengine/live_control/live_controller.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/tests/app_under_test.h"
#include "kel_app/widgets/plan/drawing/plan_video_source.h"
#include "api/video.h"
#include "api/video_event.h"
#include "engine/video_engine.h"
#include "remote/remote_control_input.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"
#include "kel_app/widgets/plan/drawing/plan_colour_scheme.h"
#include "kel_app/widgets/simulate/live_plan_scene.h"
#include "support/hang_deadline.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace ShowObjects;

namespace {

void enableGlobalControl(uint16_t startAddress)
{
    Archive::ChangeContext context;
    auto global = Archive::objectCast<GlobalControl>(Archive::modifyObject(SINGLETON_ARRAY_ID, GlobalControlId));
    ASSERT_TRUE(global) << "a new show has its global control";
    global->startAddress = startAddress;
    context.commit();
}

// The screen becomes the show's capture source, its whole area active.
void useScreenSource()
{
    Archive::ChangeContext context;
    auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
    ASSERT_TRUE(preset);
    VideoCaptureProperties video = preset->getVideoProperties() ? *preset->getVideoProperties() : VideoCaptureProperties();
    video.setScreenSource(0);
    const QRect whole(QPoint(0, 0), QGuiApplication::primaryScreen()->size());
    video.activeArea = whole;
    video.inputArea = whole;
    preset->setVideoProperties(video);
    context.commit();
}

void postUniverseStatus(uint32_t protocol, uint16_t universe, bool active)
{
    const int kind = protocol == Control::ArtNet ? 7 : protocol == Control::sACN ? 8 : 6;
    QCoreApplication::postEvent(appUnderTest(),
                                new VideoEvent(kind, QVariant::fromValue(Video::UniverseStatus{protocol, universe, active})));
    QCoreApplication::sendPostedEvents(appUnderTest(), VideoEvent::eventType());
}

} // namespace

TEST(KelApplicationLiveTest, TheLiveControllerFollowsTheOpenShowAndTheEnginesReports)
{
    ASSERT_TRUE(runStartUp());
    KelApplication *app = appUnderTest();
    LiveController *live = app->liveController();
    ASSERT_TRUE(live) << "made at start-up";
    EXPECT_EQ(live->universeData()->rowCount(), 0);

    QTemporaryDir folder;
    // Closed while its folder is there, also when a check ends the case early.
    const auto closing = qScopeGuard([app] { app->closeShow(); });
    QSignalSpy succeeded(app, &KelApplication::loadProjectSucceeded);
    app->createShow(folder.filePath(QStringLiteral("live.t6show")), QSize(1920, 1080), 1, 8.0, false);
    ASSERT_EQ(succeeded.count(), 1);
    const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    ASSERT_TRUE(project);
    const Control::Universe global = project->globalControl;
    EXPECT_EQ(live->universeData()->rowOf(global), -1) << "a disabled global control uses no universe";

    // The global control's transponder reaches the controller.
    enableGlobalControl(1);
    const int row = live->universeData()->rowOf(global);
    ASSERT_EQ(row, 0);
    if (global.protocol == Control::sACN)
        EXPECT_EQ(live->subscribedSacn(), std::vector<uint16_t>{global.universe});

    // Engine reports of kinds 6 to 8 mark the universe; kind 9 keeps the K2 value.
    postUniverseStatus(global.protocol, global.universe, true);
    EXPECT_EQ(live->universeData()->status(row), EdmxUniverseData::Active);
    postUniverseStatus(global.protocol, global.universe, false);
    EXPECT_EQ(live->universeData()->status(row), EdmxUniverseData::Lost);
    QCoreApplication::postEvent(app, new VideoEvent(VideoEvent::K2InputStatus, QVariant::fromValue(uint32_t(0x0102))));
    QCoreApplication::sendPostedEvents(app, VideoEvent::eventType());
    EXPECT_EQ(Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId)->k2ProtocolVersion, 0x0102u);
    // A payload of another type is no universe of the list.
    QCoreApplication::postEvent(app, new VideoEvent(8, QVariant(QStringLiteral("junk"))));
    QCoreApplication::sendPostedEvents(app, VideoEvent::eventType());
    EXPECT_EQ(live->universeData()->rowCount(), 1);

    app->closeShow();
    EXPECT_EQ(live->universeData()->rowCount(), 0) << "closing the show empties the list";
    EXPECT_TRUE(live->subscribedSacn().empty());
    EXPECT_TRUE(live->subscribedArtNet().empty());
    EXPECT_FALSE(live->receiversStarted());
}

// Needs a real screen to capture: runs as kel_application_live_xvfb under xvfb-run.
TEST(KelApplicationLiveTest, TheLivePlanShowsTheEnginesFrame)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X display (ctest runs it under xvfb-run)";
    ASSERT_TRUE(runStartUp());
    KelApplication *app = appUnderTest();
    EXPECT_NE(&planVideoSource(), &PlanVideoSource::defaults()) << "the engine's source is installed at start-up";

    // A red square in the screen's top left corner, above everything else.
    QWidget red(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    red.setAutoFillBackground(true);
    red.setPalette(QPalette(Qt::red));
    red.setGeometry(0, 0, 300, 300);
    red.show();
    red.raise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&red));

    QTemporaryDir folder;
    // Closed while its folder is there, also when a check ends the case early.
    const auto closing = qScopeGuard([app] { app->closeShow(); });
    app->createShow(folder.filePath(QStringLiteral("plan.t6show")), QSize(1920, 1080), 1, 8.0, false);
    useScreenSource();
    ASSERT_TRUE(Video::engine() && Video::engine()->isRunning());
    QElapsedTimer clock;
    clock.start();
    QImage frame;
    while (clock.elapsed() < KelTest::kHangDeadlineMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        frame = planVideoSource().capturedFrame();
        if (!frame.isNull() && frame.pixelColor(150, 150) == QColor(Qt::red))
            break;
    }
    ASSERT_FALSE(frame.isNull()) << "the plans get the engine's captured frame";
    EXPECT_EQ(frame.pixelColor(150, 150), QColor(Qt::red));

    // The Live plan draws that frame where the defaults would draw "No Signal".
    LivePlanScene scene(PlanColourScheme::dark());
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    {
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, 800, 600), QRectF(0, 0, 800, 600));
    }
    EXPECT_EQ(image.pixelColor(150, 150), QColor(Qt::red));
    app->closeShow();
}
