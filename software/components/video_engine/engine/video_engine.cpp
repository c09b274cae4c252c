/*
 * Runs the video thread. Each pass of processFrame takes over the requested mode and waiting
 * settings, starts or watches a restart, grabs a frame, hands it with a fade level to the panel
 * processor and copies it for the preview. A pass holds the state lock shared to its end, while a
 * device swap takes it exclusively and so falls between frames. A restart fades the output to
 * black while its callback runs on a thread of its own, and the fade-in waits until that callback
 * has returned. Other threads leave their requests in small slots with their own mutexes.
 */
#include "engine/video_engine.h"

#include "api/video_event.h"
#include "capture/capture_device.h"
#include "overrides/dmx_overrides.h"
#include "panel_processing/panel_processor.h"
#include "panel_processing/pixel_buffer_writers.h"
#include "remote/remote_control_input.h"

#include "pylon_core/archive/archive_transponders.h"
#include "pylon_core/log/debug_print.h"
#include "pylon_core/log/log.h"
#include "pylon_core/progress/activity_hooks.h"
#include "pylon_core/threads/clocks.h"
#include "pylon_core/threads/frame_stages.h"
#include "pylon_core/threads/thread.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QCoreApplication>

#include <cstring>

namespace Video {

namespace {

// The pending restart request and the device-dump flag, shared by every engine.
struct RestartRequest
{
    // A leaf: a frame takes it under the state lock; nothing is taken under it.
    std::recursive_mutex mutex;
    // kForever means that no restart is waiting; processFrame puts it back when it takes a
    // request.
    int duration = VideoEngine::kForever;
    int argument = 0;
    bool dumpRequested = false;
};

RestartRequest &restartRequest()
{
    static RestartRequest request;
    return request;
}

const char *engineErrorName(int32_t code)
{
    const char *name = captureErrorName(code);
    return name ? name : "?";
}

} // namespace

// What the video thread carries from one frame to the next. In fadeOut and fadeIn, kForever means
// that this fade is not active, and both measure their progress from the one fadeStart.
struct VideoEngine::RefreshParams
{
    int previousMode = 0;
    std::bitset<50> changedMotionControls;
    bool skipProcessing = false;
    int processingResult = 0;
    uint8_t pendingCurveFlags = 0;
    // Curve resends that fell due during a freeze; they go out with the first frame that is no
    // longer frozen.
    uint8_t deferredCurveFlags = 0;
    uint64_t fadeStart = 0;
    int fadeOut = kForever;
    int fadeIn = kForever;
    // Set while m_capturedData points into heldFrame instead of at a frame of the device.
    bool borrowed = false;
    int32_t heldWidth = 0;
    int32_t heldHeight = 0;
    std::vector<uint8_t> heldFrame;
    bool hasHeldFrame = false;
    uint64_t restartTakenAt = 0;
    bool startRestart = false;
};

VideoEngine::VideoEngine(int, int maxControlUniverses, std::shared_ptr<HighlightState> highlightState,
                         std::shared_ptr<DmxOverrides> overrides, QObject *parent)
    : QObject(parent), m_overrides(overrides), m_ticks(&Pylon::tickCountMs), m_sleep(&Pylon::sleepMs)
{
    m_panelProcessor = std::make_unique<PanelProcessor>(std::move(highlightState), overrides, maxControlUniverses);
    m_panelProcessor->setPacketCallback([this](T6PixelDataPacket *packets, unsigned count, uint64_t destination) {
        return sendPixelPackets(packets, count, destination);
    });
    m_remote = std::make_unique<RemoteControlInput>(m_panelProcessor.get());
    // The callback holds a bare pointer, so m_remote must not be replaced while the processor may
    // still call it.
    m_panelProcessor->setMotionPositions([remote = m_remote.get()](uint32_t controlId, std::array<double, 3> &position) {
        return remote->motionPosition(controlId, position);
    });
    m_output = std::make_shared<NodeControllerPixelOutput>();
}

VideoEngine::~VideoEngine()
{
    // The devices may be gone before the engine: settings still waiting are not applied.
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_pending.reset();
    }
    // The thread uses the processor in its frames, so it is stopped before the processor is
    // destroyed.
    stopVideoThread();
    m_panelProcessor.reset();
}

