/*
 * Keeps the process-wide video state behind free functions: the capture devices, the engine, the
 * active device and the preset in use. initialise makes the devices and the engine, start begins
 * capture and frames, stopCapture ends them and shutdown frees both. A changed capture preset goes
 * through the queue to applyPreset, which compares it with the one in use and either picks a
 * device again or hands the settings to the engine. The answer reaches onSettingsApplied, which
 * may ask for restartCapture. Calls that only forward to the engine do nothing, or return an empty
 * value, while it does not exist.
 */
#include "api/video.h"
#include "api/capture_preset_queue.h"
#include "remote/remote_control_input.h"

#include "api/video_event.h"
#include "capture/capture_device.h"
#include "capture/capture_limits.h"
#include "capture/create_capture_devices.h"
#include "curves/curve_builder.h"
#include "engine/k2_input.h"
#include "engine/video_engine.h"
#include "k2/k2_control_protocol_handler.h"
#include "overrides/dmx_overrides.h"
#include "panel_processing/panel_processor.h"
#include "platform/display_refresh_rate.h"
#include "remote/remote_control_input.h"

#include "edmx/edmx_common/edmx_device.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/transponder.h"
#include "pylon_core/log/debug_print.h"
#include "pylon_core/log/log.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QCoreApplication>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>
#include <memory>
#include <mutex>

using namespace ShowObjects;

