// The tools of an open show around the Setup plan: quick addressing with its bar, the global
// screen settings, the show information in the status bar, and the device panels' links to
// the selection, the View and the firmware reload.

#include "appengine/calibration/service/calibration_tweaker.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/main/show_access.h"
#include "kel_app/widgets/device_setup/device_actions.h"
#include "kel_app/widgets/device_setup/panel_settings_widget.h"
#include "kel_app/widgets/device_setup/quick_addressing_network.h"
#include "kel_app/widgets/device_setup/quick_addressing_tool.h"
#include "kel_app/widgets/device_setup/quick_addressing_widget.h"
#include "kel_app/widgets/device_setup/show_info_widget.h"
#include "kel_app/widgets/devices/configured_devices_widget.h"
#include "kel_app/widgets/devices/device_properties_widget.h"
#include "kel_app/widgets/devices/discovered_devices_widget.h"
#include "kel_app/widgets/dialogs/firmware_reload_dialog.h"
#include "kel_app/widgets/fixtures/fixture_dispenser.h"
#include "kel_app/widgets/fixtures/flexible_fixture_dialog.h"
#include "kel_app/widgets/fixtures/fixture_properties_widget.h"
#include "live_plan_scene.h"
#include "kel_plan_scene.h"
#include "kel_selection_manager.h"
#include "node_tree_model.h"
#include "prompt/prompt.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"
#include "pylon_core/log/log.h"
#include "settings/versioned_settings.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QAction>
#include <QDateTime>
#include <QListView>
#include <QFrame>
#include <QLabel>
#include <QStackedWidget>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <memory>

#include <set>

namespace {

// Whether a change of preset 0 changed its setup part: the placements Fixture Properties shows.
bool setupPartChanged(const Archive::ObjectChangeSignal &change)
{
    const auto before = Archive::objectCast<ShowObjects::CapturePreset>(change.oldObject);
    const auto after = Archive::objectCast<ShowObjects::CapturePreset>(change.newObject);
    const ShowObjects::SetupCaptureProperties *old = before ? before->getSetupProperties() : nullptr;
    const ShowObjects::SetupCaptureProperties *now = after ? after->getSetupProperties() : nullptr;
    if (!old || !now)
        return old != now;
    return old != now && *old != *now;
}

// Keeps a selection observer alive as long as the widget it feeds.
class SelectionFollower : public QObject
{
public:
    SelectionFollower(SelectionManager &manager, QObject *owner, std::function<void()> changed)
        : QObject(owner)
        , m_observer(manager.makeTransponder([changed = std::move(changed)](const IdChangeSet &, const IdChangeSet &) {
            changed();
        }))
    {
    }

private:
    std::unique_ptr<SelectionManager::Transponder> m_observer;
};

// The device tree's display flags per View: the calibration pages show modules, hide the
// discovered devices and (edge compensation) the devices themselves.
std::optional<NodeTree::DisplayFlags> displayFlagsFor(MainWindow::View view)
{
    switch (view) {
    case MainWindow::Setup:
        return NodeTree::DisplayFlags(QFlag(0));
    case MainWindow::CalibTweaker:
        return NodeTree::DisplayFlags(QFlag(15));
    case MainWindow::EdgeCompensation:
        return NodeTree::DisplayFlags(QFlag(69));
    default:
        return std::nullopt;
    }
}

int fixtureCount()
{
    const auto numbers = Archive::objectCast<ShowObjects::FixtureDirectory>(
        showObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId, false));
    return numbers ? int(numbers->map.size()) : 0;
}

// The selected devices that exist, by address.
std::set<uint64_t> selectedDeviceAddresses()
{
    std::set<uint64_t> addresses;
    const KELSelectionManager *manager = KELSelectionManager::instance();
    if (!manager)
        return addresses;
    const Pylon::bitvector &devices = manager->ids(ShowObjects::NODE_ARRAY_ID);
    for (const uint64_t id : devices) {
        if (const auto node = Archive::objectCast<ShowObjects::Node>(showObject(ShowObjects::NODE_ARRAY_ID, int64_t(id), false)))
            addresses.insert(node->address);
    }
    return addresses;
}

