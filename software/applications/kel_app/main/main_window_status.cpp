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
#include "kel_app/main/unconfirmed_writes.h"
#include "appengine/video_input/video_input_show.h"
#include "kel_app/widgets/device_setup/held_devices_notice.h"
#include "live_plan_scene.h"
#include "icon_registry.h"
#include "labels/elided_label.h"
#include "labels/icon_label.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"
#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"
#include "network_comms/controller/node_text.h"
#include "prompt/prompt.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/project/project_properties.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QPropertyAnimation>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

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

// A device another controller holds that a fixture of the show would drive: the fixture of
// its number and type has no device online. Devices of another wall are not the show's concern.
struct HeldDevice
{
    MacAddress holder;
    NodeAddress address;
    int number = -1;
};

// The units the show's online fixtures are on, and those chained with one of them by the
// links the devices report (one tree below the root).
std::set<MacAddress> unitsNearTheShow(const NodeController &controller)
{
    std::set<MacAddress> online;
    if (Archive::defaultDatabaseId() < 0 || !Archive::getArray(ONLINE_FIXTURE_ARRAY_ID))
        return online;
    Archive::ArrayIterator<ShowObjects::OnlineFixture> links(Archive::iterate(ONLINE_FIXTURE_ARRAY_ID));
    while (links.next()) {
        if (const auto node = Archive::getObject<ShowObjects::Node>(NODE_ARRAY_ID, links.current()->nodeId))
            online.insert(NodeAddress(node->address).mac());
    }
    std::shared_ptr<TopologyNode> root;
    controller.buildTopology(root);
    std::set<MacAddress> near = online;
    for (const auto &top : root ? root->children : std::vector<std::shared_ptr<TopologyNode>>()) {
        std::set<MacAddress> chain;
        std::vector<const TopologyNode *> walk{top.get()};
        while (!walk.empty()) {
            const TopologyNode *entry = walk.back();
            walk.pop_back();
            chain.insert(NodeAddress(entry->address).mac());
            for (const auto &child : entry->children)
                walk.push_back(child.get());
        }
        if (std::any_of(chain.begin(), chain.end(), [&](const MacAddress &mac) { return online.count(mac); }))
            near.insert(chain.begin(), chain.end());
    }
    return near;
}

std::vector<HeldDevice> heldForShow(const NodeController &controller)
{
    std::vector<HeldDevice> held;
    const auto directory = Archive::objectCast<ShowObjects::FixtureDirectory>(
        showObject(SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId, false));
    if (!directory)
        return held;
    // Holders of devices numbered for fixtures the show already runs here: they run another wall.
    std::set<MacAddress> otherWalls;
    for (const auto &[holder, nodes] : controller.nodesHeldElsewhere()) {
        for (int id : nodes) {
            const auto node = Archive::getObject<ShowObjects::Node>(NODE_ARRAY_ID, id);
            const uint32_t number = node ? node->featureUInt16(true) : 0xFFFFFFFF;
            if (number == 0xFFFFFFFF)
                continue;
            // A fixture takes the devices of its number's whole part.
            const auto numbered = directory->map.lower_bound(double(number));
            if (numbered == directory->map.end() || numbered->first >= double(number) + 1)
                continue;
            const auto fixture = Archive::getObject<ShowObjects::Fixture>(FIXTURE_ARRAY_ID, numbered->second);
            if (!fixture || fixture->fixTypeKey != node->typeKey)
                continue;
            if (Archive::getObject<ShowObjects::OnlineFixture>(ONLINE_FIXTURE_ARRAY_ID, numbered->second)) {
                otherWalls.insert(holder);
                continue;
            }
            held.push_back({holder, NodeAddress(node->address), int(number)});
        }
    }
    if (held.empty())
        return held;
    // Per fixture and holder at most the one device it would take: a Yes never leaves the show
    // spread over two walls, nor cuts the wall of a controller that still runs. First a device on
    // a unit where the show's fixtures are online (or chained with one by the status links), then
    // one whose holder runs no other wall of the show, then one whose holder no longer answers,
    // then the holder that holds devices for the most of the show's fixtures. Holders alike by these are each offered (the operator names one); of one
    // holder's devices for a fixture, the first by address.
    const std::set<MacAddress> near = unitsNearTheShow(controller);
    std::map<MacAddress, std::set<int>> fixturesOf;
    std::map<MacAddress, bool> answers;
    for (const HeldDevice &device : held) {
        fixturesOf[device.holder].insert(device.number);
        answers[device.holder] = controller.controllerAnswers(device.holder);
    }
    const auto rank = [&](const HeldDevice &device) {
        return std::make_tuple(!near.count(device.address.mac()), otherWalls.count(device.holder) != 0,
                               answers[device.holder], -int(fixturesOf[device.holder].size()));
    };
    std::map<int, std::map<MacAddress, HeldDevice>> perFixture;
    for (const HeldDevice &device : held) {
        std::map<MacAddress, HeldDevice> &chosen = perFixture[device.number];
        if (!chosen.empty() && rank(device) > rank(chosen.begin()->second))
            continue;
        if (!chosen.empty() && rank(device) < rank(chosen.begin()->second))
            chosen.clear();
        const auto same = chosen.find(device.holder);
        if (same == chosen.end())
            chosen.emplace(device.holder, device);
        else if (device.address < same->second.address)
            same->second = device;
    }
    // Devices of a controller still answering come last: the question names it.
    std::vector<HeldDevice> offered;
    for (const auto &[number, holders] : perFixture)
        for (const auto &[holder, device] : holders)
            offered.push_back(device);
    std::sort(offered.begin(), offered.end(), [&](const HeldDevice &a, const HeldDevice &b) {
        return std::make_tuple(answers[a.holder], a.holder, a.number, a.address)
            < std::make_tuple(answers[b.holder], b.holder, b.number, b.address);
    });
    return offered;
}

