#pragma once
// Which file system held a recent show, so that a show missing from a folder that is there can be
// told apart from one on a stick that is out: the folder a stick is mounted on stays, empty,
// when the stick is pulled.

#include <QString>
#include <QStringList>

#include <cstdint>

namespace RecentShowPlaces {

struct FileSystem
{
    uint64_t device = 0;
    // The folder the file system is mounted on; empty when it could not be found.
    QString mountPoint;
};

// The file system holding `folder` now; an empty mount point when the folder is not there.
FileSystem holding(const QString &folder);

// As stored beside a recent show: its path first, so that an entry is only ever read for the
// show it was written for.
QStringList toStored(const QString &path, const FileSystem &fileSystem);

// Whether the show at `path`, which is not there, is known to be gone: its folder is on the
// file system that held it when it was added (the same device), or,
// where that was not kept (`stored` empty or for another path), its folder is there and not empty.
bool knownGone(const QString &path, const QStringList &stored);

} // namespace RecentShowPlaces
