#pragma once

#include "capture/capture_device.h"
#include "capture/frame_buffer.h"
#include "capture/frame_pacer.h"

#include <QPointer>
#include <QRect>

class QImage;
class QScreen;

// Captures a region of one of the desktop's screens ("Screen", source kind 5).
class ScreenCaptureDevice : public CaptureDevice
{
public:
    // Grabs in a row, slow or on time, before the rate is reported as changed.
    static constexpr int32_t kRateHysteresis = 9;

    explicit ScreenCaptureDevice(CaptureClock &clock = CaptureClock::system());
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

private:
    bool fetchFrame();
    QImage grabRegion(QScreen *screen) const;
    void watchRate(int64_t elapsedMs);

    FrameBuffer m_buffer;
    size_t m_usedLength = 0;
    QRect m_grabRegion;
    int32_t m_sourceKind = 0;
    QPointer<QScreen> m_screen;
    int32_t m_displayRate = 50;
    FramePacer m_pacer;
    int32_t m_slowGrabs = 0;
    int32_t m_onTimeGrabs = 0;
    bool m_keepingUp = false;
};