// Devices a firmware reload started and did not finish, by address text, with their names and
// when they were noted: kept in the settings file at once, so that a program ended during a run
// still names them.
const QString kPartWayReloadsKey = QStringLiteral("FirmwareReload/PartWay");
// A note no reload has completed for this long is no longer named: the device is gone from the
// wall. Should it come back still part-way, it reports firmware other than the library's and the
// Setup page asks for its reload all the same.
constexpr qint64 kPartWayNamedDays = 30;

FirmwareReloadDialog::Journal reloadJournal(VersionedSettings *settings)
{
    if (!settings)
        return {};
    return {[settings](const QString &device, const QString &name) {
                QVariantMap partWay = settings->value(kPartWayReloadsKey, QVariantMap(), false).toMap();
                partWay.insert(device, QVariantMap{{QStringLiteral("name"), name},
                                                   {QStringLiteral("noted"), QDateTime::currentDateTimeUtc()}});
                settings->setValue(kPartWayReloadsKey, partWay);
                settings->sync();
            },
            [settings](const QString &device) {
                QVariantMap partWay = settings->value(kPartWayReloadsKey, QVariantMap(), false).toMap();
                if (partWay.remove(device) == 0)
                    return;
                settings->setValue(kPartWayReloadsKey, partWay);
                settings->sync();
            }};
}

// Notes kept by device, each with the time it was made, named at every start until the work that
// clears them completes; one made more than 30 days ago is no longer named (its device is long gone).
QStringList notedDevices(VersionedSettings *settings, const QString &key, const char *dropped)
{
    QStringList names;
    if (!settings)
        return names;
    QVariantMap notes = settings->value(key, QVariantMap(), false).toMap();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    bool changed = false;
    for (auto it = notes.begin(); it != notes.end();) {
        // A note of an earlier version holds the name alone: its time starts now.
        QVariantMap note = it.value().toMap();
        if (note.isEmpty()) {
            note = {{QStringLiteral("name"), it.value().toString()}, {QStringLiteral("noted"), now}};
            it.value() = note;
            changed = true;
        }
        const QString name = note.value(QStringLiteral("name")).toString().isEmpty()
            ? it.key()
            : note.value(QStringLiteral("name")).toString();
        const QDateTime noted = note.value(QStringLiteral("noted")).toDateTime();
        if (noted.isValid() && noted.daysTo(now) > kPartWayNamedDays) {
            Pylon::logPrint(Pylon::LogSystemInfo, dropped, qPrintable(name), qPrintable(noted.toString(Qt::ISODate)));
            it = notes.erase(it);
            changed = true;
            continue;
        }
        names << name;
        ++it;
    }
    if (changed) {
        settings->setValue(key, notes);
        settings->sync();
    }
    return names;
}

QStringList partWayReloads(VersionedSettings *settings)
{
    return notedDevices(settings, kPartWayReloadsKey, "Firmware reload: %s, left part-way on %s, is no longer named");
}

// Devices a Quick Addressing run had taken off their fixtures when the program was ended: they
// hold temporary numbers. Kept in the settings file at once, said at every start until a run
// completes.
const QString kTemporaryNumbersKey = QStringLiteral("QuickAddressing/EndedAtTemporaryNumbers");

// When the devices were first noted.
const QString kTemporaryNumbersNotedKey = QStringLiteral("QuickAddressing/EndedAtTemporaryNumbersNoted");

// A run that completed addressed every device: the note goes.
void clearTemporaryNumbers(VersionedSettings *settings)
{
    if (!settings || settings->value(kTemporaryNumbersKey, QStringList(), false).toStringList().isEmpty())
        return;
    settings->remove(kTemporaryNumbersKey);
    settings->remove(kTemporaryNumbersNotedKey);
    settings->sync();
}

void noteTemporaryNumbers(VersionedSettings *settings, const QStringList &devices)
{
    if (!settings)
        return;
    QStringList noted = settings->value(kTemporaryNumbersKey, QStringList(), false).toStringList();
    for (const QString &device : devices)
        if (!noted.contains(device))
            noted << device;
    settings->setValue(kTemporaryNumbersKey, noted);
    if (!settings->value(kTemporaryNumbersNotedKey, QDateTime(), false).toDateTime().isValid())
        settings->setValue(kTemporaryNumbersNotedKey, QDateTime::currentDateTimeUtc());
    settings->sync();
}

