#include "kel_app/main/show/show_places.h"

#include "pylon_core/archive/show_array_table.h"
#include "pylon_core/file/regular_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ShowPlaces {

namespace {

QString text(const char *source)
{
    return QCoreApplication::translate("KelApplication", source);
}

} // namespace

QString identity(const QString &show)
{
    const QFileInfo info(show);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QFileInfo clean(QDir::cleanPath(info.absoluteFilePath()));
    const QString folder = clean.absoluteDir().canonicalPath();
    return (folder.isEmpty() ? clean.absolutePath() : folder) + QLatin1Char('/') + clean.fileName();
}

// Hidden beside the show file or folder, where every copy that opens the show looks.
QString lockPath(const QString &show)
{
    const QFileInfo info(identity(show));
    return info.absoluteDir().filePath(QStringLiteral(".%1.lock").arg(info.fileName()));
}

namespace {

// Files this process took as show locks, by the lock that took them: a lock whose folder was
// renamed or removed since is told from a newer lock of the same name by its file alone.
struct LockFileId
{
    dev_t device = 0;
    ino_t inode = 0;
};
std::map<const QLockFile *, LockFileId> &takenLocks()
{
    static std::map<const QLockFile *, LockFileId> locks;
    return locks;
}

// Text the system keeps for a process or user, as the operator may see it.
QString printable(const QByteArray &text)
{
    QString out;
    for (const char c : text)
        out += (c >= 0x20 && c < 0x7f) ? QLatin1Char(c) : QLatin1Char('?');
    return out;
}

QString userName(uid_t uid)
{
    passwd entry {};
    passwd *found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return printable(found->pw_name);
    return QString::number(uid);
}

QByteArray processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? comm.readLine(64).trimmed() : QByteArray();
}

// "kel_app, process 1234, user alice", as the system has them now; empty for no such process.
QString describeProcess(qint64 pid)
{
    struct stat status {};
    if (pid <= 0 || ::stat(QStringLiteral("/proc/%1").arg(pid).toLocal8Bit().constData(), &status) != 0)
        return QString();
    const QString name = printable(processName(pid));
    return text("%1, process %2, user %3")
        .arg(name.isEmpty() ? QStringLiteral("program") : name)
        .arg(pid)
        .arg(userName(status.st_uid));
}

// A copy on another computer: its process cannot be looked up here, so its lock is held for as
// long as it stands, as QLockFile holds such a lock of this user's.
QString remoteHolder(qint64 pid, const QString &host)
{
    if (host.isEmpty() || host == QSysInfo::machineHostName())
        return QString();
    return text("process %1 on computer %2").arg(pid).arg(printable(host.toUtf8()));
}

QString heldText(const QString &holder)
{
    if (holder.isEmpty())
        return text("The show is open in another copy of the program. Close it there first.");
    return text("The show is open in another copy of the program (%1). Close it there first.").arg(holder);
}

// Something other than a lock file at the lock's place: refused by name, never opened (a FIFO
// would block the reader) and never followed. The text says what was not done: the show opened,
// or a show saved there.
QString notALockText(const QString &path, const struct stat &status, bool saving)
{
    const QString text1 = saving
        ? text("The show cannot be locked: \"%1\" beside it is %2 of user %3, where the program keeps the "
               "show's lock file. Nothing was saved; remove it and try again.")
        : text("The show cannot be locked: \"%1\" beside it is %2 of user %3, where the program keeps the "
               "show's lock file. Nothing was opened; remove it and try again.");
    return text1.arg(QFileInfo(path).fileName(), Pylon::fileKindName(status.st_mode), userName(status.st_uid));
}

// A lock file whose content this user may not read: whoever wrote it may hold the show, here or
// on another computer, so it is held by its owner as the file system names it.
QString unreadableHolder(const struct stat &status)
{
    return text("user %1, whose lock file cannot be read").arg(userName(status.st_uid));
}

// How long an empty lock is taken for one being written, either side of now (another computer's
// clock on a shared folder may run ahead).
constexpr qint64 kFreshLockSeconds = 10;

bool madeMomentsAgo(const struct stat &status)
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 age = qint64(now.tv_sec) - qint64(status.st_mtim.tv_sec);
    return age < kFreshLockSeconds && age > -kFreshLockSeconds;
}

