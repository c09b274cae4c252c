#pragma once

// Placing a file or folder into the user library without ever losing what was there: the copy is
// made under a temporary name beside the destination, and only a complete copy replaces the
// destination (and, for a move, lets the source go).

#include <QString>

namespace LibraryFileOperations {

// Copies (or moves) `source` to `destination`. False when nothing changed on the disk: the
// source is gone, the destination lies inside the source folder, or the copy failed.
bool place(const QString &source, const QString &destination, bool move);

// Whether `name` can name an entry of a folder: not empty, not "." or "..", no "/".
bool isValidEntryName(const QString &name);

} // namespace LibraryFileOperations
