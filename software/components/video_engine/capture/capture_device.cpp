/*
 * Wraps the virtual start, stop and configure of each device with the checks and bookkeeping they
 * share. Callers go through startCapture, applySettings and stopCapture, which keep m_started in
 * step with the results. That flag decides whether settings may be applied and whether a stop
 * reaches the device.
 */
#include "capture/capture_device.h"

#include "pylon_core/threads/clocks.h"

namespace {

// The source kind a preset asks for; a preset without a video part asks for kind 0.
int32_t sourceKindOf(const ShowObjects::CapturePreset &preset)
{
    const ShowObjects::VideoCaptureProperties *video = preset.getVideoProperties();
    return video ? video->sourceType : 0;
}

} // namespace

int64_t CaptureDevice::timestampUs() const
{
    return int64_t(Pylon::microsecondsNow());
}

float CaptureDevice::frameRateFor(int32_t) const
{
    return currentFrameRate();
}

bool CaptureDevice::servesSource(int32_t kind) const
{
    // The range test comes first because shifting a 32-bit value by a negative count or by 32 and
    // more is undefined.
    return kind >= 0 && kind < 32 && (m_supportedSources & (1u << uint32_t(kind))) != 0;
}

int32_t CaptureDevice::startCapture(const ShowObjects::CapturePreset &preset)
{
    int32_t result = UnsupportedSource;
    if (servesSource(sourceKindOf(preset))) {
        result = start(preset);
        // A start that fails halfway may already hold resources, so stop must cope with a partly
        // started device.
        if (result != Ok)
            stop();
    }
    m_started = result == Ok;
    return result;
}

int32_t CaptureDevice::stopCapture()
{
    int32_t result = Ok;
    // A failed start has already been stopped, so the device is not stopped twice. The sizes below
    // are cleared either way.
    if (m_started) {
        result = stop();
        m_started = false;
    }
    m_captureWidth = m_captureHeight = 0;
    m_sourceWidth = m_sourceHeight = 0;
    return result;
}

int32_t CaptureDevice::applySettings(const ShowObjects::CapturePreset &preset, int32_t fadeTimeMs)
{
    if (!m_started)
        return NeedRestart;
    if (!servesSource(sourceKindOf(preset)))
        return UnsupportedSource;
    const int32_t result = configure(preset, fadeTimeMs);
    // After a failed configure the previous preset stays, so preset() keeps describing the last
    // accepted settings.
    if (result == Ok)
        m_preset = preset;
    return result;
}

const char *captureErrorName(int32_t code)
{
    static const char *const kNames[] = {
        "Open Device",         "Invalid Size",         "Allocate Memory",
        "Create Destination",  "Destination Callback", "Destination Container",
        "DVID Input",          "Create Connection",    "Start Capture",
        "Bad Args",            "No Frame",             "No Match",
        "Timed Out",           "DVID Config",          "Analog Config",
        "Analog input",        "No Device",            "Need Reinit",
        "Get Hardware Scaler", "Init Hardware Scaler", "Write EDID",
        "No Input",            "No Timer",             "No Sync Callback",
        "Need Restart",        "Unsupported Source",   "No Hardware Info",
        "Failed to initialise Rudar shared texture",
    };
    constexpr int32_t kCount = int32_t(sizeof(kNames) / sizeof(kNames[0]));
    // Codes count from 1 and the table from 0: code 11 reads entry 10, "No Frame". Ok gives null.
    return code >= 1 && code <= kCount ? kNames[code - 1] : nullptr;
}
