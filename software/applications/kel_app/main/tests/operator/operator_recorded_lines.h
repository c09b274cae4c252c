#pragma once
// What the program said while a case ran: its log (or debug) lines and the lines its status bar
// showed.

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace Operator {

// The program's log lines (or, with `debug`, its debug lines) while the object lives.
class RecordedLines
{
public:
    explicit RecordedLines(bool debug = false);
    ~RecordedLines();
    RecordedLines(const RecordedLines &) = delete;
    RecordedLines &operator=(const RecordedLines &) = delete;

    QStringList lines() const;
    bool contains(const QString &text) const;

private:
    static void noteLog(uint32_t priority, int64_t time, const char *text, void *context);
    static void noteDebug(const char *text);

    bool m_debug;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// The lines the main window's status bar shows while the object lives, in the order shown
// (a line cleared is none).
class StatusLines
{
public:
    StatusLines();
    StatusLines(const StatusLines &) = delete;
    StatusLines &operator=(const StatusLines &) = delete;

    const QStringList &lines() const { return m_lines; }
    // How many different lines shown start with `start` (a notice's kind and ": "); one that
    // something else cleared and the notice showed again counts once.
    int count(const QString &start) const;
    // The line the status bar shows now.
    static QString current();

private:
    QObject m_listening; // the connection ends with the object
    QStringList m_lines;
};

} // namespace Operator