// The devices noted, said at every start until a run completes (a device gone from the wall
// holds its note no longer than a part-way reload's).
QStringList temporaryNumbers(VersionedSettings *settings)
{
    if (!settings)
        return {};
    const QStringList noted = settings->value(kTemporaryNumbersKey, QStringList(), false).toStringList();
    if (noted.isEmpty())
        return {};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime since = settings->value(kTemporaryNumbersNotedKey, QDateTime(), false).toDateTime();
    if (!since.isValid()) {
        settings->setValue(kTemporaryNumbersNotedKey, now);
        settings->sync();
    } else if (since.daysTo(now) > kPartWayNamedDays) {
        Pylon::logPrint(Pylon::LogSystemInfo, "Quick Address: %s, left at temporary numbers on %s, are no longer named",
                        qPrintable(noted.join(QStringLiteral("; "))), qPrintable(since.toString(Qt::ISODate)));
        clearTemporaryNumbers(settings);
        return {};
    }
    return noted;
}

// Panels a field calibration store cut short left on their factory bank, by device, with their
// names: kept in the settings file at once, so that a program ended during the store still says
// them at the next start, and at every start after until a later store on the panel completes.
const QString kLeftOnFactoryBankKey = QStringLiteral("Calibration/LeftOnFactoryBank");

void noteLeftOnFactoryBank(VersionedSettings *settings, const QString &device, const QString &name)
{
    if (!settings)
        return;
    QVariantMap noted = settings->value(kLeftOnFactoryBankKey, QVariantMap(), false).toMap();
    noted.insert(device, QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("noted"), QDateTime::currentDateTimeUtc()}});
    settings->setValue(kLeftOnFactoryBankKey, noted);
    settings->sync();
}

void clearLeftOnFactoryBank(VersionedSettings *settings, const QString &device)
{
    if (!settings)
        return;
    QVariantMap noted = settings->value(kLeftOnFactoryBankKey, QVariantMap(), false).toMap();
    if (noted.remove(device) == 0)
        return;
    settings->setValue(kLeftOnFactoryBankKey, noted);
    settings->sync();
}

// The panels noted, said at every start until a field store on the panel completes; one noted
// more than 30 days ago, gone from the wall since, is no longer named.
QStringList leftOnFactoryBank(VersionedSettings *settings)
{
    return notedDevices(settings, kLeftOnFactoryBankKey,
                        "Calibration: %s, left on its factory bank on %s, is no longer named");
}

} // namespace

