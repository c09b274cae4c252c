#pragma once

#include <QPointer>
#include <QString>

#include <memory>

class QProcess;
class QTimer;

// The controller program's side of crash handling: starts the crash monitor as a child
// process and installs the fatal-signal handlers that hand a dump to it, or write the dump
// themselves where no monitor listens. Lives from before the application object until
// after it is gone.
class CrashClient
{
public:
    struct Setup {
        QString monitorFolder;   // without a trailing separator
        QString monitorFileName; // appended to the folder as it is, e.g. "/t6_monitor"
        QString serviceKey;
        // Where the monitor and the reporter it starts run: packages saved without asking
        // land here. Empty: the monitor's own folder.
        QString workingFolder;
    };

    static constexpr const char *kMonitorFileName = "/t6_monitor";
    static constexpr const char *kServiceKey = "ZephonKelCrashServices";
    static constexpr int kMonitorWaitMs = 30000;
    // As often as the monitor looks at us.
    static constexpr int kMonitorCheckMs = 2000;
    static constexpr const char *kCrashFolderName = "crashes";

    explicit CrashClient(const Setup &setup);
    ~CrashClient();
    CrashClient(const CrashClient &) = delete;
    CrashClient &operator=(const CrashClient &) = delete;

    // Starts the monitor (waiting up to 30 s for its first output) and installs the
    // handlers. Called by the constructor.
    void start();

    // Once the application object exists: looks at the monitor every 2 s, so that its loss is
    // logged when it happens, not found at the next crash.
    void watchMonitor();
    // True while a monitor of our user listens on the socket (from start until it is lost).
    bool isOutOfProcess() const { return m_outOfProcess; }
    // The monitor's process id, 0 when none runs.
    qint64 monitorProcessId() const;
    const QString &socketPath() const { return m_socketPath; }
    const QString &dumpFolder() const { return m_dumpFolder; }

    // The folder of the program when the monitor lies beside it, else the development
    // tree's "crash_monitor/bin" two levels above the program folder.
    static QString monitorFolderFor(const QString &programPath);
    // <runtime folder>/<service key>/<process id>
    static QString socketPathFor(const QString &serviceKey, qint64 processId);
    // <runtime folder>/<service key>/crashes, made private (0700, ours, not a link) when
    // missing: where the monitor stores dumps and where we write them without one, so that the
    // next start finds them. Empty when it cannot be had privately.
    static QString privateDumpFolder(const QString &serviceKey);

private:
    // Logs, once, a monitor that has ended: dumps are then written into the crash folder,
    // where the next start offers them. True when this call found it gone.
    bool checkMonitor();
    void stopMonitor();
    void removeSocket();

    Setup m_setup;
    std::unique_ptr<QProcess> m_monitor;
    QPointer<QTimer> m_monitorWatch; // a child of the application object
    QString m_socketPath;
    QString m_dumpFolder;
    bool m_outOfProcess = false;
};
