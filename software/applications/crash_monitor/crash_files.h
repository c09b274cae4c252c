#pragma once

#include <QString>

// Where the crash programs keep their files. Dumps, hand-off files and mail packages live in
// a private folder (0700, ours, not a link) under the runtime folder, never in the shared
// temporary folder:
//   <runtime folder>/<service key>/            the monitor's sockets
//   <runtime folder>/<service key>/crashes/    dumps, hand-off files, mail packages
namespace CrashFiles {

constexpr const char *kCrashFolderName = "crashes";

// <runtime folder>/<service key>, made private when missing; empty when it exists but is
// not a private folder of ours.
QString serviceFolder(const QString &serviceKey);
// The crash folder below it, made when missing; empty when it cannot be had privately.
QString crashFolder(const QString &serviceKey);

// True when `path` names a regular file (not a link) directly inside `folder`.
bool isRegularFileIn(const QString &path, const QString &folder);

} // namespace CrashFiles