// Who holds a lock file another user owns: a copy on the other computer the lock names (a shared
// folder), or, on this one, by what the system says of the process it names, a running copy of
// this program of that same user; a lock that cannot be read, by its owner. Empty when no such
// copy holds it.
QString foreignHolder(const QString &path, const struct stat &status)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? QString() : unreadableHolder(status);
    struct stat opened {};
    QByteArray content(512, Qt::Uninitialized);
    ssize_t length = -1;
    bool sameFile = false;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_ino == status.st_ino
        && opened.st_dev == status.st_dev) {
        sameFile = true;
        length = ::read(fd, content.data(), size_t(content.size()));
    }
    ::close(fd);
    if (sameFile && length < 0)
        return unreadableHolder(status);
    // A lock is made before its lines are written: one made moments ago may be a copy taking the
    // show now, not one that left it behind.
    if (sameFile && length == 0 && madeMomentsAgo(opened))
        return text("user %1, whose lock file was made moments ago and is not written yet").arg(userName(status.st_uid));
    if (length <= 0)
        return QString();
    content.truncate(int(length));
    const QList<QByteArray> lines = content.split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return QString();
    // QLockFile's lines: the process, the program, the computer.
    const QString elsewhere = remoteHolder(pid, QString::fromUtf8(lines.value(2).trimmed()));
    if (!elsewhere.isEmpty())
        return elsewhere;
    struct stat process {};
    if (::stat(QStringLiteral("/proc/%1").arg(pid).toLocal8Bit().constData(), &process) != 0
        || process.st_uid != status.st_uid || processName(pid) != processName(::getpid()))
        return QString();
    return describeProcess(pid);
}

// A lock file holds a process number, a program and a computer name.
constexpr qint64 kLargestLockFile = 4096;

// What stands at the lock's place and may keep this copy from the show: something that is no
// lock file (or a file of this user's far too large to be one), or another user's lock of a
// running copy here or on another computer. A lock another user left with no copy
// running is cleared as a stale lock of this user's is; where it cannot be, that is said.
QString placeProblem(const QString &path, bool clearStale, bool saving)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QString();
    if (!S_ISREG(status.st_mode))
        return notALockText(path, status, saving);
    if (status.st_uid == ::geteuid()) {
        if (status.st_size <= kLargestLockFile)
            return QString();
        // QLockFile reads a lock file of this user's whole, looking for its first line.
        return text("The show cannot be locked: \"%1\" beside it, where the program keeps the show's lock file, "
                    "is a file of %2 bytes of user %3, far larger than a lock file. Nothing was read; remove it and "
                    "try again.")
            .arg(QFileInfo(path).fileName())
            .arg(qint64(status.st_size))
            .arg(userName(status.st_uid));
    }
    const QString holder = foreignHolder(path, status);
    if (!holder.isEmpty())
        return heldText(holder);
    if (clearStale && ::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return text("The show cannot be locked: \"%1\" beside it is a lock file user %2 left behind, which no "
                    "running copy of the program holds and this user may not remove (%3). Remove it and try "
                    "again.")
            .arg(QFileInfo(path).fileName(), userName(status.st_uid),
                 QString::fromLocal8Bit(std::strerror(errno)));
    return QString();
}

QString lockHolder(QLockFile &lock)
{
    qint64 pid = 0;
    QString host, application;
    if (!lock.getLockInfo(&pid, &host, &application))
        return QString();
    const QString elsewhere = remoteHolder(pid, host);
    return elsewhere.isEmpty() ? describeProcess(pid) : elsewhere;
}

} // namespace

std::unique_ptr<QLockFile> takeLock(const QString &show, QString *refusal, bool saving)
{
    refusal->clear();
    const QString path = lockPath(show);
    *refusal = placeProblem(path, true, saving);
    if (!refusal->isEmpty())
        return nullptr;
    auto lock = std::make_unique<QLockFile>(path);
    // A lock let go without releaseLock (a copy's) may have left its entry under this address.
    takenLocks().erase(lock.get());
    // Held for as long as the show is open: stale only once the copy holding it is gone.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        struct stat status {};
        if (::stat(QFile::encodeName(path).constData(), &status) == 0)
            takenLocks()[lock.get()] = LockFileId{status.st_dev, status.st_ino};
        return lock;
    }
    if (lock->error() == QLockFile::LockFailedError)
        *refusal = heldText(lockHolder(*lock));
    return nullptr;
}

