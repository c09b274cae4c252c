#include "kel_app/main/kel_application.h"
#include "kel_app/appengine/mvr/gdtf_library.h"
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"

#include "kel_app/appengine/device_setup/device_test_patterns.h"
#include "kel_app/appengine/live_control/live_controller.h"
#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/archive_commands/feature_validator.h"
#include "kel_app/archive_commands/operations/group_operations.h"
#include "kel_app/main/engine_module_mapping.h"
#include "kel_app/main/engine_plan_video_source.h"
#include "kel_app/main/engine_video_output.h"
#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/show_life_cycle.h"
#include "kel_app/main/splash_screen.h"
#include "kel_app/main/crash/shared_client_info.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/services/controller_model.h"
#include "kel_app/main/services/preference_types.h"
#include "kel_app/main/services/usb_support.h"
#include "kel_app/main/show/diagnostics_capture.h"
#include "kel_app/main/show/show_session.h"
#include "kel_app/main/thermal_services.h"
#include "kel_app/main/video_input_services.h"
#include "kel_app/appengine/video_input/preset_manager.h"
#include "kel_app/appengine/video_input/source_list_models.h"
#include "kel_app/widgets/device_setup/device_actions.h"
#include "kel_app/widgets/plan/kel_selection_manager.h"
#include "kel_app/widgets/plan/plan_selection_service.h"
#include "input/operator_input.h"
#include "api/video.h"
#include "api/remote_control_action.h"
#include "api/video_event.h"
#include "engine/video_engine.h"
#include "curves/curve_builder.h"
#include "curves/node_controller_curve_sink.h"
#include "highlight/highlight_state.h"
#include "media_server/rudar_catcher.h"
#include "ndi/ndi_source_discoverer.h"
#include "platform/ndi_runtime.h"
#include "overrides/dmx_overrides.h"
#include "kel_app/main/display_loss_watch.h"
#include "kel_app/main/shutdown_signals.h"
#include "kel_app/main/window_requests_in_waits.h"
#include "overrides/node_controller_override_sink.h"
#include "pylon_core/archive/archive_directory.h"
#include "pylon_core/archive/archive_transponders.h"
#include "pylon_core/archive/startup/program_constants.h"
#include "pylon_core/progress/unasked_work_hold.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "remote_control/light_control_wizard.h"
#include "kel_app/widgets/dialogs/network_interface_selection_dialog.h"
#include "kel_app/main/password_dialog_prompt.h"
#include "kel_app/widgets/dialogs/password_dialog.h"
#include "kel_app/widgets/thermal/thermal_throttling_page.h"
#include "edmx/edmx_common/platform/network_adapters.h"
#include "fixture_features/firmware/firmware_library.h"
#include "highlight/highlight_state.h"
#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"
#include "network_comms/transport/raw_interface.h"
#include "node_tree_feed.h"
#include "node_tree_model.h"
#include "edmx/edmx_common/syslog_sender.h"
#include "icon_registry.h"
#include "log/recent_message_log.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "pylon_core/log/debug_print.h"
#include "pylon_core/log/log.h"
#include "pylon_core/progress/activity_hooks.h"
#include "pylon_core/progress/device_work.h"
#include "pylon_core/version/software_version.h"
#include "input/scroll_wheel_guard.h"
#include "prompt/prompt.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "scaling/dpi.h"
#include "settings/versioned_settings.h"
#include "theme/apply_theme.h"

#include <QCommandLineParser>
#include <QFutureWatcher>
#include <QtConcurrent>
#include <QDateTime>
#include <QCursor>
#include <QLocale>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

#include <cstdio>

namespace {

const QString kOrganisation = QStringLiteral("Zephon Rorovedurori");
constexpr int kTickMs = 100;
constexpr int kRefreshMs = 100;
constexpr uint32_t kCurrentShowDatabase = 1;
constexpr uint32_t kOlderShowDatabase = 2;
// How long an end asked from outside waits for the work on the devices to stop: a block of a
// reload answered late, well inside the time a logout or a shut-down gives.
constexpr int kDeviceWorkStopMs = 20000;

} // namespace

