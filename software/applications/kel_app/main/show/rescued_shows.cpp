#include "kel_app/main/show/rescued_shows.h"

#include "kel_app/main/services/app_paths.h"
#include "pylon_core/file/regular_file.h"
#include "pylon_core/log/log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace RescuedShows {

namespace {

// Names of shows saved at the end, one a line; read back only up to this size.
constexpr qint64 kLargestNoteFile = 64 * 1024;

QString noteFile()
{
    return QDir(folder()).filePath(QStringLiteral(".saved at the end"));
}

} // namespace

// Named, not made: the folder is made when a show is rescued into it, never at a start that only
// looks for notes in it.
QString folder()
{
    const QString path =
        AppPaths::join(AppPaths::documentsFolder(), QCoreApplication::translate("RescuedShows", "Rescued shows"));
    return AppPaths::appendChar(path, QLatin1Char('/'));
}

QString unusedPath(const QString &show)
{
    const QFileInfo info(show);
    const QDir into(folder());
    into.mkpath(QStringLiteral("."));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh-mm-ss"));
    for (int number = 1;; ++number) {
        const QString name = number == 1 ? QStringLiteral("%1 (saved %2).%3").arg(info.completeBaseName(), stamp, info.suffix())
                                         : QStringLiteral("%1 (saved %2, %4).%3")
                                               .arg(info.completeBaseName(), stamp, info.suffix())
                                               .arg(number);
        const QFileInfo candidate(into.filePath(name));
        if (!candidate.exists() && !candidate.isSymLink())
            return candidate.filePath();
    }
}

void noteForNextStart(const QString &saved)
{
    QDir().mkpath(folder());
    // Opened for appending, a FIFO would hold the program at its end for good, and a device would
    // take the line: only a file, or nothing, is written.
    const QString path = noteFile();
    const QString kind = Pylon::specialFileRefusal(path);
    if (!kind.isEmpty()) {
        Pylon::logPrint(Pylon::LogSystemCritical, "The note of shows saved at the end, %s, cannot be written: %s",
                        qPrintable(path), qPrintable(kind));
        return;
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(saved.toUtf8() + '\n');
}

QStringList takeNoted()
{
    const QString path = noteFile();
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink())
        return {};
    QStringList shows;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.read(kLargestNoteFile).split('\n')) {
            if (!line.isEmpty())
                shows << QString::fromUtf8(line);
        }
    }
    file.close();
    QFile::remove(path);
    return shows;
}

} // namespace RescuedShows
