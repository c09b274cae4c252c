// The application object exists once per process: this test program makes one, with its
// folders and settings in a fresh temporary folder, and the tests look at what its start-up,
// its event handling and its preference handling did. The tear-down is checked after the
// tests, when the object is gone.

#include "support/private_home.h"
#include "kel_app/main/crash/shared_client_info.h"
#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/thermal_services.h"
#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/archive_commands/archive_commands.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"
#include "appengine/thermal/alarms/alarms_manager.h"
#include "appengine/thermal/model/device_temperature_model.h"
#include "appengine/thermal/state/thermal_manager.h"
#include "appengine/thermal/transport/processor_comms_manager.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/splash_screen.h"
#include "kel_app/main/tests/app_under_test.h"
#include "kel_app/main/services/controller_model.h"
#include "kel_app/widgets/dialogs/network_interface_selection_dialog.h"
#include "kel_app/widgets/plan/kel_selection_manager.h"
#include "api/remote_control_action.h"
#include "api/video.h"
#include "api/video_event.h"
#include "curves/curve_builder.h"
#include "engine/video_engine.h"
#include "media_server/rudar_catcher.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "edmx/edmx_common/platform/network_adapters.h"
#include "edmx/edmx_common/syslog_sender.h"
#include "fixture_features/firmware/firmware_library.h"
#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/file/usb_drives.h"
#include "pylon_core/log/log.h"
#include "pylon_core/progress/activity_hooks.h"
#include "settings/versioned_settings.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "support/scripted_prompts.h"
#include "style/style.h"
#include "support/hang_deadline.h"

#include <algorithm>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProcess>
#include <QProgressBar>
#include <QSettings>
#include <QSharedMemory>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <QUndoStack>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

KelApplication *g_app = nullptr;
QString g_settingsFile;

struct LogLine {
    uint32_t priority;
    std::string text;
};
std::mutex g_logMutex;
std::vector<LogLine> g_log;

void recordLog(uint32_t priority, int64_t, const char *text, void *)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.push_back({priority, text});
}

std::vector<std::string> loggedTexts(uint32_t priority)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    std::vector<std::string> texts;
    for (const LogLine &line : g_log) {
        if (line.priority == priority)
            texts.push_back(line.text);
    }
    return texts;
}

// Whichever test comes first runs the start-up; the boxes it shows are answered and kept.
std::vector<Pylon::MessagePrompt> g_startUpBoxes;
// The start-up's adapter questions, by the class of the editor each framed.
std::vector<std::string> g_interfaceQuestions;
// Whether the splash was up while each question was, and again once it was answered.
std::vector<std::pair<bool, bool>> g_splashAroundQuestions;
// The device-network services in the order the tear-down deleted them.
std::vector<std::string> g_teardown;
RecordingShowLifeCycle *g_lifeCycle = nullptr;
std::vector<int> g_splashValues;
int g_splashMaximum = 0;
// What the start-up had made when the splash first showed.
struct MadeAtFirstSplash
{
    bool seen = false;
    bool gdtfLibrary = false;
    bool firmwareLibrary = false;
    bool nodeController = false;
    bool mainWindow = false;
    bool styled = false;
};
MadeAtFirstSplash g_atFirstSplash;

// Sees the splash screen as it first shows, before the start-up reports on it.
class SplashWatcher : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *splash = qobject_cast<SplashScreen *>(watched);
        if (splash && event->type() == QEvent::Show && !m_seen.contains(splash)) {
            if (m_seen.isEmpty()) {
                KelApplication *app = g_app;
                g_atFirstSplash.seen = true;
                g_atFirstSplash.gdtfLibrary = app && app->gdtfLibrary();
                g_atFirstSplash.firmwareLibrary = app && app->firmwareLibrary();
                g_atFirstSplash.nodeController = NodeController::instance() != nullptr;
                g_atFirstSplash.mainWindow = app && app->mainWindow();
                g_atFirstSplash.styled = qobject_cast<Tessella::Style *>(QApplication::style()) != nullptr;
            }
            m_seen.append(splash);
            QObject::connect(splash->progressBar(), &QProgressBar::valueChanged, [splash](int value) {
                g_splashValues.push_back(value);
                g_splashMaximum = splash->progressBar()->maximum();
            });
        }
        return false;
    }

private:
    QList<QObject *> m_seen;
};

} // namespace

KelApplication *appUnderTest()
{
    return g_app;
}

RecordingShowLifeCycle &showLifeCycleUnderTest()
{
    return *g_lifeCycle;
}

const std::vector<int> &splashValues()
{
    return g_splashValues;
}

int splashMaximum()
{
    return g_splashMaximum;
}

