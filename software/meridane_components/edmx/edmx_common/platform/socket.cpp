// Linux form of the socket layer: BSD sockets with poll() for readiness.
#include "edmx/edmx_common/platform/socket.h"

#include "edmx/edmx_common/platform/network_adapters.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Kept per thread and not reset by success, so it is meaningful only right after a failure on the
// same thread.
thread_local int t_lastError = 0;

// Saves errno at once, before another library call can overwrite it, and passes the result
// through.
int remember(int result)
{
    if (result < 0)
        t_lastError = errno;
    return result;
}

sockaddr_in toNative(uint32_t address, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

bool setIntOption(int fd, int level, int name, int value)
{
    return remember(::setsockopt(fd, level, name, &value, sizeof value)) == 0;
}

// Splits the time for the kernel: 2500 ms becomes 2 s and 500000 µs. Zero switches the time-out
// off, so the call may block without limit.
bool setTimeOption(int fd, int name, int milliseconds)
{
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    return remember(::setsockopt(fd, SOL_SOCKET, name, &tv, sizeof tv)) == 0;
}
} // namespace

// Ports -1 and 0xFFFF stand for "not given" and become 0, which lets the system choose when the
// address is bound.
SocketAddress::SocketAddress(uint32_t address, int port)
    : m_port(port == 0xFFFF || port == -1 ? 0 : uint16_t(port)), m_address(address)
{
}

void SocketAddress::clear()
{
    m_address = 0;
    m_port = 0;
}

// Here a port of -1 or 0xFFFF keeps the current port, unlike in the constructor, so the address
// can be changed alone.
void SocketAddress::set(uint32_t address, int port)
{
    m_address = address;
    if (port != 0xFFFF && port != -1)
        m_port = uint16_t(port);
}

uint32_t SocketAddress::networkAddress() const { return htonl(m_address); }
uint16_t SocketAddress::networkPort() const { return htons(m_port); }

std::string SocketAddress::toString(bool withPort) const
{
    char text[32];
    int n = std::snprintf(text, sizeof text, "%d.%d.%d.%d", int(m_address >> 24), int((m_address >> 16) & 255),
                          int((m_address >> 8) & 255), int(m_address & 255));
    if (withPort && n > 0 && n < int(sizeof text))
        std::snprintf(text + n, sizeof text - size_t(n), ":%d", int(m_port));
    return text;
}

Socket::Socket() : m_data(std::make_shared<SocketData>()) {}

bool Socket::open(bool stream, uint32_t options)
{
    const int fd = remember(::socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0));
    if (fd < 0)
        return false;
    m_data->fd = fd;
    if (!stream) {
        // Only the groups this socket joined are delivered to it, not every group any
        // socket of the host joined on the same port.
        setIntOption(fd, IPPROTO_IP, IP_MULTICAST_ALL, 0);
    }
    // Each requested option gets the value 1, which suits switches. Options that carry an amount
    // need their own setOptions call: SendTimeout would become 1 ms here.
    if (options)
        setOptions(options, 1);
    return true;
}

