/*
 * Pulls frames from an NDI receiver, crops and scales them to the preset's size and hands out a
 * pointer into the device's own buffer. start makes the receiver and then runs configure, which
 * may also be called by itself to change size, crop or source while the receiver lives. grabFrame
 * asks the receiver for a frame and lets takeFrame convert it. The miss counter links the steps:
 * it decides whether a silent source gets its last picture repeated, a NoFrame result or a new
 * connection.
 */
#include "capture/ndi_capture_device.h"

#include "capture/capture_events.h"
#include "platform/ndi_runtime.h"

#include "api/video_event.h"
#include "pylon_core/log/debug_print.h"

#include <QImage>

namespace {

// Larger frames are no picture a receiver can hand us.
constexpr int64_t kMaxFramePixels = 64 * 1000 * 1000;

// Gives an empty source when the preset has no video properties or holds the settings of another
// source kind.
NdiSource sourceOf(const ShowObjects::CapturePreset &preset)
{
    const ShowObjects::VideoCaptureProperties *video = preset.getVideoProperties();
    const auto *settings = video ? std::get_if<ShowObjects::NdiSettings>(&video->settings) : nullptr;
    return settings ? NdiSource{settings->name, settings->address} : NdiSource{};
}

} // namespace

NdiCaptureDevice::NdiCaptureDevice(const NdiRuntime *runtime, NdiReceiverFactory receivers)
    : m_runtime(runtime), m_receivers(std::move(receivers))
{
    m_supportedSources = 1u << ShowObjects::CaptureSource_NDI;
    // A factory passed in wins over the runtime's; with neither, start ends in NoDevice.
    if (!m_receivers && m_runtime)
        m_receivers = m_runtime->receiverFactory();
}

NdiCaptureDevice::~NdiCaptureDevice()
{
    stop();
}

bool NdiCaptureDevice::runtimeLoaded() const
{
    return m_runtime && m_runtime->isLoaded();
}

int32_t NdiCaptureDevice::start(const ShowObjects::CapturePreset &preset)
{
    // Set before the receiver is made, so that configure below finds the source unchanged and does
    // not connect a second time.
    m_source = sourceOf(preset);
    if (runtimeLoaded() && m_receivers)
        m_receiver = m_receivers(m_source);
    if (!m_receiver) {
        stop();
        return NoDevice;
    }
    connectReceiver();
    return configure(preset, 0);
}

int32_t NdiCaptureDevice::configure(const ShowObjects::CapturePreset &preset, int32_t)
{
    m_preset = preset;
    const ShowObjects::VideoCaptureProperties *video = preset.getVideoProperties();
    const int32_t w = video ? video->activeArea.width() : 0;
    const int32_t h = video ? video->activeArea.height() : 0;
    if (w < 0 || h < 0 || !FrameBuffer::fits(w, h))
        return InvalidSize;
    m_captureWidth = w;
    m_captureHeight = h;
    // Clearing is tied to a changed length, so a new crop alone leaves the last picture in place
    // for the repeats.
    const size_t used = FrameBuffer::usedLength(w, h);
    if (used != m_usedLength) {
        m_usedLength = used;
        m_buffer.clear(m_usedLength);
    }
    m_cropRect = video ? video->inputArea : QRect();
    const NdiSource source = sourceOf(preset);
    // Reconnecting drops the stream, so it is done for a different source only; m_source must be
    // set first because connectReceiver reads it.
    if (!(source == m_source)) {
        m_source = source;
        if (m_receiver)
            connectReceiver();
    }
    return runtimeLoaded() ? Ok : NoDevice;
}

// Needs a receiver; both callers make sure of one. The counter starts at 10, past the 9 repeats,
// so misses before a first frame give NoFrame, and the tenth of them brings it to 20 and
// reconnects.
void NdiCaptureDevice::connectReceiver()
{
    m_receiver->disconnect();
    m_receiver->connectTo(m_source);
    m_missCounter = kMissesAfterConnect;
    m_gotFirstFrame = false;
    m_lastWidth = m_lastHeight = -1;
}

int32_t NdiCaptureDevice::stop()
{
    m_captureWidth = 0;
    m_receiver.reset();
    m_source = NdiSource{};
    m_missCounter = kMissesAfterConnect;
    m_gotFirstFrame = false;
    m_lastWidth = m_lastHeight = -1;
    return Ok;
}

void NdiCaptureDevice::handOut(const uint8_t **data, uint32_t *width, uint32_t *height)
{
    *data = m_buffer.data();
    *width = uint32_t(m_captureWidth);
    *height = uint32_t(m_captureHeight);
}