namespace {

// Where the lock file this process took, known by `taken`, is now, found through the process's own open
// files by the file itself; empty when it is open under no name (its folder was removed).
QString movedLockFile(const LockFileId &taken)
{
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    const QDir::Filters all = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    for (const QString &entry : descriptors.entryList(all)) {
        struct stat open {};
        if (::stat(QFile::encodeName(descriptors.filePath(entry)).constData(), &open) != 0
            || open.st_dev != taken.device || open.st_ino != taken.inode || open.st_nlink == 0)
            continue;
        const QString target = QFileInfo(descriptors.filePath(entry)).symLinkTarget();
        struct stat named {};
        if (::lstat(QFile::encodeName(target).constData(), &named) == 0 && S_ISREG(named.st_mode)
            && named.st_dev == open.st_dev && named.st_ino == open.st_ino)
            return target;
    }
    return QString();
}

// A lock file QLockFile wrote for this process: its first line is the process number.
bool ownLockFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.readLine(64).trimmed() == QByteArray::number(QCoreApplication::applicationPid());
}

} // namespace

void releaseLock(std::unique_ptr<QLockFile> &lock, const QString &lockPath)
{
    if (!lock)
        return;
    struct stat place {};
    const auto taken = takenLocks().find(lock.get());
    if (taken == takenLocks().end() || (::lstat(QFile::encodeName(lockPath).constData(), &place) == 0
                                        && place.st_dev == taken->second.device && place.st_ino == taken->second.inode)) {
        if (taken != takenLocks().end())
            takenLocks().erase(taken);
        lock.reset();
        return;
    }
    // The lock went with its folder (renamed, moved, removed), and whatever is at its old name now
    // is another's: another copy's lock of a show saved there since, or nothing. QLockFile lets go
    // only by removing the file at its name, so this one is never let go: its file is removed
    // where it is now, and the process's end closes it.
    const QString moved = movedLockFile(taken->second);
    takenLocks().erase(taken);
    static std::vector<std::unique_ptr<QLockFile>> *const keptToTheEnd = new std::vector<std::unique_ptr<QLockFile>>;
    keptToTheEnd->push_back(std::move(lock));
    if (!moved.isEmpty() && ownLockFile(moved))
        QFile::remove(moved);
}

QString lockRefusal(const QString &show)
{
    const QString path = lockPath(show);
    const QString problem = placeProblem(path, false, true);
    if (!problem.isEmpty())
        return problem;
    struct stat status {};
    // Nothing there, or another user's lock no running copy holds: a save clears it.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || status.st_uid != ::geteuid())
        return QString();
    QLockFile lock(path);
    lock.setStaleLockTime(0);
    if (lock.tryLock(0)) {
        lock.unlock();
        return QString();
    }
    return lock.error() == QLockFile::LockFailedError ? heldText(lockHolder(lock)) : QString();
}

QString saveTargetProblem(const QString &target, bool folderShow)
{
    const QFileInfo info(target);
    // A show kept as a folder holds its own files only: a show saved in it would go wherever
    // that show goes.
    for (QDir above = info.absoluteDir();; ) {
        if (QFileInfo(above.filePath(Archive::showDatabaseConfig(QStringLiteral("t6show")).indexFileName)).isFile())
            return text("\"%1\" is the folder of a show. Choose a place outside it.").arg(above.dirName());
        if (!above.cdUp())
            break;
    }
    if (!info.exists())
        return {};
    const QString name = info.fileName();
    if (folderShow && !info.isDir())
        return text("The show is kept as a folder and cannot replace the file \"%1\". Choose a new name.").arg(name);
    if (folderShow && !QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        return text("\"%1\" is a folder that holds files already. Choose a new name or an empty folder.").arg(name);
    if (!folderShow && info.isDir())
        return text("\"%1\" is a folder; the show file cannot replace it. Choose a new name.").arg(name);
    return {};
}

} // namespace ShowPlaces
