/*
 * Settles where dumps are kept, which reporter program to run, and whether a path may count as a
 * file of a given folder.
 */
#include "crash_monitor/crash_files.h"

#include "kel_app/main/crash/crash_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace CrashFiles {

QString crashFolder(const QString &serviceKey)
{
    // The controller program writes its own dumps there when it has no monitor: one place.
    return CrashClient::privateDumpFolder(serviceKey);
}

QString reporterProgram(const QString &folder)
{
    if (QFileInfo::exists(folder + QStringLiteral("/t6_reporter")))
        return folder + QStringLiteral("/t6_reporter");
    QString base = folder;
    // Each pass drops the last path component: /b/crash_monitor/bin becomes /b. The qMax turns the
    // -1 of a missing slash into an empty base.
    for (int i = 0; i < 2; ++i)
        base = base.left(qMax(0, base.lastIndexOf(QLatin1Char('/'))));
    return base + QStringLiteral("/crash_reporter/bin/t6_reporter");
}

bool isRegularFileIn(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QFileInfo file(path);
    if (QDir::cleanPath(file.absolutePath()) != QDir::cleanPath(QFileInfo(folder).absoluteFilePath()))
        return false;
    struct stat info {};
    // lstat looks at the link itself, so a link to a regular file is turned down too.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace CrashFiles
