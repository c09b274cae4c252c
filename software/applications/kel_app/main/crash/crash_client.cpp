#include "kel_app/main/crash/crash_client.h"

#include "kel_app/main/crash/platform/fatal_signal_handler.h"
#include "pylon_core/log/debug_print.h"
#include "pylon_core/log/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString runtimeFolder()
{
    const QByteArray fromEnvironment = qgetenv("XDG_RUNTIME_DIR");
    if (!fromEnvironment.isEmpty())
        return QFile::decodeName(fromEnvironment);
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

// Makes the folder (0700) when missing and accepts it only as a real folder of ours that
// nobody else may enter.
QString privateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return QString();
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return QString();
    return path;
}

} // namespace

CrashClient::CrashClient(const Setup &setup)
    : m_setup(setup)
{
    start();
    Pylon::debugPrint(m_outOfProcess ? "Registered with crash dump server\n" : "Internal crash dump generation\n");
}

CrashClient::~CrashClient()
{
    delete m_monitorWatch.data();
    stopMonitor();
    FatalSignalHandler::uninstall();
}

void CrashClient::start()
{
    // A monitor that goes away must not end us when we write to it.
    ::signal(SIGPIPE, SIG_IGN);

    const qint64 processId = qint64(::getpid());
    stopMonitor();
    m_monitor = std::make_unique<QProcess>();
    m_monitor->setWorkingDirectory(m_setup.workingFolder.isEmpty() ? m_setup.monitorFolder : m_setup.workingFolder);
    m_monitor->start(m_setup.monitorFolder + m_setup.monitorFileName,
                     {QString::number(processId), m_setup.serviceKey}, QIODevice::ReadWrite);
    // The monitor says "started" once it listens; one that never answers only costs the wait.
    if (m_monitor->waitForStarted(kMonitorWaitMs))
        m_monitor->waitForReadyRead(kMonitorWaitMs);
    else
        m_monitor.reset();

    m_socketPath = socketPathFor(m_setup.serviceKey, processId);
    m_dumpFolder = privateDumpFolder(m_setup.serviceKey);
    if (m_dumpFolder.isEmpty()) {
        // The crash folder's name is taken by someone else: a fresh private folder.
        QByteArray pattern = QFile::encodeName(runtimeFolder() + QLatin1Char('/') + m_setup.serviceKey + QStringLiteral("-XXXXXX"));
        if (::mkdtemp(pattern.data()))
            m_dumpFolder = QFile::decodeName(pattern);
    }
    FatalSignalHandler::Setup handler;
    handler.socketPath = QFile::encodeName(m_socketPath).toStdString();
    handler.dumpFolder = QFile::encodeName(m_dumpFolder.isEmpty() ? QDir::tempPath() : m_dumpFolder).toStdString();
    handler.programName = QFile::encodeName(QFileInfo(QFile::decodeName(program_invocation_name)).fileName()).toStdString();
    FatalSignalHandler::install(handler);
    m_outOfProcess = FatalSignalHandler::monitorListening(handler.socketPath);
}

void CrashClient::watchMonitor()
{
    if (m_monitorWatch || !m_monitor || !QCoreApplication::instance())
        return;
    // The monitor was started before the application object, so its process object has no
    // event loop to tell it of the monitor's end: it is asked.
    m_monitorWatch = new QTimer(QCoreApplication::instance());
    QObject::connect(m_monitorWatch.data(), &QTimer::timeout, [this] { checkMonitor(); });
    m_monitorWatch->start(kMonitorCheckMs);
}

bool CrashClient::checkMonitor()
{
    if (!m_monitor)
        return false;
    if (m_monitor->state() != QProcess::NotRunning && !m_monitor->waitForFinished(0))
        return false;
    const QString how = m_monitor->exitStatus() == QProcess::CrashExit
        ? QStringLiteral("by a signal")
        : QStringLiteral("with exit code %1").arg(m_monitor->exitCode());
    m_monitor.reset();
    removeSocket();
    m_outOfProcess = false;
    if (m_monitorWatch)
        m_monitorWatch->stop();
    const QByteArray line = QStringLiteral("Crash monitor ended %1: crash dumps are written to %2\n")
                                .arg(how, m_dumpFolder.isEmpty() ? QDir::tempPath() : m_dumpFolder)
                                .toLocal8Bit();
    Pylon::logPrint(Pylon::LogSystemWarning, "%s", line.constData());
    Pylon::debugPrint("%s", line.constData());
    return true;
}

qint64 CrashClient::monitorProcessId() const
{
    return m_monitor ? m_monitor->processId() : 0;
}

void CrashClient::stopMonitor()
{
    if (!m_monitor)
        return;
    m_monitor->close(); // closes the channels and kills the monitor
    const bool ended = m_monitor->waitForFinished(kMonitorWaitMs) || m_monitor->state() == QProcess::NotRunning;
    m_monitor.reset();
    if (ended)
        removeSocket();
}

// A killed monitor cannot remove its socket, and a socket file outlives its listener.
// Only a socket is removed: whatever else holds the name is not ours to touch.
void CrashClient::removeSocket()
{
    if (m_socketPath.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(m_socketPath);
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode))
        ::unlink(path.constData());
}

QString CrashClient::monitorFolderFor(const QString &programPath)
{
    const int cut = programPath.lastIndexOf(QLatin1Char('/'));
    const QString programFolder = cut >= 0 ? programPath.left(cut) : QStringLiteral(".");
    if (QFileInfo::exists(programFolder + QLatin1String(kMonitorFileName)))
        return programFolder;
    QString base = programFolder;
    for (int i = 0; i < 2; ++i) {
        const int slash = base.lastIndexOf(QLatin1Char('/'));
        base = slash >= 0 ? base.left(slash) : QString();
    }
    return base + QStringLiteral("/crash_monitor/bin");
}

QString CrashClient::socketPathFor(const QString &serviceKey, qint64 processId)
{
    return runtimeFolder() + QLatin1Char('/') + serviceKey + QLatin1Char('/') + QString::number(processId);
}

QString CrashClient::privateDumpFolder(const QString &serviceKey)
{
    if (serviceKey.isEmpty() || serviceKey.contains(QLatin1Char('/')) || serviceKey.startsWith(QLatin1Char('.')))
        return QString();
    const QString service = privateFolder(runtimeFolder() + QLatin1Char('/') + serviceKey);
    if (service.isEmpty())
        return QString();
    return privateFolder(service + QLatin1Char('/') + QLatin1String(kCrashFolderName));
}
