// The main window's remote controls: the control action manager, the tool-bar indicators of
// the control inputs and the Remote Controls page with the show changes it follows.

#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/widgets/device_setup/device_actions.h"

#include "kel_app/appengine/live_control/live_controller.h"
#include "kel_app/widgets/devices/configured_devices_widget.h"
#include "kel_app/widgets/plan/kel_selection_manager.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"

#include "remote_control/control_action_manager.h"
#include "remote_control/light_control_wizard.h"
#include "remote_control/patched_universes.h"
#include "remote_control/protocol_status_widget.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"

#include "api/video.h"
#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"

#include <QLayout>

#include <algorithm>
#include <QToolBar>

using ShowObjects::COLOUR_CONTROL_ARRAY_ID;
using ShowObjects::FIXTURE_ARRAY_ID;
using ShowObjects::FixtureDirectoryId;
using ShowObjects::GROUP_ARRAY_ID;
using ShowObjects::GlobalControlId;
using ShowObjects::MOTION_CONTROL_ARRAY_ID;
using ShowObjects::NODE_ARRAY_ID;
using ShowObjects::ONLINE_FIXTURE_ARRAY_ID;
using ShowObjects::ProjectPropertiesId;
using ShowObjects::SINGLETON_ARRAY_ID;

void MainWindow::addRemoteControlAction()
{
    m_controlActions = new ControlActionManager(m_application->dmxOverrides().get(), this);
    m_toolBar->addAction(m_controlActions->disableRemoteControlAction());
    connect(m_application, &KelApplication::fixtureTypesChanged, m_controlActions,
            &ControlActionManager::onFixtureTypesChanged);
    // A device that restarted or lost its writes is sent its light control's settings again.
    if (NodeController *nodes = NodeController::instance())
        connect(nodes, &NodeController::deviceNeedsState, m_controlActions, &ControlActionManager::sendDeviceSettings);
}

void MainWindow::addProtocolIndicators()
{
    m_protocolStatus = new ProtocolStatusWidget(this);
    m_protocolStatus->setIconSize(m_toolBar->iconSize());
    connect(m_controlActions, &ControlActionManager::updateControlStatus, m_protocolStatus,
            &ProtocolStatusWidget::setPatchedStatus);
    m_protocolStatusAction = m_toolBar->addWidget(m_protocolStatus);
}

void MainWindow::enableRemoteControlTools(bool showOpen)
{
    if (m_controlActions)
        m_controlActions->disableRemoteControlAction()->setEnabled(showOpen);
    if (m_protocolStatusAction)
        m_protocolStatusAction->setEnabled(showOpen);
}

namespace {

// The page the window keeps for its whole life.
RemoteControl::RemoteControlsPage *makeRemoteControlsPage(KelApplication *application, ControlActionManager *actions,
                                                          QWidget *parent)
{
    RemoteControl::RemoteControlsPage::Services services;
    services.library = &FixtureLibrary::instance();
    services.actionManager = actions;
    services.selection = KELSelectionManager::instance();
    // The engine copies the universe under its own lock; none received reads as empty.
    services.monitorUniverse = [](uint32_t protocol, uint16_t universe) {
        return Video::liveControlValues(protocol, universe);
    };
    services.deviceTree = [](QWidget *treeParent) { return new ConfiguredDevicesWidget({}, treeParent); };
    if (LiveController *live = application->liveController())
        services.receivedUniverses = [live] { return live->universeData(); };
    return new RemoteControl::RemoteControlsPage(std::move(services), parent);
}

} // namespace

