#pragma once

#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/main/show/show_services.h"
#include "pylon_core/archive/archive_directory.h"
#include "pylon_core/archive/change_signals.h"
#include "tessella_style/theme/theme.h"

#include <QApplication>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>
#include <QVariant>

#include <chrono>
#include <memory>
#include <vector>

class AbstractNdiSourceDiscoverer;
class ControllerSettingsCache;
class GdtfSpecResolver;
namespace Gdtf {
class Library;
}
class DeviceActions;
class DeviceTestPatterns;
class EngineVideoOutput;
class FirmwareLibrary;
class ShutdownSignals;
class DisplayLossWatch;
class HighlightState;
class LiveController;
class ShowSession;
class ThermalServices;
class NodeTreeFeed;
class HighlightState;
class NdiRuntime;
class MainWindow;
class SplashScreen;
class ShowLifeCycle;
class VersionedSettings;
class VideoInputServices;

namespace Archive {
class Transponder;
}

namespace Video {
class CurveSink;
class DmxOverrides;
class OverrideFeatureSink;
} // namespace Video

// The program's application object: owns the services, creates them in a fixed order in a
// start-up that runs as the first event of the loop, forwards events and preference changes
// to them, and tears them down in a fixed order. The open show's life cycle is the show
// session's; the application provides the services that follow the show.
class KelApplication : public QApplication, private ShowServices
{
    Q_OBJECT
public:
    KelApplication(int &argc, char **argv);
    ~KelApplication() override;

    // The running application object; ends the process when there is none.
    static KelApplication *instance();

    VersionedSettings *settings() const { return m_settings.get(); }
    FirmwareLibrary *firmwareLibrary() const { return m_firmwareLibrary.get(); }
    // The GDTF files of the installed and user libraries, and the specs pinned per type.
    Gdtf::Library *gdtfLibrary() const { return m_gdtfLibrary.get(); }
    GdtfSpecResolver *gdtfSpecResolver() const { return m_gdtfResolver.get(); }
    // After the user library changed: false when it cannot be read. When asked to report, a
    // failed scan is shown, and so are the files it added that their ends already tell are
    // no GDTF files (nothing is read in full).
    bool rescanUserGdtfLibrary(bool report);
    // The operator changed the user library folder: its firmware bundles and GDTF files are
    // read again; a GDTF scan that fails is reported.
    void onUserLibraryChanged();
    QUuid activationId() const;
    // The open show's path; empty while none is open.
    const QString &showPath() const;
    // The show named on the command line, for the last start-up step.
    const QString &commandLineShow() const { return m_commandLineShow; }
    // The thermal manager's show hooks, the temperature table and the partner socket.
    ThermalServices *thermalServices() const { return m_thermal.get(); }
    // The video input models, the preset manager and the mapping-mask settings.
    VideoInputServices *videoInputServices() const { return m_videoInput.get(); }
    MainWindow *mainWindow() const { return m_mainWindow.get(); }
    // The receivers of the show's live controls and their universe list; null before start-up.
    LiveController *liveController() const { return m_liveController.get(); }
    // The open show's life cycle: the show session, or what a test installs.
    ShowLifeCycle *showLifeCycle() const { return m_showLifeCycle; }
    void setShowLifeCycle(ShowLifeCycle *lifeCycle);
    // The devices' test patterns (shared with the quick addressing tool and the layout
    // wizard), the two device-finding actions and what the video output highlights.
    const std::shared_ptr<DeviceTestPatterns> &deviceTestPatterns() const { return m_testPatterns; }
    DeviceActions *deviceActions() const { return m_deviceActions.get(); }
    Tessella::Theme currentTheme() const { return m_theme; }
    // Indexes into the adapter list of the adapters whose MACs the preferences hold; -1 when
    // that adapter is absent.
    int outputInterfaceIndex() const;
    int thermalCommsInterfaceIndex() const;
    // The adapters of the device network: none when no output adapter is chosen or the chosen
    // one is absent.
    QVector<int> outputNetworkInterfaces() const;

    // Every mouse and key event of the program (the main window reports them). This model
    // keeps no inactivity timers, so the mark is all that follows.
    void noteUserActivity();
    // When the operator last used the mouse or keyboard; the start-up until then.
    std::chrono::steady_clock::time_point lastUserActivity() const { return m_lastUserActivity; }

    // True once the deferred start-up has run to its end.
    bool started() const { return m_started; }