KelApplication::KelApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    qRegisterMetaType<uint>("Archive::ArrayId");
    qRegisterMetaType<uint>("Archive::ObjectId");
    qRegisterMetaType<double>("decimal");

    QLocale::setDefault(QLocale::c());

    Icons::registerResources();
    registerSplashResources();
    setWindowIcon(Icons::icon(Icons::kWindowIcon));

    setAttribute(Qt::AA_DisableWindowContextHelpButton);
    // The wheel scrolls the side panels and tables; it steps a value only where the operator
    // put the focus.
    ScrollWheelGuard::install(this);

    // The show classes and template records the readers look up by type id.
    ShowObjects::registerShowTypes();
    Archive::createDatabase(Archive::showDatabaseConfig(Pylon::currentShowSuffix()), Archive::showArrayTable(),
                            int32_t(kCurrentShowDatabase));
    Archive::createDatabase(Archive::showDatabaseConfig(Pylon::olderShowSuffix()), Archive::showArrayTable(),
                            int32_t(kOlderShowDatabase));

    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("source"), QCoreApplication::translate("main", "Project file to open."));
    parser.parse(arguments());
    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty())
        m_commandLineShow = positional.first();

    m_session = std::make_unique<ShowSession>(static_cast<ShowServices *>(this), [] { return SharedClientInfo::attach(); });
    connect(m_session.get(), &ShowSession::closingShow, this, &KelApplication::showClosing);
    connect(m_session.get(), &ShowSession::createProjectFailed, this, &KelApplication::createProjectFailed);
    connect(m_session.get(), &ShowSession::loadProjectSucceeded, this, &KelApplication::loadProjectSucceeded);
    connect(m_session.get(), &ShowSession::loadProjectFailed, this, &KelApplication::loadProjectFailed);
    connect(m_session.get(), &ShowSession::showKeptAs, this, &KelApplication::showKeptAs);
    m_showLifeCycle = m_session.get();

    // A logout, a shut-down or Ctrl+C closes the program as its window's close does; a display
    // that went away still leaves the show saved and its lock gone.
    m_shutdownSignals = std::make_unique<ShutdownSignals>();
    // The window's close is answered during a wait on devices too (a store refuses it then).
    WindowRequestsInWaits::install();
    connect(m_shutdownSignals.get(), &ShutdownSignals::endRequested, this, [this](int signalNumber) {
        endFromOutside(QStringLiteral("signal %1").arg(signalNumber));
    });
    // A display that went away is an ending from outside too: heard before the windowing system
    // would end the process, the work on the devices stops first. Where it cannot be heard first,
    // the show is still saved as the windowing system ends the process.
    m_displayLossWatch = std::make_unique<DisplayLossWatch>();
    connect(m_displayLossWatch.get(), &DisplayLossWatch::displayLost, this,
            [this] { endFromOutside(QStringLiteral("the loss of the display")); });
    m_shutdownSignals->setDisplayLost([this] {
        Pylon::logPrint(Pylon::LogSystemCritical, "Display lost: the show is saved before the program ends");
        m_session->saveAndReleaseShow();
    });

    QTimer::singleShot(0, this, &KelApplication::startUp);
}

void KelApplication::endFromOutside(const QString &cause)
{
    // A later ask (a shut-down repeating its SIGTERM) is taken into the ending already begun.
    if (Pylon::DeviceWork::stopAsked()) {
        Pylon::logPrint(Pylon::LogSystemInfo, "Asked to end by %s while ending: the program ends as first asked",
                        qPrintable(cause));
        return;
    }
    Pylon::logPrint(Pylon::LogSystemInfo, "Ending on %s", qPrintable(cause));
    // Work on the devices stops first, as its Cancel stops it: a quit now would end every
    // wait inside it at once and let the run go on to devices it has not reached.
    Pylon::DeviceWork::endAfterRuns(this, [this] {
        if (m_mainWindow)
            m_mainWindow->endWithoutQuestions();
        else
            QCoreApplication::quit();
    }, kDeviceWorkStopMs);
}

KelApplication::~KelApplication()
{
    Pylon::logPrint(Pylon::LogSystemInfo, "%s shutdown", Platform::currentDeviceTypeName().toUtf8().constData());
    m_mainWindow.reset();
    m_splash.reset();
    m_engineOutput.reset();
    // The actions return every device to its normal output while the device network runs.
    m_deviceActions.reset();
    m_showTransponders.clear();
    if (m_dmxOverrides)
        m_dmxOverrides->stop();
    m_highlightState.reset();
    if (m_videoInitialised) {
        GeometryCache::instance().setVideoModuleMapping(nullptr);
        setPlanVideoSource(nullptr);
        Video::shutdown();
    }
    m_videoInput.reset();
    // The discoverer calls into the runtime until it is shut down.
    m_ndiDiscoverer.reset();
    m_ndiRuntime.reset();
    CurveBuilder::destroyInstance();
    m_curveSink.reset();
    m_dmxOverrides.reset();
    m_overrideSink.reset();
    SyslogSender::stop();
    m_nodeTreeFeed.reset();
    PlanSelectionService::stop();
    NodeTreeModel::destroyInstance();
    AssociationController::destroyInstance();
    NodeController::destroyInstance();
    if (m_thermal)
        m_thermal->closePartnerSocket();
    destroyGdtfLibrary();
    m_firmwareLibrary.reset();
    if (m_settings && !m_settingsLossTold) {
        const QString problem = m_settings->keepProblem();
        if (!problem.isEmpty())
            Pylon::logPrint(Pylon::LogSystemCritical, "Settings cannot be kept: %s", qPrintable(problem));
    }
    m_settings.reset();
    std::fflush(stdout);
    std::fflush(stderr);
    if (m_tickTimer)
        killTimer(m_tickTimer);
    m_tickTimer = 0;
    USBSupport::destroyInstance();
    RecentMessageLog::remove();
    NetworkAdapters::cleanup();
    destroyLiveController();
    if (m_overrideCursor)
        QApplication::restoreOverrideCursor();
    m_thermal.reset();
}

KelApplication *KelApplication::instance()
{
    auto *kelApp = qobject_cast<KelApplication *>(QCoreApplication::instance());
    if (!kelApp)
        Pylon::fatalError("Assert: 'kelApp' is FALSE", __LINE__, "applications/kel_app/main/kel_application");
    return kelApp;
}

