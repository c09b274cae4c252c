#pragma once

#include <QString>

// Dumps the controller program wrote itself, with no monitor to take them (it was never
// there, or it was lost): they wait in the crash folder under the program's own name,
// "<program>-<pid>.dump" (or "<program>-<pid>-<n>.dump"), until a later start offers them.
namespace UnreportedDumps {

// The newest such dump of `programName` whose writer has ended; empty when there is none.
QString newest(const QString &crashFolder, const QString &programName);

// Hands the dump to the reporter as the monitor does after a crash: the dump's name takes the
// crash time, as the monitor names the dumps it stores (so no later start offers it again), a
// hand-off file is written beside it and the reporter is started on its own in
// `workingFolder`. The reporter's process id; 0 when it could not start, and the dump is left
// as it was.
qint64 offer(const QString &crashFolder, const QString &dumpPath, const QString &reporterProgram,
             const QString &workingFolder);

} // namespace UnreportedDumps
