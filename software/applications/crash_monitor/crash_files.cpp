#include "crash_monitor/crash_files.h"

#include "kel_app/main/crash/crash_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace CrashFiles {
namespace {

// Makes the folder (0700) when missing and accepts it only as a real folder of ours that
// nobody else may enter.
QString privateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return QString();
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return QString();
    return path;
}

} // namespace

QString serviceFolder(const QString &serviceKey)
{
    // The socket path of a pid ends in "/<pid>"; its folder is the service folder.
    const QString socketPath = CrashClient::socketPathFor(serviceKey, 0);
    const QString folder = socketPath.left(socketPath.lastIndexOf(QLatin1Char('/')));
    if (serviceKey.isEmpty() || serviceKey.contains(QLatin1Char('/')) || serviceKey.startsWith(QLatin1Char('.')))
        return QString();
    return privateFolder(folder);
}

QString crashFolder(const QString &serviceKey)
{
    const QString service = serviceFolder(serviceKey);
    if (service.isEmpty())
        return QString();
    return privateFolder(service + QLatin1Char('/') + QLatin1String(kCrashFolderName));
}

bool isRegularFileIn(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QFileInfo file(path);
    if (QDir::cleanPath(file.absolutePath()) != QDir::cleanPath(QFileInfo(folder).absoluteFilePath()))
        return false;
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace CrashFiles
