// What the application answers and forwards for the video input: the capture sources and
// EDID modes a new show is made for, the video engine's events and the preset array's changes.
#include "kel_app/main/kel_application.h"

#include "kel_app/main/video_input_services.h"

#include "api/video.h"
#include "api/video_event.h"

unsigned KelApplication::supportedCaptureSources() const
{
    return m_videoInitialised ? Video::supportedCaptureSources() : 0u;
}

std::optional<std::set<ShowObjects::EdidResolution>> KelApplication::edidResolutions() const
{
    if (!m_videoInitialised)
        return std::nullopt;
    bool valid = false;
    std::set<ShowObjects::EdidResolution> modes = Video::supportedEdidResolutions(valid);
    if (!valid)
        return std::nullopt;
    return modes;
}

void KelApplication::onCapturePresetsChanged(const Archive::ArrayChangeSignal &)
{
    if (m_videoInput)
        m_videoInput->onCapturePresetsChanged();
}

void KelApplication::forwardVideoInputEvent(int kind, const QVariant &payload)
{
    switch (kind) {
    case VideoEvent::CaptureInputSize:
        m_videoInput->onInputSizeChanged(payload.toSize());
        break;
    case VideoEvent::MediaServerViewportsChanged:
        m_videoInput->onViewportsChanged();
        break;
    case VideoEvent::NdiSourcesChanged:
        m_videoInput->onNdiSourcesChanged();
        break;
    default:
        break;
    }
}