void MainWindow::buildSetupTools(KELPlanScene *scene)
{
    QWidget *setup = page(SetupPage);
    m_quickAddressingActive = false;

    // The global screen settings sit below the panels, in the Setup page's holder.
    auto *holder = setup->findChild<QFrame *>(QStringLiteral("panelSettingsHolder"));
    m_panelSettings = new PanelSettingsWidget(holder);
    if (holder)
        holder->layout()->addWidget(m_panelSettings);

    auto *info = new ShowInfoWidget(this);
    connect(PreferencesManager::instance(), &PreferencesManager::preferenceValueChanged, info,
            &ShowInfoWidget::updatePixelPitchText);
    // First of the permanent widgets: the bar's own lines take place 0.
    statusBar()->insertPermanentWidget(1, info, 0);
    info->show();

    auto *configured = setup->findChild<ConfiguredDevicesWidget *>();
    auto *discovered = setup->findChild<DiscoveredDevicesWidget *>();
    auto *properties = setup->findChild<DevicePropertiesWidget *>();
    wireDevicePanels(setup, scene);
    connect(scene, &KELPlanScene::contextMenuRequested, this, &MainWindow::showPlanContextMenu);
    scene->setFlexibleFixturePrompt([this](const FlexibleFixtureRequest &r) {
        return FlexibleFixtureDialog::ask(this, r.oneToOne, r.minimumCount, r.maximumCount, uint32_t(std::max(0, r.minimumSpacing)),
                                          uint32_t(std::max(0, r.maximumSpacing)), r.settings);
    });

    if (properties) {
        if (KELSelectionManager *manager = KELSelectionManager::instance())
            new SelectionFollower(*manager, properties, [properties] { properties->onSelectionChanged(); });
        auto *nodes = new Archive::ArrayTransponder(ShowObjects::NODE_ARRAY_ID, 0, properties);
        connect(nodes, &Archive::ArrayTransponder::arrayChanged, properties, &DevicePropertiesWidget::onNodesChanged);
        connect(properties->reloadFirmwareButton(), &QPushButton::clicked, this, [this, properties] {
            if (!m_application->firmwareLibrary())
                return;
            FirmwareReloadDialog dialog(*m_application->firmwareLibrary(), m_application->dmxOverrides().get(),
                                        selectedDeviceAddresses(), properties->window());
            dialog.setJournal(reloadJournal(m_application->settings()));
            dialog.exec();
            if (auto *discovered = page(SetupPage)->findChild<DiscoveredDevicesWidget *>())
                if (discovered->prompt())
                    discovered->prompt()->setPartWayDevices(partWayReloads(m_application->settings()));
        });
        properties->onSelectionChanged();
    }
    // Fixture Properties edits what is selected now: it follows the selection, the fixtures
    // and groups it shows, and the numbers of the fixture directory.
    if (auto *fixtureProperties = setup->findChild<FixturePropertiesWidget *>()) {
        if (KELSelectionManager *manager = KELSelectionManager::instance())
            new SelectionFollower(*manager, fixtureProperties, [fixtureProperties] { fixtureProperties->refreshIfVisible(); });
        auto *changedFixtures = new Archive::ArrayTransponder(ShowObjects::FIXTURE_ARRAY_ID, 0, fixtureProperties);
        connect(changedFixtures, &Archive::ArrayTransponder::arrayChanged, fixtureProperties,
                &FixturePropertiesWidget::onFixturesChanged);
        auto *changedGroups = new Archive::ArrayTransponder(ShowObjects::GROUP_ARRAY_ID, 0, fixtureProperties);
        connect(changedGroups, &Archive::ArrayTransponder::arrayChanged, fixtureProperties,
                &FixturePropertiesWidget::onGroupsChanged);
        auto *numbers = new Archive::ObjectTransponder(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId, 0,
                                                       fixtureProperties);
        connect(numbers, &Archive::ObjectTransponder::objectChanged, fixtureProperties,
                [fixtureProperties] { fixtureProperties->refreshIfVisible(); });
    }
    if (discovered && discovered->prompt()) {
        connect(discovered->prompt()->button(), &QPushButton::clicked, this, [this, discovered] {
            if (!m_application->firmwareLibrary())
                return;
            auto *dialog = new FirmwareReloadDialog(*m_application->firmwareLibrary(),
                                                    m_application->dmxOverrides().get(), discovered->window());
            dialog->setJournal(reloadJournal(m_application->settings()));
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setModal(true);
            connect(dialog, &QDialog::finished, discovered, [this, discovered] {
                discovered->prompt()->setPartWayDevices(partWayReloads(m_application->settings()));
            });
            dialog->open();
        });
        // A reload the program did not finish last time is named from the start.
        discovered->prompt()->setPartWayDevices(partWayReloads(m_application->settings()));
    }

    // A panel a cut-short store left on its factory bank is noted at once; said at every start
    // until a field store on it completes.
    if (Calibration::CalibrationTweaker *calibration = Calibration::CalibrationTweaker::instance()) {
        VersionedSettings *settings = m_application->settings();
        connect(calibration, &Calibration::CalibrationTweaker::panelLeftOnFactoryBank, setup,
                [settings](const QString &device, const QString &name) { noteLeftOnFactoryBank(settings, device, name); });
        connect(calibration, &Calibration::CalibrationTweaker::panelFieldBankStored, setup,
                [settings](const QString &device) { clearLeftOnFactoryBank(settings, device); });
    }
    const QStringList leftOnFactory = leftOnFactoryBank(m_application->settings());
    if (!leftOnFactory.isEmpty())
        noteUnasked(tr("Calibration"),
                    tr("These panels run their factory calibration because a store of their field calibration was cut "
                       "short; their field adjustments must be stored again: %1")
                        .arg(leftOnFactory.join(QStringLiteral("; "))),
                    tr("factory calibration"));

    auto *fixtures = new Archive::ArrayTransponder(ShowObjects::FIXTURE_ARRAY_ID, 0, info);
    connect(fixtures, &Archive::ArrayTransponder::arrayChanged, this, [this] { updateToolLaunchers(); });
    auto *online = new Archive::ArrayTransponder(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, 0, info);
    connect(online, &Archive::ArrayTransponder::arrayChanged, info, &ShowInfoWidget::refresh);
    // The pixel tally is counted again from types read again: the count shown follows it.
    connect(m_application, &KelApplication::fixtureTypesChanged, info, &ShowInfoWidget::refresh);
    if (discovered) {
        auto *devices = new Archive::ArrayTransponder(ShowObjects::NODE_ARRAY_ID, 0, discovered);
        connect(devices, &Archive::ArrayTransponder::arrayChanged, discovered,
                &DiscoveredDevicesWidget::updateFirmwarePromptVisibility);
    }
    // Preset 0 holds what the global screen settings and the fixture properties show. Fixture
    // Properties shows its setup part alone: a console's colour temperature or a recall of other
    // parts leaves what the operator is typing there as it is.
    auto *preset = new Archive::ObjectTransponder(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, 0, info);
    connect(preset, &Archive::ObjectTransponder::objectChanged, this, [this](const Archive::ObjectChangeSignal &change) {
        QWidget *setupPage = page(SetupPage);
        if (!setupPage)
            return;
        auto *fixtureProperties = setupPage->findChild<FixturePropertiesWidget *>();
        if (fixtureProperties && setupPartChanged(change))
            fixtureProperties->refreshIfSelectionNotEmpty();
        if (m_panelSettings)
            m_panelSettings->refresh();
        refreshVideoViews();
    });

    const std::shared_ptr<DeviceTestPatterns> &patterns = m_application->deviceTestPatterns();
    if (!patterns)
        return;
    KelApplication *application = m_application;
    auto *tool = new QuickAddressingTool(
        this, patterns.get(),
        makeProgramQuickAddressingNetwork([application] { return application->outputNetworkInterfaces(); }),
        &FixtureLibrary::instance());
    m_quickTool = tool;
    connect(fixtures, &Archive::ArrayTransponder::arrayChanged, tool, &QuickAddressingTool::onFixturesChanged);
    auto *nodes = new Archive::ArrayTransponder(ShowObjects::NODE_ARRAY_ID, 0, tool);
    connect(nodes, &Archive::ArrayTransponder::arrayChanged, tool, &QuickAddressingTool::onNodesChanged);

    connect(tool, &QuickAddressingTool::quickAddressStarted, scene, [scene, tool](const PendingFixtures &pending) {
        scene->startQuickAddressing(pending, [tool](uint64_t fixture) { return tool->isFixtureTaken(fixture); });
    });
    connect(tool, &QuickAddressingTool::quickAddressStopped, scene, &KELPlanScene::stopQuickAddressing);
    connect(tool, &QuickAddressingTool::currentFixtureChanged, scene, &KELPlanScene::onQuickAddressingFixtureChanged);
    connect(scene, &KELPlanScene::quickAddressingNumberAssigned, tool,
            [tool](int number) { tool->assignFixtureNumber(uint16_t(number)); });
    connect(tool, &QuickAddressingTool::fixtureNumberRefused, scene, &KELPlanScene::quickAddressingNumberRefused);
    connect(scene, &KELPlanScene::quickAddressingStopRequested, this, &MainWindow::stopQuickAddressing);
    if (DeviceActions *actions = m_application->deviceActions()) {
        connect(tool, &QuickAddressingTool::quickAddressStarted, actions, [actions] { actions->setLightAllEnabled(false); });
        connect(tool, &QuickAddressingTool::quickAddressStopped, actions, [actions] { actions->setLightAllEnabled(true); });
    }
    if (configured) {
        connect(tool, &QuickAddressingTool::quickAddressStarted, configured, &ConfiguredDevicesWidget::startQuickAddressing);
        connect(tool, &QuickAddressingTool::quickAddressStopped, configured, &ConfiguredDevicesWidget::stopQuickAddressing);
        connect(configured, &ConfiguredDevicesWidget::fixtureNumberClicked, tool,
                [tool](int number) { tool->assignFixtureNumber(uint16_t(number)); });
    }
    // While the devices take their numbers the window takes no input: the status line says why.
    // A notice that comes meanwhile takes the line; the wait is then said beside it, and takes
    // the line again once the notice has gone.
    auto *waitLine = new QLabel(tr("Quick Addressing: waiting for the devices to take their numbers"), statusBar());
    waitLine->setObjectName(QStringLiteral("quickAddressingWaitLine"));
    statusBar()->addPermanentWidget(waitLine);
    waitLine->hide();
    connect(tool, &QObject::destroyed, waitLine, &QObject::deleteLater);
    const auto waitingNow = std::make_shared<bool>(false);
    connect(statusBar(), &QStatusBar::messageChanged, waitLine, [this, waitLine, waitingNow](const QString &message) {
        const bool waiting = *waitingNow;
        if (waiting && message.isEmpty())
            statusBar()->showMessage(waitLine->text());
        waitLine->setVisible(waiting && !message.isEmpty() && message != waitLine->text());
    });
    connect(tool, &QuickAddressingTool::waitingChanged, this, [this, waitLine, waitingNow](bool waiting) {
        *waitingNow = waiting;
        const QString note = waitLine->text();
        waitLine->hide();
        if (waiting)
            statusBar()->showMessage(note);
        else if (statusBar()->currentMessage() == note)
            statusBar()->clearMessage();
    });
    // What the devices did, not the operator, goes to the log and the status line. The line
    // naming devices not confirmed follows them while it is the run's line: it names those still
    // to confirm and goes once none is left; a newer line of the run has replaced it.
    const auto unconfirmedShown = std::make_shared<bool>(false);
    // The line naming devices that left is about its own run: a later run's start takes it away.
    const auto leftShown = std::make_shared<bool>(false);
    connect(tool, &QuickAddressingTool::notAcknowledged, this, [this, unconfirmedShown, leftShown](const QStringList &devices) {
        if (devices.isEmpty()) {
            if (*unconfirmedShown)
                endUnasked(tr("Quick Address"));
            *unconfirmedShown = false;
            return;
        }
        *leftShown = false; // its line takes the place of theirs
        noteUnasked(tr("Quick Address"),
                    tr("These devices have not confirmed their new number yet; they are addressed all the same: %1")
                        .arg(devices.join(QStringLiteral("; "))),
                    tr("acknowledgements"));
        *unconfirmedShown = true;
    });
    connect(tool, &QuickAddressingTool::quickAddressStarted, this, [this, leftShown] {
        if (*leftShown)
            endUnasked(tr("Quick Address"));
        *leftShown = false;
    });
    connect(tool, &QuickAddressingTool::devicesLeft, this, [this, unconfirmedShown, leftShown](const QStringList &devices) {
        *unconfirmedShown = false;
        *leftShown = true;
        noteUnasked(tr("Quick Address"),
                    tr("These devices left the network and were not addressed; the run goes on without them: %1")
                        .arg(devices.join(QStringLiteral("; "))),
                    tr("devices left"));
    });
    connect(tool, &QuickAddressingTool::endedAsDevicesLeft, this, [this, unconfirmedShown, leftShown](const QStringList &devices) {
        stopQuickAddressing();
        *unconfirmedShown = false;
        *leftShown = true;
        noteUnasked(tr("Quick Address"),
                    tr("Ended: the devices being addressed left the network: %1").arg(devices.join(QStringLiteral("; "))),
                    tr("devices left"));
    });
    connect(tool, &QuickAddressingTool::endedAtTemporaryNumbers, this, [application](const QStringList &devices) {
        noteTemporaryNumbers(application->settings(), devices);
    });
    // The window's close while the devices take their numbers: nothing refuses it there, so it
    // ends the program as a logout does, the run stopping first.
    connect(tool, &QuickAddressingTool::windowCloseAsked, this, [this, application](QObject *closed) {
        if (closed == windowHandle())
            application->endFromOutside(QStringLiteral("the window's close"));
    });
    // A run the program's end cut short is said at every start until a run completes.
    const QStringList temporary = temporaryNumbers(m_application->settings());
    if (!temporary.isEmpty())
        noteUnasked(tr("Quick Address"),
                    tr("The program was ended during Quick Addressing: these devices hold temporary numbers and "
                       "drive no fixture until they are addressed: %1")
                        .arg(temporary.join(QStringLiteral("; "))),
                    tr("temporary numbers"));
    // The operator's click whose number did not leave for the device: said to the operator, once
    // the click is handled.
    connect(
        tool, &QuickAddressingTool::renumberingRefused, this,
        [this](const QString &why) {
            Pylon::Prompt::warning(this, tr("Quick Address"), tr("The device was not given the number: %1").arg(why));
        },
        Qt::QueuedConnection);
    connect(tool, &QuickAddressingTool::finished, this, [this, application] {
        // Every device found was addressed: none holds a temporary number any more.
        clearTemporaryNumbers(application->settings());
        // A start that finds nothing to address says so itself: one box, not two.
        if (m_quickAddressingStarting)
            return;
        stopQuickAddressing();
        Pylon::Prompt::information(this, tr("Quick Address"), tr("Finished addressing devices.  No more devices were found."));
    });

    auto *bar = new QuickAddressingWidget(tool, this);
    m_quickBar = bar;
    bar->hide();
    bar->lower();
    connect(bar, &QuickAddressingWidget::closeButtonClicked, this, &MainWindow::stopQuickAddressing);
    updateToolLaunchers();
}

