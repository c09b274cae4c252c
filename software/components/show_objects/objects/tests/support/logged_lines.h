#pragma once

#include "pylon_core/log/debug_print.h"

#include <QString>
#include <QStringList>

namespace ShowObjectsTest {

// Collects the debug lines printed while it lives, for tests of the consistency log.
class LoggedLines {
public:
    LoggedLines() : m_previous(Pylon::setDebugOutputHandler(&LoggedLines::collect)) { lines().clear(); }
    ~LoggedLines() { Pylon::setDebugOutputHandler(m_previous); }
    LoggedLines(const LoggedLines&) = delete;
    LoggedLines& operator=(const LoggedLines&) = delete;

    // How many of the collected lines report the given message.
    int count(const QString& message) const
    {
        int n = 0;
        for (const QString& line : lines())
            n += line.contains(message) ? 1 : 0;
        return n;
    }
    int total() const { return lines().size(); }

private:
    static QStringList& lines()
    {
        static QStringList collected;
        return collected;
    }
    static void collect(const char* text) { lines().append(QString::fromUtf8(text)); }

    Pylon::DebugOutputHandler m_previous;
};

}  // namespace ShowObjectsTest
