/*
 * Owns the video input models and passes the show's and the video engine's events on to them. The
 * config model is built over the viewport, NDI and screen models, and the preset manager over the
 * config model, so the members' declaration order matters: they are made in that order and
 * destroyed in reverse. onShowStarted() brings the models up to date, and onShowClosed() commits a
 * waiting edit before it resets them.
 */
#include "kel_app/main/video_input_services.h"

#include "appengine/video_input/genlock_model.h"
#include "appengine/video_input/mapping_mask_property_model.h"
#include "appengine/video_input/preset_manager.h"
#include "appengine/video_input/source_list_models.h"
#include "appengine/video_input/video_input_config_model.h"

#include <QApplication>

VideoInputServices::VideoInputServices(QApplication *application, AbstractNdiSourceDiscoverer *discoverer,
                                       RudarCatcher *catcher)
    : m_application(application)
    , m_ndi(std::make_unique<VideoInput::NdiModel>(discoverer))
    , m_viewports(std::make_unique<VideoInput::RudarViewportModel>(catcher))
    , m_genlock(std::make_unique<VideoInput::GenlockModel>())
    , m_screens(std::make_unique<VideoInput::ScreenModel>(application))
    , m_config(std::make_unique<VideoInput::VideoInputConfigPropertyModel>(m_viewports.get(), m_ndi.get(),
                                                                           m_screens.get()))
    , m_presets(std::make_unique<VideoInput::PresetManager>(m_config.get()))
    , m_mappingMask(std::make_unique<MappingMask::PropertyModel>())
{
    // A filter on the application object sees events before the objects they are meant for.
    m_application->installEventFilter(m_ndi.get());
}

VideoInputServices::~VideoInputServices()
{
    // The members are destroyed after this body, so the NDI model still exists here; the
    // application must outlive this object.
    m_application->removeEventFilter(m_ndi.get());
}

void VideoInputServices::onShowStarted()
{
    m_ndi->refresh();
    m_config->onCapturePresetChanged();
    m_genlock->onCapturePresetChanged();
    m_mappingMask->updateArea();
}

void VideoInputServices::onShowClosed()
{
    // An edit still waiting at its gate reaches the show before it is saved.
    if (m_config->editor().isGatePending())
        m_config->editor().commit();
    // The reverse of the order in onShowStarted(): the config model is reset before the NDI list
    // it was built with is cleared.
    m_mappingMask->reset();
    m_genlock->reset();
    m_config->reset();
    m_ndi->clear();
}

void VideoInputServices::onCapturePresetChanged(const Archive::ObjectChangeSignal &change)
{
    // Only the mapping mask gets the change itself; the other two are just told that there was
    // one.
    m_genlock->onCapturePresetChanged();
    m_config->onCapturePresetChanged();
    m_mappingMask->onCapturePresetChanged(change);
}

void VideoInputServices::onCapturePresetsChanged()
{
    m_ndi->rebuild();
}

void VideoInputServices::onInputSizeChanged(const QSize &size)
{
    m_config->onInputSizeChanged(size);
}

void VideoInputServices::onViewportsChanged()
{
    m_viewports->refresh();
}

void VideoInputServices::onNdiSourcesChanged()
{
    m_ndi->refresh();
}

void VideoInputServices::retranslate()
{
    m_screens->refresh();
    m_config->retranslate();
}

bool VideoInputServices::canRecallPreset(int preset) const
{
    return VideoInput::canRecallPreset(preset);
}

// The second argument is ignored, and a recall made through here counts as the operator's.
VideoInput::RecallResult VideoInputServices::recallPreset(int preset, int)
{
    return m_presets->recallPreset(preset, VideoInput::PresetManager::Origin::Operator);
}
