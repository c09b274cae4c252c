/*
 * Holds capture settings without delivering a picture: start keeps the preset and its active area,
 * the control query reads that kept preset, and grabFrame answers that there is no input. The EDID
 * query merges the base setup resolutions with those of variants 0 and 1 into one set, so
 * duplicates fall away.
 */
#include "capture/setup_capture_device.h"

#include "capture/capture_resolutions.h"

namespace {

// Image-control kinds: 0 hue, 1 tint, 2 saturation.
const std::set<int32_t> kDviControls{0, 2};
const std::set<int32_t> kHdmiControls{1, 2};

} // namespace

SetupCaptureDevice::SetupCaptureDevice(uint32_t sources)
{
    m_supportedSources = sources;
}

SetupCaptureDevice::~SetupCaptureDevice()
{
    stop();
}

std::set<int32_t> SetupCaptureDevice::supportedControls() const
{
    const ShowObjects::VideoCaptureProperties *video = m_preset.getVideoProperties();
    // Without a video part in the kept preset, as may be the case before start, the DVI controls
    // are offered; a source kind outside the switch gets an empty set.
    if (!video)
        return kDviControls;
    switch (video->sourceType) {
    case ShowObjects::CaptureSource_HDMI:
        return kHdmiControls;
    case ShowObjects::CaptureSource_DVI:
    case ShowObjects::CaptureSource_HDSDI:
    case ShowObjects::CaptureSource_HDSDI_B:
        return kDviControls;
    default:
        return {};
    }
}

std::set<ShowObjects::EdidResolution> SetupCaptureDevice::supportedEdidResolutions() const
{
    EdidResolutionSet all = baseSetupResolutions();
    for (int variant : {0, 1}) {
        const EdidResolutionSet set = supportedResolutionsForVariant(variant);
        all.insert(set.begin(), set.end());
    }
    return all;
}

int32_t SetupCaptureDevice::grabFrame(const uint8_t **data, uint32_t *, uint32_t *, int32_t)
{
    if (data)
        *data = nullptr;
    return NoInput;
}

int32_t SetupCaptureDevice::start(const ShowObjects::CapturePreset &preset)
{
    // A preset without a video part leaves the earlier width and height standing but still
    // replaces the kept preset.
    if (const ShowObjects::VideoCaptureProperties *video = preset.getVideoProperties()) {
        m_captureWidth = video->activeArea.width();
        m_captureHeight = video->activeArea.height();
    }
    m_preset = preset;
    return Ok;
}

int32_t SetupCaptureDevice::stop()
{
    m_captureWidth = 0;
    return Ok;
}
