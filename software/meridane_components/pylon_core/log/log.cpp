/*
 * Formats each log message once and hands the same text and time stamp to every registered sink.
 * The print functions only collect their arguments and go through logDispatch. Sinks live in an
 * ordered set behind one mutex, which is held while they are called.
 */
#include "pylon_core/log/log.h"

#include "pylon_core/log/debug_print.h"

#include <mutex>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <utility>

namespace Pylon {

namespace {

struct SinkEntry {
    LogSink sink;
    void *context;
};

// Orders by function first, then by context, so one function may be registered with several
// contexts. std::less is used because a plain < on unrelated pointers has no guaranteed order,
// which the set depends on.
struct SinkOrder {
    bool operator()(const SinkEntry &a, const SinkEntry &b) const
    {
        std::less<const void *> less;
        const void *sa = reinterpret_cast<const void *>(a.sink);
        const void *sb = reinterpret_cast<const void *>(b.sink);
        if (sa != sb)
            return less(sa, sb);
        return less(a.context, b.context);
    }
};

struct SinkRegistry {
    // A standard mutex, so that ThreadSanitizer sees the ordering between threads.
    std::mutex mutex;
    std::set<SinkEntry, SinkOrder> sinks;
};

SinkRegistry &registry()
{
    static SinkRegistry instance;
    return instance;
}

// True for 104 to 111, the eight severities of that facility.
bool isLevelPriority(uint32_t priority)
{
    return priority >= LogLevelBase && priority <= LogLevelBase + 7;
}

} // namespace

void logDispatch(uint32_t priority, const char *format, va_list args)
{
    char buffer[kDiagnosticTextLimit + 1];
    std::vsnprintf(buffer, sizeof buffer, format, args);

    // Lines of the level family are passed as written; others end in a line feed unless
    // they are empty or already at the length limit.
    if (!isLevelPriority(priority)) {
        const size_t length = std::strlen(buffer);
        // The limit leaves room for both characters: at length 510 the line feed goes to index 510
        // and the terminator to 511, the last byte of the buffer.
        if (length >= 1 && length < static_cast<size_t>(kDiagnosticTextLimit)
            && buffer[length - 1] != '\n') {
            buffer[length] = '\n';
            buffer[length + 1] = '\0';
        }
    }

    const int64_t now = static_cast<int64_t>(std::time(nullptr));

    SinkRegistry &reg = registry();
    // Held through all the calls, so a sink's context is not in use once logRemoveSink has
    // returned to another thread. The mutex is not recursive: a sink that logs, or adds or removes
    // sinks, would lock up.
    std::lock_guard<std::mutex> lock(reg.mutex);
    for (const SinkEntry &entry : reg.sinks)
        entry.sink(priority, now, buffer, entry.context);
}

void logPrint(uint32_t priority, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    logDispatch(priority, format, args);
    va_end(args);
}

void logPrintLevel(uint32_t level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // Levels above 7 fall outside the level family and do get a line feed.
    logDispatch(LogLevelBase + level, format, args);
    va_end(args);
}

void logAddSink(LogSink sink, void *context)
{
    SinkRegistry &reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.sinks.insert(SinkEntry{sink, context});
}

void logRemoveSink(LogSink sink, void *context)
{
    SinkRegistry &reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.sinks.erase(SinkEntry{sink, context});
}

} // namespace Pylon