void KelApplication::startUp()
{
    Tessella::watchScreens(this);
    setQuitOnLastWindowClosed(false);
    applyStyle();
    RecentMessageLog::install();
    Platform::initDeviceType(Platform::R6_UD);
    ShowSession::resetShowValues();

    registerPreferenceTypes();
    m_settings = std::make_unique<VersionedSettings>(kOrganisation, Platform::currentDeviceTypeName(),
                                                     Pylon::SoftwareVersion::program());
    PreferencesManager::setApplicationSettings(m_settings.get());
    setTheme(PreferencesManager::instance()->value(PreferencesManager::Theme).value<Tessella::Theme>());

    // The splash comes up as soon as it can take the theme: the libraries, the device network
    // and above all the main window take seconds to make, and the screen would stay empty.
    m_splash = std::make_unique<SplashScreen>();
    m_splash->show();
    if (!checkPacketCapture())
        return;
    createGdtfLibrary();
    m_firmwareLibrary = std::make_unique<FirmwareLibrary>();
    NodeController::createInstance(m_firmwareLibrary.get())
        ->setFrameBudgetLimit(uint64_t(Platform::maxPixelsPerOutput()) * uint64_t(Platform::outputCount()));
    seedGroupColours(uint32_t(QDateTime::currentMSecsSinceEpoch()));
    m_highlightState = std::make_shared<HighlightState>();
    m_overrideSink = std::make_unique<Video::NodeControllerOverrideSink>(NodeController::instance());
    m_dmxOverrides =
        std::make_shared<Video::DmxOverrides>(m_highlightState, m_overrideSink.get(), FixtureLibrary::instance());

    m_mainWindow = std::make_unique<MainWindow>(this);
    // An adapter that goes away stops the wall's output: the operator is told, and told again
    // when it is back.
    connect(NodeController::instance(), &NodeController::adapterLost, m_mainWindow.get(), &MainWindow::showAdapterLost);
    connect(NodeController::instance(), &NodeController::adapterRestored, m_mainWindow.get(),
            &MainWindow::showAdapterRestored);
    connect(NodeController::instance(), &NodeController::adapterHeld, m_mainWindow.get(), &MainWindow::showAdapterHeld);
    // The held-devices notice names the holder seen now, also after a change the show does not see.
    connect(NodeController::instance(), &NodeController::heldElsewhereChanged, m_mainWindow.get(),
            &MainWindow::refreshHeldDevices);
    // A device that restarted or lost its writes is sent again what the show says it holds.
    connect(NodeController::instance(), &NodeController::deviceNeedsState, this, &KelApplication::sendDeviceState);
    // The show's boxes (read-only copy, old show, load and save errors) open over the window.
    m_session->setWindow(m_mainWindow.get());
    // What the autosave finds (a failure, the show's file changed on disk) is not a box: the
    // status bar says it until it is over.
    connect(m_session.get(), &ShowSession::unaskedNotice, m_mainWindow.get(), &MainWindow::noteUnasked);
    connect(m_session.get(), &ShowSession::unaskedNoticeOver, m_mainWindow.get(), &MainWindow::endUnasked);
    // Settings that would be lost at the end are told once, now, not found missing later.
    const QString settingsProblem = m_settings->keepProblem();
    if (!settingsProblem.isEmpty()) {
        m_settingsLossTold = true;
        Pylon::logPrint(Pylon::LogSystemCritical, "Settings cannot be kept: %s", qPrintable(settingsProblem));
        Pylon::Prompt::warning(m_mainWindow.get(), tr("Settings cannot be kept"),
                               tr("Settings changed now are lost when the program ends: %1.").arg(settingsProblem));
    }
    // A show saved locked opens locked: the operator needs the dialog to get back in.
    static PasswordDialogPrompt passcodes;
    m_mainWindow->setPasscodePrompt(&passcodes);
    m_mainWindow->takeSplashScreen(m_splash.release());
    Pylon::ProgressReporter *progress = m_mainWindow->splashScreen();
    progress->pushRange(8, 0);
    USBSupport::instance();
    m_tickTimer = startTimer(kTickMs, Qt::CoarseTimer);
    progress->setValue(1);
    NetworkAdapters::enumerate();
    writeBootLines();
    progress->setValue(2);
    connect(PreferencesManager::instance(), &PreferencesManager::preferenceValueChanged, this,
            &KelApplication::onPreferenceValueChanged);
    fillClientBlock();
    // A show the last run had to save in the program's own folder is told before any other.
    m_session->tellShowsSavedAtTheEnd();
    registerDialogEditors();
    checkNetworkInterface();
    Thermal::ThermalThrottlingPage::setPasscodeRequest(&PasswordDialog::request);
    m_thermal = std::make_unique<ThermalServices>();
    m_thermal->createCommsManager(outputInterfaceIndex());
    // The device tree follows the show's commits from here on; opening a show rebuilds it.
    NodeTreeModel::createInstance();
    m_nodeTreeFeed = std::make_unique<NodeTreeFeed>(*NodeTreeModel::instance());
    AssociationController::createInstance(uint64_t(Platform::outputCount()), uint64_t(Platform::maxPixelsPerOutput()),
                                          uint64_t(Platform::deviceLimit()));
    // A change to a device nobody holds leaves only for one the show claims (or the operator names).
    // Fixtures waiting for the operator's word are told where devices held elsewhere are.
    connect(AssociationController::instance(), &AssociationController::waitingChanged, m_mainWindow.get(),
            &MainWindow::refreshHeldDevices);
    NodeController::instance()->setClaimTest([](int nodeId) {
        const AssociationController *associations = AssociationController::instance();
        return associations && associations->claims(nodeId);
    });
    progress->setValue(3);
    // The program's one selection, over the device tree.
    PlanSelectionService::start(NodeTreeModel::instance(), NodeTreeModel::instance());
    m_nodeTreeFeed->followSelection(*KELSelectionManager::instance());
    m_thermal->createAlarmsManager();
    m_thermal->createTemperatureModel(NetworkAdapters::ipv4Address(thermalCommsInterfaceIndex()));
    if (!createVideoServices())
        return;
    m_thermal->setLevelSink([](int fixture, uint16_t level) { Video::setFixtureSlotLevel(fixture, level); });
    m_mainWindow->setPresetRecall(m_videoInput.get());
    connect(this, &KelApplication::showClosing, m_videoInput->presetManager(), &VideoInput::PresetManager::endLiveSpell);
    connect(m_videoInput->presetManager(), &VideoInput::PresetManager::lockedRecallRefused, m_mainWindow.get(),
            &MainWindow::noteRefusedRecall);
    registerEdidOptionsTab();
    createDeviceSetup();
    installFeatureValidator();
    progress->setValue(4);
    loadFirmwareLibrary();
    // Connected once the stored choices are applied: the start-up's own scans must not
    // overwrite them with the newest versions.
    connect(m_firmwareLibrary.get(), &FirmwareLibrary::firmwareVersionChanged, this,
            &KelApplication::onFirmwareVersionChanged);
    progress->setValue(5);
    loadFixtureLibrary();
    loadGdtfLibraries();
    m_thermal->openPartnerSocket();
    progress->setValue(6);
    progress->setValue(7);
    progress->popRange();

    setQuitOnLastWindowClosed(true);
    installShowFileDialogs();
    m_mainWindow->finishStartup();
    m_started = true;
    // Once the main window is up, whatever came before it (the adapter question answered or
    // cancelled), and after the windows the start opens over it (the start-up choice, the
    // release warning): a reporter started before them opens under them, where no one sees it.
    QMetaObject::invokeMethod(this, &KelApplication::offerUnreportedCrash, Qt::QueuedConnection);
}

