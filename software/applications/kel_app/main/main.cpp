// The entry of the controller program: prepares the process, runs the application object
// and tears everything down in reverse order.

#include "kel_app/main/crash/crash_client.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/app_paths.h"
#include "platform/frameless_platform.h"
#include "pylon_core/threads/clocks.h"
#include "pylon_core/version/software_version.h"
#include "scaling/dpi.h"
#include "theme/apply_theme.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QStandardPaths>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The running program's path: the kernel's link, else argv[0].
QString programPath(const char *argv0)
{
    const QString linked = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return linked.isEmpty() ? QFile::decodeName(argv0) : linked;
}

// A folder only this user may write, made (0700) when missing: what stands in it was put there
// by this user. Empty when what is at `path` is not such a folder.
QString privateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & 022) != 0)
        return QString();
    return path;
}

// Where the instance lock lives: the user's runtime folder. Without one (su, sudo, ssh, a
// service) a folder of this user's own in the temporary folder, never the temporary folder
// itself, where any local user may leave a FIFO or a link under the lock's name.
QString instanceLockFolder()
{
    const QByteArray fromEnvironment = qgetenv("XDG_RUNTIME_DIR");
    if (!fromEnvironment.isEmpty())
        return QFile::decodeName(fromEnvironment);
    passwd entry {};
    passwd *found = nullptr;
    char buffer[1024];
    const uid_t uid = ::geteuid();
    const QString user = ::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name
        ? QFile::decodeName(found->pw_name)
        : QString::number(uid);
    return privateFolder(QDir::tempPath() + QStringLiteral("/runtime-") + user);
}

// A lock file QLockFile may read: a small regular file of this user. Anything else at its place
// would be read without bound, or block the start for good (a FIFO), and is left alone.
bool lockPlaceUsable(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT;
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_size <= 4096;
}

} // namespace

int main(int argc, char **argv)
{
    const QString versionText = Pylon::SoftwareVersion::toDisplayString(
        Pylon::SoftwareVersion::program(), QLatin1String(Pylon::SoftwareVersion::kProgramPattern));

    // Held for the whole run and never examined: a second copy starts normally. Where it cannot
    // be taken safely the program runs without it.
    const QString lockFolder = instanceLockFolder();
    const QString lockName = lockFolder + QStringLiteral("/Zephon R6-UD ") + versionText + QStringLiteral(" Mutex");
    QLockFile instanceLock(lockName);
    if (lockFolder.isEmpty())
        qWarning("No folder of this user's own for the instance lock in %s: it is not taken",
                 qPrintable(QDir::tempPath()));
    else if (!lockPlaceUsable(lockName))
        qWarning("Something other than a lock file of this user stands at %s: the instance lock is not taken",
                 qPrintable(lockName));
    else
        instanceLock.tryLock(0);

    Pylon::TimerResolution timerResolution;
    Pylon::setTimerResolution(timerResolution, 1);

    {
        CrashClient crashClient({CrashClient::monitorFolderFor(programPath(argv[0])),
                                 QString::fromLatin1(CrashClient::kMonitorFileName),
                                 QString::fromLatin1(CrashClient::kServiceKey),
                                 AppPaths::documentsFolder()});

        // The program draws nothing with OpenGL: without Qt's GL integration no GLX lookup meets
        // the display at the start, before the watch on the display's loss is armed.
        if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
            qputenv("QT_XCB_GL_INTEGRATION", "none");
        Tessella::setHighDpiAttributes();
        Tessella::registerResources();
        Tessella::setDontCreateNativeSiblings();
        {
            KelApplication application(argc, argv);
            crashClient.watchMonitor();
            application.exec();
        }
        qDebug("kel_app exited");
    }
    Pylon::restoreTimerResolution(timerResolution);
    return 0;
}
