#pragma once

// Copies the video engine's diagnostics dump and the system logs into the application's
// data folder, named with the time of the capture, for the operator to take away. Failed
// copies only write debug lines.

#include <QString>

namespace DiagnosticsCapture {

// The program's folder, "Zephon Rorovedurori/R6-UD" below the data location; not created.
QString folder();

// With the video engine's dump ("./dump.DravikHD") and the system logs ("/var/log").
void capture(bool includeDump, bool includeLogs);

// The same with every place given: the dump becomes "<folder>/capture-<stamp>.dump" and is
// removed; each "messages*" and "syslog*" file of logFolder becomes
// "<folder>/syslog-<stamp>[.<its complete suffix>].txt".
void captureInto(const QString &folder, const QString &stamp, const QString &dumpFile, const QString &logFolder,
                 bool includeDump, bool includeLogs);

} // namespace DiagnosticsCapture