namespace {

// The validator asks which fixture a device drives; the device network's association
// controller knows.
class NodeAssociations : public Kel::AssociationController
{
public:
    int32_t fixtureForNode(int32_t nodeObjectId) const override
    {
        ::AssociationController *associations = ::AssociationController::instance();
        return associations ? associations->fixtureForNode(nodeObjectId) : -1;
    }
};

// The validator asks whether the controller has taken a fixture's output over.
class EngineOverrides : public Kel::DmxOverrides
{
public:
    explicit EngineOverrides(std::weak_ptr<Video::DmxOverrides> overrides) : m_overrides(std::move(overrides)) {}
    bool isFixtureOverridden(uint32_t fixtureId) const override
    {
        const std::shared_ptr<Video::DmxOverrides> overrides = m_overrides.lock();
        return overrides && overrides->isFixtureOverridden(fixtureId);
    }

private:
    // The overrides go at tear-down before the device network that holds the validator.
    std::weak_ptr<Video::DmxOverrides> m_overrides;
};

}  // namespace

// Device reports that disagree with what the controller asked for are written back.
void KelApplication::installFeatureValidator()
{
    static const NodeAssociations associations;
    NodeController::instance()->setFeatureValidator(std::make_shared<Kel::FeatureValidator>(
        m_testPatterns, std::make_shared<EngineOverrides>(m_dmxOverrides), &associations, nullptr));
}

void KelApplication::setShowLifeCycle(ShowLifeCycle *lifeCycle)
{
    m_showLifeCycle = lifeCycle ? lifeCycle : m_session.get();
}

void KelApplication::createDeviceSetup()
{
    m_testPatterns = std::make_shared<DeviceTestPatterns>(NodeController::instance(), &FixtureLibrary::instance(),
                                                          PreferencesManager::instance());
    m_deviceActions = std::make_unique<DeviceActions>(m_testPatterns, m_highlightState, PreferencesManager::instance());
    // Highlighting needs devices: the action follows them for the whole run, across shows.
    auto *nodes = new Archive::ArrayTransponder(ShowObjects::NODE_ARRAY_ID, 0, m_deviceActions.get());
    connect(nodes, &Archive::ArrayTransponder::arrayChanged, m_deviceActions.get(), &DeviceActions::onNodesChanged);
}

// Test patterns shine at the wall's global brightness; a show without global settings at 0.
void KelApplication::applyTestPatternIntensity()
{
    if (!m_testPatterns)
        return;
    const auto preset = Archive::getObject<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
    const ShowObjects::GlobalScreenProperties *global = preset ? preset->getGlobalProperties() : nullptr;
    m_testPatterns->setIntensity(global ? global->maxBrightness : 0);
}

void KelApplication::writeBootLines()
{
    const QByteArray model = Platform::currentDeviceTypeName().toUtf8();
    const QByteArray version =
        Pylon::SoftwareVersion::toString(Pylon::SoftwareVersion::program(), true).toUtf8();
    Pylon::logPrint(Pylon::LogSystemInfo, "%s booted", model.constData());
    Pylon::logPrint(Pylon::LogSystemInfo, "  Serial number: %s", "N/A");
    Pylon::logPrint(Pylon::LogSystemInfo, "  Software version: %s", version.constData());
    Pylon::logPrint(Pylon::LogSystemInfo, "  Boot reason: %s", "N/A");
}

