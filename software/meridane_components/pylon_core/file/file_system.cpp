/*
 * Copies and deletes files or whole folder trees. The two public functions check the path they are
 * given and then hand over to a recursive helper that does one entry and descends into folders.
 * Both stop at the first failure and return false, leaving what was already copied or deleted as
 * it is. Links met inside a tree are not followed: copying leaves them out and deleting removes
 * the link itself.
 */
#include "pylon_core/file/file_system.h"

#include "pylon_core/log/debug_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>

namespace Pylon::FileSystem {

namespace {

bool copyEntry(const QFileInfo &source, const QString &target, bool overwrite)
{
    if (source.isFile()) {
        const QFileInfo existing(target);
        // Without `overwrite`, QFile::copy() itself refuses an existing target. The link test is
        // needed for a dangling link, which exists() reports as absent.
        if (!overwrite || !(existing.exists() || existing.isSymLink()))
            return QFile::copy(source.filePath(), target);
        if (existing.isDir() && !existing.isSymLink())
            return false;
        // The copy is made beside the target and swapped in, so a copy that cannot be
        // made (the source is the target itself, a full disk) keeps the old target.
        const QString temporary = target + QStringLiteral(".copy-")
                                  + QUuid::createUuid().toString(QUuid::Id128);
        if (!QFile::copy(source.filePath(), temporary)) {
            QFile::remove(temporary);
            return false;
        }
        // Both names lie in one folder, so the rename replaces the target in a single step; a
        // target that is a link is replaced itself, not the file it points to.
        if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
            QFile::remove(temporary);
            return false;
        }
        return true;
    }

    // Succeeds for a folder that is already there, so copying onto an existing folder merges into
    // it.
    if (!QDir().mkpath(target))
        return false;
    const QFileInfoList entries =
        QDir(source.filePath()).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink()) {
            debugPrint("Not copying symbolic link %s\n", qUtf8Printable(entry.filePath()));
            continue;
        }
        if (!copyEntry(entry, target + QLatin1Char('/') + entry.fileName(), overwrite))
            return false;
    }
    return true;
}

bool deleteEntry(const QFileInfo &info, bool keepRoot)
{
    // The link test comes first because isDir() follows links and would send the walk into the
    // linked folder.
    if (info.isSymLink() || !info.isDir()) {
        QFile file(info.filePath());
        // Only plain files get their permissions touched; a link's target is left alone.
        if (!info.isSymLink() && !(info.permissions() & QFileDevice::WriteOwner))
            file.setPermissions(info.permissions() | QFileDevice::WriteOwner);
        return file.remove();
    }

    const QFileInfoList entries = QDir(info.filePath())
                                      .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                         | QDir::NoDotAndDotDot,
                                                     QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (!deleteEntry(entry, false))
            return false;
    }
    if (keepRoot)
        return true;
    return QDir().rmdir(info.filePath());
}

} // namespace

bool copyPath(const QString &source, const QString &target, bool overwrite)
{
    const QFileInfo info(source);
    if (!info.exists())
        return false;
    if (info.isDir()) {
        // A folder copied into itself would grow without end.
        const QString from = QDir::cleanPath(info.canonicalFilePath()) + QLatin1Char('/');
        // The target may not exist yet and would have no canonical path, so the nearest existing
        // folder above it is compared instead.
        QFileInfo probe(QDir::cleanPath(QDir(target).absolutePath()));
        while (!probe.exists() && probe.filePath() != probe.path())
            probe = QFileInfo(probe.path());
        // The trailing slashes keep "/a/bc" from matching "/a/b", while copying "/a/b" onto itself
        // is still caught.
        const QString existing = QDir::cleanPath(probe.canonicalFilePath()) + QLatin1Char('/');
        if (existing.startsWith(from)) {
            debugPrint("Not copying %s into itself\n", qUtf8Printable(source));
            return false;
        }
    }
    return copyEntry(info, target, overwrite);
}

bool deletePath(const QString &path, bool keepRoot)
{
    if (QDir::isRelativePath(path)) {
        const QByteArray message = QStringLiteral("Tried to delete non-absolute path %1").arg(path).toUtf8();
        printErrorLocation(message.constData(), __LINE__, __FILE__);
    }
    const QFileInfo info(path);
    // A dangling link does not count as existing but can still be deleted.
    if (!info.exists() && !info.isSymLink())
        return false;
    return deleteEntry(info, keepRoot);
}

} // namespace Pylon::FileSystem