namespace Video {

namespace {

// active and setup point into devices and own nothing, so they must be cleared whenever devices
// is. activePreset is replaced as a whole and not edited, so a holder of the old pointer keeps
// consistent values.
struct State
{
    std::vector<std::unique_ptr<CaptureDevice>> devices;
    CaptureDevice *active = nullptr;
    CaptureDevice *setup = nullptr;
    std::shared_ptr<const CapturePreset> activePreset;
    // The resolutions the devices were last given: by the GUI (a project change) and by a
    // capture restart (its own thread), each under edidLock.
    std::set<EdidResolution> edid;
    QSize maxCaptureSize;
    std::unique_ptr<VideoEngine> engine;
    // Made on the GUI thread with the first preset it hands over.
    std::unique_ptr<CapturePresetQueue> presets;
};

State &state()
{
    static State s;
    return s;
}

// The capture devices, held by a capture restart (its own thread) and by the GUI applying a
// preset. Lock order: captureLock -> the engine's state lock (a change of the active device),
// the engine's hand-over of a preset's device settings, edidLock. The GUI only tries it
// (CapturePresetQueue), so it never waits for a restart.
std::mutex &captureLock()
{
    static std::mutex lock;
    return lock;
}

// Guards State::edid. A leaf, held for the set's copy or compare only: a restart takes it
// under captureLock, the GUI alone, so the GUI never waits for a restart.
std::mutex &edidLock()
{
    static std::mutex lock;
    return lock;
}

// The eDMX receivers' list. Lock order: a frame (state lock) only tries it; under it the
// receivers hand their data to the remote control's universe and live locks.
std::recursive_mutex &edmxMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// Read and changed with edmxMutex held. The pointers are not owned: a receiver has to be taken out
// with removeEdmxDevice before it is destroyed, or pollEdmx would call into freed memory.
std::vector<EdmxDevice *> &edmxDevices()
{
    static std::vector<EdmxDevice *> devices;
    return devices;
}

// The engine's view of the K2 receiver, which lives on the GUI thread.
class K2HandlerInput : public K2Input
{
public:
    explicit K2HandlerInput(int edmxAdapter) : m_handler(edmxAdapter) {}
    void readSettings() override { m_handler.readSettings(); }
    void close() override { m_handler.close(); }
    bool takeDataReceived() override { return m_handler.takeDataReceived(); }
    bool lastHeaderValue(int &out) const override { return m_handler.lastHeaderValue(out); }
    bool value(int objectNumber, int entry, int32_t &out) const override
    {
        return m_handler.value(objectNumber, entry, out);
    }

private:
    K2ControlProtocolHandler m_handler;
};

// A code without a name becomes "?", since the log's %s needs a string and not null.
const char *errorName(int32_t code)
{
    const char *name = captureErrorName(code);
    return name ? name : "?";
}

// postEvent may be called from any thread and takes ownership of the event, which is why
// restartCapture can report from its own thread. Without an application object nothing is
// allocated or posted.
void post(int kind)
{
    if (QCoreApplication::instance())
        QCoreApplication::postEvent(QCoreApplication::instance(), new VideoEvent(kind));
}

// A missing preset and one without video properties both count as source kind 0, so the search for
// a device goes on with that kind.
int32_t sourceKindOf(const CapturePreset *preset)
{
    const VideoCaptureProperties *video = preset ? preset->getVideoProperties() : nullptr;
    return video ? video->sourceType : 0;
}

void pollEdmx()
{
    // The video thread never waits for the receivers' owners: a busy list skips a frame.
    if (!edmxMutex().try_lock())
        return;
    // The lock is held across the polls, so removeEdmxDevice on another thread returns only when
    // no poll of that receiver is still running here.
    for (EdmxDevice *device : edmxDevices())
        device->poll();
    edmxMutex().unlock();
}

void onSettingsApplied(int32_t code, int flags, int32_t fadeTimeMs);

// Expects State::devices to be filled already: the first device that calls itself a setup device
// is remembered, and setup stays null if there is none. The engine is then tied to this file
// through callbacks for the restart, the eDMX poll, the settings result and the curve resend.
void setUpEngine(int maxControlUniverses, std::shared_ptr<HighlightState> highlightState,
                 std::shared_ptr<DmxOverrides> overrides)
{
    State &s = state();
    s.setup = nullptr;
    for (const auto &device : s.devices)
        if (device->isSetupDevice()) {
            s.setup = device.get();
            break;
        }
    s.engine = std::make_unique<VideoEngine>(-1, maxControlUniverses, std::move(highlightState), std::move(overrides));
    s.engine->setRestartFunction(&restartCapture);
    s.engine->setEdmxPoll(&pollEdmx);
    s.engine->setSettingsResult(&onSettingsApplied);
    // The builder is looked up at each call, so it need not exist yet when the engine is set up.
    s.engine->setCurveResend([](uint8_t flags) {
        if (CurveBuilder *builder = CurveBuilder::instance())
            builder->requestResend(flags);
    });
}

void applyGlobalControlSettings(const ProjectProperties &project)
{
    if (!state().engine)
        return;
    state().engine->remoteControl().setGlobalControlSettings(project.globalControl.protocol,
                                                             project.globalControl.universe,
                                                             project.dmxLossBehaviour, project.dotPitch);
}

} // namespace

// A failure to create the devices is logged and the engine is still made, so the rest of the
// program has one to talk to. If the device list stayed empty, start and stopCapture return early.
void initialise(int edmxAdapter, int maxControlUniverses, const QSize &maxCaptureSize, const NdiRuntime *ndi,
                std::shared_ptr<HighlightState> highlightState, std::shared_ptr<DmxOverrides> overrides,
                QWindow *mainWindow)
{
    State &s = state();
    CaptureLimits::setMaxCaptureSize(maxCaptureSize);
    const int32_t result = createCaptureDevices(s.devices, ndi, mainWindow);
    if (result)
        Pylon::logPrint(139, "Failed to create capture device: %s", errorName(result));
    setUpEngine(maxControlUniverses, std::move(highlightState), std::move(overrides));
    s.engine->setK2Input(std::make_shared<K2HandlerInput>(edmxAdapter));
    s.maxCaptureSize = maxCaptureSize;
}

bool hasCaptureDevices()
{
    return !state().devices.empty();
}

// State keeps ownership: the pointer is null before initialise and must not be used after
// shutdown.
VideoEngine *engine()
{
    return state().engine.get();
}

// Without an engine the input is dropped, not kept for later, so this has an effect only after
// initialise, which installs a K2HandlerInput first.
void setK2Input(std::shared_ptr<K2Input> k2)
{
    if (state().engine)
        state().engine->setK2Input(std::move(k2));
}

void setPixelOutput(std::shared_ptr<PixelOutput> output)
{
    if (state().engine)
        state().engine->setPixelOutput(std::move(output));
}

// Does nothing without a device and an engine. The project's resolutions and remote control
// settings are applied before the capture source is chosen, and a show without project properties
// skips that step and goes on.
void start()
{
    State &s = state();
    if (s.devices.empty() || !s.engine)
        return;
    if (const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId)) {
        applyEdidResolutions(*project);
        applyGlobalControlSettings(*project);
    }
    const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    if (!preset) {
        // A show without its working preset is refused, not the program ended.
        Pylon::printErrorLocation("Assert: 'oCapturePreset' is FALSE", __LINE__, __FILE__);
        return;
    }
    // A copy of its own, so that later presets are compared with the values the capture was
    // started with and not with an object the archive holds.
    s.activePreset = std::make_shared<CapturePreset>(*preset);
    changeCaptureSource();
    // The watchers the engine and the curve builder create belong on the engine's thread.
    auto startThread = [] {
        // The curve builder starts only when the video thread did, and a missing builder is no
        // error.
        VideoEngine *engine = state().engine.get();
        if (engine && engine->startVideoThread())
            if (CurveBuilder *builder = CurveBuilder::instance())
                builder->start();
    };
    // A blocking queued call to the thread one is already on would deadlock, so that case runs
    // directly. In the other case start returns once the lambda has finished on the engine's
    // thread.
    if (QThread::currentThread() == s.engine->thread())
        startThread();
    else
        QMetaObject::invokeMethod(s.engine.get(), startThread, Qt::BlockingQueuedConnection);
}

