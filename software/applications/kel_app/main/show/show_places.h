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

// Takes the lock of the show at `show`, named from its identity. Null with `refusal` set when
// another running copy of the program holds it (named as the system sees it), when another user's
// lock stands there that cannot be read (held, named by its owner, never removed), or when something
// other than a lock file stands at the lock's place (a FIFO, a link, a folder: named, never
// opened); null with `refusal` empty where no lock can be made (a read-only place), where the
// writes fail on their own and say so. Never waits. `saving`: the lock is taken to write a show
// there, and a refusal says nothing was saved (else nothing was opened).
std::unique_ptr<QLockFile> takeLock(const QString &show, QString *refusal, bool saving = false);
// Why the show at `show` may not be written by this copy: a running copy of the program holds
// its lock (this copy's own locks count too), or its lock's place holds no lock file. Empty
// when nothing stands in the way; takes nothing and makes no lock file.
QString lockRefusal(const QString &show);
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
