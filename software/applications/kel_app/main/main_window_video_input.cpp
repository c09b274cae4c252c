// The Video Input view shows the live page with the video input panel beside the plan; the
// Live view shows the same page without it.
#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/video_input_services.h"

#include "appengine/video_input/video_input_config_model.h"
#include "kel_app/widgets/video_input/video_input_config_widget.h"

#include "api/video.h"

#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>

void MainWindow::buildVideoInputPanel(QWidget *livePage)
{
    VideoInputServices *services = m_application->videoInputServices();
    if (!services)
        return;
    VideoInputPanelSources sources;
    sources.viewports = services->viewportModel();
    sources.ndi = services->ndiModel();
    sources.screens = services->screenModel();
    sources.genlock = services->genlockModel();
    sources.supportedSources = int(Video::supportedCaptureSources());

    auto *scroll = new QScrollArea(livePage);
    scroll->setObjectName(QStringLiteral("videoInputPanel"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget(scroll);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new VideoInputConfigWidget(services->configModel(), sources, holder));
    column->addStretch(1);
    scroll->setWidget(holder);
    scroll->setMinimumWidth(320);
    scroll->hide();
    livePage->layout()->addWidget(scroll);
    m_videoInputPanel = scroll;
    setViewAvailable(VideoInput, true);
}

void MainWindow::showVideoInputPanel(View view)
{
    if (m_videoInputPanel)
        m_videoInputPanel->setVisible(view == VideoInput);
}
