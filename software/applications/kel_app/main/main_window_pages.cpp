// The pages of the open show and the switching between Views.

#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/alignment_bar_widget.h"
#include "kel_app/main/preset_recall.h"
#include "kel_app/main/screen_lock_store.h"
#include "kel_app/main/video_mode_control.h"
#include "kel_app/main/show_access.h"
#include "kel_app/archive_commands/pending_edits.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/project/project_properties.h"
#include "kel_app/main/show_file_dialogs.h"
#include "models/proxy_action.h"
#include "kel_app/widgets/device_setup/device_actions.h"
#include "kel_app/widgets/device_setup/panel_settings_widget.h"
#include "kel_app/widgets/devices/configured_devices_widget.h"
#include "kel_app/widgets/devices/device_properties_widget.h"
#include "kel_app/widgets/devices/discovered_devices_widget.h"
#include "kel_app/widgets/fixtures/fixture_dispenser.h"
#include "kel_app/widgets/fixture_types/variable_size_dialog.h"
#include "kel_app/widgets/fixtures/fixture_properties_widget.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"
#include "network_comms/controller/node_controller.h"
#include "plan_colour_scheme.h"
#include "kel_plan_scene.h"
#include "kel_plan_view.h"
#include "plan_transform_controller.h"
#include "plan_view.h"
#include "live_plan_scene.h"
#include "kel_app/main/video_input_services.h"
#include "appengine/video_input/video_input_config_model.h"
#include "kel_app/gui_common/widgets/log_viewer.h"
#include "kel_app/widgets/thermal/thermal_throttling_page.h"
#include "appengine/thermal/model/device_temperature_model.h"
#include "appengine/thermal/state/thermal_manager.h"
#include "kel_selection_manager.h"
#include "containers/semi_scroll_area.h"
#include "containers/shrink_wrapped_stacked_widget.h"

#include <QActionGroup>
#include <QFrame>
#include <QWidgetAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListView>
#include <QStackedWidget>
#include <QSplitter>
#include <QTabBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <set>

namespace {

// Keeps the side panel's selection observer as long as the side-panel stack lives.
struct SidePanelFollower : QObject
{
    using QObject::QObject;
    std::unique_ptr<SelectionManager::Transponder> observer;
};

// The page that shows each View.
MainWindow::Page pageOf(MainWindow::View view)
{
    switch (view) {
    case MainWindow::VideoInput:
    case MainWindow::Live:
        return MainWindow::LivePage;
    case MainWindow::RemoteControls:
        return MainWindow::RemoteControlsPage;
    case MainWindow::Colour:
        return MainWindow::ColourPage;
    case MainWindow::ThermalThrottling:
        return MainWindow::ThermalPage;
    default:
        return MainWindow::SetupPage;
    }
}

} // namespace

// Each page is a holder that the subsystems behind it fill; a page whose content is not part
// of the program stays empty and its View cannot be chosen.
void MainWindow::buildPages()
{
    closePages();
    m_pageStack = new QStackedWidget(this);
    m_centralLayout->addWidget(m_pageStack, 0, 0);
    const char *const names[] = {"setupPage", "livePage", "remoteControlsPage", "colourTargetsPage",
                                 "thermalThrottlingPage"};
    for (const char *name : names) {
        auto *holder = new QWidget(this);
        holder->setObjectName(QLatin1String(name));
        auto *layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        m_pageStack->addWidget(holder);
    }
    fillPages();
    m_importExport->setEnabled(true);
    m_showOptions->setEnabled(true);
    m_alignmentBar = new AligmentBarWidget(m_videoOutput.get(), this);
    m_alignmentBar->hide();
    m_alignmentBar->lower();
    m_alignmentBarShown = false;
    watchShow();
    refreshDeviceStatus();
    const auto properties = Archive::objectCast<ShowObjects::ProjectProperties>(
        showObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId, false));
    setBackgroundImageModesEnabled(properties && !properties->backgroundImage.isEmpty());
    syncDisplayModeActions(properties.get(), nullptr);
    setView(Setup);
    // A show saved while locked opens locked.
    const std::optional<QString> passcode = ScreenLockStore::read();
    setLocked(passcode && !passcode->isEmpty());
    // The presets the show keeps locked are applied again, each once, lowest slot first.
    if (properties && m_presetRecall) {
        std::set<uint32_t> locked;
        for (uint32_t slot : {properties->lockedGlobalPreset, properties->lockedVideoPreset,
                              properties->lockedSetupPreset, properties->lockedFeaturePreset}) {
            if (slot != 0xFFFFFFFFu)
                locked.insert(slot);
        }
        // Nobody asked for these recalls: a refusal is said in the status bar.
        for (uint32_t slot : locked)
            noteRefusedRecall(int(slot), m_presetRecall->recallPreset(int(slot), 0));
    }
}

