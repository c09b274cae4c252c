/*
 * Reads a file through a POSIX descriptor that closes itself on every return. Type and size are
 * taken from the open descriptor, not from the path, so they describe the very file that is then
 * read, even if the path is replaced meanwhile. The output is emptied first and is empty again
 * after any failure.
 */
#include "regular_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Uses errno, so call it straight after the failed call, before another one can change it.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool readRegularFile(const QString &path, qint64 limit, QByteArray *bytes, QString *error)
{
    bytes->clear();
    // Non-blocking, so that opening a FIFO does not wait for a writer; what it is decides
    // before anything is read.
    const Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        *error = systemError();
        return false;
    }
    struct stat status{};
    if (::fstat(file.get(), &status) != 0) {
        *error = systemError();
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        *error = QStringLiteral("not a regular file");
        return false;
    }
    // The second test keeps the size within int, which the resize below casts to.
    if (status.st_size > limit || status.st_size > qint64(std::numeric_limits<int>::max())) {
        *error = QStringLiteral("larger than %1 bytes").arg(limit);
        return false;
    }
    // What the file holds when it is opened, never more, also when it grows meanwhile.
    bytes->resize(int(status.st_size));
    qint64 filled = 0;
    while (filled < bytes->size()) {
        const ssize_t got = ::read(file.get(), bytes->data() + filled, size_t(bytes->size() - filled));
        // A signal came before any byte was read; the same read is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = systemError();
            bytes->clear();
            return false;
        }
        // The file has shrunk since fstat. The final resize cuts off the unfilled rest, and the
        // shorter content counts as success.
        if (got == 0)
            break;
        filled += got;
    }
    bytes->resize(int(filled));
    return true;
}