    // The program is asked to end from outside (a signal, the window system's close where
    // nothing refuses it): work on devices stops at its next safe point, then the program ends
    // without questions. `cause` names the ask in the log; an ask while ending changes nothing.
    void endFromOutside(const QString &cause);

    // The controller's hardware settings; this controller model keeps none (null).
    ControllerSettingsCache *controllerSettingsCache() const { return nullptr; }
    // For the hardware settings dialog: sends the log to a syslog server (IPv4, host order)
    // through the output adapter, or stops sending it.
    void applyRemoteSyslog(bool enabled, uint32_t address);
    // For the hardware settings dialog after the user library folder was emptied: the
    // libraries read it again; their load errors are dropped.
    bool formatInternalStorage();
    // Reads the user's device-type library again; a type whose file went stays known while the
    // open show carries it, and the device rows name the types as the library now does.
    void reloadUserLibrary(QStringList &errors);

    // Show activation: starts the video engine for the open show on the global thread pool
    // (the GUI keeps handling events meanwhile), then the device network and the show-bound
    // services, and connects the show's changes to them. Show close: stopShowServices.
    void startVideoEngine();
    // The log viewer's diagnostics save: the video engine writes a dump of its next frame, and
    // its answer copies it with the system logs into the program's folder.
    void captureDiagnostics();
    std::shared_ptr<HighlightState> highlightState() const { return m_highlightState; }
    std::shared_ptr<Video::DmxOverrides> dmxOverrides() const { return m_dmxOverrides; }
    int edmxInterfaceIndex() const;

    void setTheme(Tessella::Theme theme);
    void applyStyle();
    // Tells the crash programs which show is open (the show path, empty for none).
    void publishShowPath();

