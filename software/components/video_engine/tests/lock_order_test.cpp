// The threads' lock order, each interleaving forced: the video thread's frame, at the moment a
// console moves the colour temperature, meets the GUI delivering a change of the working preset
// (whose handler gives the capture devices their settings), delivering a change of the project
// settings (whose handler moves the remote-control input), or saving the show. The frames go on
// in each, and the console's colour reaches the show through the GUI thread.
//
// A row that deadlocks would hang the run: each row runs in a child process that is waited for
// with a deadline and killed past it.
#include "api/remote_control_action.h"
#include "api/video.h"
#include "capture/capture_limits.h"
#include "engine/video_engine.h"
#include "highlight/highlight_state.h"
#include "remote/remote_control_input.h"

#include "show_support/show_database.h"
#include "support/hang_deadline.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace ShowObjects;

namespace {

using Clock = std::chrono::steady_clock;

// Waits inside a row end well before the row's own deadline, so that a row that merely waits
// too long fails with its own message.
constexpr int kRowWaitMs = KelTest::kHangDeadlineMs / 4;

bool waitUntil(const std::function<bool()> &done, int limitMs = kRowWaitMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs `row` in a child process and waits for it until the hang deadline: a row that deadlocks
// is killed and reported rather than left to hang the run. Under ThreadSanitizer, which ends a
// forked child that starts threads, the row runs in this process.
void runBounded(const std::function<void()> &row)
{
#if defined(__SANITIZE_THREAD__)
    row();
#else
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) {
        bool thrown = false;
        try {
            row();
        } catch (const std::exception &e) {
            thrown = true;
            ADD_FAILURE() << "the row threw: " << e.what();
        }
        std::fflush(nullptr);
        ::_exit(thrown || ::testing::Test::HasFailure() ? 1 : 0);
    }
    // No event loop here: the child shares the event dispatcher's wake-up descriptors.
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(KelTest::kHangDeadlineMs);
    bool ended = false;
    while (!(ended = ::waitpid(child, &status, WNOHANG) == child) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the threads deadlocked: the row did not end within " << KelTest::kHangDeadlineMs / 1000 << " s";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the row ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the row failed (its messages are above)";
#endif
}

// Stops the video thread inside a frame (in the eDMX poll, with the engine's state lock held)
// until the GUI side lets it go on.
class FrameGate
{
public:
    void arm()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = true;
        m_inside = false;
        m_released = false;
    }
    // The video thread's side.
    void poll()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_armed)
            return;
        m_armed = false;
        m_inside = true;
        m_changed.notify_all();
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(kRowWaitMs), [this] { return m_released; }))
            m_ranOut = true;
    }
    // The frame went on by itself, before the GUI's side let it go.
    bool ranOut()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ranOut;
    }
    bool waitInside()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kRowWaitMs), [this] { return m_inside; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_armed = false;
    bool m_inside = false;
    bool m_released = false;
    bool m_ranOut = false;
};

enum class Meeting { PresetDelivery, ProjectDelivery, Save };

struct LockRow
{
    const char *name;
    Meeting meeting;
};

constexpr uint16_t kUniverse = 7;
constexpr uint8_t kColourHigh = 0x40; // the console's colour channel moves to 0x4000