// Works from the top down: the curve builder, then the frames, then the waiting preset, and the
// device last, so no frame is under way when the device stops.
void stopCapture()
{
    State &s = state();
    if (s.devices.empty() || !s.engine)
        return;
    if (CurveBuilder *builder = CurveBuilder::instance())
        builder->stop();
    s.engine->stopVideoThread();
    s.engine->setVideoMode(0);
    // A preset still waiting for a restart is not started after the stop; start() reads the show's.
    if (s.presets)
        s.presets->clear();
    // Waits for a capture restart under way, whose startCapture would otherwise follow this stop.
    // A restart that gets the lock later finds no active device and only posts its end event.
    std::lock_guard<std::mutex> lock(captureLock());
    if (s.active) {
        const int32_t code = s.active->stopCapture();
        if (code)
            Pylon::logPrint(139, "Failed to stop capture: %s", errorName(code));
    }
    s.active = nullptr;
    s.engine->setActiveDevice(nullptr);
}

// The order follows who uses whom: the queue goes before the engine its presets are applied
// through, and the engine before the devices it points to. Capture is not stopped here;
// stopCapture does that.
void shutdown()
{
    State &s = state();
    s.presets.reset();
    s.engine.reset();
    for (auto &device : s.devices)
        device->uninitialise();
    s.devices.clear();
    s.active = nullptr;
    s.setup = nullptr;
    s.activePreset.reset();
    s.maxCaptureSize = QSize();
}

// Finds the first device that supports the preset's source, starts it and only then stops the one
// before it. When no device fits or the start fails, next is null: the old device is still stopped
// and the engine is left without one.
void changeCaptureSource()
{
    State &s = state();
    const int32_t kind = sourceKindOf(s.activePreset.get());
    CaptureDevice *next = nullptr;
    // Each source kind is one bit of the mask: kind 3 tests 1 << 3 = 8. The range check comes
    // first because a shift by a negative count or by 32 and more is undefined. With two fitting
    // devices the earlier one in the list wins.
    for (const auto &device : s.devices)
        if (kind >= 0 && kind < 32 && device->supportedSources() & (1u << kind)) {
            next = device.get();
            break;
        }
    if (!next) {
        Pylon::logPrint(139, "No capture device found to capture source %s", qPrintable(captureSourceName(kind)));
    } else if (s.activePreset) {
        const int32_t code = next->startCapture(*s.activePreset);
        if (code) {
            Pylon::logPrint(139, "Failed to start capture when updating settings: %s", errorName(code));
            next = nullptr;
        }
    }
    // Either the active device has just been started again with the new preset, or there was no
    // device and there still is none. The engine needs no notice and nothing has to be stopped.
    if (next == s.active)
        return;
    CaptureDevice *previous = s.active;
    s.active = next;
    // The engine gets the new device before the old one stops, so it no longer works with a device
    // that is shutting down.
    if (s.engine)
        s.engine->setActiveDevice(next);
    if (previous) {
        const int32_t code = previous->stopCapture();
        if (code)
            Pylon::logPrint(139, "Failed to stop capture: %s", errorName(code));
    }
}