    // The show file's life cycle for the main window's new, open, save and shut-down flows;
    // the outcome of creating and loading comes as the signals below.
    void createShow(const QString &path, const QSize &canvas, uint8_t interpolationMode, double dotPitch,
                    bool unpatchedDmxOverride);
    void loadShow(const QString &path);
    bool saveShow();
    void saveShowAs(const QString &path);
    void closeShow();

signals:
    // The open show is about to close: its pages go first.
    void showClosing();
    // The device types were read again while a show may be open: what the pages built from
    // them is built again.
    void fixtureTypesChanged();
    void createProjectFailed(const QString &errors);
    void loadProjectFailed(const QString &path, const QString &errors);
    void loadProjectSucceeded(const QString &path);
    // The open show is kept under another name the operator did not choose through Save As.
    void showKeptAs(const QString &path);
    void themeChanged(Tessella::Theme theme);

public:
    // Marks the pushes made while the operator's own input is delivered (ArchiveCommands::OperatorScope).
    bool notify(QObject *receiver, QEvent *event) override;

protected:
    bool event(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private slots:
    void startUp();
    void onPreferenceValueChanged(PreferencesManager::Preference preference, const QVariant &oldValue,
                                  const QVariant &newValue);

private:
    void handleVideoEvent(int kind, const QVariant &payload);
    bool videoEngineRunning() const;
    // What the show's remote controls ask for (kel_application_remote_actions.cpp).
    void handleRemoteControlAction(int kind, const QVariant &payload);
    void forwardVideoInputEvent(int kind, const QVariant &payload);
    void registerEdidOptionsTab();
    void writeBootLines();
    void installFeatureValidator();
    void installShowFileDialogs();
    void createDeviceSetup();
    void applyTestPatternIntensity();
    void fillClientBlock();
    void offerUnreportedCrash();
    void checkNetworkInterface();
    void registerDialogEditors();
    bool checkPacketCapture();
    // After the device-network adapter changed: the running node controller moves to it.
    void restartDeviceNetwork();
    // Stores the firmware versions the operator chose, so that they hold after a restart.
    void onFirmwareVersionChanged();
    void loadFirmwareLibrary();
    void loadFixtureLibrary();
    void createGdtfLibrary();
    void loadGdtfLibraries();
    void destroyGdtfLibrary();
    // Services that start when a show becomes current and stop when it closes.
    void startShowServices() override;
    void stopShowServices() override;
    unsigned supportedCaptureSources() const override;
    std::optional<std::set<ShowObjects::EdidResolution>> edidResolutions() const override;
    // The open show's arrays and objects, followed for the services that depend on them.
    void connectShowTransponders();
    void onFixturesChanged(const Archive::ArrayChangeSignal &change);
    void onGroupsChanged(const Archive::ArrayChangeSignal &change);
    void onNodesChanged(const Archive::ArrayChangeSignal &change);
    void onOnlineFixturesChanged(const Archive::ArrayChangeSignal &change);
    void onThermalSettingsChanged(const Archive::ObjectChangeSignal &change);
    void onColourControlsChanged(const Archive::ArrayChangeSignal &change);
    void onMotionControlsChanged(const Archive::ArrayChangeSignal &change);
    void onCapturePresetChanged(const Archive::ObjectChangeSignal &change);
    void onCapturePresetsChanged(const Archive::ArrayChangeSignal &change);
    void onProjectPropertiesChanged(const Archive::ObjectChangeSignal &change);
    void onFixtureDirectoryChanged(const Archive::DirectoryChangeSignal &change);
    void onFixtureTypesChanged();
    // What the device (a Node object id) should hold, built from the open show and sent to it:
    // its curves and colour targets, its DMX override and the working preset's feature values.
    void sendDeviceState(int nodeId);
    // False when no capture device exists: the program has told the operator and quits.
    bool createVideoServices();
    // Names in one box the bundle load errors not shown before.
    void showNewFirmwareErrors(const QStringList &errors);
    // Names in one box the GDTF files among `files` that cannot be read; with `read`, a file
    // not read yet is read in full to tell, else only what is known of it counts.
    void showUnreadableGdtfFiles(const QStringList &files, bool read);
    // The live controller's wiring (kel_application_live_control.cpp).
    void createLiveController();
    void destroyLiveController();
    void startLiveControl();
    void stopLiveControl();
    void followLiveControls();
    void onEdmxAdapterChanged();
    void handleLiveControlEvent(int kind, const QVariant &payload);

    std::unique_ptr<VersionedSettings> m_settings;
    Tessella::Theme m_theme = Tessella::Theme::Dark;
    int m_tickTimer = 0;
    int m_tickCount = 0;
    std::unique_ptr<FirmwareLibrary> m_firmwareLibrary;
    // Bundle load errors the operator was shown: a later scan names only new ones.
    QSet<QString> m_shownFirmwareErrors;
    std::unique_ptr<Gdtf::Library> m_gdtfLibrary;
    std::unique_ptr<GdtfSpecResolver> m_gdtfResolver;
    QString m_commandLineShow;
    std::unique_ptr<ShowSession> m_session;
    std::unique_ptr<ShutdownSignals> m_shutdownSignals;
    std::unique_ptr<DisplayLossWatch> m_displayLossWatch;
    bool m_diagnosticsCapture = false;
    std::unique_ptr<ThermalServices> m_thermal;
    std::shared_ptr<HighlightState> m_highlightState;
    std::shared_ptr<DeviceTestPatterns> m_testPatterns;
    std::unique_ptr<DeviceActions> m_deviceActions;
    std::vector<std::unique_ptr<QObject>> m_showTransponders;
    std::unique_ptr<NodeTreeFeed> m_nodeTreeFeed;
    std::unique_ptr<MainWindow> m_mainWindow;
    // Shown before the main window exists (building the window takes seconds); the window takes
    // it over once it is made.
    std::unique_ptr<SplashScreen> m_splash;
    std::unique_ptr<EngineVideoOutput> m_engineOutput;
    ShowLifeCycle *m_showLifeCycle = nullptr;
    bool m_overrideCursor = false;
    int m_geometryRefreshTimer = 0;
    // One refresh of each kind of live control values per 100 ms, however many arrive.
    int m_colourLiveTimer = 0;
    int m_motionLiveTimer = 0;
    bool m_started = false;
    // The operator was told that settings cannot be kept.
    bool m_settingsLossTold = false;
    std::chrono::steady_clock::time_point m_lastUserActivity = std::chrono::steady_clock::now();
    std::unique_ptr<Video::OverrideFeatureSink> m_overrideSink;
    std::shared_ptr<Video::DmxOverrides> m_dmxOverrides;
    std::unique_ptr<Video::CurveSink> m_curveSink;
    bool m_videoInitialised = false;
    std::unique_ptr<NdiRuntime> m_ndiRuntime;
    std::unique_ptr<AbstractNdiSourceDiscoverer> m_ndiDiscoverer;
    std::unique_ptr<LiveController> m_liveController;
    std::unique_ptr<VideoInputServices> m_videoInput;
};
