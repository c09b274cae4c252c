/*
 * Reads a region of a media server's shared texture through a capture library and hands it out
 * from the device's own buffer. start runs configure, which checks the areas, attaches the texture
 * and takes the pace from the display; grabFrame then fetches, paces and watches the rate.
 * Initialising, attaching, reading and cleaning up the library are done under RudarCatcher's
 * capture mutex, and the library's entries are tested before use because they may be absent.
 */
#include "capture/rudar_capture_device.h"

#include "capture/area_checks.h"
#include "capture/capture_events.h"
#include "media_server/rudar_catcher.h"
#include "platform/display_refresh_rate.h"
#include "platform/rudar_capture_library.h"

#include "api/video_event.h"
#include "pylon_core/log/log.h"

#include <QImage>
#include <QWindow>

#include <cmath>

namespace {

// Slow grabs in a row after which a falling rate is reported.
constexpr int32_t kSlowGrabsReported = 4;

} // namespace

RudarCaptureDevice::RudarCaptureDevice(QWindow *window, CaptureClock &clock)
    : m_library(std::make_unique<RudarCaptureLibrary>()), m_pacer(clock)
{
    m_supportedSources = 1u << ShowObjects::CaptureSource_RUDAR;
    // A missing entry ends the setup quietly, while a missing window or a result of 0 is logged.
    // The device exists in each case.
    if (!m_library->initialise)
        return;
    if (!window) {
        Pylon::logPrint(Pylon::LogVideoError, "Could not initialise Hippotizer Capture - no window found");
        return;
    }
    std::unique_lock<std::recursive_mutex> lock(RudarCatcher::captureMutex());
    if (m_library->initialise(uintptr_t(window->winId())) == 0)
        Pylon::logPrint(Pylon::LogVideoError, "Could not Hippotizer Capture");
}

RudarCaptureDevice::~RudarCaptureDevice()
{
    uninitialise();
}

bool RudarCaptureDevice::libraryLoaded() const
{
    return m_library->isLoaded();
}

void RudarCaptureDevice::uninitialise()
{
    stop();
    // Uninitialising and then deleting the device must not release the library twice.
    std::unique_lock<std::recursive_mutex> lock(RudarCatcher::captureMutex());
    // The flag is tested and set under the lock; the destructor comes through here again after an
    // explicit uninitialise.
    if (m_library->cleanup && !m_cleanedUp)
        m_library->cleanup();
    m_cleanedUp = true;
}

int32_t RudarCaptureDevice::start(const ShowObjects::CapturePreset &preset)
{
    const int32_t result = configure(preset, 0);
    // A refused preset leaves the stored one and the pacer's timing as they were.
    if (result == Ok) {
        m_preset = preset;
        m_pacer.reset();
    }
    return result;
}

// Looks the source up anew on each call, so a texture whose handle or size has changed is picked
// up. It takes the capture mutex itself.
bool RudarCaptureDevice::attachSharedTexture(int sourceIndex)
{
    std::unique_lock<std::recursive_mutex> lock(RudarCatcher::captureMutex());
    SharedSource source;
    RudarCatcher *catcher = RudarCatcher::instance();
    if (!catcher || !catcher->source(sourceIndex, source) || !m_library->initialiseSharedTexture)
        return false;
    return m_library->initialiseSharedTexture(source.adaptorId, source.handle, source.width, source.height) != 0;
}