bool runStartUp()
{
    if (g_app->started())
        return true;
    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Ok); // the broken firmware bundle of the installed library
    prompts.press(QMessageBox::Ok); // the broken fixture file of the installed library
    // No device-network adapter is stored yet: the start-up asks for one; Cancel stores nothing.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto *question = qobject_cast<NetworkInterfaceSelectionDialog *>(QApplication::activeModalWidget())) {
            g_interfaceQuestions.push_back(question->selectionWidget() ? question->selectionWidget()->metaObject()->className()
                                                                       : "");
            const auto splashUp = [] {
                const QWidgetList windows = QApplication::topLevelWidgets();
                return std::any_of(windows.cbegin(), windows.cend(), [](QWidget *w) {
                    return qobject_cast<SplashScreen *>(w) && w->isVisible();
                });
            };
            const bool during = splashUp();
            question->reject();
            g_splashAroundQuestions.emplace_back(during, splashUp());
        }
    });
    answer.start(10);
    QElapsedTimer clock;
    clock.start();
    while (!g_app->started() && clock.elapsed() < KelTest::kHangDeadlineMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    g_startUpBoxes = prompts.messages();
    // The window tests answer the passcode through scripts of their own; the program's dialog
    // would wait for an operator.
    if (g_app->started())
        g_app->mainWindow()->setPasscodePrompt(nullptr);
    return g_app->started();
}

namespace {

struct BlockFields {
    uint8_t model = 0;
    QByteArray version;
    int32_t crashWait = 0;
    uint8_t initialised = 0;
};

// Read through a segment of our own, by the published offsets.
BlockFields readBlock()
{
    QSharedMemory reader(QString::fromLatin1(SharedClientInfo::kKey));
    BlockFields fields;
    if (!reader.attach(QSharedMemory::ReadOnly))
        return fields;
    const auto *b = static_cast<const uint8_t *>(reader.constData());
    fields.model = b[64];
    fields.version = QByteArray(reinterpret_cast<const char *>(b + 65), 4);
    fields.crashWait = int32_t(uint32_t(b[328]) | uint32_t(b[329]) << 8 | uint32_t(b[330]) << 16 | uint32_t(b[331]) << 24);
    fields.initialised = b[332];
    return fields;
}

} // namespace

TEST(KelApplicationTest, ConstructionTakesTheFirstArgumentAsTheShowPath)
{
    EXPECT_EQ(KelApplication::instance(), g_app);
    EXPECT_EQ(g_app->commandLineShow(), QStringLiteral("/shows/first.t6show")) << "later arguments are ignored";
    EXPECT_TRUE(g_app->showPath().isEmpty()) << "no show is open until it is loaded";
    EXPECT_EQ(QLocale().name(), QStringLiteral("C"));
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_DisableWindowContextHelpButton));
    EXPECT_EQ(Archive::getDatabase(1).binarySuffix(), QStringLiteral("t6show"));
    EXPECT_EQ(Archive::getDatabase(2).binarySuffix(), QStringLiteral("kel"));
}

TEST(KelApplicationTest, StartUpMakesTheServicesInOrder)
{
    ASSERT_TRUE(runStartUp());
    const std::vector<std::string> boot = loggedTexts(Pylon::LogSystemInfo);
    const std::vector<std::string> expected = {"R6-UD booted\n", "  Serial number: N/A\n",
                                               "  Software version: 6.1.0\n", "  Boot reason: N/A\n"};
    const auto first = std::find(boot.begin(), boot.end(), expected[0]);
    ASSERT_NE(first, boot.end());
    EXPECT_EQ(std::vector<std::string>(first, std::min(first + 4, boot.end())), expected);

    EXPECT_EQ(Platform::deviceType(), 2);
    ASSERT_TRUE(g_app->settings());
    // Values of an older version's group reach the program through its settings store.
    EXPECT_EQ(PreferencesManager::instance()->value(PreferencesManager::CrashWait), QVariant(45));
    EXPECT_EQ(g_app->currentTheme(), Tessella::Theme::Light) << "the stored theme is applied";
    EXPECT_TRUE(qobject_cast<Tessella::Style *>(QApplication::style()));
    EXPECT_EQ(Pylon::UsbDrives::callbackCount(), 1) << "the USB notifier listens";
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    EXPECT_TRUE(g_app->mainWindow()->action(QStringLiteral("Showfiles"))->isEnabled()) << "the show-file dialogs are installed";
    // The window icon, set at construction, draws once the style's search paths exist.
    EXPECT_FALSE(QApplication::windowIcon().pixmap(32, 32).isNull());

    const BlockFields block = readBlock();
    EXPECT_EQ(block.model, 2);
    EXPECT_EQ(block.version, QByteArray("\x06\x01\x00\x00", 4));
    EXPECT_EQ(block.crashWait, 45) << "the stored crash wait, not -1";
    EXPECT_EQ(block.initialised, 1);

    // The device network: the controller over the firmware library, and the associations
    // sized by the model (one output of 520000 pixels).
    ASSERT_TRUE(g_app->firmwareLibrary());
    EXPECT_FALSE(g_app->firmwareLibrary()->extractionFolder().isEmpty()) << "the extraction folder is ready";
    EXPECT_TRUE(NodeController::hasInstance());
    ASSERT_TRUE(AssociationController::instance());
    EXPECT_EQ(AssociationController::instance()->outputCount(), 1u);
    EXPECT_TRUE(KELSelectionManager::instance()) << "the program's selection";

    // Thermal management: alarms on the controller's feature listeners, the temperature table
    // over the thermal manager, and the partner socket, which stays shut without an output adapter.
    ThermalServices *thermal = g_app->thermalServices();
    ASSERT_TRUE(thermal);
    EXPECT_EQ(Thermal::AlarmsManager::instance(), thermal->alarmsManager());
    ASSERT_TRUE(thermal->temperatureModel());
    EXPECT_EQ(thermal->temperatureModel()->rowCount(), 0);
    ASSERT_TRUE(thermal->commsManager());
    EXPECT_EQ(thermal->commsManager()->isOpen(), g_app->outputInterfaceIndex() != -1);
    EXPECT_EQ(thermal->manager(), Thermal::ThermalManager::instance());
}

