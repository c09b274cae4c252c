#pragma once
// The few runtime services the eDMX library needs: a monotonic millisecond clock that
// tests can move, debug text, and fatal consistency checks.
#include <cstdint>
#include <functional>

namespace Edmx {

// Milliseconds since the first call in the process (monotonic). All receive times and
// time-outs of the receivers use it.
int64_t elapsedMilliseconds();

// Replaces the clock (tests); an empty function restores the monotonic clock.
void setElapsedClock(std::function<int64_t()> clock);

// Formats at most 512 bytes of debug text and writes it to the debug output.
void debugPrint(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Writes "Error <message> at line <line> in file <file>" and aborts.
[[noreturn]] void fatalError(const char* message, int line, const char* file);

} // namespace Edmx

#define EDMX_ASSERT(cond)                                                              \
    do {                                                                               \
        if (!(cond))                                                                   \
            ::Edmx::fatalError("Assert: '" #cond "' is FALSE", __LINE__, __FILE__);    \
    } while (false)