// The pages whose content is part of the program: the Setup plan, the Live plan and the
// thermal throttling page.
void MainWindow::fillPages()
{
    const PlanColourScheme scheme = PlanColourScheme::forTheme(m_application->currentTheme());

    QWidget *setupPage = page(SetupPage);
    auto *setupScene = new KELPlanScene(scheme, setupPage);
    setupScene->applyWorkspace();
    auto *setupView = new KelPlanView(setupPage);
    setupView->setTransformController(planTransform());
    setupView->setPlanScene(setupScene);
    // The panel column on the left, the plan with the side-panel stack below it on the right.
    auto *setupSplitter = new QSplitter(Qt::Horizontal, setupPage);
    setupSplitter->setObjectName(QStringLiteral("setupSplitter"));
    setupSplitter->addWidget(buildSetupPanels(setupScene, setupSplitter));
    auto *planPane = new QWidget(setupSplitter);
    auto *planLayout = new QVBoxLayout(planPane);
    planLayout->setContentsMargins(0, 0, 0, 0);
    planLayout->setSpacing(0);
    planLayout->addWidget(setupView, 1);
    planLayout->addWidget(buildSidePanelStack(planPane), 0);
    setupSplitter->addWidget(planPane);
    setupSplitter->setStretchFactor(1, 1);
    setupSplitter->setCollapsible(1, false);
    setupPage->layout()->addWidget(setupSplitter);
    buildSetupTools(setupScene);
    wireSetupPlan(setupScene, setupView);
    setViewAvailable(Setup, true);

    QWidget *livePage = page(LivePage);
    auto *liveScene = new LivePlanScene(scheme, livePage);
    auto *liveView = new PlanView(livePage);
    liveView->setTransformController(planTransform());
    liveView->setPlanScene(liveScene);
    buildLivePageLayout(livePage, liveView);
    // Fixture types cannot be picked while the space bar drags either plan.
    if (auto *dispenser = setupPage->findChild<FixtureDispenser *>()) {
        for (PlanView *plan : {static_cast<PlanView *>(setupView), liveView})
            connect(plan, &PlanView::spaceBarPressed, dispenser, [dispenser](bool held) {
                if (QListView *types = dispenser->typeList())
                    types->setEnabled(!held);
            });
    }
    setViewAvailable(Live, true);
    buildVideoInputPanel(livePage);
    buildLiveLog();
    // The active area dragged in the Video Input view moves the video offset once dropped.
    connect(liveScene, &LivePlanScene::activeAreaDragged, this, [this](const QPoint &delta, bool final) {
        VideoInputServices *services = m_application->videoInputServices();
        if (final && services)
            services->configModel()->applyDelta(VideoInput::VideoInputConfigPropertyModel::Offset, delta);
    });

    fillRemoteControlsPage();

    fillThermalPage();
    fillColourPage();
    fillCalibrationViews();
    equalizeSidePanelsOnFirstShow();
}