TEST(KelApplicationTest, StartUpOpensTheVideoSources)
{
    ASSERT_TRUE(runStartUp());
    EXPECT_NE(RudarCatcher::instance(), nullptr) << "media-server announcements are listened for";
    const std::vector<std::string> system = loggedTexts(Pylon::LogSystemWarning);
    EXPECT_TRUE(std::any_of(system.begin(), system.end(),
                            [](const std::string &t) { return t.find("NDI") != std::string::npos; }))
        << "the NDI runtime was looked for";
    const std::vector<std::string> video = loggedTexts(Pylon::LogVideoInfo);
    EXPECT_NE(std::find(video.begin(), video.end(), "Initialised 4 capture devices\n"), video.end());
    EXPECT_TRUE(Video::hasCaptureDevices()) << "so no hardware error ended the start-up";
}

TEST(KelApplicationTest, PreferenceChangesReachTheClientBlockAndTheTheme)
{
    ASSERT_TRUE(runStartUp());
    PreferencesManager *prefs = PreferencesManager::instance();
    prefs->setValue(PreferencesManager::CrashWait, 0);
    EXPECT_EQ(readBlock().crashWait, 0);

    QSignalSpy themes(g_app, &KelApplication::themeChanged);
    QStyle *style = QApplication::style();
    // System resolves to Light here, the theme in use: nothing is restyled.
    prefs->setValue(PreferencesManager::Theme, QVariant::fromValue(Tessella::Theme::System));
    EXPECT_EQ(themes.count(), 0);
    EXPECT_EQ(QApplication::style(), style);

    prefs->setValue(PreferencesManager::Theme, QVariant::fromValue(Tessella::Theme::Dark));
    ASSERT_EQ(themes.count(), 1);
    EXPECT_EQ(themes[0][0].value<Tessella::Theme>(), Tessella::Theme::Dark);
    EXPECT_NE(QApplication::style(), style);
    EXPECT_EQ(g_app->currentTheme(), Tessella::Theme::Dark);
}

TEST(KelApplicationTest, VideoEventsAreAcceptedWhateverTheirKind)
{
    ASSERT_TRUE(runStartUp());
    // The wait cursor is set once however often a capture change begins.
    for (int kind : {4, 4}) {
        VideoEvent begins(kind);
        EXPECT_TRUE(QCoreApplication::sendEvent(g_app, &begins));
    }
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    VideoEvent ends(5);
    QCoreApplication::sendEvent(g_app, &ends);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "one end restores it";

    // An end without a beginning leaves a cursor set by someone else alone.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    VideoEvent unpaired(5);
    QCoreApplication::sendEvent(g_app, &unpaired);
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    QApplication::restoreOverrideCursor();

    for (int kind : {0, 1, 3, 9, 12, 14, 15, 1000}) {
        VideoEvent other(kind, QVariant(7));
        EXPECT_TRUE(QCoreApplication::sendEvent(g_app, &other)) << kind;
    }
}

