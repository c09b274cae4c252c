#pragma once

#include "kel_app/main/services/preferences_manager.h"
#include "tessella_style/theme/theme.h"

#include <QApplication>
#include <QString>
#include <QUuid>
#include <QVector>
#include <QVariant>

#include <memory>

class FirmwareLibrary;
class MainWindow;
class ShowLifeCycle;
class VersionedSettings;

// The program's application object: owns the services, creates them in a fixed order in a
// start-up that runs as the first event of the loop, forwards events and preference changes
// to them, and tears them down in a fixed order. Services of subsystems that are not part of
// the program yet are not created here.
class KelApplication : public QApplication
{
    Q_OBJECT
public:
    KelApplication(int &argc, char **argv);
    ~KelApplication() override;

    // The running application object; ends the process when there is none.
    static KelApplication *instance();

    VersionedSettings *settings() const { return m_settings.get(); }
    FirmwareLibrary *firmwareLibrary() const { return m_firmwareLibrary.get(); }
    QUuid activationId() const { return m_activationId; }
    const QString &showPath() const { return m_showPath; }
    void setShowPath(const QString &path) { m_showPath = path; }
    MainWindow *mainWindow() const { return m_mainWindow.get(); }
    // The open show's life cycle; without one installed the program runs with no show.
    ShowLifeCycle *showLifeCycle() const { return m_showLifeCycle; }
    void setShowLifeCycle(ShowLifeCycle *lifeCycle);
    Tessella::Theme currentTheme() const { return m_theme; }
    // Indexes into the adapter list of the adapters whose MACs the preferences hold; -1 when
    // that adapter is absent.
    int outputInterfaceIndex() const;
    int thermalCommsInterfaceIndex() const;
    // The adapters of the device network: none when no output adapter is chosen or the chosen
    // one is absent.
    QVector<int> outputNetworkInterfaces() const;

    // True once the deferred start-up has run to its end.
    bool started() const { return m_started; }

    // For the hardware settings dialog: sends the log to a syslog server (IPv4, host order)
    // through the output adapter, or stops sending it.
    void applyRemoteSyslog(bool enabled, uint32_t address);
    // For the hardware settings dialog after the user library folder was emptied: the
    // libraries read it again; their load errors are dropped.
    bool formatInternalStorage();

    void setTheme(Tessella::Theme theme);
    void applyStyle();
    // Tells the crash programs which show is open (the show path, empty for none).
    void publishShowPath();

signals:
    void createProjectFailed(const QString &errors);
    void loadProjectFailed(const QString &path, const QString &errors);
    void loadProjectSucceeded(const QString &path);
    void themeChanged(Tessella::Theme theme);

protected:
    bool event(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private slots:
    void startUp();
    void onPreferenceValueChanged(PreferencesManager::Preference preference, const QVariant &oldValue,
                                  const QVariant &newValue);

private:
    void handleVideoEvent(int kind, const QVariant &payload);
    void writeBootLines();
    void fillClientBlock();
    bool checkPacketCapture();
    void createDeviceNetwork();
    void loadFirmwareLibrary();
    void loadFixtureLibrary();

    std::unique_ptr<VersionedSettings> m_settings;
    Tessella::Theme m_theme = Tessella::Theme::Dark;
    QUuid m_activationId;
    int m_tickTimer = 0;
    int m_tickCount = 0;
    std::unique_ptr<FirmwareLibrary> m_firmwareLibrary;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<ShowLifeCycle> m_noShow;
    ShowLifeCycle *m_showLifeCycle = nullptr;
    QString m_showPath;
    bool m_overrideCursor = false;
    int m_geometryRefreshTimer = 0;
    bool m_started = false;
};