// Without the packet-capture library the device network cannot reach the devices; the
// operator may go on without it.
bool KelApplication::checkPacketCapture()
{
    if (RawInterface::initialisePacketCapture())
        return true;
    Pylon::MessagePrompt prompt;
    prompt.icon = QMessageBox::Question;
    prompt.title = tr("Failed to initialise Npcap");
    prompt.text = tr("The Npcap driver could not be detected.");
    prompt.informativeText = tr("Functionality may be limited. Do you want to continue?");
    prompt.buttons = QMessageBox::Yes | QMessageBox::No;
    prompt.defaultButton = QMessageBox::No;
    if (Pylon::Prompt::ask(nullptr, prompt).button == QMessageBox::Yes)
        return true;
    quit();
    return false;
}

// Bundles that fail to load are listed and the start-up goes on without them.
void KelApplication::loadFirmwareLibrary()
{
    if (!m_firmwareLibrary->clearExtractionFolder()) {
        Pylon::Prompt::warning(m_mainWindow.get(), tr("Firmware Library"), tr("Firmware library failed to initialise"));
        return;
    }
    QStringList errors;
    m_firmwareLibrary->scanFolder(AppPaths::libraryFolder(), &errors, true, true);
    m_firmwareLibrary->scanFolder(AppPaths::userLibraryFolder(), &errors, false, false);
    const QVariantMap chosen =
        PreferencesManager::instance()->value(PreferencesManager::LibraryCurrentFirmwareVersions).toMap();
    for (auto it = chosen.cbegin(); it != chosen.cend(); ++it) {
        bool isNumber = false;
        const qulonglong key = it.key().toULongLong(&isNumber);
        if (isNumber)
            m_firmwareLibrary->selectVersion(FixtureTypeKey::fromUInt64(key),
                                             Pylon::SoftwareVersion::fromByteArray(it.value().toByteArray()), false);
    }
    showNewFirmwareErrors(errors);
}

void KelApplication::showNewFirmwareErrors(const QStringList &errors)
{
    QStringList fresh;
    for (const QString &error : errors) {
        if (!m_shownFirmwareErrors.contains(error))
            fresh << error;
    }
    // Only what the latest scan found counts as named: a bundle taken out and put back is
    // named again.
    m_shownFirmwareErrors = QSet<QString>(errors.cbegin(), errors.cend());
    if (fresh.isEmpty())
        return;
    Pylon::Prompt::warning(m_mainWindow.get(), tr("Firmware Library"),
                           tr("Firmware library load errors, some firmware has not been loaded:\n\n%1")
                               .arg(fresh.join(QLatin1Char('\n'))));
}

void KelApplication::onFirmwareVersionChanged()
{
    if (!m_firmwareLibrary)
        return;
    QVariantMap chosen;
    for (const auto &entry : m_firmwareLibrary->availableFirmware()) {
        const Pylon::SoftwareVersion version = m_firmwareLibrary->firmwareVersion(entry.first);
        chosen.insert(QString::number(entry.first.toUInt64()), version.toByteArray());
    }
    PreferencesManager::instance()->setValue(PreferencesManager::LibraryCurrentFirmwareVersions, chosen);
}

// Problems of the library are shown and the start-up goes on.
void KelApplication::loadFixtureLibrary()
{
    FixtureLibrary &library = FixtureLibrary::instance();
    QStringList errors;
    if (!library.load(AppPaths::libraryFolder(), errors)) {
        Pylon::MessagePrompt prompt;
        prompt.icon = QMessageBox::Critical;
        prompt.title = tr("Fixture Library");
        prompt.text = tr("Failed to load the fixture library.");
        prompt.informativeText = AppPaths::lookedInText(AppPaths::libraryFolder());
        Pylon::Prompt::ask(m_mainWindow.get(), prompt);
    }
    if (!errors.isEmpty()) {
        Pylon::Prompt::critical(m_mainWindow.get(), tr("Fixture Library"),
                                tr("Failed to load the following fixtures:\n\n%1").arg(errors.join(QLatin1Char('\n'))));
    }
    errors.clear();
    library.load(AppPaths::userLibraryFolder(), errors);
    if (!errors.isEmpty()) {
        Pylon::Prompt::critical(m_mainWindow.get(), tr("User Fixture Library"),
                                tr("Failed to load the following fixtures:\n\n%1").arg(errors.join(QLatin1Char('\n'))));
    }
}

namespace {

// Preferences keep a MAC in the low 48 bits, its first byte most significant; 0 chooses no
// adapter, also where an adapter without a MAC (a tunnel) is listed.
int adapterWithMac(const QVariant &preference)
{
    const uint64_t value = preference.toULongLong() & 0xFFFFFFFFFFFFull;
    if (value == 0)
        return -1;
    MacAddress mac{};
    for (int i = 0; i < 6; ++i)
        mac[size_t(i)] = uint8_t(value >> (8 * (5 - i)));
    return NetworkAdapters::indexOfMac(mac);
}

} // namespace

int KelApplication::edmxInterfaceIndex() const
{
    return adapterWithMac(PreferencesManager::instance()->value(PreferencesManager::eDMXInterface));
}