// The Setup page's panel column: placing fixtures, the devices and, in its holder below
// them, the global screen settings; the column scrolls rather than making the window taller.
QWidget *MainWindow::buildSetupPanels(KELPlanScene *scene, QWidget *parent)
{
    auto *scroll = new SemiScrollArea(Qt::Vertical, parent);
    scroll->setObjectName(QStringLiteral("setupPanelColumn"));
    scroll->setFrameStyle(QFrame::NoFrame);
    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    auto *panels = new QSplitter(Qt::Vertical, column);
    panels->setObjectName(QStringLiteral("setupPanels"));
    panels->setChildrenCollapsible(false);
    panels->setHandleWidth(4);
    columnLayout->addWidget(panels, 1);

    auto *dispenser = new FixtureDispenser(panels);
    connect(dispenser, &FixtureDispenser::startAddingFixture, scene, &KELPlanScene::startAddingFixture);
    connect(dispenser, &FixtureDispenser::stopAddingFixture, scene, &KELPlanScene::stopAddingFixture);
    connect(scene, &KELPlanScene::fixtureAdded, dispenser, &FixtureDispenser::onFixtureAdded);
    connect(scene, &KELPlanScene::fixtureNumLimitReached, dispenser, &FixtureDispenser::cancelAdding);
    panels->addWidget(dispenser);

    QList<QAction *> deviceActions;
    if (DeviceActions *actions = m_application->deviceActions())
        deviceActions = {actions->highlightSelectedAction(), actions->lightAllAction()};
    panels->addWidget(new ConfiguredDevicesWidget(deviceActions, panels));
    Video::DmxOverrides *overrides = m_application->dmxOverrides().get();
    panels->addWidget(new DiscoveredDevicesWidget(m_application->firmwareLibrary(), overrides, NodeController::instance(),
                                                  panels));
    auto *holder = new QFrame(panels);
    holder->setObjectName(QStringLiteral("panelSettingsHolder"));
    auto *holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    panels->addWidget(holder);
    for (int i = 0; i < 3; ++i)
        panels->setStretchFactor(i, 1);
    panels->setStretchFactor(3, 0);
    scroll->setWidget(column);
    return scroll;
}

// Below the Setup plan: the panel that edits what is selected, or the calibration panel of
// the View. The calibration views add theirs.
QWidget *MainWindow::buildSidePanelStack(QWidget *parent)
{
    auto *stack = new ShrinkWrappedStackedWidget(parent);
    stack->setObjectName(QStringLiteral("sidePanelStack"));
    stack->setShrinkFlags(ShrinkWrappedStackedWidget::FullWidth);
    stack->addWidget(new FixturePropertiesWidget(stack));
    Video::DmxOverrides *overrides = m_application->dmxOverrides().get();
    stack->addWidget(new DevicePropertiesWidget(m_application->firmwareLibrary(), overrides, stack));
    stack->hide();
    m_sidePanelStack = stack;
    // The panel follows the selection for as long as the stack exists.
    if (KELSelectionManager *manager = KELSelectionManager::instance()) {
        auto *follower = new SidePanelFollower(stack);
        follower->observer = manager->makeTransponder([this](const IdChangeSet &, const IdChangeSet &) {
            updateSidePanel(m_view);
        });
    }
    return stack;
}

void MainWindow::closePages()
{
    if (!m_pageStack)
        return;
    // Edits still held back go into the show while the pages that made them are whole.
    PendingEdits::commitAll();
    m_pageStack->hide();
    m_importExport->setEnabled(false);
    if (m_screenLocked || m_savedView != Invalid) {
        m_screenLocked = false;
        m_savedView = Invalid;
        m_toolBar->show();
        m_lockBanner->hide();
    }
    setView(Invalid);
    m_undoStack.clear();
    closeThermalIndicator();
    m_showOptions->setEnabled(false);
    // The views let go of their scenes before either goes.
    for (PlanView *view : m_pageStack->findChildren<PlanView *>())
        view->setPlanScene(nullptr);
    setPlanAreaQuery({});
    releaseCalibrationPlan();
    closeRemoteControls();
    for (View view : {Setup, VideoInput, Live, ThermalThrottling, Colour, CalibTweaker, EdgeCompensation})
        m_availableViews.removeAll(view);
    delete m_pageStack;
    m_pageStack = nullptr;
    qDeleteAll(m_showWatchers);
    m_showWatchers.clear();
    closeSetupTools();
    delete m_alignmentBar;
    m_alignmentBar = nullptr;
    m_alignmentBarShown = false;
    resetStatusBar();
}

QWidget *MainWindow::page(Page page) const
{
    return m_pageStack ? m_pageStack->widget(int(page)) : nullptr;
}

void MainWindow::setViewAvailable(View view, bool available)
{
    m_availableViews.removeAll(view);
    if (available)
        m_availableViews.append(view);
    updateViewActions();
}

bool MainWindow::isViewAvailable(View view) const
{
    return m_availableViews.contains(view);
}

