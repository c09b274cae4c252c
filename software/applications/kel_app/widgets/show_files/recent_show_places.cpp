#include "recent_show_places.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace RecentShowPlaces {

namespace {

bool deviceOf(const QString &path, uint64_t *device)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    *device = uint64_t(status.st_dev);
    return true;
}

} // namespace

FileSystem holding(const QString &folder)
{
    FileSystem fileSystem;
    QString at = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!deviceOf(at, &fileSystem.device))
        return fileSystem;
    // Up to the last folder on the same device: the one the file system is mounted on.
    for (;;) {
        const QString up = QFileInfo(at).absolutePath();
        uint64_t device = 0;
        if (up == at || !deviceOf(up, &device) || device != fileSystem.device)
            break;
        at = up;
    }
    fileSystem.mountPoint = at;
    return fileSystem;
}

QStringList toStored(const QString &path, const FileSystem &fileSystem)
{
    if (fileSystem.mountPoint.isEmpty())
        return {};
    return {path, QString::number(fileSystem.device), fileSystem.mountPoint};
}

bool knownGone(const QString &path, const QStringList &stored)
{
    const QString folder = QFileInfo(path).absolutePath();
    const FileSystem now = holding(folder);
    if (now.mountPoint.isEmpty())
        return false;
    bool numbered = false;
    const uint64_t device = stored.size() == 3 ? stored[1].toULongLong(&numbered) : 0;
    // The same device only: another stick mounted where this one was is another file system, and
    // what is missing from it says nothing of the show.
    if (numbered && stored[0] == path && !stored[2].isEmpty())
        return now.device == device;
    // An empty folder may be where a stick was mounted: no proof the show is gone.
    return !QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

} // namespace RecentShowPlaces
