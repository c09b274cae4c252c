/*
 * Holds an flock() on library.lock beside the program, shared for a scan and exclusive for a
 * change, until the destructor closes the file.
 */
#include "operator_installed_library.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Operator {

InstalledLibraryLock::InstalledLibraryLock(Use use)
{
    const QByteArray path = QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/library.lock"));
    m_file = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_file < 0)
        return;
    // A signal can interrupt the wait; only EINTR leads to another try.
    while (::flock(m_file, use == Use::Change ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
    }
}

InstalledLibraryLock::~InstalledLibraryLock()
{
    if (m_file >= 0)
        ::close(m_file);
}

} // namespace Operator
