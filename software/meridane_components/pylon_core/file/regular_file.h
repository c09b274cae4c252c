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
// As above, and a file of more than `largestBytes` is refused unread, its size named: what the
// caller reads is bounded before a byte of it is read.
bool openRegularFile(QFile &file, const QString &path, QString *refusal, qint64 largestBytes);

// Why nothing may be written at `path` by a new file renamed over it: something other than a
// file or a folder stands there, or a link leads to one (a FIFO, a device: "It is a FIFO, not a
// file"). Empty when nothing is there, or a file or a folder is. Looks without opening anything.
QString specialFileRefusal(const QString &path);

// What a directory entry of this mode is, as a refusal names it: "a FIFO", "a link", "a folder".
QString fileKindName(mode_t mode);

} // namespace Pylon
