#pragma once

#include <QString>

#include <sys/types.h>

class QFile;

namespace Pylon {

// Opens `path` for reading without ever waiting on it: a link is followed, and the file is read
// only when what was opened is a regular file (a FIFO would block the reader for good, a device
// could be read without end). False otherwise, with `refusal` saying what stands there ("It is a
// FIFO, not a file") or why the open failed; `file` is then left closed.
bool openRegularFile(QFile &file, const QString &path, QString *refusal);

// What a directory entry of this mode is, as a refusal names it: "a FIFO", "a link", "a folder".
QString fileKindName(mode_t mode);

} // namespace Pylon
