// A capture restart that initialises the devices anew (its own thread) beside the operator's
// change of the EDID resolutions (the GUI thread): both keep the resolutions the devices were
// given, and neither may write them unseen by the other (ThreadSanitizer stage).
#include "api/video.h"
#include "capture/capture_limits.h"
#include "engine/video_engine.h"
#include "highlight/highlight_state.h"

#include "show_support/show_database.h"
#include "support/hang_deadline.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace ShowObjects;

namespace {

constexpr int kReinitialise = 0x10; // the restart flag that initialises the device again

class CaptureRestartEdidTest : public ShowObjectsTest::ShowDatabaseTest
{
protected:
    static EdidResolution resolution(uint32_t w, uint32_t h)
    {
        EdidResolution r;
        r.hRes = w;
        r.vRes = h;
        r.rate = 60.0f;
        return r;
    }

    // A project offering no resolutions yet, and a working preset on HDMI (the set-up device
    // serves it).
    void fillShow()
    {
        Archive::ChangeContext context;
        Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, Archive::ObjectPtr(std::make_unique<ProjectProperties>()));
        Archive::addObject(SINGLETON_ARRAY_ID, ActivePresetInfoId, Archive::ObjectPtr(std::make_unique<ActivePresetInfo>()));
        auto preset = std::make_unique<CapturePreset>();
        VideoCaptureProperties video;
        video.setHdmiSource(0, QSize(1920, 1080));
        video.inputArea = video.activeArea = QRect(0, 0, 64, 32);
        preset->setVideoProperties(video);
        Archive::addObject(CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::move(preset)));
        context.commit();
    }

    // The show's resolutions change; the engine hears of it only when the test says so.
    static ProjectProperties setShowResolutions(const QVector<EdidResolution> &resolutions)
    {
        Archive::ChangeContext context;
        const auto project =
            Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
        project->edidResolutions = resolutions;
        const ProjectProperties copy = *project;
        context.commit();
        return copy;
    }
};

// The operator's change of the resolutions reaches the show; a capture restart that initialises
// the devices reads it there (its own thread) while the GUI takes the same change. The devices
// already hold the resolutions, so no device is handed them again: what is left is the engine's
// record of them, written by the one thread and read by the other.
TEST_F(CaptureRestartEdidTest, ARestartThatInitialisesTheDevicesBesideAResolutionChange)
{
    fillShow();
    // The program's limit, set by the engine's start, is put back for the cases that follow.
    const QSize limit = CaptureLimits::maxCaptureSize();
    Video::initialise(-1, 4, QSize(1920, 1080), nullptr, std::make_shared<HighlightState>(), nullptr, nullptr);
    ASSERT_NE(Video::engine(), nullptr);
    Video::start();
    // The frames stand still while a restart runs; here they are not needed at all.
    Video::engine()->stopVideoThread();

    const ProjectProperties changed = setShowResolutions({resolution(1920, 1080), resolution(3840, 2160)});
    // The restart runs to its end before the GUI takes the change, with nothing between the two
    // threads that orders them but what the program itself provides: the flag is relaxed on
    // purpose, so that it carries no order of its own.
    std::atomic<bool> restarted{false};
    std::thread restart([&] {
        Video::restartCapture(kReinitialise);
        restarted.store(true, std::memory_order_relaxed);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(KelTest::kHangDeadlineMs / 2);
    while (!restarted.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool done = restarted.load(std::memory_order_relaxed);
    Video::applyEdidResolutions(changed);
    restart.join();
    EXPECT_TRUE(done) << "the capture restart did not end";

    // The engine's resolutions are put back to none, as the cases that follow begin: by a
    // restart again, which hands no device a job of Qt's thread pool.
    setShowResolutions({});
    Video::restartCapture(kReinitialise);
    Video::stopCapture();
    Video::shutdown();
    CaptureLimits::setMaxCaptureSize(limit);
    QCoreApplication::removePostedEvents(QCoreApplication::instance());
}

} // namespace