class LockOrderTest : public ShowObjectsTest::ShowDatabaseTest, public ::testing::WithParamInterface<LockRow>
{
protected:
    // A show whose global control listens at address 1 of sACN universe 7, and whose working
    // preset takes an HDMI source (the set-up device serves it on this machine).
    void fillShow()
    {
        Archive::ChangeContext context;
        auto project = std::make_unique<ProjectProperties>();
        project->canvasSize = QSize(64, 32);
        project->globalControl = Control::Universe::sacn(kUniverse);
        Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, Archive::ObjectPtr(std::move(project)));
        auto control = std::make_unique<GlobalControl>();
        control->startAddress = 1;
        Archive::addObject(SINGLETON_ARRAY_ID, GlobalControlId, Archive::ObjectPtr(std::move(control)));
        Archive::addObject(SINGLETON_ARRAY_ID, ActivePresetInfoId, Archive::ObjectPtr(std::make_unique<ActivePresetInfo>()));
        auto preset = std::make_unique<CapturePreset>();
        preset->setGlobalProperties(GlobalScreenProperties{0, 100, 6500});
        preset->setVideoProperties(video(QRect(0, 0, 64, 32)));
        Archive::addObject(CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::move(preset)));
        context.commit();
    }

    static VideoCaptureProperties video(const QRect &area)
    {
        VideoCaptureProperties v;
        v.setHdmiSource(0, QSize(1920, 1080));
        v.inputArea = area;
        v.activeArea = area;
        return v;
    }

    static void sendLevels(uint8_t colourHigh)
    {
        std::array<uint8_t, 512> levels{};
        levels[2] = colourHigh;
        Video::setUniverseData(Control::sACN, kUniverse, levels.data(), levels.size());
    }

    // In the child: the engine as the program starts it, the frame gated in its eDMX poll.
    void startEngine()
    {
        Video::initialise(-1, 4, QSize(1920, 1080), nullptr, std::make_shared<HighlightState>(), nullptr, nullptr);
        ASSERT_NE(Video::engine(), nullptr);
        Video::engine()->setEdmxPoll([this] { m_gate.poll(); });
        sendLevels(0);
        Video::start();
        ASSERT_TRUE(Video::engine()->isRunning());
    }

    void stopEngine()
    {
        Video::stopCapture();
        Video::shutdown();
    }

    // The GUI's side of the meeting: the video thread is inside a frame, the console moves the
    // colour, then the frame goes on while the GUI does what the program does there.
    void meet(const std::function<void()> &programsPart)
    {
        ASSERT_TRUE(m_gate.waitInside()) << "the video thread never reached its frame";
        sendLevels(kColourHigh);
        m_gate.release();
        programsPart();
    }

    // What the program does with the video thread's posted colour temperature, while the row runs.
    struct ColourCarrier : QObject
    {
        ColourCarrier() { QCoreApplication::instance()->installEventFilter(this); }
        ~ColourCarrier() override { QCoreApplication::instance()->removeEventFilter(this); }
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == RemoteControlAction::eventType()) {
                const auto *action = static_cast<RemoteControlAction *>(e);
                if (action->kind() == RemoteControlAction::ColourTemperature)
                    Video::RemoteControlInput::storeColourTemperature(uint16_t(action->payload().toInt()));
            }
            return false;
        }
    };

    static uint16_t colourTemp()
    {
        return Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0)->getGlobalProperties()->colourTemp;
    }

    FrameGate m_gate;
};

} // namespace

TEST_P(LockOrderTest, TheFramesGoOnAndTheConsolesColourReachesTheShow)
{
    const LockRow row = GetParam();
    fillShow();
    runBounded([&] {
        const ColourCarrier carrier;
        ASSERT_NO_FATAL_FAILURE(startEngine());
        Video::VideoEngine &engine = *Video::engine();
        ASSERT_TRUE(waitUntil([&] { return engine.loopCount() > 2; })) << "no frames at the start";
        QTemporaryDir folder;
        std::unique_ptr<Archive::ObjectTransponder> watcher;
        uint32_t framesWhileSaving = 0;
        m_gate.arm();
        switch (row.meeting) {
        case Meeting::PresetDelivery: {
            // A recall of a preset whose video part differs: the capture device takes new settings.
            watcher = std::make_unique<Archive::ObjectTransponder>(CAPTURE_PRESET_ARRAY_ID, 0);
            QObject::connect(watcher.get(), &Archive::ObjectTransponder::objectChanged,
                             [this](const Archive::ObjectChangeSignal &change) {
                                 meet([&] { Video::applyCaptureProperties(change); });
                             });
            Archive::ChangeContext context;
            const auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
            preset->setVideoProperties(video(QRect(0, 0, 32, 16)));
            context.commit();
            break;
        }
        case Meeting::ProjectDelivery: {
            watcher = std::make_unique<Archive::ObjectTransponder>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
            QObject::connect(watcher.get(), &Archive::ObjectTransponder::objectChanged,
                             [this](const Archive::ObjectChangeSignal &change) {
                                 meet([&] { Video::onProjectPropertiesChanged(change); });
                             });
            Archive::ChangeContext context;
            Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId))
                ->dotPitch = 3.9;
            context.commit();
            break;
        }
        case Meeting::Save: {
            // The frame goes on while the save holds the show's file: a few frames pass before
            // the save's first record is written.
            bool met = false;
            Archive::getDatabase(0).setSaveFaultHook([&](uint32_t, uint32_t) {
                if (std::exchange(met, true))
                    return;
                meet([&] {
                    const uint32_t before = engine.loopCount();
                    const auto deadline = Clock::now() + std::chrono::milliseconds(kRowWaitMs);
                    while (engine.loopCount() - before < 3 && Clock::now() < deadline)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    framesWhileSaving = engine.loopCount() - before;
                });
            });
            Archive::saveDatabaseCopy(folder.filePath(QStringLiteral("show.t6show")), 281, 1, 1, false);
            Archive::getDatabase(0).setSaveFaultHook({});
            EXPECT_GE(framesWhileSaving, 3u) << "the frames stopped while the show was saved";
            break;
        }
        }
        const uint32_t after = engine.loopCount();
        EXPECT_TRUE(waitUntil([&] { return engine.loopCount() - after >= 3; })) << "the frames stopped";
        // The video thread asked; the GUI thread carries the colour into the show.
        EXPECT_TRUE(waitUntil([&] { return colourTemp() == 2000 + 0x4000 * 9000 / 65535; }))
            << "the console's colour never reached the show";
        watcher.reset();
        stopEngine();
    });
}

