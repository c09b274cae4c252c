#include "network_comms/platform/adapter_claim.h"

#include "pylon_core/log/debug_print.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace AdapterClaim {

namespace {

// The claim is a name in the abstract socket namespace, which the kernel keeps per network
// namespace: nothing on disk that another user could plant, link or open, and the name goes
// with its holder however that ends.
std::string claimName(const std::string& adapterName)
{
    return "kel-device-adapter-" + adapterName;
}

socklen_t addressOf(const std::string& name, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // sun_path[0] stays 0: abstract; the name's length is the address's, no terminator.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// Text the system keeps for a process, as the operator may see it: printable ASCII only.
std::string printable(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out;
}

std::string userName(uid_t uid)
{
    passwd entry {};
    passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return printable(found->pw_name);
    return std::to_string(uid);
}

// "kel_app, process 1234, user alice": the process's name, number and user as the system has
// them.
std::string describeProcess(pid_t pid, uid_t uid)
{
    std::string program;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::getline(comm, program);
    program = printable(program);
    return (program.empty() ? std::string("program") : program) + ", process " + std::to_string(pid) + ", user "
        + userName(uid);
}

// The inode of the socket bound to `name` in this namespace, from /proc/net/unix; 0 when none.
unsigned long boundInode(const std::string& name)
{
    std::ifstream table("/proc/net/unix");
    std::string line;
    const std::string wanted = "@" + name;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        // Num RefCount Protocol Flags Type St Inode Path
        char path[256] = {};
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), "%*s %*s %*s %*s %*s %*s %lu %255s", &inode, path) == 2 && wanted == path)
            return inode;
    }
    return 0;
}

// The process that has socket `inode` open, where this program may look at its descriptors.
bool processWithSocket(unsigned long inode, pid_t& pid, uid_t& uid)
{
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (number <= 0 || !end || *end)
            continue;
        const std::string folder = std::string("/proc/") + entry->d_name;
        DIR* fds = ::opendir((folder + "/fd").c_str());
        if (!fds)
            continue; // another user's process: not ours to look into
        while (dirent* fd = ::readdir(fds)) {
            char target[64] = {};
            const ssize_t n = ::readlink((folder + "/fd/" + fd->d_name).c_str(), target, sizeof target - 1);
            if (n > 0 && wanted == std::string(target, size_t(n))) {
                struct stat owner {};
                if (::stat(folder.c_str(), &owner) == 0) {
                    pid = pid_t(number);
                    uid = owner.st_uid;
                    found = true;
                }
                break;
            }
        }
        ::closedir(fds);
        if (found)
            break;
    }
    ::closedir(proc);
    return found;
}

enum class Probe { Gone, Named, Unnamed };

// Who has bound `name`: connected to, the system says which process listens there. A socket
// that is bound but does not listen is looked up in /proc.
Probe probeHolder(const std::string& name, std::string& holder)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Probe::Unnamed;
    sockaddr_un address {};
    const socklen_t length = addressOf(name, address);
    const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    const int error = errno;
    if (connected == 0) {
        ucred peer {};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid > 0) {
            ::close(fd);
            holder = describeProcess(peer.pid, peer.uid);
            return Probe::Named;
        }
    }
    ::close(fd);
    const unsigned long inode = boundInode(name);
    if (!inode && connected != 0 && error == ECONNREFUSED)
        return Probe::Gone; // its holder ended between our bind and our look
    pid_t pid = 0;
    uid_t uid = 0;
    if (inode && processWithSocket(inode, pid, uid)) {
        holder = describeProcess(pid, uid);
        return Probe::Named;
    }
    return Probe::Unnamed;
}

// The bound, listening socket, and a thread that takes and drops whatever connects to it, so
// that every copy that looks finds out who holds the adapter.
class Held
{
public:
    Held(int listening, int wake) : m_listening(listening), m_wake(wake), m_answerer([this] { answer(); }) {}
    ~Held()
    {
        const uint64_t one = 1;
        (void)::write(m_wake, &one, sizeof one);
        m_answerer.join();
        ::close(m_listening); // the name goes with the socket
        ::close(m_wake);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    void answer()
    {
        for (;;) {
            pollfd waits[2] = {{m_listening, POLLIN, 0}, {m_wake, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (waits[1].revents)
                return;
            if (waits[0].revents & POLLIN) {
                const int peer = ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer >= 0)
                    ::close(peer);
            }
        }
    }

    int m_listening;
    int m_wake;
    std::thread m_answerer;
};

} // namespace

std::shared_ptr<void> claim(const std::string& adapterName, std::string& holder)
{
    const std::string name = claimName(adapterName);
    if (adapterName.empty() || name.size() + 1 > sizeof(sockaddr_un::sun_path))
        return std::make_shared<int>(0);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            Pylon::debugPrint("Adapter claim %s not made: %s\n", name.c_str(), std::strerror(errno));
            return std::make_shared<int>(0);
        }
        sockaddr_un address {};
        const socklen_t length = addressOf(name, address);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            const int wake = ::eventfd(0, EFD_CLOEXEC);
            if (::listen(fd, 16) != 0 || wake < 0) {
                Pylon::debugPrint("Adapter claim %s not made: %s\n", name.c_str(), std::strerror(errno));
                if (wake >= 0)
                    ::close(wake);
                ::close(fd);
                return std::make_shared<int>(0);
            }
            return std::make_shared<Held>(fd, wake);
        }
        const int error = errno;
        ::close(fd);
        if (error != EADDRINUSE) {
            Pylon::debugPrint("Adapter claim %s not made: %s\n", name.c_str(), std::strerror(error));
            return std::make_shared<int>(0);
        }
        switch (probeHolder(name, holder)) {
        case Probe::Named:
            return nullptr;
        case Probe::Unnamed:
            holder = "another program";
            return nullptr;
        case Probe::Gone:
            break; // free again: bind once more
        }
    }
    holder = "another program";
    return nullptr;
}

} // namespace AdapterClaim
