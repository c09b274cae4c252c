/*
 * Keeps a bounded list of log lines behind one mutex: the sink adds to it on the logging thread,
 * readers get a copy.
 */
#include "log/recent_message_log.h"

#include "pylon_core/log/log.h"
#include "pylon_core/threads/recursive_mutex.h"

#include <mutex>

namespace {

struct Buffer
{
    Pylon::RecursiveMutex lock;
    QList<RecentMessageLog::Entry> entries; // newest first
};

Buffer &buffer()
{
    // Built on first use, which C++ makes thread-safe, so a line logged early finds it ready.
    static Buffer instance;
    return instance;
}

} // namespace

void RecentMessageLog::install()
{
    Pylon::logAddSink(&RecentMessageLog::logSink, nullptr);
}

void RecentMessageLog::remove()
{
    Pylon::logRemoveSink(&RecentMessageLog::logSink, nullptr);
}

void RecentMessageLog::logSink(uint32_t priority, int64_t time, const char *text, void *)
{
    Entry entry;
    // Priority 134 gives facility 16 (134 >> 3) and severity 6 (134 & 7).
    entry.facility = uint16_t(priority >> 3);
    entry.severity = uint16_t(priority & 7);
    entry.time = time;
    // The hub's lines are UTF-8 (names of shows and devices may hold any character).
    entry.text = QString::fromUtf8(text ? text : "");
    Buffer &b = buffer();
    std::lock_guard<Pylon::RecursiveMutex> guard(b.lock);
    while (b.entries.size() >= Capacity)
        b.entries.removeLast();
    b.entries.prepend(std::move(entry));
}

QList<RecentMessageLog::Entry> RecentMessageLog::messages()
{
    Buffer &b = buffer();
    std::lock_guard<Pylon::RecursiveMutex> guard(b.lock);
    QList<Entry> copy = b.entries;
    // Splits the implicitly shared list now, so the next prepend need not copy it.
    copy.detach();
    return copy;
}

void RecentMessageLog::clear()
{
    // Declared outside the locked block, so the old lines are freed after the lock is released.
    QList<Entry> old;
    {
        Buffer &b = buffer();
        std::lock_guard<Pylon::RecursiveMutex> guard(b.lock);
        old.swap(b.entries);
    }
}