// The video thread reads both functions without a lock, so they must be set before it starts.
void VideoEngine::setClock(Ticks ticks, Sleep sleep)
{
    m_ticks = std::move(ticks);
    m_sleep = std::move(sleep);
    m_remote->setClock(m_ticks);
}

bool VideoEngine::startVideoThread()
{
    if (m_thread)
        return true;
    if (m_k2)
        m_k2->readSettings();
    // The processor is started and m_stop cleared before the thread exists, because its loop may
    // begin at once and would end immediately on a stop flag left from the last run.
    m_panelProcessor->start();
    m_stop.store(false);
    m_thread = std::make_unique<Pylon::Thread>(&VideoEngine::videoThreadMain, this, "video thread",
                                               Pylon::Thread::kNormalPriority);
    m_onlineWatcher = std::make_unique<Archive::ArrayTransponder>(ShowObjects::ONLINE_FIXTURE_ARRAY_ID);
    // Queued, so the change is handled from the event loop of the engine's own thread and not
    // inside the code that signals it.
    connect(m_onlineWatcher.get(), &Archive::ArrayTransponder::arrayChanged, this,
            &VideoEngine::onOnlineFixturesChanged, Qt::QueuedConnection);
    return true;
}

void VideoEngine::stopVideoThread()
{
    m_onlineWatcher.reset();
    // This flag is what ends the loop in runVideoThread, so it has to be set before the thread
    // object is dropped.
    m_stop.store(true);
    m_thread.reset();
    // Settings handed over for a frame that did not come are not lost.
    {
        std::unique_lock<std::shared_mutex> lock(m_stateLock);
        applyPendingSettings();
    }
    if (m_k2)
        m_k2->close();
    m_panelProcessor->stop();
}

void VideoEngine::onOnlineFixturesChanged(const Archive::ArrayChangeSignal &change)
{
    m_panelProcessor->onOnlineFixturesChanged(change);
    if (m_overrides)
        m_overrides->onOnlineFixturesChanged(change);
}

void VideoEngine::setActiveDevice(CaptureDevice *device)
{
    std::unique_lock<std::shared_mutex> lock(m_stateLock);
    // Settings handed to the device before reach it before it is swapped out.
    applyPendingSettings();
    // The frame must go back to the device it came from, so it is released while m_activeDevice is
    // still the old one.
    releaseFrame();
    m_activeDevice = device;
    if (device)
        device->setBlackout(m_currentMode.load() == ModeBlackout);
}

// Without a video thread the settings are applied at once, under the exclusive state lock.
// Otherwise they wait in the single slot m_pending until a frame takes them, and a newer hand-over
// replaces one still waiting. A null preset changes nothing.
void VideoEngine::applyDeviceSettings(CaptureDevice &device, std::shared_ptr<const ShowObjects::CapturePreset> preset,
                                      int32_t fadeTimeMs, int restartFlags)
{
    if (!preset)
        return;
    PendingSettings settings{&device, std::move(preset), fadeTimeMs, restartFlags};
    if (!isRunning()) {
        std::unique_lock<std::shared_mutex> lock(m_stateLock);
        applySettingsNow(settings);
        return;
    }
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    // Flags a replaced hand-over asked for still hold (curves to resend, a re-initialisation).
    if (m_pending && m_pending->device == &device)
        settings.restartFlags |= m_pending->restartFlags;
    m_pending = std::move(settings);
}

// The caller holds the state lock, shared within a frame and exclusive elsewhere. The result
// callback runs under it too, so it must not call anything that takes this lock, such as
// setActiveDevice.
void VideoEngine::applySettingsNow(const PendingSettings &settings)
{
    // The frame handed out before is of the old settings.
    if (settings.device == m_activeDevice)
        releaseFrame();
    const int32_t code = settings.device->applySettings(*settings.preset, settings.fadeTimeMs);
    if (m_settingsResult)
        m_settingsResult(code, settings.restartFlags, settings.fadeTimeMs);
}

void VideoEngine::applyPendingSettings()
{
    // The slot is emptied under its mutex but applied outside it, so other threads can hand over
    // new settings while the device is still busy with these.
    std::optional<PendingSettings> settings;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        settings.swap(m_pending);
    }
    if (settings)
        applySettingsNow(*settings);
}