int32_t NdiCaptureDevice::grabFrame(const uint8_t **data, uint32_t *width, uint32_t *height, int32_t waitMs)
{
    if (!m_started)
        return NoInput;
    if (!m_receiver)
        return NoDevice;
    // Being unconnected is not counted as a miss, so the counter stands still until the receiver
    // has a connection.
    if (m_receiver->connectionCount() <= 0)
        return NoInput;
    NdiReceiver::VideoFrame frame;
    if (!m_receiver->captureVideo(frame, waitMs)) {
        ++m_missCounter;
        if (m_missCounter <= kRepeatedMisses) {
            handOut(data, width, height);
            return Ok;
        }
        // After a good frame, misses 1 to 9 repeat the picture, 10 onwards give NoFrame, and 20,
        // 40 and so on also reconnect. connectReceiver is not used here, as it would set the
        // counter back to 10.
        if (m_missCounter % kReconnectEvery == 0) {
            m_receiver->disconnect();
            m_receiver->connectTo(m_source);
            m_gotFirstFrame = false;
        }
        return NoFrame;
    }
    m_missCounter = 0;
    const bool taken = takeFrame(frame);
    // Freed whether or not the frame was taken, and not before takeFrame has finished reading its
    // data.
    m_receiver->freeVideo(frame);
    if (!taken)
        return InvalidSize;
    handOut(data, width, height);
    return Ok;
}

bool NdiCaptureDevice::takeFrame(const NdiReceiver::VideoFrame &frame)
{
    // The stride is in bytes, at least four a pixel. The products are 64-bit so that large sizes
    // cannot overflow; 8000 x 8000 is exactly the limit and still passes.
    if (!frame.data || frame.width <= 0 || frame.height <= 0 || frame.lineStride < 4 * int64_t(frame.width)
        || int64_t(frame.width) * frame.height > kMaxFramePixels)
        return false;
    if (!m_gotFirstFrame || frame.width != m_lastWidth || frame.height != m_lastHeight) {
        m_gotFirstFrame = true;
        m_lastWidth = frame.width;
        m_lastHeight = frame.height;
        postCaptureEvent(VideoEvent::NdiDiscovery,
                         QVariant::fromValue(NdiSourceResolution{m_source, QSize(frame.width, frame.height)}));
    }
    if (frame.format != NdiReceiver::PixelFormat::Rgba && frame.format != NdiReceiver::PixelFormat::Rgbx)
        Pylon::printErrorLocation("Logic error: '(videoData.FourCC == NDIlib_FourCC_type_RGBA) || "
                                  "(videoData.FourCC == NDIlib_FourCC_type_RGBX)' is FALSE",
                                  __LINE__, __FILE__);
    // Only R, G and B are taken; the fourth byte may hold anything, so Qt's RGBX format
    // (which requires it to be 255) is not used.
    const QRect whole(0, 0, frame.width, frame.height);
    // A crop that reaches outside is cut to the frame: 400 wide from x = 1800 in a 1920 wide frame
    // leaves 120 columns, which are then stretched to the capture size.
    const QRect crop = m_cropRect == whole ? whole : m_cropRect.intersected(whole);
    if (crop.isEmpty())
        return false;
    QImage image(crop.size(), QImage::Format_RGB888);
    if (image.isNull())
        return false;
    for (int y = 0; y < crop.height(); ++y) {
        // With stride 7680, top 2 and left 10, row 0 starts at byte 2 * 7680 + 4 * 10 = 15400.
        const uint8_t *source = frame.data + int64_t(frame.lineStride) * (crop.top() + y) + 4 * int64_t(crop.left());
        uint8_t *target = image.scanLine(y);
        for (int x = 0; x < crop.width(); ++x) {
            target[3 * x] = source[4 * x];
            target[3 * x + 1] = source[4 * x + 1];
            target[3 * x + 2] = source[4 * x + 2];
        }
    }
    if (image.size() != QSize(m_captureWidth, m_captureHeight))
        image = image.scaled(m_captureWidth, m_captureHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    m_sourceWidth = frame.width;
    m_sourceHeight = frame.height;
    return m_buffer.copyImage(image, m_captureWidth, m_captureHeight);
}

int32_t NdiCaptureDevice::releaseFrame(const uint8_t **data)
{
    // Nothing is freed: the pointer led into m_buffer, which the device keeps.
    if (data)
        *data = nullptr;
    return Ok;
}
