/*
 * Copies the engine's dump and the system logs under names that carry a common time stamp.
 * capture() fills in the usual places and the current time, and captureInto() does the work with
 * whatever places it is given. A log that cannot be copied does not stop the ones after it.
 */
#include "kel_app/main/show/diagnostics_capture.h"

#include "kel_app/main/show/show_file_copy.h"

#include "pylon_core/log/debug_print.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace DiagnosticsCapture {

namespace {

void copyOrSay(const QString &source, const QString &target)
{
    if (!ShowFiles::copyFile(source, target, nullptr))
        Pylon::debugPrint("failed to copy file\n");
}

} // namespace

QString folder()
{
    const QString data = QStandardPaths::standardLocations(QStandardPaths::DataLocation).value(0);
    return QStringLiteral("%1/Zephon Rorovedurori/R6-UD").arg(data);
}

void capture(bool includeDump, bool includeLogs)
{
    // The stamp is taken once, so the dump and logs of one capture belong together by name. In the
    // pattern mm is minutes and MM the month: 14:05:09 on 3 February 2024 gives 140509-030224. The
    // dump path is relative to the working directory.
    captureInto(folder(), QDateTime::currentDateTime().toString(QStringLiteral("hhmmss-ddMMyy")),
                QStringLiteral("./dump") + QStringLiteral(".DravikHD"), QStringLiteral("/var/log"), includeDump,
                includeLogs);
}

void captureInto(const QString &folder, const QString &stamp, const QString &dumpFile, const QString &logFolder,
                 bool includeDump, bool includeLogs)
{
    if (includeDump) {
        copyOrSay(dumpFile, QStringLiteral("%1/capture-%2.dump").arg(folder, stamp));
        QFile::remove(dumpFile);
    }
    if (!includeLogs)
        return;
    // Debian's rsyslog writes "syslog*" where other systems write "messages*". Links are
    // not followed.
    const QFileInfoList logs = QDir(logFolder).entryInfoList({QStringLiteral("messages*"), QStringLiteral("syslog*")},
                                                             QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    Pylon::debugPrint("Copy %d syslog files\n", int(logs.size()));
    for (const QFileInfo &log : logs) {
        // The complete suffix is all that follows the first dot, which keeps rotated logs apart:
        // syslog.1.gz ends in ".1.gz.txt", while plain syslog gets just ".txt".
        const QString suffix = log.completeSuffix();
        const QString target = QStringLiteral("%1/syslog-%2%3.txt")
                                   .arg(folder, stamp, suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
        Pylon::debugPrint("Copying file %s to %s\n", log.filePath().toUtf8().constData(), target.toUtf8().constData());
        copyOrSay(log.filePath(), target);
    }
}

} // namespace DiagnosticsCapture
