#include "pylon_core/platform/os_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Pylon::Platform {

uint32_t currentThreadId()
{
    // Cached per thread: the lock path of a held mutex must not enter the kernel.
    thread_local const uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
    return id;
}

int niceValueForPriority(int relativePriority)
{
    // Each step of the five-step scale is five nice levels: lowest is +10, highest -10.
    return std::clamp(-relativePriority * 5, -20, 19);
}

int setThreadPriority(uint32_t threadId, int relativePriority)
{
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(threadId),
                      niceValueForPriority(relativePriority)) != 0)
        return errno;
    return 0;
}

static uint64_t readClockMs(clockid_t clock)
{
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint64_t bootTimeMs()
{
    return readClockMs(CLOCK_BOOTTIME);
}

int64_t monotonicNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t monotonicResolutionNs()
{
    timespec ts{};
    if (::clock_getres(CLOCK_MONOTONIC, &ts) != 0)
        return -1;
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void writeDebugOutput(const char *text)
{
    // write(2) takes no lock and allocates nothing, so it is also safe on the way out
    // of a failed check.
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        text += n;
        left -= static_cast<size_t>(n);
    }
}

int lastError()
{
    return errno;
}

} // namespace Pylon::Platform

#include <fcntl.h>
#include <sys/stat.h>

namespace Pylon::Platform {

int createFileNoFollow(const char *path)
{
    return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int setFilePermissions(int fd, unsigned permissions)
{
    return ::fchmod(fd, static_cast<mode_t>(permissions & 0777u)) == 0 ? 0 : errno;
}

int closeFile(int fd)
{
    return ::close(fd);
}

bool writeAll(int fd, const char *data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= size_t(n);
    }
    return true;
}

} // namespace Pylon::Platform
