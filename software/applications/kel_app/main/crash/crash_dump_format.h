#pragma once

// The crash dump as the crash client writes it, over the monitor's socket or into a file of
// its own. The monitor and the reporter read it with these constants.
//
// Everything is little-endian and packed. A dump is a header followed by sections.
//
// Header (48 bytes):
//   offset size
//    0     8   magic "KELDUMP" followed by a NUL byte
//    8     4   u32 format version, 1
//   12     4   u32 process id of the crashed program
//   16     4   u32 kernel thread id of the thread that received the signal
//   20     4   i32 signal number (SIGSEGV 11, SIGABRT 6, ...)
//   24     4   i32 signal code (si_code; <= 0 when the signal was sent, not raised by a fault)
//   28     4   u32 reserved, 0
//   32     8   u64 fault address (si_addr; 0 for signals without one)
//   40     8   i64 time of the crash, seconds since 1970-01-01 UTC
//
// Section: u32 type, u32 reserved (0), u64 length, then `length` bytes. In this order:
//   1 Registers: u32 machine (the ELF machine number: 62 x86-64, 183 AArch64, 0 unknown),
//     u32 count, then `count` u64 values in the order of kX86_64Registers or
//     kAarch64Registers below.
//   2 Stack: u64 address of the first byte, then the bytes of the crashed thread's stack from
//     128 bytes below the stack pointer upwards (the x86-64 red zone), at most kStackWindow
//     bytes, ending early where the stack's mapping ends. After a stack overflow those
//     first bytes lie in the guard page; the window then starts at the next readable page.
//   3 Memory map: the text of /proc/self/maps at the time of the crash, at most kMapsLimit
//     bytes (a longer map is cut at a line end).
//   0 End: length 0. A dump without it is incomplete: the writer died while writing.
// Readers skip sections of other types by their length.
//
// Transport. The monitor listens on a Unix stream socket at
//   <runtime folder>/<service key>/<process id of the client>
// (the runtime folder is $XDG_RUNTIME_DIR, else Qt's runtime location), in a folder only its
// user can enter. Each side checks the other's user with SO_PEERCRED: the client sends
// nothing to a listener of another user. A connection that closes without bytes is the
// client's start-up probe ("is a monitor there?") and carries no dump. A crash sends one
// dump and closes the connection.
//
// Without a reachable monitor the client writes the same bytes to
//   <temporary folder>/<service key>-<user id>/<program>-<process id>.dump
// (mode 0600, in a folder of mode 0700 owned by the user; where that name is taken by
// someone else, a fresh private folder <service key>-XXXXXX is used instead).

#include <cstdint>

namespace CrashDump {

constexpr char kMagic[8] = {'K', 'E', 'L', 'D', 'U', 'M', 'P', '\0'};
constexpr uint32_t kFormatVersion = 1;
constexpr int kHeaderSize = 48;
constexpr int kSectionHeaderSize = 16;

enum SectionType : uint32_t {
    EndSection = 0,
    RegistersSection = 1,
    StackSection = 2,
    MemoryMapSection = 3,
};

enum Machine : uint32_t {
    UnknownMachine = 0,
    X86_64 = 62,
    Aarch64 = 183,
};

constexpr uint32_t kStackWindow = 64 * 1024;
constexpr uint32_t kStackRedZone = 128;
constexpr uint32_t kMapsLimit = 1024 * 1024;

// Register order of the Registers section.
constexpr const char *kX86_64Registers[] = {
    "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "rbp", "rsp", "r8", "r9", "r10",
    "r11", "r12", "r13", "r14", "r15", "rip", "eflags",
};
// x0 to x30, then these three.
constexpr int kAarch64GeneralRegisters = 31;
constexpr const char *kAarch64Extra[] = {"sp", "pc", "pstate"};

} // namespace CrashDump
