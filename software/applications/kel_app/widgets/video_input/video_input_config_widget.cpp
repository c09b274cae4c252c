/*
 * Assembles the side panel from six section boxes at fixed positions and fills each with the
 * editor and header actions for one part of the video input. The editors work on the shared
 * property model by themselves; this class only adds titles, separators and two commands triggered
 * from the first section's header. One command runs the options dialog, the other reads the status
 * values from the model and turns them into a message. The constructor needs a model, while later
 * calls allow for one that has been destroyed.
 */
#include "widgets/video_input/video_input_config_widget.h"

#include "widgets/video_input/genlock_widget.h"
#include "widgets/video_input/screen_input_selector.h"
#include "widgets/video_input/video_image_controls_widget.h"
#include "widgets/video_input/video_input_widget.h"
#include "widgets/video_input/viewport_scaling_offset_widgets.h"

#include "appengine/video_input/source_list_models.h"
#include "appengine/video_input/video_input_config_model.h"
#include "kel_app/widgets/dialogs/project_options_dialog.h"

#include "api/video.h"
#include "prompt/prompt.h"
#include "sections/group_section_box.h"
#include "sections/styled_line.h"
#include "show_objects/objects/presets/video_capture_properties.h"

#include <QCoreApplication>
#include <QAction>
#include <QVBoxLayout>

using namespace VideoInput;
using Model = VideoInputConfigPropertyModel;

namespace {

// All strings here are looked up in the "QWidget" translation context; a string without a
// translation comes back unchanged.
QString text(const char *source)
{
    return QCoreApplication::translate("QWidget", source);
}

} // namespace

VideoInputConfigWidget::VideoInputConfigWidget(Model *model, const VideoInputPanelSources &sources, QWidget *parent)
    : TranslatableWidget<QWidget>(parent)
    , m_model(model)
{
    setMinimumWidth(200);
    // The boxes must exist before anything below uses them. Their index is their identity: the
    // constructor, the titles in retranslate() and callers of section() all rely on the same order
    // from 0 to 5.
    for (auto &section : m_sections)
        section = new GroupSectionBox(this);

    auto *input = new VideoInputWidget(model, sources.supportedSources, sources.viewports, sources.ndi, sources.screens);
    connect(model->action(Model::EdidAction), &QAction::triggered, this, &VideoInputConfigWidget::openEdidOptions);
    connect(model->action(Model::MoreInfoAction), &QAction::triggered, this, &VideoInputConfigWidget::explainInput);
    m_sections[0]->addAction(model->action(Model::EdidAction));
    m_sections[0]->addAction(model->action(Model::MoreInfoAction));
    m_sections[0]->setWidget(input);

    // Without a genlock model the box stays in the array, hidden and empty, so the indices of the
    // sections after it do not shift.
    if (sources.genlock)
        m_sections[1]->setWidget(new GenlockWidget(sources.genlock));
    else
        m_sections[1]->hide();

    m_sections[2]->addAction(model->action(Model::ResetImageAction));
    m_sections[2]->setWidget(new VideoImageControlsWidget(model));

    // Created before the section is filled, since the two actions added next belong to the
    // selector.
    m_selector = std::make_unique<ScreenInputSelector>(model, sources.screens);
    m_sections[3]->addAction(m_selector->showAction());
    m_sections[3]->addAction(m_selector->lockAction());
    m_sections[3]->addAction(model->action(Model::ResetViewportAction));
    m_sections[3]->setWidget(new VideoViewportWidget(model));

    m_sections[4]->addAction(model->action(Model::ResetScalingAction));
    m_sections[4]->setWidget(new VideoScalingWidget(model));

    m_sections[5]->addAction(model->action(Model::ResetOffsetAction));
    m_sections[5]->setWidget(new VideoOffsetWidget(model));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (size_t i = 0; i < m_sections.size(); ++i) {
        // A line goes in front of every section but the first, which makes five lines for six
        // sections.
        if (i > 0) {
            auto *line = new StyledLine(Qt::Horizontal, this);
            line->setLineWidth(4);
            layout->addWidget(line);
        }
        layout->addWidget(m_sections[i]);
    }
}

// Defined here, where ScreenInputSelector is a complete type, because the header only declares it
// and unique_ptr needs the full type to delete it. The reset destroys the selector while the
// section boxes that were given its actions still exist; as child widgets they go later, with the
// QWidget base.
VideoInputConfigWidget::~VideoInputConfigWidget()
{
    m_selector.reset();
}

void VideoInputConfigWidget::retranslate()
{
    // m_model is a QPointer and turns null when the model is destroyed, so the panel can outlive
    // it.
    if (m_model)
        m_model->retranslate();
    // Must follow the order in which the constructor fills the sections: index 3, for example, is
    // "Video Viewport" and holds the VideoViewportWidget.
    const char *titles[6] = {"Video Input", "Genlock", "Image", "Video Viewport", "Video Scaling", "Video Offset"};
    for (size_t i = 0; i < m_sections.size(); ++i)
        m_sections[i]->setTitle(text(titles[i]));
    if (m_selector)
        m_selector->retranslate();
}

void VideoInputConfigWidget::openEdidOptions()
{
    // The tab is chosen before exec(), which does not return until the dialog is closed.
    ProjectOptionsDialog dialog(this);
    dialog.showTab(true);
    dialog.exec();
}

// Shows at most one message. A missing source is checked first and ends the method, so the frame
// rate is looked at only when the source is not missing; if neither applies, nothing appears.
void VideoInputConfigWidget::explainInput()
{
    if (!m_model)
        return;
    bool ok = false;
    // A status that cannot be read as a number counts as 0.
    int status = m_model->value(Model::SourceStatusId).toInt(&ok);
    if (!ok)
        status = 0;
    if (status == SourceMissing) {
        QString title;
        QString message;
        // Only these three kinds have a text of their own. For any other kind a missing source
        // returns without a message, and without going on to the frame rate check.
        switch (m_model->value(Model::Source).toInt()) {
        case ShowObjects::CaptureSource_SCREEN:
            title = text("Screen Input Missing");
            message = text("Current preset refers to a display which is not connected.\nPlease ensure required display "
                           "is connected and detected\nby windows.");
            break;
        case ShowObjects::CaptureSource_RUDAR:
            title = text("Rudar Input Missing");
            message = text("Current preset refers to a rudar viewport for\nwhich data is not being received. Please "
                           "ensure\nhippo is running and R6-UD integration is enabled.");
            break;
        case ShowObjects::CaptureSource_NDI:
            title = text("NDI Input Missing");
            message = text("Current preset refers to a NDI source which has not been\ndiscovered on the network. "
                           "Please ensure the required source\nis connected to the network and that the source is "
                           "sending\nfrom the correct IP address with the right name");
            break;
        default: return;
        }
        Pylon::Prompt::information(this, title, message, QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    if (m_model->value(Model::FrameRateStatusId).toInt() == FrameRateSlow) {
        Pylon::Prompt::information(this, text("Refresh Rate Warning"),
                                   text("Capture device cannot achieve target frame rate of %1Hz.\nPlease use Video "
                                        "Viewport to reduce capture area.")
                                       .arg(Video::displayRefreshRate()),
                                   QMessageBox::Ok, QMessageBox::NoButton);
    }
}