// The main window's new, open and close flows reach the show session through the
// application, whose signals report the outcome and whose services follow the show.
TEST(KelApplicationTest, ShowsAreCreatedReopenedAndClosedThroughTheApplication)
{
    ASSERT_TRUE(runStartUp());
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("stage.t6show"));
    // Closed while its folder is there, also when a check ends the case early.
    const auto closing = qScopeGuard([] { g_app->closeShow(); });
    QSignalSpy succeeded(g_app, &KelApplication::loadProjectSucceeded);
    QSignalSpy failed(g_app, &KelApplication::createProjectFailed);
    g_app->createShow(file, QSize(1920, 1080), 1, 8.0, false);
    ASSERT_EQ(succeeded.count(), 1) << (failed.isEmpty() ? "" : failed[0][0].toString().toStdString());
    EXPECT_EQ(g_app->showPath(), file);
    EXPECT_FALSE(g_app->activationId().isNull());
    EXPECT_EQ(SharedClientInfo::read(SharedClientInfo::attach()).showPath, file);
    EXPECT_TRUE(PreferencesManager::instance()->value(PreferencesManager::PlanSnapFlexibleFixtures).toBool())
        << "a \"1:1\" show snaps flexible fixtures";

    // The open show's changes reach the services: the temperature table follows the thermal
    // mode an edit sets.
    Thermal::DeviceTemperatureModel *temperatures = g_app->thermalServices()->temperatureModel();
    ASSERT_TRUE(temperatures);
    ASSERT_EQ(temperatures->mode(), int(ShowObjects::UserThermalSettings::GlobalThrottling));
    {
        // A history of its own for the edit; the window's is current again after it.
        QUndoStack undoStack;
        ArchiveCommands::StackScope scope(&undoStack);
        ASSERT_TRUE(ArchiveCommands::setThermalMode(ShowObjects::UserThermalSettings::GroupThrottling));
    }
    EXPECT_EQ(temperatures->mode(), int(ShowObjects::UserThermalSettings::GroupThrottling));

    g_app->closeShow();
    EXPECT_TRUE(g_app->showPath().isEmpty());
    EXPECT_TRUE(SharedClientInfo::read(SharedClientInfo::attach()).showPath.isEmpty());
    EXPECT_FALSE(NodeController::instance()->isStarted());

    QSignalSpy loadFailed(g_app, &KelApplication::loadProjectFailed);
    g_app->loadShow(file);
    ASSERT_EQ(succeeded.count(), 2) << (loadFailed.isEmpty() ? "" : loadFailed[0][1].toString().toStdString());
    EXPECT_EQ(g_app->showPath(), file);
    EXPECT_TRUE(g_app->saveShow());
    g_app->closeShow();
    EXPECT_TRUE(g_app->showPath().isEmpty());
}

TEST(KelApplicationTest, LibraryErrorsAreShownAndTheStartUpGoesOn)
{
    ASSERT_TRUE(runStartUp()) << "the start-up went on after the box";
    ASSERT_EQ(g_startUpBoxes.size(), 2u);
    // Firmware first: its bundles load before the fixture types.
    const Pylon::MessagePrompt &firmware = g_startUpBoxes[0];
    EXPECT_EQ(firmware.icon, QMessageBox::Warning);
    EXPECT_EQ(firmware.title, QStringLiteral("Firmware Library"));
    EXPECT_TRUE(firmware.text.startsWith(
        QStringLiteral("Firmware library load errors, some firmware has not been loaded:\n\n")))
        << firmware.text.toStdString();
    EXPECT_TRUE(firmware.text.contains(QStringLiteral("broken_firmware.t6fw"))) << firmware.text.toStdString();

    const Pylon::MessagePrompt &box = g_startUpBoxes[1];
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.title, QStringLiteral("Fixture Library"));
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("Failed to load the following fixtures:\n\nbroken_model.xml: ")))
        << box.text.toStdString();
    // The good files of the installed library are in.
    EXPECT_TRUE(FixtureLibrary::instance().findTemplate(FixtureTypeKey{1, 10, 1, 0}));
    EXPECT_GE(FixtureLibrary::instance().templates().size(), 5u);
}

// The adapters the test program sees (installed before the start-up enumerates them).
bool fakeAdapters(std::vector<SystemInterface> &out)
{
    SystemInterface eth;
    eth.name = "eth0";
    eth.index = 2;
    eth.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    eth.up = true;
    SystemInterface tunnel;
    tunnel.name = "tun0";
    tunnel.index = 3; // no MAC
    SystemInterface wlan;
    wlan.name = "wlan0";
    wlan.index = 4;
    wlan.mac = {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5};
    out = {eth, tunnel, wlan};
    return true;
}

// The test program sees adapters but has none stored: the start-up asks once, through the
// device setup view's editor, and a cancelled question stores no adapter.
TEST(KelApplicationTest, StartUpAsksForTheDeviceNetworkAdapterOnce)
{
    ASSERT_TRUE(runStartUp());
    EXPECT_EQ(g_interfaceQuestions, std::vector<std::string>{"NetworkInterfacesSelectionWidget"});
    EXPECT_EQ(PreferencesManager::instance()->value(PreferencesManager::T6OutputInterface).toULongLong(), 0u);
    // The splash stays on top: it makes way for the question and comes back once answered.
    EXPECT_EQ(g_splashAroundQuestions, (std::vector<std::pair<bool, bool>>{{false, true}}));
}

