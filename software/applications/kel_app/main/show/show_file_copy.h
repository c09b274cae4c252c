#pragma once

#include <QString>

namespace ShowFiles {

// Copies a file through a temporary file beside the target that is renamed over it once
// complete, so that a failed copy leaves an existing target as it was. The source itself
// is refused as target, and so are folders and links. False with a reason on failure.
bool copyFile(const QString &source, const QString &target, QString *error);

// True when both names lead to the same file on disk.
bool sameFile(const QString &a, const QString &b);

} // namespace ShowFiles
