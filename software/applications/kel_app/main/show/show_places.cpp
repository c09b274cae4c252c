#include "kel_app/main/show/show_places.h"

#include "pylon_core/archive/show_array_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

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

std::unique_ptr<QLockFile> takeLock(const QString &show, bool *held)
{
    *held = false;
    auto lock = std::make_unique<QLockFile>(lockPath(show));
    // Held for as long as the show is open: stale only once the copy holding it is gone.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return lock;
    *held = lock->error() == QLockFile::LockFailedError;
    return nullptr;
}

namespace {

// Where the lock file this process holds open under `name` is now, found through the process's
// own open files; empty when none of them is such a file.
QString movedLockFile(const QString &name)
{
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    const QDir::Filters all = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    for (const QString &entry : descriptors.entryList(all)) {
        const QString target = QFileInfo(descriptors.filePath(entry)).symLinkTarget();
        const QFileInfo found(target);
        if (found.fileName() == name && found.isFile() && !found.isSymLink())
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
    const QFileInfo place(lockPath);
    const QString moved = place.exists() || place.isSymLink() ? QString() : movedLockFile(place.fileName());
    lock.reset();
    if (!moved.isEmpty() && ownLockFile(moved))
        QFile::remove(moved);
}

bool isHeld(const QString &show)
{
    const QString path = lockPath(show);
    if (!QFileInfo::exists(path))
        return false;
    QLockFile lock(path);
    lock.setStaleLockTime(0);
    if (lock.tryLock(0)) {
        lock.unlock();
        return false;
    }
    return lock.error() == QLockFile::LockFailedError;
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