// The flag is raised first, so that the video thread starts no further preview update. Should one
// already be under way, the shared pointer taken here still keeps these bytes alive. Pair each
// call with releaseCapturedFrame, even when it returns null, or the preview stays stopped.
const uint8_t *VideoEngine::lockCapturedFrame(QSize &size)
{
    m_frameInUse.store(1);
    {
        std::lock_guard<std::mutex> lock(m_previewMutex);
        m_lockedPreview = m_preview;
    }
    size = m_lockedPreview ? m_lockedPreview->size : QSize();
    return m_lockedPreview && !m_lockedPreview->bytes.empty() ? m_lockedPreview->bytes.data() : nullptr;
}

// The pointer from lockCapturedFrame is not to be used after this, as the last reference to its
// bytes may go here.
void VideoEngine::releaseCapturedFrame()
{
    m_lockedPreview.reset();
    m_frameInUse.store(0);
}

bool VideoEngine::hasPreviewFrame() const
{
    std::lock_guard<std::mutex> lock(m_previewMutex);
    return m_preview && !m_preview->bytes.empty();
}

void VideoEngine::setAlignmentBarSettings(const PanelProcessing::AlignmentBarSettings &settings)
{
    std::lock_guard<std::mutex> lock(m_alignmentMutex);
    m_alignmentBar = settings;
}

PanelProcessing::AlignmentBarSettings VideoEngine::alignmentBarSettings() const
{
    std::lock_guard<std::mutex> lock(m_alignmentMutex);
    return m_alignmentBar;
}

// A request that no frame has taken yet is overwritten by a newer one. The duration covers
// fade-out and fade-in together; 0 or less still restarts, but without a gradual fade.
void VideoEngine::requestRestart(int durationMs, int argument)
{
    RestartRequest &r = restartRequest();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    r.duration = std::max(0, durationMs);
    r.argument = argument;
}

void VideoEngine::requestDeviceDump()
{
    RestartRequest &r = restartRequest();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    r.dumpRequested = true;
}

bool VideoEngine::sendPixelPackets(T6PixelDataPacket *packets, unsigned count, uint64_t destination)
{
    if (!m_output || !packets || count == 0)
        return false;
    // The first packet decides for the whole batch whether it counts against the frame budget.
    const bool budgeted = m_currentMode.load() < ModeBlackout && packets[0].data[5] == 1;
    Pylon::FrameStageScope stage(Pylon::FrameStage::Sending);
    return m_output->sendPackets(packets, int(count), destination, budgeted) > 0;
}

void VideoEngine::postEvent(int kind, const QVariant &payload) const
{
    // Qt's event queue takes ownership of the event, so it is created only when there is an
    // application to post to.
    if (QCoreApplication::instance())
        QCoreApplication::postEvent(QCoreApplication::instance(), new VideoEvent(kind, payload));
}

// Flags of 9 are sent on as 1, the input curves alone, and flags of 8 send nothing.
void VideoEngine::resendCurves(uint8_t flags)
{
    // Only the curve bits: the request's other bits (re-initialise) are not curves.
    flags &= 7;
    if (flags && m_curveResend)
        m_curveResend(flags);
}

void VideoEngine::videoThreadMain(void *engine)
{
    static_cast<VideoEngine *>(engine)->runVideoThread();
}

void VideoEngine::restartThreadMain(void *engine)
{
    auto *self = static_cast<VideoEngine *>(engine);
    if (self->m_restart)
        self->m_restart(self->m_restartArgument);
    // Set last: processFrame takes it to mean that the callback has returned, then drops this
    // thread and lets the fade-in begin.
    self->m_restartDone.store(true);
}

void VideoEngine::runVideoThread()
{
    m_params = std::make_unique<RefreshParams>();
    m_remote->resetGlobalControlState();
    m_k2Countdown = 0;
    m_sleep(100);
    m_stageReport.restart();
    Pylon::LivenessFlags::setActive(Pylon::LivenessFlags::VideoThread, true);
    while (!m_stop.load()) {
        processFrame();
        Pylon::LivenessFlags::checkIn(Pylon::LivenessFlags::VideoThread);
        m_loopCount.fetch_add(1);
    }
    m_restartThread.reset();
    {
        // A shared lock is enough to keep setActiveDevice from swapping the device during the
        // release.
        std::shared_lock<std::shared_mutex> lock(m_stateLock);
        releaseFrame();
    }
    m_frameCounter = 0;
    m_failCount = 0;
    m_loopCount.store(0);
    Pylon::LivenessFlags::setActive(Pylon::LivenessFlags::VideoThread, false);
    m_params.reset();
}