// The show's tools go with its pages.
void MainWindow::closeSetupTools()
{
    m_quickAddressingActive = false;
    delete m_quickBar;
    delete m_quickTool;
    delete statusBar()->findChild<ShowInfoWidget *>();
}

QuickAddressingTool *MainWindow::quickAddressingTool() const
{
    return m_quickTool;
}

QuickAddressingWidget *MainWindow::quickAddressingBar() const
{
    return m_quickBar;
}

void MainWindow::startQuickAddressing()
{
    if (m_quickAddressingActive || !m_quickTool || !m_quickBar)
        return;
    if (QWidget *setup = page(SetupPage)) {
        if (auto *dispenser = setup->findChild<FixtureDispenser *>())
            dispenser->cancelAdding();
    }
    m_quickAddressingStarting = true;
    const bool started = m_quickTool->start();
    m_quickAddressingStarting = false;
    // The start waits on the devices it unaddresses: the show may have been closed meanwhile.
    if (!started || !m_quickTool || !m_quickBar) {
        if (m_quickTool)
            m_quickTool->stop();
        return;
    }
    slideWidget(m_quickBar, true);
    m_quickAddressingActive = true;
}

void MainWindow::stopQuickAddressing()
{
    if (!m_quickAddressingActive)
        return;
    m_quickAddressingActive = false;
    if (m_quickTool)
        m_quickTool->stop();
    if (m_quickBar)
        slideWidget(m_quickBar, false);
}

