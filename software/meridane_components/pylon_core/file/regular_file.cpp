/*
 * Opens files for reading only after checking that they are regular ones, and words the refusal
 * when they are not. The path is checked with stat before the open and the descriptor with fstat
 * after it, and only then does the QFile take the descriptor over. The size-limited overload
 * builds on the plain one. The check for write targets uses lstat and stat alone, and opens
 * nothing.
 */
#include "pylon_core/file/regular_file.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Pylon {

namespace {

// The literal is also the lookup key in the "RegularFile" translation context, so rewording one
// here detaches its existing translations.
QString text(const char *source)
{
    return QCoreApplication::translate("RegularFile", source);
}

QString kindOf(mode_t mode)
{
    return text("It is %1, not a file").arg(fileKindName(mode));
}

} // namespace

QString fileKindName(mode_t mode)
{
    if (S_ISFIFO(mode))
        return text("a FIFO");
    if (S_ISLNK(mode))
        return text("a link");
    if (S_ISDIR(mode))
        return text("a folder");
    if (S_ISSOCK(mode))
        return text("a socket");
    if (S_ISREG(mode))
        return text("a file");
    return text("a device or other special file");
}

bool openRegularFile(QFile &file, const QString &path, QString *refusal)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat named {};
    // Looked at before it is opened: a device is never opened at all.
    if (::stat(native.constData(), &named) != 0) {
        *refusal = text("It could not be opened: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!S_ISREG(named.st_mode)) {
        *refusal = kindOf(named.st_mode);
        return false;
    }
    // Without waiting, and judged again by what was opened: it may have been swapped meanwhile.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *refusal = text("It could not be opened: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        *refusal = kindOf(opened.st_mode);
        ::close(fd);
        return false;
    }
    // On success the QFile owns the descriptor and closes it; on failure it has not taken it, so
    // it is closed here by hand.
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        *refusal = text("It could not be opened: %1").arg(file.errorString());
        ::close(fd);
        return false;
    }
    refusal->clear();
    return true;
}

bool openRegularFile(QFile &file, const QString &path, QString *refusal, qint64 largestBytes)
{
    if (!openRegularFile(file, path, refusal))
        return false;
    // The size is read from the file already open, not looked up again by path. The limit is
    // inclusive: with 100 allowed, 100 bytes pass and 101 are refused.
    const qint64 size = file.size();
    if (size <= largestBytes)
        return true;
    file.close();
    *refusal = text("It is a file of %1 bytes, more than the %2 bytes such a file may have").arg(size).arg(largestBytes);
    return false;
}

QString specialFileRefusal(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat named {};
    if (::lstat(native.constData(), &named) != 0)
        return QString();
    // A link is judged by what it leads to; a link that leads nowhere is replaced as a file is.
    if (S_ISLNK(named.st_mode) && ::stat(native.constData(), &named) != 0)
        return QString();
    // For a link, the second stat has overwritten `named` with the target's data, so a link to a
    // FIFO is refused as "a FIFO", not as "a link".
    if (S_ISREG(named.st_mode) || S_ISDIR(named.st_mode))
        return QString();
    return kindOf(named.st_mode);
}

} // namespace Pylon
