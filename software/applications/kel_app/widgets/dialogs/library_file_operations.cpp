#include "library_file_operations.h"

#include "pylon_core/file/file_system.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace LibraryFileOperations {
namespace {

// A hidden name in the destination's folder, so that the final rename stays on one file system.
QString siblingName(const QString &destination, const char *purpose)
{
    const QFileInfo info(destination);
    return info.absolutePath() + QStringLiteral("/.") + QLatin1String(purpose) + QLatin1Char('-')
           + QUuid::createUuid().toString(QUuid::Id128) + QLatin1Char('-') + info.fileName();
}

bool isInside(const QString &path, const QString &folder)
{
    const QString canonicalPath = QFileInfo(path).canonicalFilePath();
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    return !canonicalFolder.isEmpty()
           && (canonicalPath == canonicalFolder || canonicalPath.startsWith(canonicalFolder + QLatin1Char('/')));
}

} // namespace

bool isValidEntryName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool place(const QString &source, const QString &destination, bool move)
{
    const QFileInfo from(source);
    if (!from.exists() && !from.isSymLink())
        return false;
    if (from.absoluteFilePath() == QFileInfo(destination).absoluteFilePath())
        return true;
    // A folder dropped into itself or one of its subfolders would copy without end.
    if (from.isDir() && isInside(QFileInfo(destination).absolutePath(), source))
        return false;

    const QString staged = siblingName(destination, "copy");
    if (!Pylon::FileSystem::copyPath(source, staged, false)) {
        Pylon::FileSystem::deletePath(staged, false);
        return false;
    }
    QDir dir;
    QString replaced;
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) {
        replaced = siblingName(destination, "old");
        if (!dir.rename(destination, replaced)) {
            Pylon::FileSystem::deletePath(staged, false);
            return false;
        }
    }
    if (!dir.rename(staged, destination)) {
        if (!replaced.isEmpty())
            dir.rename(replaced, destination);
        Pylon::FileSystem::deletePath(staged, false);
        return false;
    }
    if (!replaced.isEmpty())
        Pylon::FileSystem::deletePath(replaced, false);
    if (move)
        Pylon::FileSystem::deletePath(source, false);
    return true;
}

} // namespace LibraryFileOperations