void MainWindow::setView(View view)
{
    // An edit still held back lands while the page it was made on is the one shown.
    if (view != m_view)
        PendingEdits::commitAll();
    followViewInSetupTools(view);
    // Without a show the display goes back to live video.
    if (view == Invalid)
        m_videoModeControl->setVideoMode(VideoModeControl::LiveVideo);
    if (view != Invalid && m_pageStack)
        m_pageStack->setCurrentIndex(int(pageOf(view)));
    // The device tree is shared with the Setup page: the tab gives it this page's flags again.
    if (view == RemoteControls && m_remoteControlsPage)
        m_remoteControlsPage->onTabChanged(m_remoteControlsPage->tabBar()->currentIndex());
    placePanelSettings(view);
    m_advanced->setChecked(view >= Colour && view <= EdgeCompensation);
    onColourViewChange(m_view, view);
    onCalibrationViewChange(m_view, view);
    showSetupPanelsFor(view);
    m_view = view;
    showVideoInputPanel(view);
    m_editActions.setView(int(view));
    m_editActions.setCalibrationMode(view == CalibTweaker || view == EdgeCompensation);
    updateViewActions();
    updateViewModesIcon();
}

void MainWindow::updateViewSwitchEnabled()
{
    const bool usable = m_view != Invalid && !calibrationBusyInView();
    for (QAction *view : m_viewGroup->actions()) {
        const View target = view->data().value<View>();
        view->setEnabled((usable || (m_view != Invalid && target == CalibTweaker)) && isViewAvailable(target));
    }
    m_showfiles->setEnabled(m_showFileDialogs != nullptr && (usable || m_view == Invalid));
    m_lock->setEnabled(usable && m_passcodePrompt != nullptr);
}

void MainWindow::updateViewActions()
{
    updateViewSwitchEnabled();

    {
        const QSignalBlocker blocker(m_viewGroup);
        if (QAction *checked = m_viewGroup->checkedAction()) {
            if (checked->data().value<View>() != m_view) {
                m_viewGroup->setExclusive(false);
                checked->setChecked(false);
                m_viewGroup->setExclusive(true);
            }
        }
        if (m_view != Invalid) {
            if (QAction *current = viewAction(m_view))
                current->setChecked(true);
        }
    }

    m_advanced->setEnabled(m_view != Invalid);
    m_tools->setEnabled(m_view == Setup);
    m_layoutWizard->setEnabled(m_view == Setup);
    updateToolLaunchers();
    for (QAction *output : {m_videoModeControl->blackoutAction(), m_videoModeControl->freezeAction(),
                            m_videoModeControl->testPatternAction(), m_videoModeControl->testPatternOverrideAction(),
                            static_cast<QAction *>(m_videoModeControl->patternListAction())})
        output->setEnabled(m_view != Invalid);
    enableRemoteControlTools(m_view != Invalid);
    m_viewModes->setEnabled(m_view == Setup || m_view == VideoInput || m_view == Live);
    m_setupModeGroup->setVisible(m_view == Setup);
    m_liveModeGroup->setVisible(m_view == VideoInput || m_view == Live);
    updatePlanZoomTargets();
    updateColourZoomTargets();
}

void MainWindow::updateViewModesIcon()
{
    QActionGroup *group = nullptr;
    if (m_view == Invalid || m_view == Setup)
        group = m_setupModeGroup;
    else if (m_view == VideoInput || m_view == Live)
        group = m_liveModeGroup;
    if (!group)
        return;
    if (QAction *checked = group->checkedAction())
        m_viewModes->setIcon(checked->icon());
}

// The Live view's page of the side stack: the recent log, whose save captures diagnostics.
void MainWindow::buildLiveLog()
{
    if (!m_liveSideStack)
        return;
    auto *log = new LogViewer(m_liveSideStack);
    log->setObjectName(QStringLiteral("logViewer"));
    connect(log, &LogViewer::saveToUSBClicked, m_application, &KelApplication::captureDiagnostics);
    m_liveSideStack->addWidget(log);
}

// The panel goes with the page in whose holder it sits when the show closes.
void MainWindow::placePanelSettings(View view)
{
    if (!m_panelSettings || view == Invalid)
        return;
    QWidget *shown = page(pageOf(view));
    auto *holder = shown ? shown->findChild<QFrame *>(QStringLiteral("panelSettingsHolder")) : nullptr;
    if (!holder || m_panelSettings->parentWidget() == holder)
        return;
    holder->layout()->addWidget(m_panelSettings);
    m_panelSettings->show();
}
