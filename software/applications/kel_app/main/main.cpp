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

namespace {

// The running program's path: the kernel's link, else argv[0].
QString programPath(const char *argv0)
{
    const QString linked = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return linked.isEmpty() ? QFile::decodeName(argv0) : linked;
}

QString runtimeFolder()
{
    const QByteArray fromEnvironment = qgetenv("XDG_RUNTIME_DIR");
    return fromEnvironment.isEmpty() ? QDir::tempPath() : QFile::decodeName(fromEnvironment);
}

} // namespace

int main(int argc, char **argv)
{
    const QString versionText = Pylon::SoftwareVersion::toDisplayString(
        Pylon::SoftwareVersion::program(), QLatin1String(Pylon::SoftwareVersion::kProgramPattern));

    // Held for the whole run and never examined: a second copy starts normally.
    QLockFile instanceLock(runtimeFolder() + QStringLiteral("/Zephon R6-UD ") + versionText +
                           QStringLiteral(" Mutex"));
    instanceLock.tryLock(0);

    Pylon::TimerResolution timerResolution;
    Pylon::setTimerResolution(timerResolution, 1);

    {
        CrashClient crashClient({CrashClient::monitorFolderFor(programPath(argv[0])),
                                 QString::fromLatin1(CrashClient::kMonitorFileName),
                                 QString::fromLatin1(CrashClient::kServiceKey),
                                 AppPaths::documentsFolder()});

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
