#pragma once

#include <QString>

class QFile;

namespace Pylon {

// Opens `path` for reading without ever waiting on it: a link is followed, and the file is read
// only when what was opened is a regular file (a FIFO would block the reader for good, a device
// could be read without end). False otherwise, with `refusal` saying what stands there ("It is a
// FIFO, not a file") or why the open failed; `file` is then left closed.
bool openRegularFile(QFile &file, const QString &path, QString *refusal);

} // namespace Pylon
