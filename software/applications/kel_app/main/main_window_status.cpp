// The status bar's device indicator and its word on devices held by another controller, the two
// display modes of the plans and the busy popup.

#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/archive_commands/show_settings_commands.h"
#include "kel_app/gui_common/widgets/popup_progress_widget.h"
#include "kel_app/main/alignment_bar_widget.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/video_mode_control.h"
#include "kel_app/main/show_access.h"
#include "kel_app/main/unasked_notices.h"
#include "appengine/video_input/video_input_show.h"
#include "kel_app/widgets/device_setup/held_devices_notice.h"
#include "live_plan_scene.h"
#include "icon_registry.h"
#include "labels/elided_label.h"
#include "labels/icon_label.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"
#include "network_comms/controller/node_controller.h"
#include "network_comms/controller/node_text.h"
#include "prompt/prompt.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/project/project_properties.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QPropertyAnimation>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

using ShowObjects::FIXTURE_ARRAY_ID;
using ShowObjects::NODE_ARRAY_ID;
using ShowObjects::ONLINE_FIXTURE_ARRAY_ID;
using ShowObjects::ProjectProperties;
using ShowObjects::ProjectPropertiesId;
using ShowObjects::SINGLETON_ARRAY_ID;

namespace {

constexpr int kBackgroundSetupMode = 1;
constexpr int kFirstBackgroundLiveMode = 5;
constexpr int kHideDelayMs = 500;

Archive::TypedObjectPtr<ProjectProperties> projectProperties()
{
    return Archive::objectCast<ProjectProperties>(showObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, false));
}

uint32_t countOf(uint32_t arrayId)
{
    if (Archive::defaultDatabaseId() < 0 || !Archive::getArray(arrayId))
        return 0;
    return Archive::objectCount(arrayId);
}

} // namespace

void MainWindow::setVideoOutput(VideoOutput *output)
{
    m_videoOutput->setTarget(output);
}

void MainWindow::setVideoMode(int mode)
{
    m_videoModeControl->setVideoMode(mode);
    const bool alignment = mode == VideoModeControl::AlignmentBarPattern;
    if (alignment != m_alignmentBarShown && m_alignmentBar) {
        m_alignmentBarShown = alignment;
        slideWidget(m_alignmentBar, alignment);
    }
}

bool MainWindow::setDisplayMode(uint8_t mode)
{
    return ArchiveCommands::execute(new SetDisplayModeCommand(mode));
}

bool MainWindow::setLiveDisplayMode(uint8_t mode)
{
    return ArchiveCommands::execute(new SetLiveDisplayModeCommand(mode));
}

// The check marks follow the stored modes, not the clicks.
void MainWindow::syncDisplayModeActions(const ProjectProperties *current, const ProjectProperties *previous)
{
    if (!current) {
        for (QActionGroup *group : {m_setupModeGroup, m_liveModeGroup}) {
            group->setExclusive(false);
            for (QAction *mode : group->actions())
                mode->setChecked(false);
            group->setExclusive(true);
        }
        updateViewModesIcon();
        return;
    }
    if (!previous || previous->liveDisplayMode != current->liveDisplayMode) {
        if (current->liveDisplayMode < m_liveModes.size())
            m_liveModes[current->liveDisplayMode]->setChecked(true);
        updateViewModesIcon();
    }
    if (!previous || previous->displayMode != current->displayMode) {
        if (current->displayMode < m_setupModes.size())
            m_setupModes[current->displayMode]->setChecked(true);
        updateViewModesIcon();
    }
}

void MainWindow::syncDisplayModesFromShow()
{
    const auto properties = projectProperties();
    syncDisplayModeActions(properties.get(), nullptr);
}

void MainWindow::setBackgroundImageModesEnabled(bool hasImage)
{
    m_setupModes[kBackgroundSetupMode]->setEnabled(hasImage);
    for (int mode = kFirstBackgroundLiveMode; mode < m_liveModes.size(); ++mode)
        m_liveModes[mode]->setEnabled(hasImage);
}

void MainWindow::onProjectPropertiesChanged(const Archive::ObjectChangeSignal &change)
{
    const auto current = Archive::objectCast<ProjectProperties>(change.newObject);
    const auto previous = Archive::objectCast<ProjectProperties>(change.oldObject);
    // A mode that shows the image falls back with the step that removes the image
    // (SetBackgroundImageSettingsCommand): undo and redo then move both together.
    if (current && previous && current->backgroundImage != previous->backgroundImage)
        setBackgroundImageModesEnabled(!current->backgroundImage.isEmpty());
    syncDisplayModeActions(current.get(), previous.get());
    // The Live plan's display mode, background image, scale and opacity.
    if (QWidget *live = page(LivePage)) {
        if (auto *scene = live->findChild<LivePlanScene *>())
            scene->onCaptureSettingsChanged(change.oldObject, change.newObject);
    }
}

void MainWindow::refreshDeviceStatus()
{
    setDeviceStatus(countOf(FIXTURE_ARRAY_ID), countOf(ONLINE_FIXTURE_ARRAY_ID));
}

