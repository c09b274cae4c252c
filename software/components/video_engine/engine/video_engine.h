#pragma once

#include "engine/frame_stage_report.h"
#include "engine/k2_input.h"
#include "engine/pixel_output.h"
#include "panel_processing/frame_parameters.h"

#include <QObject>
#include <QSize>
#include <QVariant>

#include <atomic>
#include <bitset>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

class CaptureDevice;
class HighlightState;
class PanelProcessor;

namespace Archive {
class ArrayTransponder;
struct ArrayChangeSignal;
} // namespace Archive

namespace ShowObjects {
class CapturePreset;
} // namespace ShowObjects

namespace Pylon {
class Thread;
}

namespace Video {

class DmxOverrides;
class RemoteControlInput;

// Video modes: 0 video, 1 freeze, 2 blackout, 3 capture lost (set by the video thread only),
// 4 to 16 the test patterns; 13 and above are frames generated at the workspace size.
enum VideoMode : int { ModeVideo = 0, ModeFreeze = 1, ModeBlackout = 2, ModeCaptureLost = 3, ModeFirstGenerated = 13 };

// Curve resends the video thread asks for: 1 input curves, 2 gamma curves, 4 colour targets.
using CurveResend = std::function<void(uint8_t flags)>;

// Turns captured video into light: the video thread grabs a frame from the active capture
// device, has the panel processor build the devices' pixel data, sends the previous frame's
// frame sync and keeps a preview copy. Restarts of capture fade the output out and back in.
class VideoEngine : public QObject
{
    Q_OBJECT

public:
    using Ticks = std::function<uint64_t()>;
    using Sleep = std::function<void(uint32_t ms)>;
    using Restart = std::function<void(int flags)>;
    using EdmxPoll = std::function<void()>;
    // What a capture device answered to settings handed to it: the code of its `applySettings`,
    // with the restart flags and fade time they came with. Runs on the thread that applied them.
    using SettingsResult = std::function<void(int32_t code, int restartFlags, int32_t fadeTimeMs)>;

    static constexpr int kForever = 0x7FFFFFFF;

    VideoEngine(int edmxAdapter, int maxControlUniverses, std::shared_ptr<HighlightState> highlightState,
                std::shared_ptr<DmxOverrides> overrides, QObject *parent = nullptr);
    ~VideoEngine() override;

    // Wiring; set before the video thread starts.
    void setPixelOutput(std::shared_ptr<PixelOutput> output) { m_output = std::move(output); }
    void setK2Input(std::shared_ptr<K2Input> k2) { m_k2 = std::move(k2); }
    void setCurveResend(CurveResend resend) { m_curveResend = std::move(resend); }
    void setRestartFunction(Restart restart) { m_restart = std::move(restart); }
    void setEdmxPoll(EdmxPoll poll) { m_edmxPoll = std::move(poll); }
    void setSettingsResult(SettingsResult result) { m_settingsResult = std::move(result); }
    void setClock(Ticks ticks, Sleep sleep);

    bool startVideoThread();
    void stopVideoThread();
    bool isRunning() const { return m_thread != nullptr; }

    void setActiveDevice(CaptureDevice *device);
    // The device's `applySettings`, between two frames: the video thread grabs from it and reads
    // its frame and preset without a lock of the device's own. While the frames run, the
    // settings are handed to the video thread, which applies them before its next frame: the
    // caller never waits for a frame (a grab's time-out, a fade). Settings still waiting are
    // replaced by newer ones, their restart flags kept. With no frames running they are applied
    // at once. The answer goes to the settings result.
    void applyDeviceSettings(CaptureDevice &device, std::shared_ptr<const ShowObjects::CapturePreset> preset,
                             int32_t fadeTimeMs, int restartFlags);
    void setVideoMode(int mode) { m_requestedMode.store(mode); }
    int videoMode() const { return m_requestedMode.load(); }
    int currentMode() const { return m_currentMode.load(); }

    // The preview copy: 24-bit rows padded to 4 bytes. Between lock and release the video
    // thread leaves it alone.
    const uint8_t *lockCapturedFrame(QSize &size);
    void releaseCapturedFrame();
    bool hasPreviewFrame() const;

    void setAlignmentBarSettings(const PanelProcessing::AlignmentBarSettings &settings);
    PanelProcessing::AlignmentBarSettings alignmentBarSettings() const;
    static void requestRestart(int durationMs, int argument);
    static void requestDeviceDump();