// Needs the state lock, and must not run while m_capturedData is borrowed from the held frame. The
// fields are cleared even when the device reports an error, so the same frame is not given back
// twice.
void VideoEngine::releaseFrame()
{
    if (m_capturedData && m_activeDevice) {
        const int32_t code = m_activeDevice->releaseFrame(&m_capturedData);
        if (code)
            Pylon::logPrint(139, "Error releasing frame: %s", engineErrorName(code));
    }
    m_capturedData = nullptr;
    m_width = 0;
    m_height = 0;
}

// Fetches a frame when the mode calls for one and otherwise sleeps, which also sets the pace of
// the loop. While fadeOut is set the device is left alone, because the restart is working on it.
void VideoEngine::grab()
{
    RefreshParams &r = *m_params;
    const int mode = m_currentMode.load();
    if (r.fadeOut != kForever) {
        // With no picture to fade there is nothing to wait for: a fade-out time of 0 lets
        // fadeLevel go to black in this same pass.
        if (!r.hasHeldFrame) {
            r.fadeOut = 0;
            r.skipProcessing = true;
        }
        Pylon::FrameStageScope stage(Pylon::FrameStage::PacerWait);
        m_sleep(33);
        return;
    }
    if (mode == ModeVideo || (mode == ModeFreeze && !r.hasHeldFrame)) {
        // processFrame has released the last frame by now, and a restart thread exists only while
        // fadeOut is set, so either trap means that this order was broken.
        if (m_capturedData)
            Pylon::fatalError("Trap: 'pCapturedData' is TRUE", __LINE__, __FILE__);
        if (m_restartThread)
            Pylon::fatalError("Trap: 'restartThread' is TRUE", __LINE__, __FILE__);
        bool failed = true;
        if (m_activeDevice) {
            uint32_t w = 0, h = 0;
            int32_t code = 0;
            {
                Pylon::FrameStageScope stage(Pylon::FrameStage::Grab);
                code = m_activeDevice->grabFrame(&m_capturedData, &w, &h, 120);
            }
            if (code == 0 && m_capturedData && w <= 0x7FFFFFFF && h <= 0x7FFFFFFF) {
                m_width = int32_t(w);
                m_height = int32_t(h);
                m_failCount = 0;
                failed = false;
                // A freeze grabs until it has one picture, keeps its own copy and returns the
                // device's frame at once; later passes show the copy.
                if (mode == ModeFreeze) {
                    const size_t bytes = size_t(PanelProcessing::PixelBufferWriters::frameStride(m_width)) * size_t(m_height);
                    r.heldFrame.assign(m_capturedData, m_capturedData + bytes);
                    r.heldWidth = m_width;
                    r.heldHeight = m_height;
                    r.hasHeldFrame = true;
                    releaseFrame();
                }
            } else {
                // A device that reports success without a frame is treated as a missing frame.
                if (code == CaptureDevice::NoInput || code == 0) {
                    Pylon::FrameStageScope stage(Pylon::FrameStage::PacerWait);
                    m_sleep(16);
                }
                else
                    Pylon::logPrint(139, "Error getting frame: %s", engineErrorName(code));
                m_capturedData = nullptr;
            }
        } else {
            Pylon::FrameStageScope stage(Pylon::FrameStage::PacerWait);
            m_sleep(16);
        }
        if (failed) {
            ++m_failCount;
            // The first two failures in a row skip processing, and the third switches to
            // ModeCaptureLost. The next pass loads the requested mode again, so grabbing is
            // retried, and one good frame sets the count back to 0.
            if (m_failCount > 2)
                m_currentMode.store(ModeCaptureLost);
            else
                r.skipProcessing = true;
        }
        return;
    }
    Pylon::FrameStageScope stage(Pylon::FrameStage::PacerWait);
    m_sleep(33);
}

