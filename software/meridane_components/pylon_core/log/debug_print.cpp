/*
 * Formats diagnostics into a fixed buffer on the stack and passes them to one replaceable handler;
 * a fatal error takes the same path before it aborts.
 */
#include "pylon_core/log/debug_print.h"

#include "pylon_core/platform/os_platform.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace Pylon {

namespace {

std::atomic<DebugOutputHandler> g_debugHandler{&Platform::writeDebugOutput};

void deliver(const char *text)
{
    g_debugHandler.load(std::memory_order_acquire)(text);
}

} // namespace

DebugOutputHandler setDebugOutputHandler(DebugOutputHandler handler)
{
    // Null restores the default, so the stored handler is never null and deliver can call it
    // unchecked.
    if (!handler)
        handler = &Platform::writeDebugOutput;
    return g_debugHandler.exchange(handler, std::memory_order_acq_rel);
}

void debugPrint(const char *format, ...)
{
    char buffer[kDiagnosticTextLimit + 1];
    va_list args;
    va_start(args, format);
    // Longer text is cut to fit and still terminated, so a line break at its end is lost with the
    // rest.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    deliver(buffer);
}

void printErrorLocation(const char *message, int line, const char *file)
{
    debugPrint("Error %s at line %d in file %s\n", message, line, file);
}

void fatalError(const char *message, int line, const char *file)
{
    printErrorLocation(message, line, file);
    // No unwinding, no sinks, no saving: the crash handler sees an abnormal end.
    std::abort();
}

} // namespace Pylon