namespace {

// With the capture lock held: the devices take `next`, restarting where its settings ask for it.
void applyPreset(const std::shared_ptr<const CapturePreset> &next)
{
    State &s = state();
    if (!s.engine)
        return;
    const CapturePreset *current = s.activePreset.get();
    // Collects what changed, one bit per group: 1 for the image controls, 2 for gamma curve or
    // brightness, 4 for colour temperature, 8 for source, areas, scaling or genlock. A new hue
    // together with a new colour temperature gives 1 | 4 = 5. Below, only bit 8 or a change of
    // source leads to a call on a device; with 5 just the active preset is replaced.
    int flags = 0;
    bool sourceMustChange = false;
    // Stands in for missing properties on either side, so a first preset sets a bit only where it
    // differs from the default values.
    const GlobalScreenProperties noGlobal;
    const GlobalScreenProperties &g0 = current && current->getGlobalProperties() ? *current->getGlobalProperties() : noGlobal;
    const GlobalScreenProperties &g1 = next->getGlobalProperties() ? *next->getGlobalProperties() : noGlobal;
    if (g0.gammaCurve != g1.gammaCurve || g0.maxBrightness != g1.maxBrightness)
        flags |= 2;
    if (g0.colourTemp != g1.colourTemp)
        flags |= 4;
    const VideoCaptureProperties noVideo;
    const VideoCaptureProperties &v0 = current && current->getVideoProperties() ? *current->getVideoProperties() : noVideo;
    const VideoCaptureProperties &v1 = next->getVideoProperties() ? *next->getVideoProperties() : noVideo;
    if (v0.brightness != v1.brightness || v0.contrast != v1.contrast || v0.lowlight != v1.lowlight || v0.gain != v1.gain
        || v0.hue != v1.hue || v0.saturation != v1.saturation || v0.tint != v1.tint)
        flags |= 1;
    if (v0.sourceType != v1.sourceType || v0.input != v1.input) {
        QString name = captureSourceName(v1.sourceType);
        // Inputs count from 0 in the preset and from 1 in the log: input 0 is shown as 1.
        if (v1.sourceType == CaptureSource_HDSDI)
            name += QStringLiteral(" %1").arg(int(v1.input) + 1);
        Pylon::logPrint(134, "Input source changed to %s", qPrintable(name));
        // An active device that also serves the new source stays in place and gets its new
        // settings through bit 8 instead.
        if (!s.active || !s.active->servesSource(v1.sourceType)) {
            Pylon::logPrint(134, "Changes require a change in the active capture source");
            sourceMustChange = true;
        }
    }
    if (!v0.sameSource(v1) || v0.inputArea != v1.inputArea || v0.activeArea != v1.activeArea
        || v0.scalerAspect != v1.scalerAspect)
        flags |= 8;
    if (!(v0.genlock == v1.genlock) || !(v0.frameRate == v1.frameRate)) {
        Pylon::logPrint(134, "Genlock source changed to %s or genlock framerate changed to %s",
                        qPrintable(genlockSourceName(v1.genlock.kind, v1.genlock.index)),
                        qPrintable(QString::number(v1.frameRate.hertz()) + QStringLiteral(" Hz")));
        flags |= 8;
    }

    // Must come before the branches, as changeCaptureSource starts the device from activePreset.
    // It may also free the old preset, so current and the g0 and v0 references must not be used
    // from here on.
    s.activePreset = next;
    // A capture that could not start (areas its source cannot give) has no device to update:
    // it is started again once the source or the areas change.
    if (sourceMustChange || (!s.active && (flags & 8))) {
        changeCaptureSource();
    } else if (s.active && (flags & 8)) {
        // Handed to the video thread: the GUI does not wait for the frame under way.
        s.engine->applyDeviceSettings(*s.active, s.activePreset, s.activePreset->fadeTime(), flags);
    }
}

// The device's answer to its new settings, on the thread that applied them (the video thread
// between two frames, or the GUI with no frames running): a restart where it asks for one.
void onSettingsApplied(int32_t code, int flags, int32_t fadeTimeMs)
{
    bool restart = false;
    // A device that needs a full set-up adds 0x10, which restartCapture reads as uninitialise and
    // initialise before the start: flags 8 become 0x18. NeedRestart passes the flags on unchanged,
    // and any other code that is not zero is logged without a restart.
    if (code == CaptureDevice::NeedReinit) {
        flags |= 0x10;
        restart = true;
    } else if (code == CaptureDevice::NeedRestart) {
        restart = true;
    } else if (code) {
        Pylon::logPrint(139, "Failed to update capture settings: %s", errorName(code));
    }
    if (restart) {
        // Posted before the restart is requested, so it is queued ahead of the end event that
        // restartCapture posts.
        post(VideoEvent::CaptureSettingsChangeBegins);
        Pylon::debugPrint("Change in capture properties requires video restart\n");
        VideoEngine::requestRestart(fadeTimeMs, flags);
    }
}

} // namespace