// Gives the brightness factor for this frame, 0xFFFF being full, and moves the fades along. With a
// fade-out of 500 ms, 125 ms in, it gives 65535 - 16383 = 49152. Past its end the level stays 0
// until processFrame sets fadeIn.
uint16_t VideoEngine::fadeLevel(uint64_t now)
{
    RefreshParams &r = *m_params;
    if (r.fadeOut != kForever) {
        const uint64_t t = now - r.fadeStart;
        if (r.fadeOut != 0 && t <= uint64_t(r.fadeOut))
            return uint16_t(0xFFFF - uint16_t(t * 0xFFFF / uint64_t(r.fadeOut)));
        // Reached when the output is black, so curves change unseen. Clearing the pending flags
        // afterwards keeps the later black frames from sending them again.
        if (m_currentMode.load() == ModeFreeze)
            r.deferredCurveFlags |= r.pendingCurveFlags;
        else
            resendCurves(r.pendingCurveFlags);
        r.pendingCurveFlags = 0;
        // fadeIn is set once the restart has finished; its time is counted from this frame, which
        // itself is still black.
        if (r.fadeIn != kForever) {
            if (m_restartThread)
                Pylon::fatalError("Trap: 'restartThread' is TRUE", __LINE__, __FILE__);
            r.fadeOut = kForever;
            r.fadeStart = now;
        }
        return 0;
    }
    if (r.fadeIn != kForever) {
        const uint64_t t = now - r.fadeStart;
        if (r.fadeIn != 0 && t <= uint64_t(r.fadeIn))
            return uint16_t(t * 0xFFFF / uint64_t(r.fadeIn));
        r.fadeStart = 0;
        r.fadeIn = kForever;
    }
    return 0xFFFF;
}

// Posts an event only when the input appears or goes silent. Each datagram sets the countdown to
// the device's frame rate, so at 50 frames per second the input counts as gone after 50 frames
// without data, about one second.
void VideoEngine::superviseK2()
{
    if (!m_k2)
        return;
    if (m_k2->takeDataReceived()) {
        if (m_k2Countdown == 0) {
            int header = 0xFFFF;
            m_k2->lastHeaderValue(header);
            postEvent(VideoEvent::K2InputStatus, QVariant::fromValue(uint32_t(header)));
        }
        if (m_activeDevice)
            m_k2Countdown = int(m_activeDevice->currentFrameRate());
    } else if (m_k2Countdown > 0 && --m_k2Countdown == 0) {
        postEvent(VideoEvent::K2InputStatus, QVariant::fromValue(uint32_t(0xFFFF)));
    }
}

