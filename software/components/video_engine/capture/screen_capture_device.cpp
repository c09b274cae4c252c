/*
 * Copies a region of a screen into the device's own buffer at the display's pace, by one of two
 * paths: an X11 shared-memory grab, or Qt's grab made on the GUI thread. start runs configure,
 * which finds the screen, checks the region against it and prepares the paths. grabFrame paces
 * first, then fetchFrame tries the shared grab and falls back to the GUI one. m_hasPicture tells
 * whether the buffer holds a picture that may be repeated when the GUI thread is late.
 */
#include "capture/screen_capture_device.h"

#include "capture/area_checks.h"
#include "capture/capture_events.h"
#include "capture/gui_screen_grab.h"
#include "platform/display_refresh_rate.h"
#include "platform/x11_shm_screen_grab.h"

#include "api/video_event.h"
#include "scaling/dpi.h"

#include "pylon_core/log/log.h"
#include "pylon_core/threads/frame_stages.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <algorithm>

namespace {

// Gives null without a GUI application, which QGuiApplication::screens needs, and for an index
// outside the list, such as that of a screen since unplugged; configure turns null into NoDevice.
QScreen *screenAt(int index)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    const QList<QScreen *> screens = QGuiApplication::screens();
    return index >= 0 && index < screens.size() ? screens.at(index) : nullptr;
}

} // namespace

ScreenCaptureDevice::ScreenCaptureDevice(CaptureClock &clock, GrabPath path) : m_pacer(clock), m_path(path)
{
    m_supportedSources = 1u << ShowObjects::CaptureSource_SCREEN;
}

ScreenCaptureDevice::~ScreenCaptureDevice()
{
    stop();
}

int32_t ScreenCaptureDevice::start(const ShowObjects::CapturePreset &preset)
{
    const int32_t result = configure(preset, 0);
    // The preset is stored and the pacer restarted only after configure has accepted the preset
    // and set the rate.
    if (result == Ok) {
        m_preset = preset;
        m_pacer.reset();
    }
    return result;
}

int32_t ScreenCaptureDevice::configure(const ShowObjects::CapturePreset &preset, int32_t)
{
    const ShowObjects::VideoCaptureProperties *video = preset.getVideoProperties();
    int32_t w = 0, h = 0;
    const int32_t sizeCheck = checkCaptureAreas(video, w, h);
    if (sizeCheck != Ok)
        return sizeCheck;
    m_captureWidth = w;
    m_captureHeight = h;
    m_sourceKind = video ? video->sourceType : 0;
    // Another source kind is accepted but yields NoInput from grabFrame, so the shared grab is
    // given up.
    if (m_sourceKind != ShowObjects::CaptureSource_SCREEN) {
        m_pacer.setRate(50.0);
        m_sharedGrab.reset();
        return Ok;
    }
    QScreen *screen = screenAt(video->input);
    if (!screen)
        return NoDevice;
    // Native pixels, because the input area is measured in them: a 3840 x 2160 screen at scale
    // factor 2 is only 1920 x 1080 in Qt's own geometry.
    const QRect screenGeometry = Tessella::nativeScreenGeometry(screen);
    const QSize screenSize = screenGeometry.size();
    if (!sourceHoldsInputArea(*video, screenSize.width(), screenSize.height())) {
        postCaptureEvent(VideoEvent::CaptureInputSize, screenSize);
        return InvalidSize;
    }
    m_usedLength = FrameBuffer::usedLength(w, h);
    if (!FrameBuffer::fits(w, h))
        return InvalidSize;
    m_buffer.clear(m_usedLength);
    // The clear has wiped the last picture, so a late GUI grab must not repeat the buffer until a
    // new one is in.
    m_hasPicture = false;
    m_screen = screen;
    // Asked of the X server once here, not on every frame.
    m_screenGeometry = screenGeometry;
    m_grabRegion = video->inputArea;
    // Prepared even if the shared grab opens, since that one can be refused in mid-run. It is kept
    // over later configures, which just give it a new target. screenAt has already shown that the
    // application object it needs exists.
    if (!m_guiGrab)
        m_guiGrab = std::make_unique<GuiScreenGrab>();
    m_guiGrab->setTarget({screen, screenGeometry, m_grabRegion});
    m_pacer.setRate(displayRefreshRateHz(screen));
    openSharedGrab();
    return Ok;
}

void ScreenCaptureDevice::openSharedGrab()
{
    if (m_path == GrabPath::QtOnly) {
        m_sharedGrab.reset();
        return;
    }
    // The grab depends on the size alone, as the position is passed with each grab; a region that
    // only moves keeps the open one.
    if (m_sharedGrab && m_sharedGrab->size() == m_grabRegion.size())
        return;
    m_sharedGrab.reset();
    QString whyNot;
    m_sharedGrab = X11ShmScreenGrab::open(m_grabRegion.size(), &whyNot);
    // Only X11 has it; elsewhere saying so every start would be noise.
    if (!m_sharedGrab && QGuiApplication::platformName() == QLatin1String("xcb"))
        Pylon::logPrint(Pylon::LogVideoError, "Screen capture through QScreen::grabWindow: %s",
                        qPrintable(whyNot));
}

