// The application's side of crash reports: the shared block the reporter reads, and the
// dump of an earlier run that no reporter saw.

#include "kel_app/main/kel_application.h"

#include "crash_monitor/crash_files.h"
#include "crash_monitor/unreported_dumps.h"
#include "kel_app/main/crash/crash_client.h"
#include "kel_app/main/crash/shared_client_info.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/services/controller_model.h"
#include "kel_app/main/services/preferences_manager.h"
#include "pylon_core/log/debug_print.h"
#include "pylon_core/log/log.h"
#include "pylon_core/version/software_version.h"

#include <QFileInfo>

// The stored crash wait goes in at once: the operator's choice holds from the first crash on.
void KelApplication::fillClientBlock()
{
    uint8_t *block = SharedClientInfo::attach();
    const int crashWait = PreferencesManager::instance()->value(PreferencesManager::CrashWait).toInt();
    SharedClientInfo::writeStartup(block, QStringLiteral("N/A"), Platform::deviceType(),
                                   Pylon::SoftwareVersion::program(), crashWait);
}

// A crash that no reporter finished with (its monitor was lost, or its reporter ended before
// the operator answered) left its dump in the crash folder: it is offered now, through the
// reporter a monitor starts after a crash. After the block is filled, so that the reporter asks
// as the operator's crash wait says.
void KelApplication::offerUnreportedCrash()
{
    const QString crashFolder = CrashFiles::crashFolder(QString::fromLatin1(CrashClient::kServiceKey));
    QStringList leftAlone;
    const QString dump = UnreportedDumps::newest(crashFolder, QFileInfo(applicationFilePath()).fileName(), &leftAlone);
    for (const QString &file : leftAlone)
        Pylon::logPrint(Pylon::LogSystemWarning, "Crash dump left alone: %s", qPrintable(file));
    if (dump.isEmpty())
        return;
    const QString reporter = CrashFiles::reporterProgram(CrashClient::monitorFolderFor(applicationFilePath()));
    const qint64 pid = UnreportedDumps::offer(crashFolder, dump, reporter, AppPaths::documentsFolder());
    if (pid == 0) {
        Pylon::logPrint(Pylon::LogSystemWarning, "Crash dump of an earlier run kept, the reporter does not start: %s",
                        qPrintable(dump));
        return;
    }
    Pylon::logPrint(Pylon::LogSystemInfo, "Crash dump of an earlier run offered to the reporter: %s", qPrintable(dump));
    Pylon::debugPrint("Crash dump of an earlier run offered to the reporter (process %lld): %s\n", pid,
                      qPrintable(dump));
}