// The page is built once and outlives the shows: its tab, view modes and column layouts stay
// as the operator left them. What follows a show (its transponders, the received-input
// indicators) hangs on the show's page holder and goes with it.
void MainWindow::fillRemoteControlsPage()
{
    QWidget *holder = page(RemoteControlsPage);
    if (!m_remoteControlsPage)
        m_remoteControlsPage = makeRemoteControlsPage(m_application, m_controlActions, this);
    RemoteControl::RemoteControlsPage *controls = m_remoteControlsPage;
    LiveController *live = m_application->liveController();
    // The inputs received light the indicators while the show is open.
    if (live) {
        connect(live, &LiveController::controlStatusChanged, holder,
                [this](const ShowObjects::Control::InputStatus &status) { setReceivedControlStatus(status); });
        // What arrived before the page was built shows now, not only at the next change.
        setReceivedControlStatus(live->universeData()->receivedProtocols());
    }
    holder->layout()->addWidget(controls);
    controls->show();
    // Quick addressing also runs from the patch tables: the Setup page's tool is the one tool.
    controls->setQuickAddressingTool(quickAddressingTool());

    // The page follows the show's commits; the transponders go with the show's pages.
    auto watchArray = [holder, controls](uint32_t arrayId, const std::function<void()> &handler) {
        if (!Archive::getArray(arrayId))
            return;
        auto *array = new Archive::ArrayTransponder(arrayId, 0, holder);
        QObject::connect(array, &Archive::ArrayTransponder::arrayChanged, controls, handler);
    };
    auto watchObject = [holder, controls](uint32_t objectId, const std::function<void()> &handler) {
        auto *object = new Archive::ObjectTransponder(SINGLETON_ARRAY_ID, objectId, 0, holder);
        QObject::connect(object, &Archive::ObjectTransponder::objectChanged, controls, handler);
    };
    ControlActionManager *manager = m_controlActions;
    auto *colourControls = Archive::getArray(COLOUR_CONTROL_ARRAY_ID)
        ? new Archive::ArrayTransponder(COLOUR_CONTROL_ARRAY_ID, 0, holder)
        : nullptr;
    if (colourControls)
        connect(colourControls, &Archive::ArrayTransponder::arrayChanged, controls,
                [controls, manager](const Archive::ArrayChangeSignal &change) {
                    if (manager && change.changes)
                        manager->onColourControlsChanged(*change.changes);
                    controls->onColourControlsChanged();
                });
    // Device-side changes of a controlled device's settings come back as edits of its control;
    // a device that comes online gets its control's settings.
    for (uint32_t arrayId : {NODE_ARRAY_ID, ONLINE_FIXTURE_ARRAY_ID}) {
        if (!manager || !Archive::getArray(arrayId))
            continue;
        auto *devices = new Archive::ArrayTransponder(arrayId, 0, holder);
        connect(devices, &Archive::ArrayTransponder::arrayChanged, controls,
                [manager, arrayId](const Archive::ArrayChangeSignal &change) {
                    if (!change.changes)
                        return;
                    if (arrayId == NODE_ARRAY_ID)
                        manager->syncColourControlsFromDevices(*change.changes);
                    else
                        manager->onOnlineFixturesChanged(*change.changes);
                });
    }
    watchArray(MOTION_CONTROL_ARRAY_ID, [controls, manager] {
        if (manager)
            manager->refreshControlStatus();
        controls->onMotionControlsChanged();
    });
    watchArray(FIXTURE_ARRAY_ID, [controls] { controls->onFixturesChanged(); });
    watchArray(GROUP_ARRAY_ID, [controls, manager] {
        if (manager)
            manager->onGroupsChanged();
        controls->onGroupsChanged();
    });
    watchObject(FixtureDirectoryId, [controls] { controls->onFixtureDirectoryChanged(); });
    watchObject(GlobalControlId, [controls, manager] {
        if (manager)
            manager->refreshControlStatus();
        controls->onGlobalControlChanged();
    });
    watchObject(ProjectPropertiesId, [controls, manager] {
        if (manager)
            manager->onProjectPropertiesChanged();
        controls->onProjectPropertiesChanged();
    });
    // The new show reaches the page as a change of everything it shows.
    controls->onProjectPropertiesChanged();
    controls->onGlobalControlChanged();
    controls->onColourControlsChanged();
    controls->onMotionControlsChanged();
    controls->onFixturesChanged();

    setViewAvailable(RemoteControls, true);
    if (m_controlActions) {
        m_controlActions->rebuildControlIndex();
        if (m_protocolStatus)
            m_protocolStatus->setPatchedStatus(m_controlActions->patchedProtocolFlags());
    }
}

void MainWindow::closeRemoteControls()
{
    if (m_controlActions)
        m_controlActions->clearControlIndex();
    // No show: nothing patched, nothing received.
    if (m_protocolStatus) {
        m_protocolStatus->setPatchedStatus({});
        m_protocolStatus->setReceivedStatus({});
    }
    RemoteControl::LightControlWizard::forgetLastInput();
    RemoteControl::resetPatchedUniverses();
    m_availableViews.removeAll(RemoteControls);
    // The page stays with the window while the show's pages go.
    if (m_remoteControlsPage) {
        m_remoteControlsPage->hide();
        m_remoteControlsPage->setParent(this);
    }
}

void MainWindow::refreshColourLiveValues()
{
    if (m_remoteControlsPage)
        m_remoteControlsPage->refreshColourLiveValues();
}

void MainWindow::refreshMotionLiveValues()
{
    if (m_remoteControlsPage)
        m_remoteControlsPage->refreshMotionLiveValues();
}

void MainWindow::setLightAllDevices(bool on)
{
    if (DeviceActions *actions = m_application->deviceActions())
        actions->setLightAllDevices(on);
}

void MainWindow::applyGlobalGammaFromPreset(int brightness)
{
    ArchiveCommands::setGlobalGammaAndBrightnessFromPreset(uint8_t(std::clamp(brightness, 0, 255)),
                                                           MergeKey{MergeKey::RemoteBrightness, 0});
}

void MainWindow::setReceivedControlStatus(const ShowObjects::Control::InputStatus &status)
{
    if (m_protocolStatus)
        m_protocolStatus->setReceivedStatus(status);
}
