#pragma once

#include "crash_monitor/dump_server.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <atomic>
#include <memory>

class QProcess;

// Watches one client process and its crash socket. After a dump it writes the hand-off
// file, starts the reporter with it and ends once the reporter has announced itself.
class CrashReporter : public QObject
{
    Q_OBJECT
public:
    explicit CrashReporter(QObject *receiver);
    ~CrashReporter() override;

    // False for a pid that is not positive or a service key that gives no private folder.
    bool start(qint64 pid, const QString &key);
    void checkClient();

    bool dumpReceived() const { return m_dumpReceived.load(); }
    const QString &crashFolder() const { return m_crashFolder; }
    const QStringList &logLines() const { return m_logLines; }

    static constexpr int kCheckIntervalMs = 2000;

private:
    QObject *m_receiver;
    qint64 m_pid = 0;
    int m_pidFd = -1;
    QString m_crashFolder;
    QTimer m_liveness;
    QStringList m_logLines;
    // Set from the server thread as soon as the client starts sending, so that the client's
    // end right after its dump does not end us before the dump is stored.
    std::atomic<bool> m_dumpReceived{false};
    std::unique_ptr<DumpServer> m_server;
};

class T6CrashMonitorApplication : public QCoreApplication
{
    Q_OBJECT
public:
    T6CrashMonitorApplication(int &argc, char **argv);
    ~T6CrashMonitorApplication() override;

    bool event(QEvent *event) override;

    static int launchedEventType();
    static int crashDumpEventType();
    static int safeShutdownEventType();

    static constexpr int kReporterStartMs = 30000;
    static constexpr int kReporterOutputMs = 1000;

private:
    void launched();
    void crashHandled(const QString &dumpPath);
    void shutdown();

    qint64 m_processId = 0;
    QString m_key;
    CrashReporter m_reporter{this};
    QDateTime m_crashTime;
};