// A flexible fixture offered runs of another pixel count: "Fixture 3 waits: the device on unit
// <mac> runs 6 pixels, the fixture 4".
QString otherCountClause(const AssociationController::Waiting &fixture)
{
    QStringList units, counts;
    for (uint64_t device : fixture.devices) {
        const auto count = fixture.counts.find(device);
        units << QString::fromLatin1(macText(NodeAddress(device).mac()));
        counts << QString::number(count == fixture.counts.end() ? 0 : count->second);
    }
    const QString text = units.size() == 1
        ? MainWindow::tr("Fixture %1 waits: the device on unit %2 runs %3 pixels, the fixture %4")
        : MainWindow::tr("Fixture %1 waits: the devices on units %2 run %3 pixels, the fixture %4");
    return text.arg(QString::number(fixture.number), units.join(QStringLiteral(", ")),
                    counts.join(QStringLiteral(", ")), QString::number(fixture.pixels));
}

// "Fixtures 1, 2 wait: free devices on units <mac>, <mac> fit each alike", one clause per set
// of units, then one per fixture offered runs of another count; empty when no fixture waits for
// the operator's word.
QString waitingText(const std::vector<AssociationController::Waiting> &waiting)
{
    // Keyed by whether one device is left (the operator named other units for the show).
    using Key = std::pair<bool, QStringList>;
    std::map<Key, QStringList> numbersByUnits;
    std::vector<Key> order;
    QStringList otherCounts;
    for (const auto &fixture : waiting) {
        if (!fixture.counts.empty()) {
            otherCounts << otherCountClause(fixture);
            continue;
        }
        Key key{fixture.devices.size() == 1, {}};
        for (uint64_t device : fixture.devices) {
            const QString unit = QString::fromLatin1(macText(NodeAddress(device).mac()));
            if (!key.second.contains(unit))
                key.second << unit;
        }
        if (!numbersByUnits.count(key))
            order.push_back(key);
        numbersByUnits[key] << QString::number(fixture.number);
    }
    QStringList clauses;
    for (const Key &key : order) {
        const QStringList &numbers = numbersByUnits[key];
        const QString text = key.first
            ? (numbers.size() == 1 ? MainWindow::tr("Fixture %1 waits: a free device on unit %2, not named for the "
                                                    "show, fits it")
                                   : MainWindow::tr("Fixtures %1 wait: free devices on unit %2, not named for the "
                                                    "show, fit each"))
            : key.second.size() == 1
            ? (numbers.size() == 1 ? MainWindow::tr("Fixture %1 waits: free devices on unit %2 fit it alike")
                                   : MainWindow::tr("Fixtures %1 wait: free devices on unit %2 fit each alike"))
            : (numbers.size() == 1 ? MainWindow::tr("Fixture %1 waits: free devices on units %2 fit it alike")
                                   : MainWindow::tr("Fixtures %1 wait: free devices on units %2 fit each alike"));
        clauses << text.arg(numbers.join(QStringLiteral(", ")), key.second.join(QStringLiteral(", ")));
    }
    return (clauses + otherCounts).join(QStringLiteral("; "));
}

std::vector<AssociationController::Waiting> waitingFixtures()
{
    const AssociationController *associations = AssociationController::instance();
    return associations ? associations->waitingForTheOperator() : std::vector<AssociationController::Waiting>();
}

