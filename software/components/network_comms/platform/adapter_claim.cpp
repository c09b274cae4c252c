#include "network_comms/platform/adapter_claim.h"

#include "pylon_core/log/debug_print.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace AdapterClaim {

namespace {

// Shared by every user: /run/lock where the system has it.
std::string lockFolder()
{
    return ::access("/run/lock", W_OK | X_OK) == 0 ? "/run/lock" : "/tmp";
}

// The network namespace's number: the same adapter name in another namespace is another adapter.
std::string namespaceNumber()
{
    char link[64] = {};
    const ssize_t n = ::readlink("/proc/self/ns/net", link, sizeof link - 1);
    std::string text = n > 0 ? std::string(link, size_t(n)) : std::string();
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits.empty() ? std::string("0") : digits;
}

std::string whoAmI()
{
    std::string program = "program";
    std::ifstream comm("/proc/self/comm");
    std::getline(comm, program);
    const passwd* user = ::getpwuid(::geteuid());
    return program + ", process " + std::to_string(::getpid()) + ", user "
        + (user && user->pw_name ? std::string(user->pw_name) : std::to_string(::geteuid()));
}

std::string readHolder(int fd)
{
    char text[256] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    std::string holder = n > 0 ? std::string(text, size_t(n)) : std::string();
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\0'))
        holder.pop_back();
    return holder.empty() ? std::string("another program") : holder;
}

// Opens the lock file without following a link. Another user's file in a shared sticky folder
// is opened as it is: creating over it is refused there.
int openLockFile(const std::string& path, bool& writable)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        writable = true;
        int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == EACCES) {
            writable = false;
            fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::fchmod(fd, 0666); // whoever holds it next says so in it
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

struct Held
{
    int fd = -1;
    ~Held()
    {
        if (fd >= 0)
            ::close(fd); // the lock goes with the descriptor
    }
};

} // namespace

std::shared_ptr<void> claim(const std::string& adapterName, std::string& holder)
{
    if (adapterName.empty() || adapterName.find('/') != std::string::npos)
        return std::make_shared<Held>();
    const std::string path = lockFolder() + "/kel-device-adapter-" + namespaceNumber() + "-" + adapterName + ".lock";
    bool writable = false;
    const int fd = openLockFile(path, writable);
    if (fd < 0) {
        Pylon::debugPrint("Adapter lock %s not made: %s\n", path.c_str(), std::strerror(errno));
        return std::make_shared<Held>();
    }
    auto held = std::make_shared<Held>();
    held->fd = fd;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            Pylon::debugPrint("Adapter lock %s not taken: %s\n", path.c_str(), std::strerror(errno));
            return std::make_shared<Held>();
        }
        holder = readHolder(fd);
        return nullptr;
    }
    if (writable) {
        const std::string me = whoAmI() + "\n";
        if (::ftruncate(fd, 0) == 0)
            (void)::pwrite(fd, me.data(), me.size(), 0);
    }
    return held;
}

} // namespace AdapterClaim
