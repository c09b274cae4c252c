#pragma once

#include "capture/capture_device.h"
#include "capture/frame_buffer.h"
#include "capture/frame_pacer.h"

#include <QRect>

#include <memory>

class QWindow;
class RudarCaptureLibrary;
struct SharedSource;

// Captures a media server's shared texture through its capture library ("Rudar", source kind
// 7). Without the library the device stays in the list and delivers nothing.
class RudarCaptureDevice : public CaptureDevice
{
public:
    // `window`: the main window whose native handle the library is initialised with.
    explicit RudarCaptureDevice(QWindow *window, CaptureClock &clock = CaptureClock::system());
    ~RudarCaptureDevice() override;

    QString name() const override { return QStringLiteral("Rudar"); }
    int32_t initialise(const std::set<ShowObjects::EdidResolution> &) override { return Ok; }
    void uninitialise() override;

    int32_t grabFrame(const uint8_t **data, uint32_t *width, uint32_t *height, int32_t waitMs) override;
    int32_t releaseFrame(const uint8_t **data) override;
    float currentFrameRate() const override { return m_pacer.currentRate(); }
    float frameRateFor(int32_t) const override { return 0.0f; }

    int32_t start(const ShowObjects::CapturePreset &preset) override;
    int32_t stop() override { return Ok; }
    int32_t configure(const ShowObjects::CapturePreset &preset, int32_t fadeTimeMs) override;

    bool libraryLoaded() const;

private:
    // Opens the shared texture of the preset's source; false without source or library.
    bool attachSharedTexture(int sourceIndex);
    bool fetchFrame();
    void watchRate(int64_t elapsedUs);

    std::unique_ptr<RudarCaptureLibrary> m_library;
    FrameBuffer m_buffer;
    size_t m_usedLength = 0;
    QRect m_grabRegion;
    int32_t m_sourceKind = 0;
    int32_t m_sourceIndex = 0;
    int32_t m_displayRate = 50;
    uint8_t m_option = 0;
    FramePacer m_pacer;
    int32_t m_slowGrabs = 0;
    int32_t m_wholeRate = 0;
    bool m_cleanedUp = false;
};
