#pragma once

// The side panel of the Video Input view: six titled sections over the working preset's
// video input (source, genlock, image, viewport, scaling, offset), with the model's commands
// on the section headers. It opens the show options at their EDID tab and explains a
// missing or slow input.

#include "templates/translatable_widget.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>

class GroupSectionBox;
class ScreenInputSelector;

namespace VideoInput {
class GenlockModel;
class NdiModel;
class RudarViewportModel;
class ScreenModel;
class VideoInputConfigPropertyModel;
} // namespace VideoInput

// The application's source lists the panel shows, and the capture sources it offers.
struct VideoInputPanelSources
{
    VideoInput::RudarViewportModel *viewports = nullptr;
    VideoInput::NdiModel *ndi = nullptr;
    VideoInput::ScreenModel *screens = nullptr;
    VideoInput::GenlockModel *genlock = nullptr;
    int supportedSources = 0;
};

class VideoInputConfigWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT
public:
    VideoInputConfigWidget(VideoInput::VideoInputConfigPropertyModel *model, const VideoInputPanelSources &sources,
                           QWidget *parent = nullptr);
    ~VideoInputConfigWidget() override;

    void retranslate() override;
    GroupSectionBox *section(int index) const { return m_sections[size_t(index)]; }
    ScreenInputSelector *screenSelector() const { return m_selector.get(); }

    void openEdidOptions();
    void explainInput();

private:
    QPointer<VideoInput::VideoInputConfigPropertyModel> m_model;
    std::unique_ptr<ScreenInputSelector> m_selector;
    std::array<GroupSectionBox *, 6> m_sections{};
};
