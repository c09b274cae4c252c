#include "crash_monitor/unreported_dumps.h"

#include "crash_monitor/crash_files.h"
#include "crash_monitor/handoff_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cerrno>
#include <csignal>

#include <sys/types.h>

namespace UnreportedDumps {
namespace {

// The monitor names what it stores "<program>-<pid>-<yyyyMMdd-hhmmsszzz>.dump": a different
// form, so a dump a reporter already had is never taken for one that none had.
QRegularExpression ownName(const QString &programName)
{
    return QRegularExpression(QStringLiteral("^%1-(\\d{1,10})(-\\d{1,2})?\\.dump$")
                                  .arg(QRegularExpression::escape(programName)));
}

bool writerEnded(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

QString newest(const QString &crashFolder, const QString &programName)
{
    if (crashFolder.isEmpty() || programName.isEmpty())
        return QString();
    const QRegularExpression pattern = ownName(programName);
    const QFileInfoList files = QDir(crashFolder).entryInfoList(QDir::Files | QDir::System, QDir::Time);
    for (const QFileInfo &file : files) {
        const QRegularExpressionMatch match = pattern.match(file.fileName());
        if (!match.hasMatch() || !writerEnded(match.captured(1).toLongLong()))
            continue;
        if (CrashFiles::isRegularFileIn(file.filePath(), crashFolder))
            return file.filePath();
    }
    return QString();
}

qint64 offer(const QString &crashFolder, const QString &dumpPath, const QString &reporterProgram,
             const QString &workingFolder)
{
    const QFileInfo dump(dumpPath);
    if (dump.suffix() != QLatin1String("dump") || !CrashFiles::isRegularFileIn(dumpPath, crashFolder))
        return 0;
    const QDateTime crashTime = dump.lastModified();
    const QString taken = crashFolder + QLatin1Char('/') + dump.completeBaseName() + QLatin1Char('-') +
        crashTime.toString(QStringLiteral("yyyyMMdd-hhmmsszzz")) + QStringLiteral(".dump");
    // Taken by the rename: a second copy starting at the same time finds it gone.
    if (!QFile::rename(dumpPath, taken))
        return 0;

    QTemporaryFile handoff(crashFolder + QStringLiteral("/handoff-XXXXXX"));
    qint64 pid = 0;
    if (handoff.open() && HandoffFile::write(&handoff, {taken, crashTime, {}})) {
        handoff.close();
        if (QProcess::startDetached(reporterProgram, {handoff.fileName()}, workingFolder, &pid))
            handoff.setAutoRemove(false); // the reporter's to delete
        else
            pid = 0;
    }
    if (pid == 0)
        QFile::rename(taken, dumpPath);
    return pid;
}

} // namespace UnreportedDumps