// Applies one value to each option in the mask, in the fixed order of the table. It stops at the
// first failure and does not undo the options already set.
bool Socket::setOptions(uint32_t options, int value)
{
    const int fd = m_data->fd;
    if (fd < 0) {
        t_lastError = EBADF;
        return false;
    }
    static const uint32_t order[] = {Broadcast, NonBlocking, ReuseAddress, MulticastTtl, MulticastLoop,
                                     SendTimeout, ReceiveTimeout, NoDelay, KeepAlive, ReceiveBuffer, MulticastAll};
    for (uint32_t option : order) {
        if (!(options & option))
            continue;
        bool ok = true;
        switch (option) {
        case NonBlocking: {
            int flags = ::fcntl(fd, F_GETFL, 0);
            // The current flags are read first so that only O_NONBLOCK changes and the other
            // status flags survive.
            ok = flags >= 0 && remember(::fcntl(fd, F_SETFL, value ? flags | O_NONBLOCK : flags & ~O_NONBLOCK)) == 0;
            break;
        }
        case Broadcast: ok = setIntOption(fd, SOL_SOCKET, SO_BROADCAST, value); break;
        case ReuseAddress: ok = setIntOption(fd, SOL_SOCKET, SO_REUSEADDR, value); break;
        case MulticastTtl: ok = setIntOption(fd, IPPROTO_IP, IP_MULTICAST_TTL, value); break;
        case MulticastLoop: ok = setIntOption(fd, IPPROTO_IP, IP_MULTICAST_LOOP, value); break;
        case SendTimeout: ok = setTimeOption(fd, SO_SNDTIMEO, value); break;
        case ReceiveTimeout: ok = setTimeOption(fd, SO_RCVTIMEO, value); break;
        case NoDelay: ok = setIntOption(fd, IPPROTO_TCP, TCP_NODELAY, value); break;
        case KeepAlive:
            ok = setIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, value != 0);
            if (ok && value != 0) {
                // First probe after value seconds, then every 50 ms (kernel granularity is 1 s).
                ok = setIntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, value < 1 ? 1 : value)
                    && setIntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, 1);
            }
            break;
        case ReceiveBuffer: ok = setIntOption(fd, SOL_SOCKET, SO_RCVBUF, value); break;
        case MulticastAll: ok = setIntOption(fd, IPPROTO_IP, IP_MULTICAST_ALL, value != 0); break;
        default: break;
        }
        if (!ok)
            return false;
    }
    return true;
}

bool Socket::bind(const SocketAddress& address, int adapter)
{
    if (m_data->fd < 0) {
        t_lastError = EBADF;
        return false;
    }
    // Linux delivers multicast only to sockets bound to the group or to the any
    // address, so a multicast address is bound as it is (membership is joined on the
    // adapter's interface).
    (void)adapter;
    sockaddr_in sa = toNative(address.address(), address.port());
    return remember(::bind(m_data->fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa)) == 0;
}

bool Socket::close()
{
    const int fd = m_data->fd;
    if (fd < 0)
        return true;
    // Cleared before the system call, so the socket reads as closed even if close reports an
    // error. Linux releases the descriptor in that case too, and a second attempt could hit a
    // number already reused elsewhere.
    m_data->fd = -1;
    return remember(::close(fd)) == 0;
}

bool Socket::isOpen() const { return m_data->fd >= 0; }

int Socket::nativeHandle() const { return m_data->fd; }

// Returns 0 when the time runs out, 1 when the socket is ready and -1 on failure. An error pending
// on the socket also counts as ready, and the next receive then reports it.
int Socket::waitReadable(int milliseconds)
{
    if (m_data->fd < 0)
        return -1;
    pollfd p{};
    p.fd = m_data->fd;
    p.events = POLLIN;
    // The largest int means wait without limit, which poll expects as -1; other negative values
    // are turned into a check that does not wait.
    const int timeout = milliseconds == 2147483647 ? -1 : (milliseconds < 0 ? 0 : milliseconds);
    int r;
    // A signal restarts the wait with the full time-out, so the total can exceed the requested
    // time.
    do {
        r = ::poll(&p, 1, timeout);
    } while (r < 0 && errno == EINTR);
    return remember(r);
}