int32_t RudarCaptureDevice::configure(const ShowObjects::CapturePreset &preset, int32_t)
{
    const ShowObjects::VideoCaptureProperties *video = preset.getVideoProperties();
    int32_t w = 0, h = 0;
    const int32_t sizeCheck = checkCaptureAreas(video, w, h);
    if (sizeCheck != Ok)
        return sizeCheck;
    m_captureWidth = w;
    m_captureHeight = h;
    // Without video properties the kind is 0, not the Rudar kind 7, so the branch below returns
    // and video is not null after it.
    m_sourceKind = video ? video->sourceType : 0;
    if (m_sourceKind != ShowObjects::CaptureSource_RUDAR) {
        // Another source kind is accepted, but grabFrame then delivers NoInput while still pacing
        // at 50 Hz.
        m_grabRegion = QRect();
        m_displayRate = 50;
        m_pacer.setRate(50.0);
        return Ok;
    }
    m_sourceIndex = video->input;
    SharedSource source;
    // The size is checked here only if the catcher knows the source; if it does not, the attach
    // below fails and gives SharedTextureFailed.
    if (RudarCatcher *catcher = RudarCatcher::instance(); catcher && catcher->source(m_sourceIndex, source)) {
        if (!sourceHoldsInputArea(*video, source.width, source.height)) {
            postCaptureEvent(VideoEvent::CaptureInputSize, QSize(source.width, source.height));
            return InvalidSize;
        }
    }
    if (!attachSharedTexture(m_sourceIndex)) {
        Pylon::logPrint(Pylon::LogVideoError, "Could not initialise shared texture");
        return SharedTextureFailed;
    }
    m_usedLength = FrameBuffer::usedLength(w, h);
    if (!FrameBuffer::fits(w, h))
        return InvalidSize;
    m_buffer.clear(m_usedLength);
    m_grabRegion = video->inputArea;
    const double displayRate = displayRefreshRateHz();
    // Cut to a whole number, as watchRate cuts the measured rate: 59.94 becomes 59, so a measured
    // 59.5 counts as keeping up.
    m_displayRate = int32_t(displayRate);
    m_pacer.setRate(displayRate);
    const auto *settings = std::get_if<ShowObjects::RudarSettings>(&video->settings);
    m_option = settings && settings->invert ? 1 : 0;
    return Ok;
}

bool RudarCaptureDevice::fetchFrame()
{
    std::unique_lock<std::recursive_mutex> lock(RudarCatcher::captureMutex());
    if (!m_library->haveSharedTexture || !m_library->frame)
        return false;
    // A lost texture costs this frame: it is attached again for the next call. The lock is let go
    // first, since attachSharedTexture takes it by itself.
    if (!m_library->haveSharedTexture()) {
        lock.unlock();
        attachSharedTexture(m_sourceIndex);
        return false;
    }
    if (m_grabRegion.isEmpty())
        return false;
    QImage image(m_grabRegion.size(), QImage::Format_RGB888);
    if (image.isNull())
        return false;
    // The row length goes along because QImage pads rows to four bytes: 5 pixels of RGB take 15
    // bytes but a row of 16.
    m_library->frame(m_grabRegion.left(), m_grabRegion.top(), m_grabRegion.width(), m_grabRegion.height(),
                     image.bits(), int32_t(image.bytesPerLine()), m_option);
    // Scaling and copying touch this device's data only, so the mutex is not held for them.
    lock.unlock();
    if (image.size() != QSize(m_captureWidth, m_captureHeight))
        image = image.scaled(m_captureWidth, m_captureHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return m_buffer.copyImage(image, m_captureWidth, m_captureHeight);
}

int32_t RudarCaptureDevice::grabFrame(const uint8_t **data, uint32_t *width, uint32_t *height, int32_t)
{
    if (!m_started)
        return NoInput;
    bool handedOut = false;
    if (m_sourceKind == ShowObjects::CaptureSource_RUDAR && fetchFrame()) {
        *data = m_buffer.data();
        *width = uint32_t(m_captureWidth);
        *height = uint32_t(m_captureHeight);
        handedOut = true;
    }
    // Runs after a failed fetch too, so pacing and rate watching go on without a picture.
    watchRate(m_pacer.pace());
    return handedOut ? Ok : NoInput;
}

// Posts an event only when the whole-number rate has changed, so 59.9 to 59.2 stays silent. The
// new rate must also reach the display's, or more than four grabs in a row must have been slow: at
// a display rate of 60, a drop to 58 is posted with five slow grabs behind it but not with two.
// m_wholeRate takes the new value either way.
void RudarCaptureDevice::watchRate(int64_t elapsedUs)
{
    if (elapsedUs > m_pacer.intervalUs())
        ++m_slowGrabs;
    else
        m_slowGrabs = 0;
    const int32_t wholeRate = int32_t(m_pacer.currentRate());
    if (wholeRate == m_wholeRate)
        return;
    m_wholeRate = wholeRate;
    if (wholeRate >= m_displayRate || m_slowGrabs > kSlowGrabsReported)
        postCaptureEvent(VideoEvent::CaptureInputSize);
}

int32_t RudarCaptureDevice::releaseFrame(const uint8_t **data)
{
    // Clears the caller's pointer only; the memory is m_buffer's and is used again by the next
    // fetch.
    if (data)
        *data = nullptr;
    return Ok;
}