// Ignores a change that is no capture preset, a deleted one, and one that comes while there is no
// engine.
void applyCaptureProperties(const Archive::ObjectChangeSignal &change)
{
    State &s = state();
    const auto next = Archive::objectCast<CapturePreset>(change.newObject);
    if (!next || next.isDeleted() || !s.engine)
        return;
    // A restart may hold the devices for a while: the preset waits for it rather than this
    // commit, inside which nothing else could be recalled. Inside the delivery of the commit
    // the devices are not touched at all: a change of source waits for the frame that holds the
    // engine's state lock, and a handler that waits for a frame holds up every other thread
    // asking the same hub.
    constexpr int kRetryMs = 10;
    if (!s.presets)
        s.presets = std::make_unique<CapturePresetQueue>(captureLock(), &applyPreset, kRetryMs);
    // The preset may wait in the queue after this change has been handled, so it needs a copy that
    // does not depend on the change.
    auto preset = std::make_shared<CapturePreset>(*next);
    if (Archive::TransponderHub::delivering()) {
        s.presets->offerLater(std::move(preset));
        return;
    }
    s.presets->offer(std::move(preset));
    // Still waiting after an offer means that the lock was taken and the retry timer is running.
    if (s.presets->isWaiting())
        Pylon::debugPrint("Capture settings wait for the capture restart\n");
}

// The engine calls this as its restart function. A failing step is logged and the next one is
// still tried, so a device that did not stop cleanly can come back up.
void restartCapture(int flags)
{
    State &s = state();
    {
        // Held from the stop to the start, so no preset is applied to a half-restarted device; a
        // preset that arrives meanwhile waits in the queue.
        std::lock_guard<std::mutex> lock(captureLock());
        if (s.active && s.activePreset) {
            int32_t code = s.active->stopCapture();
            if (code)
                Pylon::logPrint(139, "Failed to stop capture when updating settings: %s", errorName(code));
            if (flags & 0x10) {
                s.active->uninitialise();
                std::set<EdidResolution> edid;
                // Without project properties in the show the device gets every resolution it
                // supports.
                if (const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId))
                    edid = project->edidResolutionSet();
                else
                    edid = s.active->supportedEdidResolutions();
                {
                    std::lock_guard<std::mutex> edidHeld(edidLock());
                    // Recorded so that the next project change is compared with what the device is
                    // given here.
                    s.edid = edid;
                }
                code = s.active->initialise(edid);
                if (code)
                    Pylon::logPrint(139, "Failed to initialise capture when updating settings: %s", errorName(code));
            }
            code = s.active->startCapture(*s.activePreset);
            if (code)
                Pylon::logPrint(139, "Failed to start capture when updating settings: %s", errorName(code));
        }
    }
    // Posted after the lock's scope has ended, so this restart no longer holds the devices when
    // the event is handled. It is posted even if there was nothing to restart, which gives each
    // begin event its end.
    post(VideoEvent::CaptureSettingsChangeEnds);
    Pylon::debugPrint("Video capture restart complete\n");
}

void onProjectPropertiesChanged(const Archive::ObjectChangeSignal &change)
{
    const auto project = Archive::objectCast<ProjectProperties>(change.newObject);
    if (!project || project.isDeleted())
        return;
    applyEdidResolutions(*project);
    applyGlobalControlSettings(*project);
}

void applyEdidResolutions(const ShowObjects::ProjectProperties &project)
{
    State &s = state();
    const std::set<EdidResolution> next = project.edidResolutionSet();
    {
        // Compare and store share one hold of the lock, so a restart cannot change the set between
        // them. The set starts out empty, so an empty first set counts as unchanged and reaches no
        // device.
        std::lock_guard<std::mutex> edidHeld(edidLock());
        if (next == s.edid)
            return;
        s.edid = next;
    }
    for (const auto &device : s.devices) {
        CaptureDevice *target = device.get();
        // Each device takes the set on a pool thread, so the caller does not wait for it. The
        // lambda holds its own copy of next, as the local one is gone by then.
        QtConcurrent::run([target, next] { target->setEdidResolutions(next); });
    }
}

