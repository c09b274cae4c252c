/*
 * Copies a file piece by piece into a QSaveFile, which replaces the target only on commit. The
 * refusals come first, before either file is opened.
 */
#include "kel_app/main/show/show_file_copy.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace ShowFiles {

namespace {

constexpr qint64 kChunkBytes = 1 << 20;

// Returns false in every case, so a caller can report and leave in one statement.
bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

} // namespace

bool sameFile(const QString &a, const QString &b)
{
    const QString first = QFileInfo(a).canonicalFilePath();
    // A missing file has an empty canonical path; without the first test two missing files would
    // count as the same.
    return !first.isEmpty() && first == QFileInfo(b).canonicalFilePath();
}

bool copyFile(const QString &source, const QString &target, QString *error)
{
    const QFileInfo from(source);
    // isFile follows links, so links need their own test.
    if (from.isSymLink() || !from.isFile())
        return fail(error, QStringLiteral("not a plain file: %1").arg(source));
    if (sameFile(source, target))
        return fail(error, QStringLiteral("a file cannot be copied onto itself"));
    if (QFileInfo(target).isDir())
        return fail(error, QStringLiteral("the target is a folder"));
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(error, in.errorString());
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return fail(error, out.errorString());
    QByteArray chunk;
    while (!(chunk = in.read(kChunkBytes)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return fail(error, out.errorString());
        }
    }
    // An empty chunk means either the end or a read error; only this check keeps a truncated copy
    // from being committed.
    if (in.error() != QFileDevice::NoError) {
        out.cancelWriting();
        return fail(error, in.errorString());
    }
    if (!out.commit())
        return fail(error, out.errorString());
    return true;
}

} // namespace ShowFiles
