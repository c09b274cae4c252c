#pragma once

#include "capture/capture_device.h"
#include "capture/frame_buffer.h"
#include "capture/frame_pacer.h"

#include <QPointer>
#include <QRect>

#include <memory>

class GuiScreenGrab;
class QScreen;
class X11ShmScreenGrab;

// Captures a region of one of the desktop's screens ("Screen", source kind 5), at the screen's
// refresh rate. On X11 the picture comes through the X server's shared memory straight into
// the frame buffer, on the grabbing thread; elsewhere, and where the server lacks that, through
// QScreen::grabWindow, which the GUI thread makes for it (GuiScreenGrab).
class ScreenCaptureDevice : public CaptureDevice
{
public:
    // Grabs in a row, slow or on time, before the rate is reported as changed.
    static constexpr int32_t kRateHysteresis = 9;
    enum class GrabPath { Automatic, QtOnly };

    // `QtOnly` never uses the shared memory (tests compare the two paths).
    explicit ScreenCaptureDevice(CaptureClock &clock = CaptureClock::system(), GrabPath path = GrabPath::Automatic);
    ~ScreenCaptureDevice() override;

    QString name() const override { return QStringLiteral("Screen"); }
    int32_t initialise(const std::set<ShowObjects::EdidResolution> &) override { return Ok; }
    void uninitialise() override { stop(); }

    int32_t grabFrame(const uint8_t **data, uint32_t *width, uint32_t *height, int32_t waitMs) override;
    int32_t releaseFrame(const uint8_t **data) override;
    float currentFrameRate() const override { return m_pacer.currentRate(); }
    float frameRateFor(int32_t) const override { return 0.0f; }

    int32_t start(const ShowObjects::CapturePreset &preset) override;
    int32_t stop() override { return Ok; }
    int32_t configure(const ShowObjects::CapturePreset &preset, int32_t fadeTimeMs) override;

    bool keepingUp() const { return m_keepingUp; }
    // Whether grabs go through the X server's shared memory.
    bool usesSharedMemory() const { return m_sharedGrab != nullptr; }

private:
    bool fetchFrame();
    bool fetchShared();
    bool fetchThroughGui();
    void openSharedGrab();
    void watchRate(int64_t elapsedUs);

    FrameBuffer m_buffer;
    size_t m_usedLength = 0;
    QRect m_grabRegion;
    // The screen's place and size in the X screen's pixels, as configured.
    QRect m_screenGeometry;
    int32_t m_sourceKind = 0;
    QPointer<QScreen> m_screen;
    FramePacer m_pacer;
    GrabPath m_path;
    std::unique_ptr<X11ShmScreenGrab> m_sharedGrab;
    std::unique_ptr<GuiScreenGrab> m_guiGrab;
    // The buffer holds a picture of the configured region: handed out again while the GUI
    // thread is too busy to grab a new one.
    bool m_hasPicture = false;
    // A failed grab was logged, and none has succeeded since.
    bool m_grabFailureSaid = false;
    int32_t m_slowGrabs = 0;
    int32_t m_onTimeGrabs = 0;
    bool m_keepingUp = false;
};