void VideoEngine::processFrame()
{
    if (!m_params)
        m_params = std::make_unique<RefreshParams>();
    RefreshParams &r = *m_params;
    m_stageReport.frameStarted();
    // Locked in a second step so that the wait for it is counted under ThreadWait.
    std::shared_lock<std::shared_mutex> stateLock(m_stateLock, std::defer_lock);
    {
        Pylon::FrameStageScope stage(Pylon::FrameStage::ThreadWait);
        stateLock.lock();
    }

    // Kept before it is overwritten, because a change of mode asks for a preview out of turn
    // further down.
    r.previousMode = m_currentMode.load();
    m_currentMode.store(m_requestedMode.load());
    r.skipProcessing = false;

    if (m_edmxPoll)
        m_edmxPoll();

    // While the restart thread is working, new settings, restarts and dumps stay in their slots
    // for a later frame.
    bool intake = true;
    if (m_restartThread) {
        if (m_restartDone.load()) {
            r.fadeIn = m_restartHalf;
            m_restartThread.reset();
        } else if (m_ticks() - r.restartTakenAt > 30000) {
            // A restart that takes longer than 30000 ms is treated as hung: the device state is
            // dumped and the program is stopped.
            Pylon::logPrint(139, "Video capture restart error");
            if (m_activeDevice)
                m_activeDevice->writeDump(QStringLiteral("./dump"));
            Pylon::fatalError("Trap: 'true' is TRUE", __LINE__, __FILE__);
        } else {
            intake = false;
        }
    }

    r.startRestart = false;
    if (intake) {
        // Between frames, and never while a restart holds the devices; a restart they ask for
        // is taken below, in this frame.
        applyPendingSettings();
        RestartRequest &request = restartRequest();
        std::lock_guard<std::recursive_mutex> lock(request.mutex);
        if (request.duration == kForever) {
            // A dump waits until no restart is pending, so if both were asked for, the restart
            // goes first.
            if (request.dumpRequested) {
                if (m_activeDevice)
                    m_activeDevice->writeDump(QStringLiteral("./dump"));
                request.dumpRequested = false;
                postEvent(VideoEvent::DiagnosticsDumpWritten);
            }
        } else {
            const int duration = request.duration;
            m_restartArgument = request.argument;
            request.duration = kForever;
            const uint64_t now = m_ticks();
            r.restartTakenAt = now;
            // The low bits of the argument double as the curve flags to resend at black, while the
            // restart callback gets the whole value.
            r.pendingCurveFlags = uint8_t(m_restartArgument);
            const int half = duration / 2;
            if (r.fadeOut == kForever) {
                const uint64_t e = now - r.fadeStart;
                // A fade-in under way is turned round at its present level by dating the fade-out
                // back. At 250 ms of a 500 ms fade-in with a new half of 400, it starts 400 * 0.5
                // = 200 ms ago, again at about half brightness.
                if (r.fadeIn != kForever && r.fadeIn > 0 && e <= uint64_t(r.fadeIn))
                    r.fadeStart = now - uint64_t(float(half) * (1.0f - float(e) / float(r.fadeIn)));
                else
                    r.fadeStart = now;
                r.fadeOut = half;
            } else if (r.fadeOut > half) {
                r.fadeStart = now;
                r.fadeOut = half;
            }
            // Cancels a running fade-in; fadeLevel then holds black until the end of the restart
            // sets it anew.
            r.fadeIn = kForever;
            r.startRestart = true;
            m_restartHalf = half;
        }
    }

    const int mode = m_currentMode.load();
    if (mode != ModeFreeze && r.fadeOut == kForever) {
        r.heldFrame.clear();
        r.heldFrame.shrink_to_fit();
        r.hasHeldFrame = false;
        r.heldWidth = r.heldHeight = 0;
    } else if (m_capturedData && !r.hasHeldFrame) {
        // m_capturedData is still the frame of the previous pass here, so a freeze or fade-out
        // goes on from the picture last shown. The copy has to be made before releaseFrame gives
        // that memory back.
        const size_t bytes = size_t(PanelProcessing::PixelBufferWriters::frameStride(m_width)) * size_t(m_height);
        r.heldFrame.assign(m_capturedData, m_capturedData + bytes);
        r.heldWidth = m_width;
        r.heldHeight = m_height;
        r.hasHeldFrame = true;
    }

    // Comes before the restart thread starts, so that the restart finds no frame still handed out.
    releaseFrame();

    if (r.startRestart) {
        m_restartThread.reset();
        // Cleared before the thread is created; done later, it could wipe out the mark of a
        // restart that finished quickly.
        m_restartDone.store(false);
        m_restartThread = std::make_unique<Pylon::Thread>(&VideoEngine::restartThreadMain, this, "Thread",
                                                          Pylon::Thread::kNormalPriority);
    }

    if (r.deferredCurveFlags && mode != ModeFreeze) {
        resendCurves(r.deferredCurveFlags);
        r.deferredCurveFlags = 0;
    }

    r.changedMotionControls.reset();
    m_remote->expireUniverses();
    superviseK2();
    // Without an overrides object, remote control counts as enabled. A mode requested here takes
    // effect with the next frame, since m_currentMode was loaded above.
    if (!m_overrides || m_overrides->snapshot()->remoteControlEnabled) {
        m_remote->applyGlobalControl(m_requestedMode);
        m_remote->applyMotionControls(m_k2.get(), r.changedMotionControls);
    }

    grab();

    // This sync closes the frame processed in the previous pass. Its packets carried the present
    // counter, which is raised only afterwards: packets numbered 7 are followed by sync 7, and the
    // next packets are numbered 8.
    if (r.processingResult & PanelProcessing::Processor::NeedsFrameSync && m_output) {
        Pylon::FrameStageScope stage(Pylon::FrameStage::Sending);
        m_output->sendFrameSync(m_frameCounter);
    }
    r.processingResult = 0;
    ++m_frameCounter;

    if (!m_capturedData && r.hasHeldFrame) {
        m_capturedData = r.heldFrame.data();
        m_width = r.heldWidth;
        m_height = r.heldHeight;
        r.borrowed = true;
    }

    // Called even when processing is skipped, because it also ends fades and sends the waiting
    // curves.
    const uint16_t level = fadeLevel(m_ticks());
    // Loaded again because grab may have switched to ModeCaptureLost.
    const int currentMode = m_currentMode.load();

    // Masks the loop count so that the preview is due every 8th frame above 30 frames per second
    // and every 4th otherwise: 7.5 times a second at 60, 6.25 at 25.
    const int stepMask = !m_activeDevice || m_activeDevice->currentFrameRate() > 30.0f ? 7 : 3;
    int previewCode = 0;
    if (m_frameInUse.load())
        previewCode = 0;
    else if (r.previousMode != currentMode)
        previewCode = 2;
    else if ((m_loopCount.load() & uint32_t(stepMask)) == 0)
        previewCode = 1;

    if (!r.skipProcessing) {
        PanelProcessing::FrameParameters p;
        p.mode = currentMode;
        p.loopCount = m_loopCount.load();
        if (currentMode < ModeFirstGenerated) {
            const ShowObjects::VideoCaptureProperties *video =
                m_activeDevice ? m_activeDevice->preset().getVideoProperties() : nullptr;
            p.area = video ? video->activeArea : QRect();
        } else {
            p.area = QRect(QPoint(0, 0), m_panelProcessor->testPatternSize());
        }
        p.previewCode = previewCode;
        p.firstLayerOnly = false;
        p.fadeLevel = level;
        p.frameCounter = m_frameCounter;
        p.width = &m_width;
        p.height = &m_height;
        p.frameData = m_capturedData;
        {
            std::unique_lock<std::mutex> lock(m_alignmentMutex, std::defer_lock);
            {
                Pylon::FrameStageScope stage(Pylon::FrameStage::ThreadWait);
                lock.lock();
            }
            p.alignmentBar = m_alignmentBar;
        }
        p.changedMotionControls = &r.changedMotionControls;
        Pylon::FrameStageScope stage(Pylon::FrameStage::Packets);
        r.processingResult = m_panelProcessor->processFrame(p);
        if (currentMode >= ModeFirstGenerated) {
            // With no captured frame left, updatePreview takes its picture from the generated test
            // pattern.
            m_capturedData = nullptr;
            m_width = m_height = 0;
        }
    }

    // Motion controls that moved are shown without waiting for the next regular preview.
    if (r.changedMotionControls.any() && previewCode == 0 && !m_frameInUse.load())
        previewCode = 2;
    if (previewCode) {
        Pylon::FrameStageScope stage(Pylon::FrameStage::Preview);
        updatePreview(previewCode, r.processingResult);
    }

    // The next releaseFrame would otherwise hand the held copy's memory to the device.
    if (r.borrowed) {
        m_capturedData = nullptr;
        m_width = m_height = 0;
        r.borrowed = false;
    }
    if (m_output)
        m_output->resetFrameBudget();
}