void MainWindow::setDeviceStatus(uint32_t configured, uint32_t online)
{
    QString text;
    int icon = 76;
    if (configured == 0) {
        text = tr("No configured devices");
        icon = 73;
    } else if (online == 0) {
        text = tr("All devices offline");
    } else if (configured == online) {
        text = tr("All devices online");
        icon = 72;
    } else {
        text = tr("%1 out of %2 devices offline").arg(configured - std::min(online, configured)).arg(configured);
    }
    m_deviceStatusIcon->setIcon(Icons::icon(icon));
    m_deviceStatusIcon->setToolTip(text);
}

void MainWindow::refreshHeldDevices()
{
    std::vector<HeldDevicesNotice::Held> held;
    if (NodeController *controller = NodeController::instance()) {
        for (const auto &[owner, nodes] : controller->nodesHeldElsewhere()) {
            HeldDevicesNotice::Held entry{QString::fromLatin1(macText(owner)), {}};
            for (int id : nodes) {
                const auto node = Archive::getObject<ShowObjects::Node>(NODE_ARRAY_ID, id);
                const uint32_t number = node ? node->featureUInt16(true) : 0xFFFFFFFF;
                entry.devices << (number == 0xFFFFFFFF ? -1 : int(number));
            }
            std::sort(entry.devices.begin(), entry.devices.end());
            held.push_back(std::move(entry));
        }
    }
    m_heldDevices->setHeld(held);
}

void MainWindow::takeOverHeldDevices()
{
    NodeController *controller = NodeController::instance();
    if (!controller)
        return;
    const auto held = controller->nodesHeldElsewhere();
    if (held.empty())
        return;
    const QString text = m_heldDevices->text()
        + tr(".\n\nTake these devices over? The controller that holds them no longer drives them.");
    if (Pylon::Prompt::question(this, tr("Take Over Devices"), text) != QMessageBox::Yes)
        return;
    for (const auto &[owner, nodes] : held) {
        for (int id : nodes) {
            if (const auto node = Archive::getObject<ShowObjects::Node>(NODE_ARRAY_ID, id))
                controller->takeOverNode(NodeAddress(node->address));
        }
    }
}

void MainWindow::resetStatusBar()
{
    if (m_notices)
        m_notices->endAll();
    setDeviceStatus(0, 0);
    m_heldDevices->setHeld({});
    m_captionLabel->hide();
    m_showFileLabel->hide();
    m_showFileLabel->clear();
}

// The window follows the open show's properties and its fixture counts.
void MainWindow::watchShow()
{
    qDeleteAll(m_showWatchers);
    m_showWatchers.clear();
    if (!projectProperties())
        return;
    auto *properties = new Archive::ObjectTransponder(SINGLETON_ARRAY_ID, ProjectPropertiesId, 0, this);
    connect(properties, &Archive::ObjectTransponder::objectChanged, this, &MainWindow::onProjectPropertiesChanged);
    m_showWatchers.append(properties);
    for (uint32_t arrayId : {FIXTURE_ARRAY_ID, ONLINE_FIXTURE_ARRAY_ID}) {
        if (!Archive::getArray(arrayId))
            continue;
        auto *array = new Archive::ArrayTransponder(arrayId, 0, this);
        connect(array, &Archive::ArrayTransponder::arrayChanged, this, [this] { refreshDeviceStatus(); });
        m_showWatchers.append(array);
    }
    if (Archive::getArray(NODE_ARRAY_ID)) {
        auto *nodes = new Archive::ArrayTransponder(NODE_ARRAY_ID, 0, this);
        connect(nodes, &Archive::ArrayTransponder::arrayChanged, this, &MainWindow::refreshHeldDevices);
        m_showWatchers.append(nodes);
    }
    refreshHeldDevices();
}

void MainWindow::showAdapterLost(const QString &adapter, const QString &reason)
{
    statusBar()->showMessage(tr("Output to the devices stopped: network adapter %1 went away (%2)").arg(adapter, reason));
}

void MainWindow::showAdapterRestored(const QString &adapter)
{
    constexpr int kShownMs = 30000;
    statusBar()->showMessage(tr("Output to the devices runs again: network adapter %1 is back").arg(adapter), kShownMs);
}

void MainWindow::showAdapterHeld(const QString &adapter, const QString &holder)
{
    statusBar()->showMessage(
        tr("No output to the devices: network adapter %1 is in use by %2").arg(adapter, holder));
}

void MainWindow::noteRefusedRecall(int slot, VideoInput::RecallResult result)
{
    const QString title = VideoInput::recallRefusalTitle(result);
    if (title.isEmpty())
        return;
    const VideoInput::PresetPtr preset = VideoInput::capturePreset(slot);
    const QString name = preset && !preset->name().isEmpty() ? preset->name() : tr("preset %1").arg(slot);
    m_notices->post(title, VideoInput::recallRefusalText(result), name);
}

void MainWindow::showBusyMessage(const QString &text)
{
    m_busyPopup->setText(text);
    placeBusyPopup();
}

void MainWindow::showBusyPopup(bool show)
{
    if (show == m_busyShown)
        return;
    const bool running = m_busyAnimation->state() == QAbstractAnimation::Running;
    if (!show && running) {
        m_busyHidePending = true;
        return;
    }
    m_busyAnimation->stop();
    const QPoint from = m_busyPopup->pos();
    m_busyAnimation->setStartValue(from);
    m_busyAnimation->setEndValue(QPoint(from.x(), show ? height() - m_busyPopup->height() : height()));
    if (show)
        m_busyPopup->raise();
    m_busyShown = show;
    m_busyAnimation->start();
}
