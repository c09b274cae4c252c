// What the application's 100 ms tick and the main window's input filter ask of the rest of
// the program.
#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/tests/app_under_test.h"
#include "kel_app/main/video_input_services.h"
#include "kel_app/appengine/video_input/source_list_models.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "support/hang_deadline.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace ShowObjects;

// The set-up capture device's two calls, seen on their way into the video engine: the test
// executable is linked with --wrap for both (no capture device kind of this build does
// anything in them, so their calls are all there is to see).
namespace {
int g_idleCalls = 0;
int g_tickCalls = 0;
} // namespace

extern "C" {
bool __real__ZN5Video15setupDeviceIdleEv();
bool __real__ZN5Video15setupDeviceTickEv();

bool __wrap__ZN5Video15setupDeviceIdleEv()
{
    ++g_idleCalls;
    return __real__ZN5Video15setupDeviceIdleEv();
}

bool __wrap__ZN5Video15setupDeviceTickEv()
{
    ++g_tickCalls;
    return __real__ZN5Video15setupDeviceTickEv();
}
}

namespace {

// The working preset takes an NDI source by name: the NDI list shows it (pending).
void useNdiSource(const QString &name)
{
    Archive::ChangeContext context;
    auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
    ASSERT_TRUE(preset);
    VideoCaptureProperties video = preset->getVideoProperties() ? *preset->getVideoProperties() : VideoCaptureProperties();
    video.setNdiSource(NdiSettings{name, QString()});
    preset->setVideoProperties(video);
    context.commit();
}

} // namespace

// Every tick runs the set-up device's periodic work, and its idle work while the NDI list is
// empty.
TEST(KelApplicationTickTest, TheTickRunsTheSetUpDevicesWork)
{
    ASSERT_TRUE(runStartUp());
    KelApplication *app = appUnderTest();
    ASSERT_TRUE(app->videoInputServices());
    VideoInput::NdiModel *ndi = app->videoInputServices()->ndiModel();
    ASSERT_TRUE(ndi);
    QTemporaryDir folder;
    // Closed while its folder is there, also when a check ends the case early.
    const auto closing = qScopeGuard([app] { app->closeShow(); });
    app->createShow(folder.filePath(QStringLiteral("tick.t6show")), QSize(1920, 1080), 1, 8.0, false);

    const struct {
        const char *name;
        QString ndiSource; // empty: none
        bool idle;
    } cases[] = {
        {"no NDI source: idle work on every tick", QString(), true},
        {"an NDI source listed: no idle work", QStringLiteral("Studio Camera"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.ndiSource.isEmpty())
            useNdiSource(c.ndiSource);
        ndi->refresh();
        ASSERT_EQ(ndi->rowCount(), c.ndiSource.isEmpty() ? 0 : 1);
        g_idleCalls = 0;
        g_tickCalls = 0;
        QElapsedTimer clock;
        clock.start();
        while (g_tickCalls < 3 && clock.elapsed() < KelTest::kHangDeadlineMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_GE(g_tickCalls, 3);
        EXPECT_EQ(g_idleCalls, c.idle ? g_tickCalls : 0);
    }
    app->closeShow();
}

// Mouse and key events anywhere in the program mark user activity; other events do not.
TEST(KelApplicationTickTest, InputMarksUserActivity)
{
    ASSERT_TRUE(runStartUp());
    KelApplication *app = appUnderTest();
    MainWindow *window = app->mainWindow();
    ASSERT_TRUE(window);
    QWidget target;
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));

    const struct {
        const char *name;
        std::function<void()> act;
        bool marks;
    } cases[] = {
        {"a key press and release", [&] { QTest::keyClick(&target, Qt::Key_A); }, true},
        {"a mouse click", [&] { QTest::mouseClick(&target, Qt::LeftButton); }, true},
        {"a double click", [&] { QTest::mouseDClick(&target, Qt::LeftButton); }, true},
        {"a mouse move",
         [&] {
             QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
             QApplication::sendEvent(&target, &move);
         },
         true},
        {"a repaint", [&] { target.repaint(); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QCoreApplication::processEvents();
        const auto before = app->lastUserActivity();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        c.act();
        QCoreApplication::processEvents();
        EXPECT_EQ(app->lastUserActivity() > before, c.marks);
    }
}