// The region in the X screen's pixels: the Qt screen's place on it plus the region.
bool ScreenCaptureDevice::fetchShared()
{
    // A region at 100,50 on a screen whose corner lies at 1920,0 becomes 2020,50.
    const QRect region = m_grabRegion.translated(m_screenGeometry.topLeft());
    bool grabbed = false;
    {
        // The inner block ends the Grab stage before the Copy stage below begins, so the two are
        // not counted together.
        Pylon::FrameStageScope stage(Pylon::FrameStage::Grab);
        grabbed = m_sharedGrab->grab(region);
    }
    if (!grabbed) {
        // The server refused (the screen shrank, or it went away): Qt's grab from now on.
        Pylon::logPrint(Pylon::LogVideoError, "Screen capture through QScreen::grabWindow: the X server refused a "
                        "shared-memory grab of %dx%d at %d,%d", region.width(), region.height(), region.x(),
                        region.y());
        // This frame is not lost: fetchFrame goes on to the GUI grab. The shared one stays closed
        // until the next configure opens it again.
        m_sharedGrab.reset();
        return false;
    }
    Pylon::FrameStageScope stage(Pylon::FrameStage::Copy);
    // At equal sizes the pixels go straight into the buffer, without a scaled image in between.
    if (m_grabRegion.size() == QSize(m_captureWidth, m_captureHeight)) {
        const size_t row = FrameBuffer::rowLength(m_captureWidth);
        m_sharedGrab->copyRgb(m_buffer.data(), row);
        // The rows' padding stays zero from the clear at configure.
        return true;
    }
    const QImage scaled = m_sharedGrab->image().scaled(m_captureWidth, m_captureHeight, Qt::IgnoreAspectRatio,
                                                       Qt::FastTransformation);
    return m_buffer.copyImage(scaled, m_captureWidth, m_captureHeight);
}

bool ScreenCaptureDevice::fetchFrame()
{
    QScreen *screen = m_screen.data();
    if (!screen || m_grabRegion.isEmpty())
        return false;
    if (m_sharedGrab && fetchShared()) {
        // Noted here too, so that if the shared grab is dropped later, a late GUI grab can still
        // repeat this picture.
        m_hasPicture = true;
        return true;
    }
    return fetchThroughGui();
}

// Waits about one display period for the GUI thread: an interval of 16666 us gives 16 ms, and one
// below 1000 us is raised to 1 ms. A late picture repeats the last one, whereas a failed grab ends
// the repeats.
bool ScreenCaptureDevice::fetchThroughGui()
{
    if (!m_guiGrab)
        return false;
    // Waiting longer than a display period would only hold up the output.
    const int waitMs = int(std::max<int64_t>(1, m_pacer.intervalUs() / 1000));
    GuiScreenGrab::Picture picture;
    {
        Pylon::FrameStageScope stage(Pylon::FrameStage::Grab);
        picture = m_guiGrab->grab(waitMs);
    }
    Pylon::FrameStageScope stage(Pylon::FrameStage::Copy);
    // True hands out the untouched buffer again; before the first picture this is false and the
    // caller gets NoInput.
    if (picture.outcome == GuiScreenGrab::Outcome::NotYet)
        return m_hasPicture; // the screen as last grabbed
    QImage &image = picture.image;
    if (picture.outcome == GuiScreenGrab::Outcome::Failed || image.isNull()) {
        // Said once a spell: a display that is gone fails every frame.
        if (!m_grabFailureSaid)
            qWarning("fromWinHBITMAP(), failed to get bitmap info");
        m_grabFailureSaid = true;
        // From here a late grab must not bring back the picture from before the failure.
        m_hasPicture = false;
        return false;
    }
    // A good picture ends the spell, so the next failure is logged again.
    m_grabFailureSaid = false;
    if (image.size() != QSize(m_captureWidth, m_captureHeight))
        image = image.scaled(m_captureWidth, m_captureHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    m_hasPicture = m_buffer.copyImage(image, m_captureWidth, m_captureHeight);
    return m_hasPicture;
}

int32_t ScreenCaptureDevice::grabFrame(const uint8_t **data, uint32_t *width, uint32_t *height, int32_t)
{
    if (!m_started)
        return NoInput;
    // Paced before the grab, so that the picture goes out as soon as it is taken.
    watchRate(m_pacer.pace());
    // Without a picture the caller's pointer and sizes are left as they were, so they count only
    // with Ok.
    if (m_sourceKind == ShowObjects::CaptureSource_SCREEN && fetchFrame()) {
        *data = m_buffer.data();
        *width = uint32_t(m_captureWidth);
        *height = uint32_t(m_captureHeight);
        return Ok;
    }
    return NoInput;
}

// Posts one event when the device falls behind and one when it recovers. Each late grab zeroes the
// on-time count and the reverse, so only unbroken runs longer than kRateHysteresis count, and the
// measured rate must agree. With an interval of 20000 us, a grab of 20000 is on time and one of
// 20001 is late.
void ScreenCaptureDevice::watchRate(int64_t elapsedUs)
{
    if (elapsedUs > m_pacer.intervalUs()) {
        ++m_slowGrabs;
        m_onTimeGrabs = 0;
    } else {
        m_slowGrabs = 0;
        ++m_onTimeGrabs;
    }
    const float rate = m_pacer.currentRate();
    // m_keepingUp remembers which side was last reported, so a lasting slow spell is not posted
    // again on each frame.
    if (m_keepingUp && m_slowGrabs > kRateHysteresis && rate < float(m_pacer.rate())) {
        m_keepingUp = false;
        postCaptureEvent(VideoEvent::CaptureInputSize);
    } else if (!m_keepingUp && m_onTimeGrabs > kRateHysteresis && rate >= float(m_pacer.rate())) {
        m_keepingUp = true;
        postCaptureEvent(VideoEvent::CaptureInputSize);
    }
}

int32_t ScreenCaptureDevice::releaseFrame(const uint8_t **data)
{
    // Nothing to free: the picture lies in m_buffer, which stays with the device for the next grab
    // or a repeat.
    if (data)
        *data = nullptr;
    return Ok;
}
