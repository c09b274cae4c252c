#pragma once

#include "capture/capture_device.h"
#include "capture/frame_buffer.h"
#include "ndi/ndi_receiver.h"

#include <QRect>

#include <memory>

class NdiRuntime;

// Receives an NDI network stream ("NDI", source kind 8). A source that stops sending repeats
// its last frame nine times, then reports "No Frame" and reconnects every 20 misses.
class NdiCaptureDevice : public CaptureDevice
{
public:
    // Misses counted from a (re)connection: the repeats apply only once a frame has arrived.
    static constexpr int32_t kMissesAfterConnect = 10;
    static constexpr int32_t kRepeatedMisses = 9;
    static constexpr int32_t kReconnectEvery = 20;

    // `runtime` may be null or unloaded; `receivers` makes the receiver for a source (the
    // runtime's when empty).
    explicit NdiCaptureDevice(const NdiRuntime *runtime, NdiReceiverFactory receivers = {});
    ~NdiCaptureDevice() override;

    QString name() const override { return QStringLiteral("NDI"); }
    int32_t initialise(const std::set<ShowObjects::EdidResolution> &) override { return Ok; }
    void uninitialise() override { stop(); }

    int32_t grabFrame(const uint8_t **data, uint32_t *width, uint32_t *height, int32_t waitMs) override;
    int32_t releaseFrame(const uint8_t **data) override;

    int32_t start(const ShowObjects::CapturePreset &preset) override;
    int32_t stop() override;
    int32_t configure(const ShowObjects::CapturePreset &preset, int32_t fadeTimeMs) override;

    int32_t missCounter() const { return m_missCounter; }

private:
    bool runtimeLoaded() const;
    void connectReceiver();
    void handOut(const uint8_t **data, uint32_t *width, uint32_t *height);
    // Converts, crops and scales one received frame into the buffer; false when it cannot.
    bool takeFrame(const NdiReceiver::VideoFrame &frame);

    const NdiRuntime *m_runtime;
    NdiReceiverFactory m_receivers;
    FrameBuffer m_buffer;
    size_t m_usedLength = 0;
    QRect m_cropRect;
    // The receiver record.
    NdiSource m_source;
    std::unique_ptr<NdiReceiver> m_receiver;
    bool m_gotFirstFrame = false;
    int32_t m_lastWidth = -1;
    int32_t m_lastHeight = -1;
    int32_t m_missCounter = kMissesAfterConnect;
};
