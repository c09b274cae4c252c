#pragma once

#include <QString>

// Where the crash programs keep their files. Dumps, hand-off files and mail packages live in
// a private folder (0700, ours, not a link) under the runtime folder, never in the shared
// temporary folder:
//   <runtime folder>/<service key>/            the monitor's sockets
//   <runtime folder>/<service key>/crashes/    dumps, hand-off files, mail packages
namespace CrashFiles {

// The crash folder, made (with the service folder above it) when missing; empty when it
// cannot be had privately.
QString crashFolder(const QString &serviceKey);

// The reporter beside the program in `folder` (the monitor's folder), else the development
// tree's "crash_reporter/bin/t6_reporter" two levels above it.
QString reporterProgram(const QString &folder);

// True when `path` names a regular file (not a link) directly inside `folder`.
bool isRegularFileIn(const QString &path, const QString &folder);

} // namespace CrashFiles
