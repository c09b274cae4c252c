#pragma once

#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

// One kind of video source turned into frames for the video thread. Frames are 24-bit RGB
// (R, G, B), each row padded to a multiple of 4 bytes: ((3 × width + 3) & ~3) bytes per row.
//
// Threads: `grabFrame`, `releaseFrame`, `currentFrameRate` and `setBlackout` run on the video
// thread; start, stop, initialise, uninitialise and configure run on the GUI thread or on the
// restart thread, always under the engine's capture lock. A frame handed out stays valid until
// `releaseFrame` or the next `grabFrame`.
class CaptureDevice
{
public:
    // Result codes; 0 is success. `captureErrorName` gives their names.
    enum Error : int32_t {
        Ok = 0,
        OpenDevice = 1,
        InvalidSize = 2,
        AllocateMemory = 3,
        BadArgs = 10,
        NoFrame = 11,
        TimedOut = 13,
        NoDevice = 17,
        NeedReinit = 18,
        NoInput = 22,
        NeedRestart = 25,
        UnsupportedSource = 26,
        NoHardwareInfo = 27,
        SharedTextureFailed = 28,
    };

    CaptureDevice() = default;
    CaptureDevice(const CaptureDevice &) = delete;
    CaptureDevice &operator=(const CaptureDevice &) = delete;
    virtual ~CaptureDevice() = default;

    virtual QString name() const = 0;
    virtual int32_t initialise(const std::set<ShowObjects::EdidResolution> &resolutions) = 0;
    virtual void uninitialise() = 0;
    virtual QString description() const { return QString(); }
    // Image-control kinds (0 hue, 1 tint, 2 saturation, 3 sharpness, ...) the device realises.
    virtual std::set<int32_t> supportedControls() const { return {}; }
    virtual bool isSetupDevice() const { return false; }
    virtual std::set<ShowObjects::EdidResolution> supportedEdidResolutions() const { return {}; }
    virtual long setEdidResolutions(const std::set<ShowObjects::EdidResolution> &) { return 0; }
    virtual bool isStarted() const { return m_started; }

    // Hands out the next frame in `data` (owned by the device), or returns a code with `data`
    // left null. Waits at most `waitMs` for a frame.
    virtual int32_t grabFrame(const uint8_t **data, uint32_t *width, uint32_t *height, int32_t waitMs) = 0;
    // Clears `*data`.
    virtual int32_t releaseFrame(const uint8_t **data) = 0;

    virtual void setBlackout(bool) {}
    virtual int64_t timestampUs() const;
    virtual float currentFrameRate() const { return 25.0f; }
    virtual float frameRateFor(int32_t timing) const;
    virtual void writeDump(const QString &) {}
    virtual bool idle() const { return false; }
    virtual bool tick() { return false; }

    virtual int32_t start(const ShowObjects::CapturePreset &preset) = 0;
    virtual int32_t stop() = 0;
    virtual int32_t configure(const ShowObjects::CapturePreset &preset, int32_t fadeTimeMs) = 0;

    // 26 for a source kind the device does not serve; otherwise `start`, with `stop` after a
    // failure. `isStarted` follows the result.
    int32_t startCapture(const ShowObjects::CapturePreset &preset);
    int32_t stopCapture();
    // 25 when not started, 26 for an unserved source kind, else `configure`; on success the
    // preset is kept.
    int32_t applySettings(const ShowObjects::CapturePreset &preset, int32_t fadeTimeMs);

    // The preset the device was last started or configured with; the engine reads its video
    // part's active area every frame.
    const ShowObjects::CapturePreset &preset() const { return m_preset; }
    int32_t captureWidth() const { return m_captureWidth; }
    int32_t captureHeight() const { return m_captureHeight; }
    int32_t sourceWidth() const { return m_sourceWidth; }
    int32_t sourceHeight() const { return m_sourceHeight; }
    // Bit n set: the device serves capture source kind n.
    uint32_t supportedSources() const { return m_supportedSources; }
    bool servesSource(int32_t kind) const;

protected:
    ShowObjects::CapturePreset m_preset;
    int32_t m_captureWidth = 0;
    int32_t m_captureHeight = 0;
    int32_t m_sourceWidth = 0;
    int32_t m_sourceHeight = 0;
    uint32_t m_supportedSources = 0;
    bool m_started = false;
};

using CaptureDeviceList = std::vector<std::unique_ptr<CaptureDevice>>;

// Name of a capture result code, or null for a code without one.
const char *captureErrorName(int32_t code);