// The splash comes up before the slow part of the start-up (libraries, device network, the
// main window), not after it: what had been made when it first showed.
TEST(KelApplicationTest, SplashShowsBeforeTheSlowStartUpSteps)
{
    ASSERT_TRUE(runStartUp());
    ASSERT_TRUE(g_atFirstSplash.seen) << "no splash showed";
    EXPECT_TRUE(g_atFirstSplash.styled) << "the splash shows in the program's style";
    EXPECT_FALSE(g_atFirstSplash.gdtfLibrary) << "the GDTF library was made before the splash showed";
    EXPECT_FALSE(g_atFirstSplash.firmwareLibrary) << "the firmware library was made before the splash showed";
    EXPECT_FALSE(g_atFirstSplash.nodeController) << "the device network was made before the splash showed";
    EXPECT_FALSE(g_atFirstSplash.mainWindow) << "the main window was made before the splash showed";
    // The window took over that splash: it counted the start-up's steps and closed with it.
    EXPECT_EQ(splashValues(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(KelApplicationTest, AdaptersAreFoundByTheStoredMacs)
{
    ASSERT_TRUE(runStartUp());
    PreferencesManager *prefs = PreferencesManager::instance();
    const struct {
        const char *name;
        qulonglong output;
        qulonglong thermal;
        int outputIndex;
        int thermalIndex;
        QVector<int> network;
    } cases[] = {
        {"none chosen, beside an adapter without a MAC", 0, 0, -1, -1, {}},
        {"both present", 0x001122334455ull, 0xA0B1C2D3E4F5ull, 0, 2, {0}},
        {"chosen adapter absent", 0x0A0B0C0D0E0Full, 0x001122334455ull, -1, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        prefs->setValue(PreferencesManager::T6OutputInterface, c.output);
        prefs->setValue(PreferencesManager::ThermalCommsInterface, c.thermal);
        EXPECT_EQ(g_app->outputInterfaceIndex(), c.outputIndex);
        EXPECT_EQ(g_app->thermalCommsInterfaceIndex(), c.thermalIndex);
        EXPECT_EQ(g_app->outputNetworkInterfaces(), c.network);
    }
}

TEST(KelApplicationTest, RemoteSyslogStartsAndStopsForGood)
{
    ASSERT_TRUE(runStartUp());
    const auto before = loggedTexts(Pylon::LogSystemInfo).size();
    g_app->applyRemoteSyslog(true, 0x7F000001);
    EXPECT_TRUE(SyslogSender::isRunning());
    g_app->applyRemoteSyslog(false, 0);
    EXPECT_FALSE(SyslogSender::isRunning()) << "a disabled sender sends nothing more";
    const auto lines = loggedTexts(Pylon::LogSystemInfo);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + long(before), lines.end()),
              (std::vector<std::string>{"Enabling remote syslog\n", "Disabling remote syslog\n"}));
}

TEST(KelApplicationTest, FormattingTheStorageRereadsTheUserLibraryQuietly)
{
    ASSERT_TRUE(runStartUp());
    const QString userLibrary = QStringLiteral("%1/Zephon Rorovedurori/R6-UD/user_library/")
                                    .arg(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")));
    QFile::copy(QStringLiteral("%1/library/broken_model.xml").arg(QCoreApplication::applicationDirPath()),
                userLibrary + QStringLiteral("broken_model.xml"));
    static std::vector<uint32_t> levels;
    static int ends = 0;
    levels.clear();
    ends = 0;
    Pylon::ActivityLevel::setHooks([](uint32_t level) { levels.push_back(level); }, [] { ++ends; });
    {
        KelTest::ScriptedPrompts noBoxes; // its load errors are dropped, not shown
        EXPECT_TRUE(g_app->formatInternalStorage());
    }
    Pylon::ActivityLevel::setHooks(nullptr, nullptr);
    EXPECT_EQ(levels, std::vector<uint32_t>{40}) << "one busy section of level 40";
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(Pylon::ActivityLevel::count(), 0u);
}

// Geometry changes arrive in bursts; the cache applies them once, 100 ms after the first.
TEST(KelApplicationTest, BurstOfGeometryEventsRefreshesOnce)
{
    ASSERT_TRUE(runStartUp());
    GeometryCache &cache = GeometryCache::instance();
    cache.rebuildAll();
    QSignalSpy region(&cache, &GeometryCache::fixturesRegionChanged);
    // Only events of this one type are delivered here, never the cache's timer: the five are one
    // burst however long a busy machine takes to deliver them.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::postEvent(g_app, new VideoEvent(VideoEvent::GeometryOrMotionValuesChanged));
        QCoreApplication::sendPostedEvents(g_app, VideoEvent::eventType());
    }
    EXPECT_EQ(region.count(), 0) << "nothing is applied at once";
    EXPECT_TRUE(region.wait(KelTest::kHangDeadlineMs));
    QTest::qWait(250);
    EXPECT_EQ(region.count(), 1);
    EXPECT_FALSE(cache.processPending()) << "the refresh applied everything that was pending";
}

// The program itself: without a monitor anywhere it still starts and makes its own dumps,
// and a second copy started beside the first runs too.
TEST(KelApplicationTest, ShowActivationRunsTheVideoEngineAndCloseStopsIt)
{
    ASSERT_TRUE(runStartUp());
    ASSERT_TRUE(Video::engine()) << "the engine is made at start-up";
    ASSERT_TRUE(CurveBuilder::instance());
    EXPECT_TRUE(Video::hasCaptureDevices());
    QTemporaryDir folder;
    // Closed while its folder is there, also when a check ends the case early.
    const auto closing = qScopeGuard([] { g_app->closeShow(); });
    QSignalSpy succeeded(g_app, &KelApplication::loadProjectSucceeded);
    g_app->createShow(folder.filePath(QStringLiteral("engine.t6show")), QSize(1920, 1080), 1, 8.0, false);
    ASSERT_EQ(succeeded.count(), 1);
    EXPECT_TRUE(Video::engine()->isRunning());
    QElapsedTimer clock;
    clock.start();
    while (Video::engine()->loopCount() < 3 && clock.elapsed() < KelTest::kHangDeadlineMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(Video::engine()->loopCount(), 3u) << "the video thread steps frames";
    g_app->closeShow();
    EXPECT_FALSE(Video::engine()->isRunning());
}

uint8_t workingBrightness()
{
    const auto preset = Archive::getObject<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
    return preset && preset->getGlobalProperties() ? preset->getGlobalProperties()->maxBrightness : 0;
}

// Posts the recall a console's input posts, once, while the video engine's start waits on the
// engine's thread (the future's word reaches the GUI thread only through the start's loop),
// lets one turn of that loop deliver it, and notes the working brightness right after.
class RecallInsideTheStart : public QObject
{
public:
    RecallInsideTheStart() { qApp->installEventFilter(this); }
    ~RecallInsideTheStart() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == RemoteControlAction::eventType())
            delivered = true;
        if (posted || event->type() != QEvent::FutureCallOut || !dynamic_cast<QFutureWatcher<void> *>(watched))
            return false;
        posted = true;
        QCoreApplication::postEvent(qApp, new RemoteControlAction(RemoteControlAction::RecallPreset, QVariant(1)));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        deliveredInside = delivered;
        brightnessInside = workingBrightness();
        return false;
    }

    bool posted = false;
    bool delivered = false;
    bool deliveredInside = false;
    int brightnessInside = -1;
};

// A console's recall that reaches the program while the engine starts with the show runs once
// the start is over, not inside it, where the engine's thread still reads the show.
TEST(KelApplicationTest, AConsolesRecallDuringTheEnginesStartRunsAfterIt)
{
    ASSERT_TRUE(runStartUp());
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("recall.t6show"));
    const auto closing = qScopeGuard([] { g_app->closeShow(); });
    QSignalSpy succeeded(g_app, &KelApplication::loadProjectSucceeded);
    g_app->createShow(file, QSize(1920, 1080), 1, 8.0, false);
    ASSERT_EQ(succeeded.count(), 1);
    // Preset 1 holds the global part at 30 %; the edit preset is at 80 %.
    ASSERT_TRUE(ArchiveCommands::setGlobalGammaAndBrightnessFromPreset(30, 101));
    ASSERT_TRUE(ArchiveCommands::savePreset(1, QStringLiteral("Level 30"), 0, ShowObjects::CapturePreset::Global,
                                            Pylon::bitvector()));
    ASSERT_TRUE(ArchiveCommands::setGlobalGammaAndBrightnessFromPreset(80, 102));
    ASSERT_TRUE(g_app->saveShow());
    g_app->closeShow();

    RecallInsideTheStart console;
    g_app->loadShow(file);
    ASSERT_EQ(succeeded.count(), 2);
    ASSERT_TRUE(console.posted) << "the start was never seen waiting on the engine";
    ASSERT_TRUE(console.deliveredInside) << "the start's loop did not take the console's event";
    EXPECT_EQ(console.brightnessInside, 80) << "the recall ran inside the start";
    QElapsedTimer clock;
    clock.start();
    while (workingBrightness() != 30 && clock.elapsed() < KelTest::kHangDeadlineMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(workingBrightness(), 30) << "the recall never ran";
}

TEST(KelProgramTest, StartsWithoutAMonitorAndAlsoAsASecondCopy)
{
    ASSERT_TRUE(runStartUp()) << "this test program's own start-up comes first";
    QTemporaryDir root;
    QDir().mkpath(root.path() + QStringLiteral("/run"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), root.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.path() + QStringLiteral("/run"));
    env.insert(QStringLiteral("TMPDIR"), root.path());

    // A copy of the program in a folder of its own: the build folder holds the monitor.
    const QString program = root.path() + QStringLiteral("/bin/kel_app");
    QDir().mkpath(root.path() + QStringLiteral("/bin"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KEL_APP_PROGRAM), program));

    QProcess copies[2];
    for (QProcess &copy : copies) {
        copy.setProcessEnvironment(env);
        copy.start(program, QStringList());
        ASSERT_TRUE(copy.waitForStarted(KelTest::kHangDeadlineMs));
    }
    for (QProcess &copy : copies) {
        QByteArray messages;
        QElapsedTimer clock;
        clock.start();
        while (!messages.contains("Internal crash dump generation") && clock.elapsed() < KelTest::kHangDeadlineMs) {
            copy.waitForReadyRead(200);
            messages += copy.readAllStandardError();
        }
        EXPECT_TRUE(messages.contains("Internal crash dump generation")) << messages.toStdString();
    }
    QTest::qWait(300);
    for (QProcess &copy : copies) {
        EXPECT_EQ(copy.state(), QProcess::Running) << "both copies keep running";
        copy.kill();
        copy.waitForFinished(5000);
    }
    EXPECT_TRUE(QFileInfo::exists(root.path() + QStringLiteral("/run/Zephon R6-UD 6.1.0 Mutex")))
        << "the instance lock lies in the runtime folder";
}

