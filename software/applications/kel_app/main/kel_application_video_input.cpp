// What the application answers and forwards for the video input: the capture sources and
// EDID modes a new show is made for, the video engine's events and the preset array's changes.
#include "kel_app/main/kel_application.h"

#include "kel_app/main/video_input_services.h"
#include "kel_app/widgets/dialogs/project_options_dialog.h"
#include "kel_app/widgets/video_input/edid_widget.h"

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

// The show options' "EDID Settings" tab offers what the set-up capture device supports; a
// mode that stays chosen keeps its preferred flag. A stored mode the device does not offer
// cannot be unchosen there, so it stays as stored (a show made for another card keeps its modes).
void KelApplication::registerEdidOptionsTab()
{
    ProjectOptionsTabs::setEdidFactory([](QWidget *parent) {
        bool valid = false;
        const std::set<ShowObjects::EdidResolution> offered = Video::supportedEdidResolutions(valid);
        auto *widget = new EdidWidget(offered, parent);
        auto loaded = std::make_shared<QVector<ShowObjects::EdidResolution>>();
        ProjectOptionsTab tab;
        tab.widget = widget;
        tab.load = [widget, loaded](const ProjectOptions &options) {
            *loaded = options.edidResolutions;
            widget->setSelectedResolutions(std::set<ShowObjects::EdidResolution>(options.edidResolutions.cbegin(),
                                                                                options.edidResolutions.cend()));
        };
        tab.read = [widget, loaded, offered](ProjectOptions &options) {
            std::set<ShowObjects::EdidResolution> kept = widget->selectedResolutions();
            for (const ShowObjects::EdidResolution &mode : *loaded) {
                if (!offered.count(mode))
                    kept.insert(mode);
            }
            QVector<ShowObjects::EdidResolution> chosen;
            for (ShowObjects::EdidResolution mode : kept) {
                const int before = loaded->indexOf(mode);
                if (before >= 0)
                    mode.preferred = loaded->at(before).preferred;
                chosen.append(mode);
            }
            options.edidResolutions = chosen;
        };
        return tab;
    });
}
