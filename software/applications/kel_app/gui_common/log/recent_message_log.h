#pragma once

// The newest log lines of the running program, kept in memory for the log viewer. A sink of
// the logging hub: installed early at start-up, removed when the application goes.

#include <QList>
#include <QString>

#include <cstdint>

class RecentMessageLog
{
public:
    struct Entry
    {
        uint16_t facility = 0; // priority / 8
        uint16_t severity = 0; // priority % 8
        int64_t time = 0;      // seconds since 1970
        QString text;
    };

    static constexpr int Capacity = 100;

    static void install();
    static void remove();
    static void logSink(uint32_t priority, int64_t time, const char *text, void *context);

    // Newest first.
    static QList<Entry> messages();
    static void clear();
};
