/*
 * Watches one client process and, when it sends a crash dump, starts the reporter on it.
 * CrashReporter runs a DumpServer, which has its own thread, and a timer that checks whether the
 * client still lives. Both report by posting events to the application, so crashes and shutdown
 * are handled on the main thread. m_dumpReceived links the two: the server's callbacks set it, and
 * the timer then stops taking the client's end for an ordinary exit. Either outcome ends in
 * quit().
 */
#include "crash_monitor/t6_crash_monitor_application.h"

#include "crash_monitor/crash_files.h"
#include "crash_monitor/handoff_file.h"
#include "kel_app/main/crash/crash_client.h"
#include "kel_app/main/crash/shared_client_info.h"
#include "pylon_core/log/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

#include <cstdio>
#include <cstdlib>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Carries the dump path from the server thread to event(), which casts on the event type alone, so
// nothing else may be posted with crashDumpEventType().
class DumpEvent : public QEvent
{
public:
    explicit DumpEvent(const QString &path)
        : QEvent(QEvent::Type(T6CrashMonitorApplication::crashDumpEventType())), dumpPath(path) {}
    QString dumpPath;
};

// The descriptor stays tied to this one process even if its pid is used again later. The caller
// owns it and must close it.
int openPidFd(qint64 pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    return -1;
#endif
}

} // namespace

CrashReporter::CrashReporter(QObject *receiver) : m_receiver(receiver)
{
    m_liveness.setInterval(kCheckIntervalMs);
    connect(&m_liveness, &QTimer::timeout, this, &CrashReporter::checkClient);
}

CrashReporter::~CrashReporter()
{
    // The server goes first: its destructor joins the thread whose callbacks use this object.
    m_server.reset();
    if (m_pidFd >= 0)
        ::close(m_pidFd);
}

bool CrashReporter::start(qint64 pid, const QString &key)
{
    // strtoll gives 0 for an argument that is not a number, so a bad command line ends here.
    if (pid <= 0)
        return false;
    m_pid = pid;
    m_crashFolder = CrashFiles::crashFolder(key);
    if (m_crashFolder.isEmpty())
        return false;
    // A client that is already gone leaves -1 here and fails the first check.
    m_pidFd = openPidFd(pid);

    DumpServer::Setup setup;
    setup.socketPath = CrashClient::socketPathFor(key, pid);
    setup.crashFolder = m_crashFolder;
    setup.clientPid = pid;
    m_server = std::make_unique<DumpServer>(setup);
    // Both callbacks must be set before start(), because the server thread reads them without a
    // lock.
    m_server->onReceiving = [this] { m_dumpReceived = true; };
    m_server->onDumpFinished = [this](const QString &path) {
        if (path.isEmpty()) {
            m_dumpReceived = false; // refused: back to watching
            return;
        }
        // postEvent may be called from another thread, and the event queue takes ownership of the
        // event. m_dumpReceived stays true here, so checkClient keeps quiet while the crash is
        // handled.
        QCoreApplication::postEvent(m_receiver, new DumpEvent(path));
    };
    // Failing to listen does not fail start(): the client is still watched, but no dump can
    // arrive.
    if (!m_server->start())
        qDebug("Error: cannot listen at %s", qPrintable(setup.socketPath));
    m_liveness.start();
    return true;
}

void CrashReporter::checkClient()
{
    if (m_dumpReceived.load())
        return;
    // The pid descriptor turns readable when the process ends; without one the process was
    // gone already (or never ours to see).
    bool running = false;
    if (m_pidFd >= 0) {
        pollfd p{m_pidFd, POLLIN, 0};
        // With a timeout of 0 the poll returns at once: 0 while the process runs, 1 when it has
        // ended.
        running = ::poll(&p, 1, 0) == 0;
    }
    // The flag is read again because a dump may have begun to arrive since the first check.
    if (!running && !m_dumpReceived.load())
        QCoreApplication::postEvent(m_receiver, new QEvent(QEvent::Type(T6CrashMonitorApplication::safeShutdownEventType())));
}

T6CrashMonitorApplication::T6CrashMonitorApplication(int &argc, char **argv)
    : QCoreApplication(argc, argv)
{
    if (argc == 3) {
        m_processId = std::strtoll(argv[1], nullptr, 10);
        qDebug("Got processId %lld", m_processId);
        m_key = QString::fromLatin1(argv[2]);
        qDebug("Got key \"%s\"", qPrintable(m_key));
    } else {
        qDebug("Error: wrong command line invocation. Should be \"t6_monitor pid key\"");
    }
    // Posted instead of called, so that launched() runs inside the event loop; its exit(-1) would
    // have no effect before exec().
    postEvent(this, new QEvent(QEvent::Type(launchedEventType())));
}

