#include "library_file_operations.h"

#include "pylon_core/file/file_system.h"
#include "pylon_core/file/regular_file.h"

#include <QDir>
#include <QFile>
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

// `source` copied to the new file `target` through what was opened and checked: a FIFO or a
// device swapped in after the check is not waited on nor read without end.
bool copyFile(const QString &source, const QString &target, QString *refusal)
{
    QFile in;
    if (!Pylon::openRegularFile(in, source, refusal, kMaxFileBytes))
        return false;
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(chunk.data(), chunk.size());
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (out.write(chunk.constData(), got) != got)
            return false;
    }
    return out.flush();
}

} // namespace

bool isValidEntryName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool place(const QString &source, const QString &destination, bool move, QString *refusal)
{
    QString said;
    QString &why = refusal ? *refusal : said;
    why.clear();
    const QFileInfo from(source);
    if (!from.exists() && !from.isSymLink())
        return false;
    // Neither a file nor a folder (or a link to such): named, never opened nor copied as an
    // empty folder.
    why = Pylon::specialFileRefusal(source);
    if (!why.isEmpty())
        return false;
    if (from.absoluteFilePath() == QFileInfo(destination).absoluteFilePath())
        return true;
    // A folder dropped into itself or one of its subfolders would copy without end.
    if (from.isDir() && isInside(QFileInfo(destination).absolutePath(), source))
        return false;

    const QString staged = siblingName(destination, "copy");
    if (!(from.isFile() ? copyFile(source, staged, &why) : Pylon::FileSystem::copyPath(source, staged, false))) {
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