// Takes one datagram and cuts it at capacity. The sender is written only on success.
int Socket::receiveFrom(void* buffer, int capacity, SocketAddress& from)
{
    if (m_data->fd < 0 || capacity < 0) {
        t_lastError = EBADF;
        return -1;
    }
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ssize_t n;
    do {
        n = ::recvfrom(m_data->fd, buffer, size_t(capacity), 0, reinterpret_cast<sockaddr*>(&sa), &len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        t_lastError = errno;
        // Nothing waiting is reported as 0, not as an error; an empty datagram also returns 0, so
        // the result alone does not tell them apart.
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
    from = SocketAddress(ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port));
    return int(n);
}

// Takes up to count datagrams in one system call. Buffers must hold count slots of capacity bytes,
// and sizes and from one element per slot; only the entries below the returned number are written.
int Socket::receiveWaiting(uint8_t* buffers, int capacity, int count, int* sizes, SocketAddress* from)
{
    constexpr int MaxBatch = 64;
    if (m_data->fd < 0 || capacity < 0 || !buffers || !sizes || !from) {
        t_lastError = EBADF;
        return -1;
    }
    // The message arrays on the stack have 64 places, so a count of 100 takes at most 64 datagrams
    // and the rest stay queued for the next call.
    count = count < 0 ? 0 : (count > MaxBatch ? MaxBatch : count);
    mmsghdr messages[MaxBatch];
    iovec vectors[MaxBatch];
    sockaddr_in senders[MaxBatch];
    for (int i = 0; i < count; ++i) {
        // Slots lie end to end whatever the datagrams' real sizes: with capacity 1472, slot 2
        // starts at byte 2944.
        vectors[i] = {buffers + size_t(i) * size_t(capacity), size_t(capacity)};
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_name = &senders[i];
        // The kernel reads this as the room for the sender's address and overwrites it with the
        // length used, so it has to be set before each call.
        messages[i].msg_hdr.msg_namelen = sizeof senders[i];
    }
    int n;
    do {
        // MSG_DONTWAIT makes this return at once even on a blocking socket; with an empty queue
        // the result is 0.
        n = ::recvmmsg(m_data->fd, messages, unsigned(count), MSG_DONTWAIT, nullptr);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        t_lastError = errno;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
    for (int i = 0; i < n; ++i) {
        sizes[i] = int(messages[i].msg_len);
        from[i] = SocketAddress(ntohl(senders[i].sin_addr.s_addr), ntohs(senders[i].sin_port));
    }
    return n;
}

int Socket::sendTo(const void* data, int length, const SocketAddress& to)
{
    if (m_data->fd < 0 || length < 0) {
        t_lastError = EBADF;
        return -1;
    }
    sockaddr_in sa = toNative(to.address(), to.port());
    // MSG_NOSIGNAL turns a broken stream connection into an EPIPE error instead of a SIGPIPE that
    // would end the process by default.
    ssize_t n = ::sendto(m_data->fd, data, size_t(length), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (n < 0) {
        t_lastError = errno;
        // 0 means the send buffer is full and nothing was sent; the caller may try again later.
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
    return int(n);
}

bool Socket::setMulticastMembership(const SocketAddress& group, bool join, int adapter)
{
    if (m_data->fd < 0) {
        t_lastError = EBADF;
        return false;
    }
    ip_mreqn req{};
    req.imr_multiaddr.s_addr = group.networkAddress();
    // This lookup may refresh the adapter's record, while the interface index below comes from the
    // stored one.
    req.imr_address.s_addr = htonl(NetworkAdapters::ipv4Address(adapter));
    req.imr_ifindex = NetworkAdapters::interfaceIndex(adapter);
    // A nonzero interface index takes precedence over the address in Linux. For an adapter outside
    // the list both end up 0, and the kernel picks the interface by its routes.
    if (req.imr_ifindex < 0)
        req.imr_ifindex = 0;
    return remember(::setsockopt(m_data->fd, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &req,
                                 sizeof req))
        == 0;
}

// Selects the interface for outgoing multicast by its host-order address; it does not affect which
// groups are received. Address 0 returns the choice to the system's routes.
bool Socket::setMulticastInterface(uint32_t address)
{
    if (m_data->fd < 0) {
        t_lastError = EBADF;
        return false;
    }
    in_addr a{};
    a.s_addr = htonl(address);
    return remember(::setsockopt(m_data->fd, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a)) == 0;
}

int Socket::lastError() { return t_lastError; }