    PanelProcessor &panelProcessor() { return *m_panelProcessor; }
    RemoteControlInput &remoteControl() { return *m_remote; }
    std::shared_ptr<DmxOverrides> overrides() const { return m_overrides; }
    uint32_t loopCount() const { return m_loopCount.load(); }

    // Handed to the panel processor: sends each batch, budgeted in video and freeze.
    bool sendPixelPackets(T6PixelDataPacket *packets, unsigned count, uint64_t destination);

    // One frame step; the video thread runs it in a loop. Public so that tests can step.
    void processFrame();

private:
    struct RefreshParams;

    static void videoThreadMain(void *engine);
    static void restartThreadMain(void *engine);
    void runVideoThread();
    void onOnlineFixturesChanged(const Archive::ArrayChangeSignal &change);
    void releaseFrame();
    void resendCurves(uint8_t flags);
    void grab();
    uint16_t fadeLevel(uint64_t now);
    void updatePreview(int code, int processingResult);
    void postEvent(int kind, const QVariant &payload = QVariant()) const;
    void superviseK2();
    struct PendingSettings
    {
        CaptureDevice *device = nullptr;
        std::shared_ptr<const ShowObjects::CapturePreset> preset;
        int32_t fadeTimeMs = 0;
        int restartFlags = 0;
    };
    // With the state lock held (shared by the video thread, or exclusively).
    void applySettingsNow(const PendingSettings &settings);
    void applyPendingSettings();

    CaptureDevice *m_activeDevice = nullptr;
    std::atomic<int> m_requestedMode{0};
    std::atomic<int> m_currentMode{0};
    std::unique_ptr<Pylon::Thread> m_thread;
    std::atomic<bool> m_stop{true};
    std::atomic<uint32_t> m_loopCount{0};
    const uint8_t *m_capturedData = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint8_t m_frameCounter = 0;
    uint32_t m_failCount = 0;
    struct PreviewFrame
    {
        std::vector<uint8_t> bytes;
        QSize size;
    };
    std::atomic<int> m_frameInUse{0};
    // A leaf: held for a pointer's copy, nothing taken under it.
    mutable std::mutex m_previewMutex;
    std::shared_ptr<const PreviewFrame> m_preview;
    std::shared_ptr<const PreviewFrame> m_lockedPreview; // GUI thread
    int m_k2Countdown = 0;
    std::unique_ptr<Archive::ArrayTransponder> m_onlineWatcher;
    std::unique_ptr<PanelProcessor> m_panelProcessor;
    std::unique_ptr<RemoteControlInput> m_remote;
    std::shared_ptr<K2Input> m_k2;
    // A leaf, as m_previewMutex.
    mutable std::mutex m_alignmentMutex;
    PanelProcessing::AlignmentBarSettings m_alignmentBar{0, 1, 0, false, 0.0f};
    std::shared_ptr<DmxOverrides> m_overrides;
    // Held for reading by the video thread through a whole frame; a change of the active device
    // writes. Lock order: the capture devices' lock (video.cpp) -> m_stateLock -> the restart
    // request, m_pendingMutex, the eDMX list (tried, never waited for), the remote control's
    // locks, m_alignmentMutex, m_previewMutex, the panel processor's slot lock -> the node
    // controller's mutex; the show's data lock is taken for reads only. Under it the video thread
    // commits nothing to the show and takes no mutex of a show change's hub. The GUI takes it to
    // write only outside the delivery of a show change (capture presets are applied once the
    // delivery is over), and holding nothing a frame waits for; a preset's device settings do not
    // take it while the frames run (m_pending).
    std::shared_mutex m_stateLock;
    // A leaf: held to hand settings over or take them, nothing taken under it. The capture
    // devices' lock (video.cpp) -> m_pendingMutex.
    std::mutex m_pendingMutex;
    std::optional<PendingSettings> m_pending;
    SettingsResult m_settingsResult;

    std::shared_ptr<PixelOutput> m_output;
    CurveResend m_curveResend;
    Restart m_restart;
    EdmxPoll m_edmxPoll;
    Ticks m_ticks;
    Sleep m_sleep;

    std::unique_ptr<RefreshParams> m_params; // video thread only
    FrameStageReport m_stageReport;          // video thread only
    std::unique_ptr<Pylon::Thread> m_restartThread;
    std::atomic<bool> m_restartDone{false};
    int m_restartArgument = 0;
    int m_restartHalf = 0;
};

} // namespace Video
