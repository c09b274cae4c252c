#pragma once
// The video input part of the program, made at start-up in this order: the NDI list (taking
// the NDI capture device's frame sizes from the application's events), the media server's
// viewports, the genlock choice, the screens, the working preset's video input, the preset
// manager and the mapping-mask settings. The show life cycle, the show's changes and the
// video engine's events reach them through the calls below. It also answers the function
// keys' preset recalls.
#include "kel_app/main/preset_recall.h"

#include "pylon_core/archive/change_signals.h"

#include <QSize>

#include <memory>

class AbstractNdiSourceDiscoverer;
class QApplication;
class RudarCatcher;

namespace MappingMask {
class PropertyModel;
}

namespace VideoInput {
class GenlockModel;
class NdiModel;
class PresetManager;
class RudarViewportModel;
class ScreenModel;
class VideoInputConfigPropertyModel;
} // namespace VideoInput

class VideoInputServices : public PresetRecall
{
public:
    VideoInputServices(QApplication *application, AbstractNdiSourceDiscoverer *discoverer, RudarCatcher *catcher);
    ~VideoInputServices() override;

    // Once the show's video engine has started, and when the show closes.
    void onShowStarted();
    void onShowClosed();

    // The show's changes: the working preset (array 5, object 0) and the preset array.
    void onCapturePresetChanged(const Archive::ObjectChangeSignal &change);
    void onCapturePresetsChanged();

    // The video engine's events: captured input size, media-server viewports, NDI sources.
    void onInputSizeChanged(const QSize &size);
    void onViewportsChanged();
    void onNdiSourcesChanged();
    void retranslate();

    bool canRecallPreset(int preset) const override;
    VideoInput::RecallResult recallPreset(int preset, int flags) override;

    VideoInput::NdiModel *ndiModel() const { return m_ndi.get(); }
    VideoInput::RudarViewportModel *viewportModel() const { return m_viewports.get(); }
    VideoInput::GenlockModel *genlockModel() const { return m_genlock.get(); }
    VideoInput::ScreenModel *screenModel() const { return m_screens.get(); }
    VideoInput::VideoInputConfigPropertyModel *configModel() const { return m_config.get(); }
    VideoInput::PresetManager *presetManager() const { return m_presets.get(); }
    MappingMask::PropertyModel *mappingMaskModel() const { return m_mappingMask.get(); }

private:
    QApplication *m_application;
    std::unique_ptr<VideoInput::NdiModel> m_ndi;
    std::unique_ptr<VideoInput::RudarViewportModel> m_viewports;
    std::unique_ptr<VideoInput::GenlockModel> m_genlock;
    std::unique_ptr<VideoInput::ScreenModel> m_screens;
    std::unique_ptr<VideoInput::VideoInputConfigPropertyModel> m_config;
    std::unique_ptr<VideoInput::PresetManager> m_presets;
    std::unique_ptr<MappingMask::PropertyModel> m_mappingMask;
};
