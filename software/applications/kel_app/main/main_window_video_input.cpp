// The Video Input view shows the live page with the video input panel beside the plan; the
// Live view shows the same page without it.
#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/video_input_services.h"

#include "appengine/video_input/source_list_models.h"

#include "appengine/video_input/video_input_config_model.h"
#include "kel_app/widgets/video_input/presets_widget.h"
#include "kel_app/widgets/video_input/video_input_config_widget.h"
#include "kel_app/widgets/video_input/video_input_wizard.h"

#include "pylon_core/archive/archive_transponders.h"
#include "show_objects/objects/catalogue/show_types.h"

#include "api/video.h"
#include "live_plan_scene.h"
#include "kel_app/gui_common/widgets/log_viewer.h"

#include <QHBoxLayout>
#include <QAction>
#include <QLayout>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

// Builds the side panel and the presets bar once the live page exists. Without the services
// neither is made, and m_videoInputPanel and m_presetsBar are left as they were, which the methods
// below test before using them.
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
    // The holder follows the scroll area's width. As the horizontal bar is off, content wider than
    // the view could not be reached, hence the minimum width set below.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget(scroll);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new VideoInputConfigWidget(services->configModel(), sources, holder));
    // The stretch takes the spare height, so the configuration widget stays at the top of a tall
    // panel.
    column->addStretch(1);
    scroll->setWidget(holder);
    scroll->setMinimumWidth(320);
    // Besides giving access to the panel, this pointer marks it as built: the wizard action is
    // enabled, and the wizard opened, only when it is set.
    m_videoInputPanel = scroll;
    if (m_liveSideStack)
        m_liveSideStack->addWidget(scroll);

    // The presets bar runs along the bottom of the plan in both views.
    auto *planColumn = livePage->findChild<QSplitter *>(QStringLiteral("livePlanColumn"));
    m_presetsBar = new PresetsWidget(services->presetManager(), planColumn);
    m_presetsBar->setObjectName(QStringLiteral("presetsBar"));
    m_presetsBar->setMaximumHeight(160);
    if (planColumn) {
        planColumn->addWidget(m_presetsBar);
        // Stretch factors go by position in the splitter. With the plan at 0 and the bar added
        // after it at 1, extra height goes to the plan and the bar keeps its own.
        planColumn->setStretchFactor(0, 1);
        planColumn->setStretchFactor(1, 0);
    }
    auto *active = new Archive::ObjectTransponder(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ActivePresetInfoId, 0,
                                                  m_presetsBar);
    connect(active, &Archive::ObjectTransponder::objectChanged, m_presetsBar, &PresetsWidget::onActivePresetChanged);
    setViewAvailable(VideoInput, true);
    connect(m_videoInputWizard, &QAction::triggered, this, &MainWindow::openVideoInputWizard, Qt::UniqueConnection);
}

// Sets up the shared live page for the given view. Everything switched on for VideoInput is
// switched off for any other view, so this has to run on each change between the two.
void MainWindow::showVideoInputPanel(View view)
{
    showLiveSidePage(view);
    // The active area is dragged only where the video input is set up.
    if (QWidget *live = page(LivePage)) {
        // The search goes through all descendants of the page, so the scene is found only while it
        // is owned somewhere below it.
        if (auto *scene = live->findChild<LivePlanScene *>())
            scene->setActiveAreaDraggable(view == VideoInput);
    }
    // Recording, renaming and locking belong to the Video Input view.
    if (m_presetsBar)
        m_presetsBar->setContextMenuEnabled(view == VideoInput);
    // The action needs both the right view and a built panel; in the Live view it is disabled even
    // when the panel exists.
    m_videoInputWizard->setEnabled(view == VideoInput && m_videoInputPanel);
}

// Made anew each time, window-modal, deleted when it closes.
void MainWindow::openVideoInputWizard()
{
    VideoInputServices *services = m_application->videoInputServices();
    if (!services || !m_videoInputPanel)
        return;
    // On the heap because open() returns at once, unlike exec(): a wizard on the stack would be
    // destroyed as this method ends.
    auto *wizard = new VideoInputWizard(services->configModel(), int(Video::supportedCaptureSources()),
                                        services->viewportModel(), services->ndiModel(), services->screenModel(), this);
    wizard->setAttribute(Qt::WA_DeleteOnClose);
    wizard->open();
}