bool KelApplication::createVideoServices()
{
    m_curveSink = std::make_unique<Video::NodeControllerCurveSink>(NodeController::instance());
    CurveBuilder::createInstance(m_curveSink.get());
    RudarCatcher::createInstance();
    m_ndiRuntime = std::make_unique<NdiRuntime>();
    m_ndiRuntime->load();
    m_ndiDiscoverer = createNdiSourceDiscoverer(*m_ndiRuntime);
    m_ndiDiscoverer->setAdapterIndex(outputInterfaceIndex());
    m_ndiDiscoverer->start();
    // It takes the frame sizes the NDI capture device reports.
    installEventFilter(m_ndiDiscoverer.get());
    // The media-server capture shares its textures with the main window's native window.
    Video::initialise(edmxInterfaceIndex(), Platform::maxControlUniverses(), Platform::maxCaptureSize(),
                      m_ndiRuntime.get(), m_highlightState, m_dmxOverrides, m_mainWindow->windowHandle());
    m_videoInitialised = true;
    // The tool bar's output modes, the alignment bar and the layout wizard's patterns.
    m_engineOutput = std::make_unique<EngineVideoOutput>();
    m_mainWindow->setVideoOutput(m_engineOutput.get());
    m_videoInput = std::make_unique<VideoInputServices>(this, m_ndiDiscoverer.get(), RudarCatcher::instance());
    static const EngineModuleMapping mapping;
    GeometryCache::instance().setVideoModuleMapping(&mapping);
    static const EnginePlanVideoSource planSource;
    setPlanVideoSource(&planSource);
    createLiveController();
    if (Video::hasCaptureDevices())
        return true;
    Pylon::Prompt::critical(nullptr, QStringLiteral("Hardware Error"),
                            QStringLiteral("Capture card is not present or is not functional"));
    quit();
    return false;
}

// The choices are stored while the manager is silent: the services that follow them read them
// when they are created, right after this.
void KelApplication::checkNetworkInterface()
{
    PreferencesManager *preferences = PreferencesManager::instance();
    if (!NetworkInterfaceSelectionDialog::isNeeded(*preferences))
        return;
    // The device setup view registers the editor that makes and stores the choices.
    if (!PreferenceEditors::hasNetworkInterfaces())
        return;
    const QSignalBlocker silent(preferences);
    NetworkInterfaceSelectionDialog dialog(nullptr);
    dialog.exec();
}

int KelApplication::outputInterfaceIndex() const
{
    return adapterWithMac(PreferencesManager::instance()->value(PreferencesManager::T6OutputInterface));
}

int KelApplication::thermalCommsInterfaceIndex() const
{
    return adapterWithMac(PreferencesManager::instance()->value(PreferencesManager::ThermalCommsInterface));
}

QVector<int> KelApplication::outputNetworkInterfaces() const
{
    const QVariant stored = PreferencesManager::instance()->value(PreferencesManager::T6OutputInterface);
    if (stored.toULongLong() == 0)
        return {};
    const int index = adapterWithMac(stored);
    if (index < 0)
        return {};
    return {index};
}

// Disabling stops the sender for good: restarting it towards the address of a switched-off
// setting would go on sending the log.
void KelApplication::applyRemoteSyslog(bool enabled, uint32_t address)
{
    if (!enabled) {
        Pylon::logPrint(Pylon::LogSystemInfo, "Disabling remote syslog");
        // Lets the line leave before the sender goes.
        QThread::msleep(20);
        SyslogSender::stop();
        return;
    }
    SyslogSender::stop();
    SyslogSender::configure(outputInterfaceIndex(), SocketAddress(address, 0), "T6 System Processor", 192);
    SyslogSender::start();
    QThread::msleep(200);
    Pylon::logPrint(Pylon::LogSystemInfo, "Enabling remote syslog");
}

bool KelApplication::formatInternalStorage()
{
    Pylon::ActivityLevel::push(40);
    Pylon::LivenessFlags::checkIn(Pylon::LivenessFlags::GuiThread);
    QStringList errors;
    reloadUserLibrary(errors);
    rescanUserGdtfLibrary(false);
    if (m_firmwareLibrary)
        m_firmwareLibrary->scanFolder(AppPaths::userLibraryFolder(), &errors, false, false);
    Pylon::ActivityLevel::pop();
    return true;
}

void KelApplication::reloadUserLibrary(QStringList &errors)
{
    const auto showTypes = Archive::getObject<FixtureTemplateCache>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                    ShowObjects::FixtureTemplateCacheId);
    FixtureLibrary::instance().load(AppPaths::userLibraryFolder(), errors, showTypes.get());
    if (NodeTreeModel *tree = NodeTreeModel::instance())
        tree->refreshTypeNames();
    onFixtureTypesChanged();
}

QUuid KelApplication::activationId() const
{
    return m_session->activationId();
}

const QString &KelApplication::showPath() const
{
    return m_session->showPath();
}

void KelApplication::publishShowPath()
{
    m_session->publishShowPath();
}

void KelApplication::createShow(const QString &path, const QSize &canvas, uint8_t interpolationMode, double dotPitch,
                                bool unpatchedDmxOverride)
{
    m_session->createShow(path, canvas, interpolationMode, dotPitch, unpatchedDmxOverride);
}

void KelApplication::loadShow(const QString &path)
{
    m_session->loadShow(path);
}

bool KelApplication::saveShow()
{
    return m_session->saveShow();
}

void KelApplication::saveShowAs(const QString &path)
{
    m_session->saveShowAs(path);
}

void KelApplication::closeShow()
{
    m_session->closeShow();
}

void KelApplication::startShowServices()
{
    startVideoEngine();
}

