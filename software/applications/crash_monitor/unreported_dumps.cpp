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

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace UnreportedDumps {
namespace {

const QString kOfferedMark = QStringLiteral("-offered");
const QString kReportedMark = QStringLiteral("-reported");

// The program's own name ("<pid>" or "<pid>-<n>"), or the monitor's ("<pid>-<time>"), with no
// mark: a dump a reporter finished with, or one already offered, never matches. Monitors before
// this one wrote the time in the digits of the user's locale: their dumps are known too.
QRegularExpression unmarkedName(const QString &programName)
{
    return QRegularExpression(QStringLiteral("^%1-([0-9]{1,10})(-[0-9]{1,2})?(-\\p{Nd}{8}-\\p{Nd}{9})?\\.dump$")
                                  .arg(QRegularExpression::escape(programName)));
}

int openWithoutFollowing(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// A reporter has the dump now (its lock is taken): it is not offered a second time meanwhile.
bool heldByAReporter(const QString &path)
{
    const int fd = openWithoutFollowing(path);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

QString withMark(const QFileInfo &dump, const QString &mark)
{
    return dump.absolutePath() + QLatin1Char('/') + dump.completeBaseName() + mark + QStringLiteral(".dump");
}

// Process numbers run below the system's limit; a larger one in a name was never a writer's.
qint64 processNumberLimit()
{
    QFile limit(QStringLiteral("/proc/sys/kernel/pid_max"));
    const qint64 read = limit.open(QIODevice::ReadOnly) ? limit.readLine(32).trimmed().toLongLong() : 0;
    return read > 0 ? read : 4194304; // the kernel's own ceiling
}

bool writerEnded(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Why a dump is not this user's to take (another's, or not readable); empty when it is.
QString whyLeftAlone(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("it cannot be examined");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("it belongs to user %1").arg(info.st_uid);
    const int fd = openWithoutFollowing(path);
    if (fd < 0)
        return QStringLiteral("it cannot be read");
    ::close(fd);
    return QString();
}

} // namespace

QString newest(const QString &crashFolder, const QString &programName, QStringList *leftAlone)
{
    if (crashFolder.isEmpty() || programName.isEmpty())
        return QString();
    const QRegularExpression pattern = unmarkedName(programName);
    const qint64 limit = processNumberLimit();
    const QFileInfoList files = QDir(crashFolder).entryInfoList(QDir::Files | QDir::System, QDir::Time);
    for (const QFileInfo &file : files) {
        const QRegularExpressionMatch match = pattern.match(file.fileName());
        if (!match.hasMatch() || !CrashFiles::isRegularFileIn(file.filePath(), crashFolder))
            continue;
        const qint64 pid = match.captured(1).toLongLong();
        QString reason = pid > 0 && pid < limit ? whyLeftAlone(file.filePath())
                                                : QStringLiteral("its process number is past the system's range");
        if (!reason.isEmpty()) {
            if (leftAlone)
                leftAlone->append(QStringLiteral("%1 (%2)").arg(file.filePath(), reason));
            continue;
        }
        if (writerEnded(pid) && !heldByAReporter(file.filePath()))
            return file.filePath();
    }
    return QString();
}

qint64 offer(const QString &crashFolder, const QString &dumpPath, const QString &reporterProgram,
             const QString &workingFolder)
{
    const QFileInfo dump(dumpPath);
    if (dump.suffix() != QLatin1String("dump") || !CrashFiles::isRegularFileIn(dumpPath, crashFolder)
        || !whyLeftAlone(dumpPath).isEmpty())
        return 0;
    const QDateTime crashTime = dump.lastModified();
    const QString taken = withMark(dump, kOfferedMark);
    // Taken by the rename: a second copy starting at the same time finds it gone.
    if (!QFile::rename(dumpPath, taken))
        return 0;

    QTemporaryFile handoff(crashFolder + QStringLiteral("/handoff-XXXXXX"));
    qint64 pid = 0;
    if (handoff.open() && HandoffFile::write(&handoff, {taken, crashTime, {}})) {
        handoff.close();
        if (QProcess::startDetached(reporterProgram, {handoff.fileName(), QLatin1String(kEarlierRunArgument)},
                                    workingFolder, &pid))
            handoff.setAutoRemove(false); // the reporter's to delete
        else
            pid = 0;
    }
    if (pid == 0)
        QFile::rename(taken, dumpPath);
    return pid;
}

Hold::Hold(const QString &dumpPath) : m_fd(openWithoutFollowing(dumpPath))
{
    if (m_fd >= 0 && ::flock(m_fd, LOCK_SH | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

Hold::~Hold()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString markReported(const QString &dumpPath)
{
    const QFileInfo dump(dumpPath);
    if (dump.completeBaseName().endsWith(kReportedMark))
        return dumpPath;
    const QString marked = withMark(dump, kReportedMark);
    return QFile::rename(dumpPath, marked) ? marked : dumpPath;
}

} // namespace UnreportedDumps