bool MainWindow::quickAddressingAvailable() const
{
    return m_quickTool && (m_view == Setup || m_view == RemoteControls) && fixtureCount() > 0;
}

// Runs before the window enters `next`, while m_view still names the View being left.
void MainWindow::followViewInSetupTools(View next)
{
    const auto addressingView = [](View view) { return view == Setup || view == RemoteControls; };
    if (addressingView(m_view) && !addressingView(next))
        stopQuickAddressing();
    QWidget *setup = page(SetupPage);
    if (m_view == Setup && next != Setup && setup) {
        if (auto *dispenser = setup->findChild<FixtureDispenser *>())
            dispenser->cancelAdding();
    }
    if (next == Invalid) {
        if (DeviceActions *actions = m_application->deviceActions())
            actions->setLightAllDevices(false);
    }
    const std::optional<NodeTree::DisplayFlags> flags = displayFlagsFor(next);
    if (!setup || !flags)
        return;
    if (auto *configured = setup->findChild<ConfiguredDevicesWidget *>())
        configured->setDisplayFlags(*flags);
    if (auto *discovered = setup->findChild<DiscoveredDevicesWidget *>())
        discovered->setDisplayFlags(*flags);
}

// The plans' backgrounds show the video: the live plan while its page shows, the Setup plan
// while it shows the Video Input display mode outside the calibration pages.
void MainWindow::refreshVideoViews()
{
    if (!m_pageStack)
        return;
    QWidget *current = m_pageStack->currentWidget();
    if (current == page(LivePage)) {
        if (auto *live = current->findChild<LivePlanScene *>())
            live->invalidate(live->sceneRect(), QGraphicsScene::BackgroundLayer);
    } else if (current == page(SetupPage) && !m_editActions.calibrationMode() && m_setupModes.size() > 2 &&
               m_setupModes[2]->isChecked()) {
        if (auto *setupScene = current->findChild<KELPlanScene *>())
            setupScene->invalidate(setupScene->sceneRect(), QGraphicsScene::BackgroundLayer);
    }
}