// A console's recall during a frame that holds the engine (a grab running into its time-out):
// the GUI hands the capture device its settings without waiting for the frame, and the device
// has them once the frame is over.
TEST_F(LockOrderTest, ARecallDuringAFrameDoesNotWaitForIt)
{
    fillShow();
    // Under ThreadSanitizer the row runs in this process: the engine's capture limit is put
    // back for the cases that follow.
    const QSize limit = CaptureLimits::maxCaptureSize();
    runBounded([&] {
        ASSERT_NO_FATAL_FAILURE(startEngine());
        Video::VideoEngine &engine = *Video::engine();
        ASSERT_TRUE(waitUntil([&] { return engine.loopCount() > 2; })) << "no frames at the start";
        m_gate.arm();
        ASSERT_TRUE(m_gate.waitInside()) << "the video thread never reached its frame";
        // The recall takes DVI, which the same device serves: its settings change, not the device.
        {
            Archive::ChangeContext context;
            const auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
            VideoCaptureProperties dvi = video(QRect(0, 0, 32, 16));
            dvi.setDviSource(0, QSize(1920, 1080));
            preset->setVideoProperties(dvi);
            context.commit();
        }
        Archive::ObjectChangeSignal change;
        change.arrayId = CAPTURE_PRESET_ARRAY_ID;
        change.objectId = 0;
        change.newObject = Archive::getObject(CAPTURE_PRESET_ARRAY_ID, 0);
        Video::applyCaptureProperties(change);
        const bool frameHeldThroughTheRecall = !m_gate.ranOut();
        m_gate.release();
        EXPECT_TRUE(frameHeldThroughTheRecall) << "the recall waited for the frame to end";
        const uint32_t after = engine.loopCount();
        EXPECT_TRUE(waitUntil([&] { return engine.loopCount() - after >= 3; })) << "the frames stopped";
        engine.stopVideoThread();
        // Hue is DVI's image control, not HDMI's: the device took the recalled settings.
        EXPECT_EQ(Video::supportedControls().count(0), 1u) << "the device did not take the recall";
        stopEngine();
    });
    CaptureLimits::setMaxCaptureSize(limit);
}

INSTANTIATE_TEST_SUITE_P(Rows, LockOrderTest,
                         ::testing::Values(LockRow{"APresetsDeliveryMeetsAColourChange", Meeting::PresetDelivery},
                                           LockRow{"AProjectSettingsDeliveryMeetsAColourChange", Meeting::ProjectDelivery},
                                           LockRow{"ASaveMeetsAColourChange", Meeting::Save}),
                         [](const ::testing::TestParamInfo<LockRow> &info) { return std::string(info.param.name); });