// Starts what follows the active show, in the order its services depend on each other.
// The device tests patterns, the video input models and the live controller join here as
// they are built.
void KelApplication::startVideoEngine()
{
    if (m_videoInitialised) {
        // The start reads the show on its own thread while this loop runs: a console's recall,
        // an autosave or a file's question waits until it is over.
        const Pylon::UnaskedWorkHold hold;
        QFutureWatcher<void> watcher;
        watcher.setFuture(QtConcurrent::run(&Video::start));
        if (m_mainWindow) {
            m_mainWindow->showBusyMessage(tr("Starting video engine"));
            m_mainWindow->showBusyPopup(true);
        }
        // The start hands parts of its work to this thread: keep handling events, not input.
        while (!watcher.isFinished()) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            QThread::msleep(50);
            Pylon::LivenessFlags::checkIn(Pylon::LivenessFlags::GuiThread);
        }
        if (m_mainWindow)
            m_mainWindow->showBusyPopup(false);
    }
    if (NodeController *nodes = NodeController::instance()) {
        const QVector<int> adapters = outputNetworkInterfaces();
        nodes->createRawInterfaces(std::vector<int>(adapters.cbegin(), adapters.cend()));
        nodes->start();
    }
    if (AssociationController *associations = AssociationController::instance())
        associations->associateAll();
    if (NodeTreeModel *tree = NodeTreeModel::instance())
        tree->rebuild();
    GeometryCache::instance().rebuildAll();
    if (m_thermal)
        m_thermal->startThermalManager();
    if (m_dmxOverrides)
        m_dmxOverrides->start();
    if (m_thermal)
        m_thermal->reloadTemperatureModel();
    if (m_testPatterns)
        m_testPatterns->forgetTypes();
    applyTestPatternIntensity();
    if (m_videoInput)
        m_videoInput->onShowStarted();
    connectShowTransponders();
    startLiveControl();
}

// Brings the show-bound services back to their empty state, in the order the show's
// receivers depend on each other. The live controller and the video input models join here
// as they are built.
void KelApplication::stopShowServices()
{
    m_showTransponders.clear();
    stopLiveControl();
    if (m_videoInput)
        m_videoInput->onShowClosed();
    if (m_videoInitialised)
        Video::stopCapture();
    if (m_dmxOverrides)
        m_dmxOverrides->stop();
    // The next show's first light control wizard starts from its own free universes.
    RemoteControl::LightControlWizard::forgetLastInput();
    if (m_thermal)
        m_thermal->onShowClosed();
    if (KELSelectionManager *selection = KELSelectionManager::instance())
        selection->clearSelection(SelectionManager::allIds);
    if (NodeTreeModel *tree = NodeTreeModel::instance())
        tree->clear();
    if (AssociationController *associations = AssociationController::instance())
        associations->clear();
    GeometryCache::instance().invalidateAll();
    FixtureLibrary::instance().removeShowTemplates();
    // The closed show's device types are gone from the library.
    if (m_testPatterns)
        m_testPatterns->forgetTypes();
    if (NodeController *nodes = NodeController::instance())
        nodes->stop();
}

void KelApplication::setTheme(Tessella::Theme theme)
{
    const Tessella::Theme resolved = Tessella::resolveTheme(theme);
    if (resolved == m_theme)
        return;
    m_theme = resolved;
    applyStyle();
    emit themeChanged(resolved);
}

void KelApplication::applyStyle()
{
    Tessella::applyTheme(m_theme);
}

void KelApplication::onPreferenceValueChanged(PreferencesManager::Preference preference, const QVariant &,
                                              const QVariant &newValue)
{
    switch (preference) {
    case PreferencesManager::CrashWait:
        SharedClientInfo::writeCrashWait(SharedClientInfo::attach(), newValue.toInt());
        break;
    case PreferencesManager::Theme:
        setTheme(newValue.value<Tessella::Theme>());
        break;
    case PreferencesManager::T6OutputInterface:
        restartDeviceNetwork();
        if (m_thermal)
            m_thermal->setOutputAdapterIndex(outputInterfaceIndex());
        break;
    case PreferencesManager::eDMXInterface:
        onEdmxAdapterChanged();
        break;
    case PreferencesManager::ThermalCommsInterface:
        if (m_thermal)
            m_thermal->setOwnAddress(NetworkAdapters::ipv4Address(thermalCommsInterfaceIndex()));
        break;
    default:
        break;
    }
}

// The device network follows the newly chosen adapter at once while a show is open: it moves
// there, starts there when the show was opened offline, and stops for "No network - use
// offline". Without a show it starts with the next one.
void KelApplication::restartDeviceNetwork()
{
    NodeController *nodes = NodeController::instance();
    if (!nodes || (!nodes->isStarted() && !m_session->hasShow()))
        return;
    nodes->stop();
    const QVector<int> adapters = outputNetworkInterfaces();
    nodes->createRawInterfaces(std::vector<int>(adapters.cbegin(), adapters.cend()));
    nodes->start();
}

namespace {

// Events through which the program starts work of its own, whatever input is being handled when
// they arrive (a box the operator's action opened runs them in its loop).
bool startsProgramWork(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::Timer:
    case QEvent::ZeroTimerEvent:
    case QEvent::MetaCall:
    case QEvent::SockAct:
    case QEvent::SockClose:
        return true;
    default:
        return event->type() >= QEvent::User;
    }
}

} // namespace