// Fixtures that two free devices fit alike: the operator names the unit whose devices they take.
void chooseWaitingUnit(QWidget *parent, const std::vector<AssociationController::Waiting> &waiting)
{
    // A unit once; but where one fixture's candidates share a unit, naming the unit could not
    // choose among them: each of those devices is offered by its address instead.
    std::set<MacAddress> sharedUnits;
    for (const auto &fixture : waiting) {
        std::map<MacAddress, int> onUnit;
        for (uint64_t device : fixture.devices)
            if (++onUnit[NodeAddress(device).mac()] > 1)
                sharedUnits.insert(NodeAddress(device).mac());
    }
    struct Choice
    {
        MacAddress unit;
        std::optional<uint64_t> device;
    };
    std::vector<Choice> choices;
    QStringList labels;
    for (const auto &fixture : waiting) {
        for (uint64_t device : fixture.devices) {
            const MacAddress mac = NodeAddress(device).mac();
            const QString unit = QString::fromLatin1(macText(mac));
            const QString label = sharedUnits.count(mac)
                ? MainWindow::tr("Device %1 of unit %2").arg(NodeAddress(device).firstIndex()).arg(unit)
                : MainWindow::tr("Unit %1").arg(unit);
            if (labels.contains(label))
                continue;
            labels << label;
            choices.push_back({mac, sharedUnits.count(mac) ? std::optional<uint64_t>(device) : std::nullopt});
        }
    }
    Pylon::MessagePrompt prompt;
    prompt.icon = QMessageBox::Question;
    prompt.title = MainWindow::tr("Take Over Devices");
    prompt.text = waitingText(waiting) + QStringLiteral(".\n\n");
    if (std::any_of(waiting.begin(), waiting.end(), [](const auto &fixture) { return !fixture.counts.empty(); }))
        prompt.text += MainWindow::tr("A device taken that runs another pixel count is given its fixture's count.")
                       + QStringLiteral("\n\n");
    prompt.text += sharedUnits.empty()
        ? MainWindow::tr("Which unit's devices should they take?")
        : MainWindow::tr("Several devices of one unit fit a fixture alike: name the device to take.");
    prompt.buttons = QMessageBox::Cancel;
    // Return takes no unit: Qt would make the first the default.
    prompt.defaultButton = QMessageBox::Cancel;
    prompt.escapeButton = QMessageBox::Cancel;
    prompt.customButtons = labels;
    const Pylon::PromptAnswer answer = Pylon::Prompt::ask(parent, prompt);
    AssociationController *associations = AssociationController::instance(); // the question let everything run
    if (answer.customButton < 0 || size_t(answer.customButton) >= choices.size() || !associations)
        return;
    const Choice &chosen = choices[size_t(answer.customButton)];
    if (chosen.device)
        associations->takeDevice(*chosen.device);
    else
        associations->takeUnit(chosen.unit);
}

// The holders offered devices for a fixture that another holder is offered devices for alike.
std::vector<MacAddress> tiedHolders(const std::vector<HeldDevice> &held)
{
    std::map<int, std::set<MacAddress>> holdersOf;
    for (const HeldDevice &device : held)
        holdersOf[device.number].insert(device.holder);
    std::set<MacAddress> tied;
    for (const auto &[number, holders] : holdersOf)
        if (holders.size() > 1)
            tied.insert(holders.begin(), holders.end());
    return {tied.begin(), tied.end()};
}

std::vector<HeldDevicesNotice::Held> noticeOf(const std::vector<HeldDevice> &held)
{
    std::vector<HeldDevicesNotice::Held> notice;
    for (const HeldDevice &device : held) {
        const QString holder = QString::fromLatin1(macText(device.holder));
        if (notice.empty() || notice.back().controller != holder)
            notice.push_back({holder, {}});
        notice.back().devices.append(
            {device.number, QString::fromLatin1(macText(device.address.mac())), int(device.address.firstIndex())});
    }
    return notice;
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
    const NodeController *controller = NodeController::instance();
    m_heldDevices->setHeld(noticeOf(controller ? heldForShow(*controller) : std::vector<HeldDevice>()),
                           waitingText(waitingFixtures()));
}