bool requestDeviceDump()
{
    VideoEngine::requestDeviceDump();
    return true;
}

// Joins the masks of all devices, active or not: masks of 3 and 6 give 7.
uint32_t supportedCaptureSources()
{
    uint32_t mask = 0;
    for (const auto &device : state().devices)
        mask |= device->supportedSources();
    return mask;
}

// valid tells a missing setup device from one that supports no resolutions, since both give an
// empty set.
std::set<EdidResolution> supportedEdidResolutions(bool &valid)
{
    valid = state().setup != nullptr;
    return valid ? state().setup->supportedEdidResolutions() : std::set<EdidResolution>();
}

// The image controls are there even without a capture device; the active device adds its own,
// which must not overlap with them. An overlap is logged, and the set still holds the entry once.
std::set<int32_t> supportedControls()
{
    std::set<int32_t> controls = CurveBuilder::imageControls();
    // Entries are checked against this copy and not against the growing set, so a device that
    // lists an entry twice is not reported.
    const std::set<int32_t> base = controls;
    if (CaptureDevice *device = state().active)
        for (int32_t entry : device->supportedControls()) {
            if (base.count(entry))
                Pylon::printErrorLocation("Logic error: 'baseControls.count(entry) == 0' is FALSE", __LINE__, __FILE__);
            controls.insert(entry);
        }
    return controls;
}

// Gives 0 while no capture device is active, so a caller must not divide by it unchecked.
float captureFrameRate()
{
    return state().active ? state().active->currentFrameRate() : 0.0f;
}

float captureFrameRateFor(int32_t timing)
{
    return state().active ? state().active->frameRateFor(timing) : 0.0f;
}

int displayRefreshRate()
{
    return ::displayRefreshRate();
}

int64_t maxActiveArea()
{
    // A default QSize is invalid, which is the state before initialise and after shutdown; the
    // limit is reported as 0 then.
    return state().maxCaptureSize.isValid() ? CaptureLimits::maxActiveArea() : 0;
}

QString dumpFolder()
{
    // Relative, so it depends on the working directory of the process.
    return QStringLiteral("./dump");
}

bool hasPreviewFrame()
{
    return state().engine && state().engine->hasPreviewFrame();
}

bool setupDeviceIdle()
{
    return state().setup && state().setup->idle();
}

bool setupDeviceTick()
{
    return state().setup && state().setup->tick();
}

int videoMode()
{
    return state().engine ? state().engine->videoMode() : 0;
}

void setVideoMode(int mode)
{
    if (state().engine)
        state().engine->setVideoMode(mode);
}

const uint8_t *lockCapturedFrame(QSize &size)
{
    // Reset first, so without an engine the caller gets null together with an invalid size.
    size = QSize();
    return state().engine ? state().engine->lockCapturedFrame(size) : nullptr;
}

void releaseCapturedFrame()
{
    if (state().engine)
        state().engine->releaseCapturedFrame();
}

void setAlignmentBarSettings(const PanelProcessing::AlignmentBarSettings &settings)
{
    if (state().engine)
        state().engine->setAlignmentBarSettings(settings);
}

bool isFixtureSlotActive(uint32_t slot)
{
    return state().engine && state().engine->panelProcessor().isSlotActive(slot);
}

std::vector<uint8_t> moduleImage(uint32_t slot, uint32_t module)
{
    return state().engine ? state().engine->panelProcessor().moduleImage(slot, module) : std::vector<uint8_t>();
}

namespace {
// Looks the layer up and lets read pick one field from it. Without an engine or a layer the result
// is T(), so 0 can mean either a missing layer or a real value.
template <typename T, typename F>
T layerValue(uint32_t slot, uint32_t module, F read)
{
    PanelProcessing::LayerCacheEntry layer;
    if (!state().engine || !state().engine->panelProcessor().moduleLayer(slot, module, layer))
        return T();
    return read(layer);
}
} // namespace

int16_t modulePixelWidth(uint32_t slot, uint32_t module)
{
    return layerValue<int16_t>(slot, module, [](const PanelProcessing::LayerCacheEntry &l) { return l.width; });
}

int16_t modulePixelHeight(uint32_t slot, uint32_t module)
{
    return layerValue<int16_t>(slot, module, [](const PanelProcessing::LayerCacheEntry &l) { return l.height; });
}

