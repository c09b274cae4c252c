#include "kel_app/main/crash/crash_client.h"

#include "kel_app/main/crash/platform/fatal_signal_handler.h"
#include "pylon_core/log/debug_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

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

// A folder that is a real folder (no link), ours, and closed to everyone else.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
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
    FatalSignalHandler::Setup handler;
    handler.socketPath = QFile::encodeName(m_socketPath).toStdString();
    handler.dumpFolder = QFile::encodeName(m_dumpFolder.isEmpty() ? QDir::tempPath() : m_dumpFolder).toStdString();
    handler.programName = QFile::encodeName(QFileInfo(QFile::decodeName(program_invocation_name)).fileName()).toStdString();
    FatalSignalHandler::install(handler);
    m_outOfProcess = FatalSignalHandler::monitorListening(handler.socketPath);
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
    // A killed monitor cannot remove its socket, and a socket file outlives its listener.
    // Only a socket is removed: whatever else holds the name is not ours to touch.
    if (ended && !m_socketPath.isEmpty()) {
        const QByteArray path = QFile::encodeName(m_socketPath);
        struct stat info {};
        if (::lstat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode))
            ::unlink(path.constData());
    }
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
    const QString temp = QDir::tempPath();
    const QString named = temp + QLatin1Char('/') + serviceKey + QLatin1Char('-') + QString::number(::geteuid());
    const QByteArray namedBytes = QFile::encodeName(named);
    if (::mkdir(namedBytes.constData(), 0700) == 0 || errno == EEXIST) {
        if (isPrivateFolder(namedBytes))
            return named;
    }
    // The name is taken by someone else: a fresh folder of our own.
    QByteArray pattern = QFile::encodeName(temp + QLatin1Char('/') + serviceKey + QStringLiteral("-XXXXXX"));
    if (::mkdtemp(pattern.data()))
        return QFile::decodeName(pattern);
    return QString();
}
