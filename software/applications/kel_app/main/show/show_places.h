#pragma once

// Where a show lives on disk: the one name of its file or folder, the lock every running copy
// of the program takes beside it while the show is open (or being written), and what may
// stand where a show is saved under another name.

#include <QString>

#include <memory>

class QLockFile;

namespace ShowPlaces {

// The show's file or folder as the disk knows it, whatever name led to it: links resolved,
// no trailing slash. A show not written yet is named from its folder's real path.
QString identity(const QString &show);

// Takes the lock of the show at `show`, named from its identity. Null with `held` set when
// another running copy of the program holds it; null with `held` clear where no lock can be
// made (a read-only place), where the writes fail on their own and say so.
std::unique_ptr<QLockFile> takeLock(const QString &show, bool *held);
// True when a running copy of the program holds the lock of the show at `show` (this copy's own
// locks count too); takes nothing and makes no lock file.
bool isHeld(const QString &show);
// The lock's file, for telling two shows' locks apart.
QString lockPath(const QString &show);
// Lets go of a lock taken at `lockPath`. Where its folder was renamed or moved while the show
// was open, the lock went with it: it is removed where it is now, if it is still this copy's.
void releaseLock(std::unique_ptr<QLockFile> &lock, const QString &lockPath);

// Empty when the open show (kept as a folder or as one file) may be saved as `target`: a new
// name, a show file over a file, a folder show into an empty folder. Otherwise what stands in
// the way, for the operator.
QString saveTargetProblem(const QString &target, bool folderShow);

} // namespace ShowPlaces