uint8_t moduleFlags(uint32_t slot, uint32_t module)
{
    // The layer's mirrored value is the whole result; no other flags are mixed in.
    return layerValue<uint8_t>(slot, module, [](const PanelProcessing::LayerCacheEntry &l) { return l.mirrored; });
}

uint16_t moduleRotation(uint32_t slot, uint32_t module)
{
    return layerValue<uint16_t>(slot, module, [](const PanelProcessing::LayerCacheEntry &l) { return l.rotation; });
}

float moduleSourceX(uint32_t slot, uint32_t module)
{
    // originX counts in 256ths: 384 gives 1.5. A missing layer gives 0, the same as an origin at
    // the edge. moduleSourceY works alike.
    return layerValue<float>(slot, module,
                             [](const PanelProcessing::LayerCacheEntry &l) { return float(l.originX) / 256.0f; });
}

float moduleSourceY(uint32_t slot, uint32_t module)
{
    return layerValue<float>(slot, module,
                             [](const PanelProcessing::LayerCacheEntry &l) { return float(l.originY) / 256.0f; });
}

void setFixtureSlotLevel(uint32_t slot, uint16_t level)
{
    if (state().engine)
        state().engine->panelProcessor().setSlotLevel(slot, level);
}

void storeRemoteControlValues()
{
    if (state().engine)
        state().engine->remoteControl().storeLiveValues();
}

QByteArray liveControlValues(uint32_t protocol, uint16_t universe)
{
    return state().engine ? state().engine->panelProcessor().liveControlValues(protocol, universe) : QByteArray();
}

// The panel processor hears of the change before the overrides, which may be absent.
// onFixturesChanged and onGroupsChanged keep the same order.
void onColourControlsChanged(const Archive::ArrayChangeSignal &change)
{
    if (!state().engine)
        return;
    state().engine->panelProcessor().onColourControlsChanged(change);
    if (const auto overrides = state().engine->overrides())
        overrides->onColourControlsChanged(change);
}

void onFixturesChanged(const Archive::ArrayChangeSignal &change)
{
    if (!state().engine)
        return;
    state().engine->panelProcessor().onFixturesChanged(change);
    if (const auto overrides = state().engine->overrides())
        overrides->onFixturesChanged(change);
}

void onFixtureDirectoryChanged(const Archive::DirectoryChangeSignal &change)
{
    if (state().engine)
        state().engine->panelProcessor().onFixtureDirectoryChanged(change);
}

void onMotionControlsChanged(const Archive::ArrayChangeSignal &change)
{
    if (state().engine)
        state().engine->panelProcessor().onMotionControlsChanged(change);
}

void onGroupsChanged(const Archive::ArrayChangeSignal &change)
{
    if (!state().engine)
        return;
    state().engine->panelProcessor().onGroupsChanged(change);
    if (const auto overrides = state().engine->overrides())
        overrides->onGroupsChanged(change);
}

void onFixtureTypesChanged()
{
    if (state().engine)
        state().engine->panelProcessor().onFixtureTypesChanged();
}

// Does not look for duplicates: a receiver added twice is polled twice in each round.
void addEdmxDevice(EdmxDevice *device)
{
    std::lock_guard<std::recursive_mutex> lock(edmxMutex());
    edmxDevices().push_back(device);
}

// Drops all entries of the receiver, and leaves the list as it is when there are none. It can
// block while a poll round is running.
void removeEdmxDevice(EdmxDevice *device)
{
    std::lock_guard<std::recursive_mutex> lock(edmxMutex());
    auto &devices = edmxDevices();
    devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
}

// Each call needs its own unlockEdmx on the same thread, as the mutex is recursive and counts.
// While another thread holds it, the video thread skips the polling instead of waiting.
void lockEdmx()
{
    edmxMutex().lock();
}

void unlockEdmx()
{
    edmxMutex().unlock();
}

// Data that arrives before initialise or after shutdown is dropped.
void setUniverseData(uint32_t protocol, uint16_t universe, const uint8_t *data, size_t length)
{
    if (state().engine)
        state().engine->remoteControl().setUniverseData(protocol, universe, data, length);
}

bool universeState(uint32_t protocol, uint16_t universe)
{
    return state().engine && state().engine->remoteControl().universeState(protocol, universe);
}

} // namespace Video
