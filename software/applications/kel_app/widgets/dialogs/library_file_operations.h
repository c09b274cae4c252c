#pragma once

// Placing a file or folder into the user library without ever losing what was there: the copy is
// made under a temporary name beside the destination, and only a complete copy replaces the
// destination (and, for a move, lets the source go).

#include <QString>

namespace LibraryFileOperations {

// The largest file placed: a firmware bundle, the largest kind the library holds, extracts to
// no more than this.
constexpr qint64 kMaxFileBytes = qint64(4) << 30;

// Copies (or moves) `source` to `destination`. False when nothing changed on the disk: the
// source is gone, the destination lies inside the source folder, the source is neither a file
// nor a folder or is a file past kMaxFileBytes (`refusal`, when given, says so: "It is a FIFO,
// not a file"), or the copy failed. A file is read only as a file: nothing waits on a FIFO.
bool place(const QString &source, const QString &destination, bool move, QString *refusal = nullptr);

// Whether `name` can name an entry of a folder: not empty, not "." or "..", no "/".
bool isValidEntryName(const QString &name);

} // namespace LibraryFileOperations