// Started with no runtime folder (su, sudo, ssh, a service), the program keeps its instance lock
// in a folder of this user's own. What another user left under the lock's name in the shared
// temporary folder (a FIFO, a link to a device that never ends, a folder, a huge file) is not
// looked at, and what stands at the lock's own place does not hold up the start either. Once, a
// FIFO there kept the program from ever showing a window.
TEST(KelProgramTest, NothingAtTheInstanceLockHoldsUpTheStart)
{
    ASSERT_TRUE(runStartUp()) << "this test program's own start-up comes first";
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody to leave the entries";
    const QString lockName = QStringLiteral("Zephon R6-UD 6.1.0 Mutex");
    const auto fifo = [](const QByteArray &at) { return ::mkfifo(at.constData(), 0666) == 0; };
    const auto hugeFile = [](const QByteArray &at) {
        const int fd = ::open(at.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        const bool made = fd >= 0 && ::ftruncate(fd, off_t(3) << 30) == 0;
        ::close(fd);
        return made;
    };
    const struct
    {
        const char *what;
        std::function<bool(const QByteArray &at)> leave;
        bool inPrivateFolder; // at the lock's own place, left by this user
    } cases[] = {
        {"another user's FIFO", fifo, false},
        {"another user's link to a device without end",
         [](const QByteArray &at) { return ::symlink("/dev/zero", at.constData()) == 0; }, false},
        {"another user's folder", [](const QByteArray &at) { return ::mkdir(at.constData(), 0777) == 0; }, false},
        {"another user's huge file", hugeFile, false},
        {"this user's FIFO at the lock itself", fifo, true},
        {"this user's huge file at the lock itself", hugeFile, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        for (const char *folder : {"/config", "/data", "/bin"})
            QDir().mkpath(root.path() + QLatin1String(folder));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), root.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.path() + QStringLiteral("/data"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("TMPDIR"), root.path());
        const QString program = root.path() + QStringLiteral("/bin/kel_app");
        ASSERT_TRUE(QFile::copy(QStringLiteral(KEL_APP_PROGRAM), program));

        // The shared place, or this user's own folder as the program makes it.
        const QString privateFolder = root.path() + QStringLiteral("/runtime-") + QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
        if (c.inPrivateFolder)
            ASSERT_EQ(::mkdir(QFile::encodeName(privateFolder).constData(), 0700), 0);
        const QByteArray left = QFile::encodeName(QDir(c.inPrivateFolder ? privateFolder : root.path()).filePath(lockName));
        ASSERT_TRUE(c.leave(left)) << std::strerror(errno);
        if (!c.inPrivateFolder)
            ASSERT_EQ(::lchown(left.constData(), nobody->pw_uid, nobody->pw_gid), 0) << std::strerror(errno);
        struct stat before {};
        ASSERT_EQ(::lstat(left.constData(), &before), 0);

        QProcess copy;
        copy.setProcessEnvironment(env);
        copy.start(program, QStringList());
        ASSERT_TRUE(copy.waitForStarted(KelTest::kHangDeadlineMs));
        QByteArray messages;
        QElapsedTimer clock;
        clock.start();
        while (!messages.contains("Internal crash dump generation") && copy.state() == QProcess::Running
               && clock.elapsed() < KelTest::kHangDeadlineMs) {
            copy.waitForReadyRead(200);
            messages += copy.readAllStandardError();
        }
        const bool running = copy.state() == QProcess::Running;
        copy.kill();
        copy.waitForFinished(5000);
        EXPECT_TRUE(running && messages.contains("Internal crash dump generation"))
            << "the start was held up at the instance lock:\n" << messages.toStdString();

        struct stat after {};
        ASSERT_EQ(::lstat(left.constData(), &after), 0) << "what was left is gone";
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        if (!c.inPrivateFolder) {
            const QFileInfo lock(QDir(privateFolder).filePath(lockName));
            EXPECT_TRUE(lock.isFile() && !lock.isSymLink()) << "no instance lock in this user's own folder";
            struct stat folder {};
            ASSERT_EQ(::lstat(QFile::encodeName(privateFolder).constData(), &folder), 0);
            EXPECT_EQ(folder.st_mode & 0777, 0700u);
            EXPECT_EQ(folder.st_uid, ::geteuid());
        } else {
            EXPECT_TRUE(messages.contains("the instance lock is not taken")) << messages.toStdString();
        }
    }
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QTemporaryDir root;
    const QString home = root.path();
    KelTest::usePrivateHome(home);
    qputenv("TESSELLA_THEME", "light");

    g_settingsFile = home + QStringLiteral("/config/Zephon Rorovedurori/R6-UD.conf");
    {
        QSettings seed(g_settingsFile, QSettings::IniFormat);
        seed.setValue(QStringLiteral("6.0.0/Preferences/CrashWait"), QStringLiteral("45"));
        seed.setValue(QStringLiteral("6.1.0/Preferences/Theme"), QStringLiteral("2"));
    }
    Pylon::logAddSink(&recordLog, nullptr);
    NetworkAdapters::setSystemQuery(&fakeAdapters);

    int result = 0;
    // The device network exists only when the start-up ran (not when one test is picked).
    std::vector<std::string> made;
    {
        static char program[] = "kel_app";
        static char first[] = "/shows/first.t6show";
        static char second[] = "/shows/second.t6show";
        char *arguments[] = {program, first, second, nullptr};
        int count = 3;
        KelApplication app(count, arguments);
        g_app = &app;
        RecordingShowLifeCycle lifeCycle(&app);
        g_lifeCycle = &lifeCycle;
        app.setShowLifeCycle(&lifeCycle);
        SplashWatcher splashWatcher;
        app.installEventFilter(&splashWatcher);
        result = RUN_ALL_TESTS();
        const auto recordDeletion = [&](QObject *service, const char *name) {
            if (!service)
                return;
            made.push_back(name);
            QObject::connect(service, &QObject::destroyed, [&, name] { g_teardown.push_back(name); });
        };
        recordDeletion(app.mainWindow(), "main window");
        recordDeletion(AssociationController::instance(), "associations");
        recordDeletion(NodeController::instance(), "node controller");
        recordDeletion(app.firmwareLibrary(), "firmware library");
        g_app = nullptr;
        app.setShowLifeCycle(nullptr);
    }

    // Tear-down: the services are gone and the last line names the model ("Unknown" when the
    // start-up never ran).
    const std::vector<std::string> lines = loggedTexts(Pylon::LogSystemInfo);
    const std::string shutdown = Platform::currentDeviceTypeName().toStdString() + " shutdown\n";
    const bool shutdownLogged = !lines.empty() && lines.back() == shutdown;
    const bool usbGone = Pylon::UsbDrives::callbackCount() == 0;
    const bool adaptersReleased = NetworkAdapters::count() == 0;
    // The main window goes first; the associations go before the controller they read, the
    // firmware library after it.
    const bool networkGone = !AssociationController::instance() && !NodeController::instance() &&
        !KELSelectionManager::instance() && g_teardown == made;
    Pylon::logRemoveSink(&recordLog, nullptr);
    if (!shutdownLogged || !usbGone || !adaptersReleased || !networkGone) {
        std::fprintf(stderr, "tear-down: shutdown line %s, USB notifier %s, adapter list %s, device network %s\n",
                     shutdownLogged ? "logged" : "missing", usbGone ? "gone" : "still registered",
                     adaptersReleased ? "released" : "still held", networkGone ? "gone in order" : "wrong");
        return 1;
    }
    return result;
}