// The question names exactly what Yes takes, from whom: a device that changed hands since is
// left to its new holder and said.
void MainWindow::takeOverHeldDevices()
{
    NodeController *controller = NodeController::instance();
    if (!controller)
        return;
    const std::vector<AssociationController::Waiting> waiting = waitingFixtures();
    const std::vector<HeldDevice> held = heldForShow(*controller);
    const std::vector<HeldDevicesNotice::Held> notice = noticeOf(held);
    m_heldDevices->setHeld(notice, waitingText(waiting));
    if (!waiting.empty()) {
        chooseWaitingUnit(this, waiting);
        refreshHeldDevices();
        return;
    }
    if (held.empty())
        return;
    // What is known of each holder: whether it is still heard on the network.
    QStringList holders;
    for (size_t n = 0; n < held.size(); ++n) {
        if (n > 0 && held[n].holder == held[n - 1].holder)
            continue;
        holders << (controller->controllerAnswers(held[n].holder)
                        ? tr("The controller at %1 still answers on the device network: it stops driving the "
                             "devices taken from it.")
                        : tr("The controller at %1 does not answer on the device network."))
                       .arg(QString::fromLatin1(macText(held[n].holder)));
    }
    const QString text = HeldDevicesNotice::describe(notice) + QStringLiteral(".\n\n")
        + holders.join(QLatin1Char(' ')) + QStringLiteral("\n\n");
    // Holders alike for the same fixtures: the operator names whose devices are taken, and only
    // that holder's are, so that one answer never spreads the show over two walls.
    const std::vector<MacAddress> tied = tiedHolders(held);
    std::optional<MacAddress> from;
    if (tied.empty()) {
        // Return answers No: devices change hands only on the operator's own choice.
        if (Pylon::Prompt::question(this, tr("Take Over Devices"), text + tr("Take these devices over?"),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
            return;
    } else {
        Pylon::MessagePrompt prompt;
        prompt.icon = QMessageBox::Question;
        prompt.title = tr("Take Over Devices");
        prompt.text = text + tr("Several controllers hold devices for the same fixtures alike. Whose devices should be "
                                "taken over?");
        prompt.buttons = QMessageBox::Cancel;
        // Return chooses no controller: Qt would make the first the default.
        prompt.defaultButton = QMessageBox::Cancel;
        prompt.escapeButton = QMessageBox::Cancel;
        for (const MacAddress &holder : tied)
            prompt.customButtons << tr("Controller %1").arg(QString::fromLatin1(macText(holder)));
        const Pylon::PromptAnswer answer = Pylon::Prompt::ask(this, prompt);
        if (answer.customButton < 0 || size_t(answer.customButton) >= tied.size())
            return;
        from = tied[size_t(answer.customButton)];
    }
    controller = NodeController::instance(); // the question let everything else run
    if (!controller)
        return;
    QStringList left;
    for (const HeldDevice &device : held) {
        if (from && device.holder != *from)
            continue;
        if (!controller->takeOverNode(device.address, device.holder))
            left << tr("device %1 (address %2 of unit %3)")
                        .arg(device.number)
                        .arg(device.address.firstIndex())
                        .arg(QString::fromLatin1(macText(device.address.mac())));
    }
    if (!left.isEmpty())
        statusBar()->showMessage(
            tr("Not taken over, having changed hands while the question was open: %1").arg(left.join(QStringLiteral(", "))));
}

void MainWindow::resetStatusBar()
{
    if (m_notices)
        m_notices->endAll();
    setDeviceStatus(0, 0);
    m_heldDevices->setHeld({}, QString());
    m_captionLabel->hide();
    m_showFileLabel->hide();
    m_showFileLabel->clear();
}

// The window follows the open show's properties and its fixture counts.
void MainWindow::watchShow()
{
    qDeleteAll(m_showWatchers);
    m_showWatchers.clear();
    m_unconfirmedWrites->rescan();
    if (!projectProperties())
        return;
    auto *properties = new Archive::ObjectTransponder(SINGLETON_ARRAY_ID, ProjectPropertiesId, 0, this);
    connect(properties, &Archive::ObjectTransponder::objectChanged, this, &MainWindow::onProjectPropertiesChanged);
    m_showWatchers.append(properties);
    for (uint32_t arrayId : {FIXTURE_ARRAY_ID, ONLINE_FIXTURE_ARRAY_ID}) {
        if (!Archive::getArray(arrayId))
            continue;
        auto *array = new Archive::ArrayTransponder(arrayId, 0, this);
        // A fixture that gains or loses its device changes which held devices it would drive.
        connect(array, &Archive::ArrayTransponder::arrayChanged, this, [this] {
            refreshDeviceStatus();
            refreshHeldDevices();
        });
        m_showWatchers.append(array);
    }
    if (Archive::getArray(NODE_ARRAY_ID)) {
        auto *nodes = new Archive::ArrayTransponder(NODE_ARRAY_ID, 0, this);
        connect(nodes, &Archive::ArrayTransponder::arrayChanged, this, &MainWindow::refreshHeldDevices);
        connect(nodes, &Archive::ArrayTransponder::arrayChanged, m_unconfirmedWrites, &UnconfirmedWrites::onNodesChanged);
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

// The show's own notices (a failed save, a replaced file, a folder gone) last until the show
// says they are over.
void MainWindow::noteUnasked(const QString &title, const QString &text, const QString &subject)
{
    m_notices->post(title, text, subject, UnaskedNotices::Lasting::UntilEnded);
}

void MainWindow::endUnasked(const QString &title)
{
    m_notices->end(title);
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