void VideoEngine::updatePreview(int code, int processingResult)
{
    // The GUI reads the copy between lock and release; leave it alone meanwhile.
    if (m_frameInUse.load())
        return;
    bool updated = false;
    // Each update is a new copy: the GUI may still hold the one published before.
    std::shared_ptr<PreviewFrame> next;
    if (m_capturedData) {
        const size_t bytes = size_t(PanelProcessing::PixelBufferWriters::frameStride(m_width)) * size_t(m_height);
        next = std::make_shared<PreviewFrame>();
        next->bytes.assign(m_capturedData, m_capturedData + bytes);
        next->size = QSize(m_width, m_height);
    } else if (m_currentMode.load() >= ModeFirstGenerated) {
        if (const auto pattern = m_panelProcessor->testPatternImage()) {
            next = std::make_shared<PreviewFrame>();
            next->bytes.assign(pattern->begin(), pattern->end());
            next->size = m_panelProcessor->testPatternSize();
        }
    } else {
        // There is no picture at all: the old preview is withdrawn, which counts as one update,
        // and after that only new pixel map data does.
        std::lock_guard<std::mutex> lock(m_previewMutex);
        if (m_preview) {
            m_preview.reset();
            updated = true;
        } else {
            updated = processingResult & PanelProcessing::Processor::PixelMapData;
        }
    }
    if (next) {
        std::lock_guard<std::mutex> lock(m_previewMutex);
        m_preview = std::move(next);
        updated = true;
    }
    // Code 2 tells the GUI in any case, code 1 only together with an update: 1 + 1 passes, 1 + 0
    // does not.
    if (code + (updated ? 1 : 0) > 1) {
        // Raised on the GUI's behalf before the event goes out, so no further preview is made or
        // announced until it calls releaseCapturedFrame.
        m_frameInUse.store(1);
        postEvent(VideoEvent::NewFrame);
    }
}

} // namespace Video
