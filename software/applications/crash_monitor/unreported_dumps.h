#pragma once

#include <QString>
#include <QStringList>

// Dumps no reporter finished with. The controller program writes its own dump when no monitor
// takes it ("<program>-<pid>.dump", or "<program>-<pid>-<n>.dump"); the monitor stores what it
// takes as "<program>-<pid>-<yyyyMMdd-hhmmsszzz>.dump" and starts a reporter on it. A reporter
// holds a lock on its dump while it runs and marks the dump "-reported" once the operator
// answered; an offer marks it "-offered". A dump with neither mark and no reporter holding it
// is offered at a later start, once.
namespace UnreportedDumps {

// The reporter's second argument when it is offered a crash of an earlier run.
constexpr const char *kEarlierRunArgument = "--earlier-run";

// The newest such dump of `programName` whose writer has ended; empty when there is none. A
// dump of another user, one that cannot be read, or one whose process number is past the
// system's range is left alone, and named with its reason in `leftAlone`.
QString newest(const QString &crashFolder, const QString &programName, QStringList *leftAlone = nullptr);

// Hands the dump to the reporter as the monitor does after a crash: the dump's name takes the
// "-offered" mark (so no later start offers it again), a hand-off file is written beside it
// and the reporter is started on its own in `workingFolder`. The reporter's process id; 0 when
// it could not start (or the dump is not this user's to take), and the dump is left as it was.
qint64 offer(const QString &crashFolder, const QString &dumpPath, const QString &reporterProgram,
             const QString &workingFolder);

// A reporter's hold on its dump, released when it ends however it ends (a kill or a logout
// included): a start meanwhile does not offer the dump again.
class Hold
{
public:
    explicit Hold(const QString &dumpPath);
    ~Hold();
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Marks a dump the operator answered for so that no later start offers it; the new path, or
// the old one when it could not be renamed.
QString markReported(const QString &dumpPath);

} // namespace UnreportedDumps