// What a step pushed while the operator's key, click, drag or drop is delivered is the operator's
// own; what a timer, a console or a queued call pushes is not.
bool KelApplication::notify(QObject *receiver, QEvent *event)
{
    if (isOperatorInput(event)) {
        const ArchiveCommands::OperatorScope scope(true);
        return QApplication::notify(receiver, event);
    }
    if (startsProgramWork(event)) {
        const ArchiveCommands::OperatorScope scope(false);
        return QApplication::notify(receiver, event);
    }
    return QApplication::notify(receiver, event);
}

bool KelApplication::event(QEvent *event)
{
    if (event->type() == VideoEvent::eventType()) {
        const auto *video = static_cast<VideoEvent *>(event);
        handleVideoEvent(video->kind(), video->payload());
        return true;
    }
    if (event->type() == RemoteControlAction::eventType()) {
        const auto *action = static_cast<RemoteControlAction *>(event);
        handleRemoteControlAction(action->kind(), action->payload());
        return true;
    }
    if (event->type() == QEvent::LanguageChange && m_thermal)
        m_thermal->retranslate();
    if (event->type() == QEvent::LanguageChange && m_videoInput)
        m_videoInput->retranslate();
    return QApplication::event(event);
}

// Kinds without a receiver here (their models take them in forwardVideoInputEvent) are
// accepted without further effect.
void KelApplication::handleVideoEvent(int kind, const QVariant &payload)
{
    if (m_videoInput)
        forwardVideoInputEvent(kind, payload);
    switch (kind) {
    case VideoEvent::DiagnosticsDumpWritten:
        // The logs go along when the operator asked for a diagnostics capture.
        DiagnosticsCapture::capture(true, m_diagnosticsCapture);
        m_diagnosticsCapture = false;
        break;
    case VideoEvent::NewFrame:
        if (m_mainWindow)
            m_mainWindow->refreshVideoViews();
        break;
    case VideoEvent::VideoMode:
        if (m_mainWindow)
            m_mainWindow->setVideoMode(payload.toInt());
        break;
    case VideoEvent::CaptureSettingsChangeBegins:
        if (m_mainWindow) {
            m_mainWindow->showBusyMessage(tr("Changing capture settings"));
            m_mainWindow->showBusyPopup(true);
        }
        if (!m_overrideCursor) {
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            m_overrideCursor = true;
        }
        break;
    case VideoEvent::CaptureSettingsChangeEnds:
        if (m_mainWindow)
            m_mainWindow->showBusyPopup(false);
        if (m_overrideCursor) {
            QApplication::restoreOverrideCursor();
            m_overrideCursor = false;
        }
        break;
    case VideoEvent::InputStatusFirst:
    case VideoEvent::InputStatusFirst + 1:
    case VideoEvent::InputStatusLast:
    case VideoEvent::K2InputStatus:
        handleLiveControlEvent(kind, payload);
        break;
    case VideoEvent::GeometryOrMotionValuesChanged:
        // A burst of changes is applied once, 100 ms after the first.
        if (!m_geometryRefreshTimer)
            m_geometryRefreshTimer = startTimer(kRefreshMs);
        if (!m_motionLiveTimer)
            m_motionLiveTimer = startTimer(kRefreshMs);
        break;
    case VideoEvent::LiveLightValuesChanged:
        if (!m_colourLiveTimer)
            m_colourLiveTimer = startTimer(kRefreshMs);
        break;
    default:
        break;
    }
}

void KelApplication::noteUserActivity()
{
    m_lastUserActivity = std::chrono::steady_clock::now();
}

bool KelApplication::videoEngineRunning() const
{
    return m_videoInitialised && Video::engine() && Video::engine()->isRunning();
}

void KelApplication::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_geometryRefreshTimer && m_geometryRefreshTimer) {
        killTimer(m_geometryRefreshTimer);
        m_geometryRefreshTimer = 0;
        // While the engine runs, its next frame repaints the views that draw the fixtures.
        if (GeometryCache::instance().processPending() && m_mainWindow && !videoEngineRunning())
            m_mainWindow->refreshVideoViews();
        return;
    }
    if (event->timerId() == m_colourLiveTimer && m_colourLiveTimer) {
        killTimer(m_colourLiveTimer);
        m_colourLiveTimer = 0;
        if (m_videoInitialised)
            Video::storeRemoteControlValues();
        if (m_mainWindow)
            m_mainWindow->refreshColourLiveValues();
        return;
    }
    if (event->timerId() == m_motionLiveTimer && m_motionLiveTimer) {
        killTimer(m_motionLiveTimer);
        m_motionLiveTimer = 0;
        if (m_videoInitialised)
            Video::storeRemoteControlValues();
        if (m_mainWindow)
            m_mainWindow->refreshMotionLiveValues();
        return;
    }
    if (event->timerId() == m_tickTimer && m_tickTimer) {
        m_tickCount = (m_tickCount + 1) % 10;
        // The set-up capture device's periodic work (none in any device kind of this build).
        const VideoInput::NdiModel *ndi = m_videoInput ? m_videoInput->ndiModel() : nullptr;
        if (!ndi || ndi->rowCount() == 0)
            Video::setupDeviceIdle();
        Video::setupDeviceTick();
        if (m_mainWindow)
            m_mainWindow->refreshVideoViews();
        return;
    }
    QApplication::timerEvent(event);
}
