#pragma once

#include <cstdarg>
#include <cstdint>

// The system log: formatted lines with a syslog-style priority (facility x 8 + severity)
// delivered with a time stamp to every registered sink.
namespace Pylon {

// Priorities the program uses.
enum LogPriority : uint32_t {
    LogLevelBase = 104,        // facility 13, used by logPrintLevel
    LogSystemCritical = 130,
    LogSystemWarning = 132,
    LogSystemInfo = 134,
    LogVideoError = 139,
    LogVideoInfo = 142,
    LogNetworkWarning = 148,
    LogNetworkInfo = 150,
};

// A sink receives the priority, whole seconds since 1970-01-01 UTC, the text (valid only
// during the call) and its registered context. Sinks must be quick, must not throw and
// must not log themselves.
using LogSink = void (*)(uint32_t priority, int64_t time, const char *text, void *context);

void logPrint(uint32_t priority, const char *format, ...) __attribute__((format(printf, 2, 3)));
// logPrint with priority 104 + level; the text gets no appended line feed.
void logPrintLevel(uint32_t level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void logDispatch(uint32_t priority, const char *format, va_list args);

// A (sink, context) pair is registered at most once; removing an absent pair does nothing.
void logAddSink(LogSink sink, void *context);
void logRemoveSink(LogSink sink, void *context);

} // namespace Pylon
