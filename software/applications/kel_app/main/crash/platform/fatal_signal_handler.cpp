/*
 * Catches fatal signals and writes a crash dump without using the heap. install() maps the
 * buffers, stores the paths in g_state and then sets the handlers. On a signal, onFatalSignal()
 * lets one thread in, collect() fills g_dump and the mapped buffers, and writeDump() streams them
 * through a Sink, first to the monitor's socket and, if that fails, to a file. The previous signal
 * actions are then put back so that the signal takes its former course. Code reachable from the
 * handler keeps to system calls and plain memory work, and additions must do the same.
 */
#include "kel_app/main/crash/platform/fatal_signal_handler.h"

#include "kel_app/main/crash/crash_dump_format.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <ucontext.h>
#include <unistd.h>

namespace FatalSignalHandler {
namespace {

// State::previous runs parallel to this list, and installing and restoring both loop over its
// length, so a signal added here is covered in both places.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr size_t kAltStackSize = 256 * 1024;
constexpr size_t kPathLimit = 4096;
// Must hold the larger register set: AArch64 fills 31 + 3 = 34 entries, x86-64 fills 18.
constexpr int kMaxRegisters = 40;
// A monitor that stops reading must not keep the dying process alive.
constexpr int kSendTimeoutSeconds = 5;

// Everything the handler touches, prepared by install(). Buffers are mapped, not taken from
// the heap, which may be what the crash damaged.
struct State {
    bool installed = false;
    char socketPath[sizeof(sockaddr_un::sun_path)] = {};
    char dumpFolder[kPathLimit] = {};
    char programName[256] = {};
    struct sigaction previous[sizeof(kSignals) / sizeof(kSignals[0])] = {};
    void *altStack = nullptr;
    uint8_t *stackCopy = nullptr;
    char *maps = nullptr;
    // Kernel thread id of the thread inside the handler; 0, which is no thread's id, means none.
    std::atomic<pid_t> handlingThread{0};
};

State g_state;

// ---- helpers safe in a signal handler -------------------------------------------------

void putU32(uint8_t *p, uint32_t v)
{
    // Shifting fixes the byte order to little-endian whatever the machine: 0x01020304 becomes 04
    // 03 02 01. Negative values arrive as two's complement, so a signal code of -6 is stored as FA
    // FF FF FF.
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

void putU64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

size_t appendText(char *out, size_t at, size_t limit, const char *text)
{
    while (*text && at + 1 < limit)
        out[at++] = *text++;
    out[at] = '\0';
    return at;
}

size_t appendNumber(char *out, size_t at, size_t limit, uint64_t value)
{
    // Digits come out lowest first and are then copied backwards: 120 is stored as 0, 2, 1. The do
    // loop makes zero print as "0", and 24 places hold the 20 digits of the largest value.
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (n > 0 && at + 1 < limit)
        out[at++] = digits[--n];
    out[at] = '\0';
    return at;
}

pid_t currentThread() { return pid_t(syscall(SYS_gettid)); }

// Writes whole blocks to a socket or file descriptor, which the caller opens and closes. The first
// failure sticks: later writes do nothing, so writeDump() can run straight through and ask ok()
// once at the end.
class Sink
{
public:
    Sink(int fd, bool socket) : m_fd(fd), m_socket(socket) {}
    bool ok() const { return m_ok; }

    void write(const void *data, size_t size)
    {
        const auto *p = static_cast<const uint8_t *>(data);
        while (m_ok && size > 0) {
            const ssize_t n = m_socket ? ::send(m_fd, p, size, MSG_NOSIGNAL) : ::write(m_fd, p, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_ok = false;
                return;
            }
            p += n;
            size -= size_t(n);
        }
    }

    void section(uint32_t type, uint64_t length)
    {
        uint8_t head[CrashDump::kSectionHeaderSize] = {};
        putU32(head, type);
        putU64(head + 8, length);
        write(head, sizeof head);
    }

private:
    int m_fd;
    bool m_socket;
    bool m_ok = true;
};

// What the handler gathered before writing it anywhere.
struct Dump {
    uint8_t header[CrashDump::kHeaderSize];
    uint32_t machine = CrashDump::UnknownMachine;
    uint32_t registerCount = 0;
    uint64_t registers[kMaxRegisters];
    uint64_t stackAddress = 0;
    size_t stackBytes = 0;
    size_t mapsBytes = 0;
};

Dump g_dump;

void collectRegisters(const void *context, Dump &dump)
{
    if (!context)
        return;
    const auto *uc = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
    static constexpr int order[] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RSI, REG_RDI,
                                    REG_RBP, REG_RSP, REG_R8,  REG_R9,  REG_R10, REG_R11,
                                    REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP, REG_EFL};
    dump.machine = CrashDump::X86_64;
    for (int reg : order)
        dump.registers[dump.registerCount++] = uint64_t(uc->uc_mcontext.gregs[reg]);
    dump.stackAddress = uint64_t(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    dump.machine = CrashDump::Aarch64;
    for (int i = 0; i < CrashDump::kAarch64GeneralRegisters; ++i)
        dump.registers[dump.registerCount++] = uc->uc_mcontext.regs[i];
    dump.registers[dump.registerCount++] = uc->uc_mcontext.sp;
    dump.registers[dump.registerCount++] = uc->uc_mcontext.pc;
    dump.registers[dump.registerCount++] = uc->uc_mcontext.pstate;
    dump.stackAddress = uc->uc_mcontext.sp;
#else
    (void)uc;
#endif
}

// Copies the stack window page by page; a page that cannot be read ends the window, so an
// unmapped address never faults inside the handler. After a stack overflow the first
// bytes lie in the guard page: the window then starts at the next page that reads.
void collectStack(Dump &dump)
{
    if (dump.stackAddress == 0)
        return;
    const uint64_t page = 4096;
    // With the stack pointer at 0x7000, the window starts at 0x6F80. The first chunk is the 128
    // bytes up to the page end, then come 15 full pages and a last 3968 bytes, making 64 KiB. If
    // nothing can be read at 0x6F80, the next tries start at 0x7000, 0x8000 and 0x9000.
    uint64_t start = dump.stackAddress > CrashDump::kStackRedZone ? dump.stackAddress - CrashDump::kStackRedZone : 0;
    size_t copied = 0;
    for (int skipped = 0; skipped < 4 && copied == 0; ++skipped) {
        if (skipped > 0)
            start = (start / page + 1) * page;
        while (copied < CrashDump::kStackWindow) {
            const uint64_t at = start + copied;
            const size_t chunk = size_t(page - (at % page));
            const size_t want = chunk < CrashDump::kStackWindow - copied ? chunk : CrashDump::kStackWindow - copied;
            iovec local{g_state.stackCopy + copied, want};
            iovec remote{reinterpret_cast<void *>(at), want};
            // Reading our own memory through the kernel returns an error for an unmapped address,
            // where a plain copy would raise a second fault. Chunks stop at page ends, so a bad
            // page does not spoil the readable one before it.
            const ssize_t n = syscall(SYS_process_vm_readv, getpid(), &local, 1UL, &remote, 1UL, 0UL);
            if (n <= 0)
                break;
            copied += size_t(n);
            if (size_t(n) < want)
                break;
        }
    }
    dump.stackAddress = start;
    dump.stackBytes = copied;
}

void collectMaps(Dump &dump)
{
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    size_t total = 0;
    while (total < CrashDump::kMapsLimit) {
        const ssize_t n = ::read(fd, g_state.maps + total, CrashDump::kMapsLimit - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += size_t(n);
    }
    ::close(fd);
    if (total == CrashDump::kMapsLimit) {
        while (total > 0 && g_state.maps[total - 1] != '\n')
            --total;
    }
    dump.mapsBytes = total;
}

void collect(int signal, const siginfo_t *info, const void *context)
{
    Dump &dump = g_dump;
    dump = Dump();
    std::memcpy(dump.header, CrashDump::kMagic, sizeof CrashDump::kMagic);
    putU32(dump.header + 8, CrashDump::kFormatVersion);
    putU32(dump.header + 12, uint32_t(getpid()));
    putU32(dump.header + 16, uint32_t(currentThread()));
    putU32(dump.header + 20, uint32_t(signal));
    putU32(dump.header + 24, uint32_t(info ? info->si_code : 0));
    putU32(dump.header + 28, 0);
    // si_addr shares its storage with the sender's ids, so for a signal sent by kill(), whose code
    // is 0, it would hold no address.
    const bool hasAddress = info && info->si_code > 0 && signal != SIGABRT;
    putU64(dump.header + 32, hasAddress ? uint64_t(reinterpret_cast<uintptr_t>(info->si_addr)) : 0);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    putU64(dump.header + 40, uint64_t(int64_t(now.tv_sec)));
    collectRegisters(context, dump);
    collectStack(dump);
    collectMaps(dump);
}

bool writeDump(Sink &sink)
{
    const Dump &dump = g_dump;
    sink.write(dump.header, sizeof dump.header);

    // A section's length goes out before its bytes, so the two must agree. For x86-64 this is 8 +
    // 18 * 8 = 152: the machine and count words, then the values.
    sink.section(CrashDump::RegistersSection, 8 + uint64_t(dump.registerCount) * 8);
    uint8_t word[8];
    putU32(word, dump.machine);
    putU32(word + 4, dump.registerCount);
    sink.write(word, 8);
    for (uint32_t i = 0; i < dump.registerCount; ++i) {
        putU64(word, dump.registers[i]);
        sink.write(word, 8);
    }

    sink.section(CrashDump::StackSection, 8 + uint64_t(dump.stackBytes));
    putU64(word, dump.stackAddress);
    sink.write(word, 8);
    sink.write(g_state.stackCopy, dump.stackBytes);

    sink.section(CrashDump::MemoryMapSection, dump.mapsBytes);
    sink.write(g_state.maps, dump.mapsBytes);

    sink.section(CrashDump::EndSection, 0);
    return sink.ok();
}

int connectToMonitor(const char *path)
{
    if (!path[0])
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    for (size_t i = 0; i + 1 < sizeof address.sun_path && path[i]; ++i)
        address.sun_path[i] = path[i];
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // Only a listener of our own user may see our memory.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendToMonitor()
{
    const int fd = connectToMonitor(g_state.socketPath);
    if (fd < 0)
        return false;
    // The timeout applies to each send, not to the whole dump. A send that times out fails the
    // Sink, and onFatalSignal() then writes the full dump to a file, since sending leaves g_dump
    // and the buffers unchanged.
    timeval timeout{kSendTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    Sink sink(fd, true);
    const bool sent = writeDump(sink);
    ::close(fd);
    return sent;
}

bool writeFile()
{
    char path[kPathLimit + 300];
    // For a program named "kel" with process id 4242 the names run kel-4242.dump, kel-4242-1.dump
    // and so on. O_EXCL refuses a name that exists, links included, so no earlier dump is
    // overwritten; only that error leads to another try.
    for (int attempt = 0; attempt < 100; ++attempt) {
        size_t at = appendText(path, 0, sizeof path, g_state.dumpFolder);
        at = appendText(path, at, sizeof path, "/");
        at = appendText(path, at, sizeof path, g_state.programName);
        at = appendText(path, at, sizeof path, "-");
        at = appendNumber(path, at, sizeof path, uint64_t(getpid()));
        if (attempt > 0) {
            at = appendText(path, at, sizeof path, "-");
            at = appendNumber(path, at, sizeof path, uint64_t(attempt));
        }
        appendText(path, at, sizeof path, ".dump");
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        Sink sink(fd, false);
        const bool written = writeDump(sink);
        ::close(fd);
        return written;
    }
    return false;
}

void restorePrevious()
{
    for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i)
        ::sigaction(kSignals[i], &g_state.previous[i], nullptr);
}

void onFatalSignal(int signal, siginfo_t *info, void *context)
{
    pid_t expected = 0;
    const pid_t self = currentThread();
    // On failure the exchange puts the holder's id into `expected`, which tells a fault within the
    // handler from a crash in another thread. The first case needs a different signal: the one
    // being handled is blocked meanwhile, and the kernel ends the process if a fault raises it
    // again.
    if (!g_state.handlingThread.compare_exchange_strong(expected, self)) {
        if (expected == self) {
            // The handler itself failed: give up on the dump and let the signal end us.
            restorePrevious();
            return;
        }
        // Another thread is writing the dump and will end the process.
        for (;;)
            ::pause();
    }
    collect(signal, info, context);
    if (!sendToMonitor())
        writeFile();
    // Must come before the handler returns, or a repeated fault would enter it again. raise() only
    // leaves the signal pending while it is blocked here, and the restored action applies on
    // return; abort() goes this way, as its signal code is negative.
    restorePrevious();
    // A fault repeats when the handler returns; a sent signal has to be raised again.
    if (!info || info->si_code <= 0)
        ::raise(signal);
}

void *mapBuffer(size_t size)
{
    void *p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void copyText(char *out, size_t limit, const std::string &text)
{
    const size_t n = text.size() < limit - 1 ? text.size() : limit - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

} // namespace

bool install(const Setup &setup)
{
    // Clears an earlier installation first; otherwise our own handler would be saved as the
    // previous action and the old buffers would be lost.
    uninstall();
    State &s = g_state;
    if (setup.socketPath.size() >= sizeof s.socketPath)
        s.socketPath[0] = '\0'; // too long for a socket address: file dumps only
    else
        copyText(s.socketPath, sizeof s.socketPath, setup.socketPath);
    copyText(s.dumpFolder, sizeof s.dumpFolder, setup.dumpFolder);
    copyText(s.programName, sizeof s.programName, setup.programName.empty() ? "crash" : setup.programName);

    // Buffers come before handlers: a signal may arrive as soon as the first sigaction() below
    // succeeds.
    s.altStack = mapBuffer(kAltStackSize);
    s.stackCopy = static_cast<uint8_t *>(mapBuffer(CrashDump::kStackWindow));
    s.maps = static_cast<char *>(mapBuffer(CrashDump::kMapsLimit));
    if (!s.altStack || !s.stackCopy || !s.maps) {
        uninstall();
        return false;
    }
    stack_t stack{};
    stack.ss_sp = s.altStack;
    stack.ss_size = kAltStackSize;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action{};
    action.sa_sigaction = &onFatalSignal;
    // SA_ONSTACK runs the handler on the thread's alternate stack where one is set; after a stack
    // overflow the normal stack has no room for it.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i)
        ::sigaction(kSignals[i], &action, &s.previous[i]);
    s.handlingThread = 0;
    s.installed = true;
    return true;
}

void uninstall()
{
    State &s = g_state;
    if (s.installed) {
        // The handlers go before their memory is unmapped. An alternate stack is a per-thread
        // setting, so it is switched off only if this thread still uses ours.
        restorePrevious();
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == s.altStack) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
        }
        s.installed = false;
    }
    if (s.altStack)
        ::munmap(s.altStack, kAltStackSize);
    if (s.stackCopy)
        ::munmap(s.stackCopy, CrashDump::kStackWindow);
    if (s.maps)
        ::munmap(s.maps, CrashDump::kMapsLimit);
    s.altStack = nullptr;
    s.stackCopy = nullptr;
    s.maps = nullptr;
}

bool installed()
{
    return g_state.installed;
}

bool monitorListening(const std::string &socketPath)
{
    // The same limit as in install(): a longer path would be cut and a different name probed.
    if (socketPath.empty() || socketPath.size() >= sizeof(sockaddr_un::sun_path))
        return false;
    const int fd = connectToMonitor(socketPath.c_str());
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace FatalSignalHandler
