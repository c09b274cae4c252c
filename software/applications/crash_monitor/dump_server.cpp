#include "crash_monitor/dump_server.h"

#include "kel_app/main/crash/crash_dump_format.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The registers of the widest machine the format knows, with room to spare.
constexpr qint64 kRegistersLimit = 8 + 8 * 64;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Reads until the peer closes, the limit is passed or the time runs out. `overflow` tells
// whether the peer had more than `limit` bytes.
QByteArray readBounded(int fd, qint64 limit, int timeoutMs, bool &overflow, bool &timedOut)
{
    QByteArray bytes;
    overflow = false;
    timedOut = false;
    const qint64 deadline = nowMs() + timeoutMs;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 left = deadline - nowMs();
        if (left <= 0) {
            timedOut = true;
            return bytes;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            return bytes;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        if (qint64(bytes.size()) + n > limit) {
            overflow = true;
            return QByteArray();
        }
        bytes.append(buffer, int(n));
    }
}

} // namespace

DumpServer::DumpServer(const Setup &setup) : m_setup(setup) {}

DumpServer::~DumpServer()
{
    stop();
}

qint64 DumpServer::maximumDumpSize()
{
    return CrashDump::kHeaderSize + CrashDump::kSectionHeaderSize * 4 + kRegistersLimit
           + 8 + CrashDump::kStackWindow + CrashDump::kMapsLimit;
}

bool DumpServer::start()
{
    if (m_listener >= 0)
        return true;
    const QByteArray path = QFile::encodeName(m_setup.socketPath);
    sockaddr_un address{};
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    // A socket left behind by an earlier monitor of the same pid is ours to replace; anything
    // else at that name stays.
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid())
            return false;
        ::unlink(path.constData());
    }
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        return false;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 4) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        ::close(m_listener);
        m_listener = -1;
        return false;
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void DumpServer::stop()
{
    if (m_listener < 0)
        return;
    const char byte = 0;
    (void)!::write(m_wake[1], &byte, 1);
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    m_listener = -1;
    ::unlink(QFile::encodeName(m_setup.socketPath).constData());
}

void DumpServer::run()
{
    for (;;) {
        pollfd p[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[1].revents)
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        serve(connection);
        ::close(connection);
    }
}

void DumpServer::serve(int connection)
{
    // Only the client we watch, running as our user, may hand us a dump.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()
        || qint64(peer.pid) != m_setup.clientPid) {
        qDebug("Refused a crash dump connection from process %d", int(peer.pid));
        return;
    }
    // The client's start-up probe closes without bytes; only a connection with bytes is a dump.
    pollfd p{connection, POLLIN, 0};
    if (::poll(&p, 1, m_setup.readTimeoutMs) <= 0)
        return;
    char first = 0;
    if (::recv(connection, &first, 1, MSG_PEEK) != 1)
        return;
    if (m_stored.load())
        return; // one dump per client
    if (onReceiving)
        onReceiving();

    bool overflow = false;
    bool timedOut = false;
    const QByteArray bytes = readBounded(connection, maximumDumpSize(), m_setup.readTimeoutMs, overflow, timedOut);
    QString stored;
    if (overflow)
        qDebug("Refused a crash dump longer than %lld bytes", maximumDumpSize());
    else if (bytes.size() < CrashDump::kHeaderSize || std::memcmp(bytes.constData(), CrashDump::kMagic, 8) != 0)
        qDebug("Refused a crash dump without a dump header");
    else {
        // A dump cut short (the client died while writing) is kept: what arrived still helps.
        // The time in its name is in ASCII digits whatever the user's locale, so that the next
        // start knows the name as one of ours and offers the dump.
        const QString name = m_setup.crashFolder + QStringLiteral("/kel_app-%1-%2.dump")
                                 .arg(m_setup.clientPid)
                                 .arg(QLocale::c().toString(QDateTime::currentDateTime(),
                                                            QStringLiteral("yyyyMMdd-hhmmsszzz")));
        QSaveFile file(name);
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) {
            QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            stored = name;
            m_stored = true;
        } else {
            qDebug("Error: cannot store the crash dump in %s", qPrintable(m_setup.crashFolder));
        }
    }
    if (onDumpFinished)
        onDumpFinished(stored);
}