T6CrashMonitorApplication::~T6CrashMonitorApplication() = default;

int T6CrashMonitorApplication::launchedEventType()
{
    // registerEventType() hands out a new number on each call. The static keeps the first one, so
    // posting and comparing use the same type.
    static const int type = QEvent::registerEventType();
    return type;
}

int T6CrashMonitorApplication::crashDumpEventType()
{
    static const int type = QEvent::registerEventType();
    return type;
}

int T6CrashMonitorApplication::safeShutdownEventType()
{
    static const int type = QEvent::registerEventType();
    return type;
}

bool T6CrashMonitorApplication::event(QEvent *event)
{
    const int type = int(event->type());
    if (type == launchedEventType()) {
        launched();
        return true;
    }
    if (type == crashDumpEventType()) {
        crashHandled(static_cast<DumpEvent *>(event)->dumpPath);
        return true;
    }
    if (type == safeShutdownEventType()) {
        shutdown();
        return true;
    }
    return QCoreApplication::event(event);
}

void T6CrashMonitorApplication::launched()
{
    if (!m_reporter.start(m_processId, m_key)) {
        qDebug("Failed to initialise crash reporter");
        exit(-1);
        return;
    }
    // The block outlives a crashed client only while someone holds it.
    SharedClientInfo::attach(SharedClientInfo::kSize, QString::fromLatin1(SharedClientInfo::kKey));
    std::fputs("started\n", stdout);
    // Output to a pipe is buffered in full, so without the flush the line would stay in this
    // process.
    std::fflush(stdout);
}

void T6CrashMonitorApplication::shutdown()
{
    Pylon::logPrintLevel(0, "Shutting down...\n");
    quit();
}

void T6CrashMonitorApplication::crashHandled(const QString &dumpPath)
{
    m_crashTime = QDateTime::currentDateTime();
    Pylon::logPrintLevel(0, "Crash detected\n");

    QTemporaryFile handoff(m_reporter.crashFolder() + QStringLiteral("/handoff-XXXXXX"));
    if (!handoff.open()) {
        // Without a hand-off file no reporter can be told; the dump waits for the next start.
        qDebug("Error: cannot create temporary file for crash dump");
        quit();
        return;
    }
    // The reporter opens the file by name, possibly after this function has returned, so it must
    // not vanish with the handoff object.
    handoff.setAutoRemove(false);
    HandoffFile::write(&handoff, {QFileInfo(dumpPath).absoluteFilePath(), m_crashTime, m_reporter.logLines()});
    // Closing writes out what is still buffered, which must happen before the reporter starts and
    // reads the file.
    handoff.close();

    // The reporter must outlive us: its process object is never destroyed, so it is not
    // ended when we are.
    auto *reporter = new QProcess;
    reporter->setReadChannel(QProcess::StandardOutput);
    reporter->start(CrashFiles::reporterProgram(applicationDirPath()), {handoff.fileName()}, QIODevice::ReadWrite);
    Pylon::logPrintLevel(0, "Starting reporter...\n");
    // Started or not, the dump stays: a reporter that does not start leaves it unanswered, and
    // the program's next start offers it. Only its hand-off file has no reader then.
    if (reporter->waitForStarted(kReporterStartMs)) {
        Pylon::logPrintLevel(0, "Started reporter\n");
    } else {
        QFile::remove(handoff.fileName());
        qDebug("Error: the reporter did not start (%s): the crash dump is kept for the next start: %s",
               qPrintable(reporter->errorString()), qPrintable(dumpPath));
    }
    // Waits for a line starting with "connected", and gives up when the reporter ends or stays
    // silent for kReporterOutputMs. That limit starts anew with each piece of output, so it does
    // not bound the whole wait.
    while (reporter->state() != QProcess::NotRunning
           && (reporter->canReadLine() || reporter->waitForReadyRead(kReporterOutputMs))) {
        // Only part of a line has arrived; go back and wait for the rest.
        if (!reporter->canReadLine()) {
            continue;
        }
        if (reporter->readLine().startsWith("connected")) {
            Pylon::logPrintLevel(0, "Reporter connected\n");
            break;
        }
    }
    quit();
}
