#pragma once
// The numbering directories of a show: fixture numbers, and the two directories
// of the obsolete classes that old shows hold.

#include "pylon_core/archive/archive_directory.h"

namespace ShowObjects {

class Fixture;
class ObsoleteControl;
class ObsoleteVariable;

using FixtureDirectory = Archive::ArchiveDirectory<Fixture, 1, 105>;
using ObsoleteControlDirectory = Archive::ArchiveDirectory<ObsoleteControl, 3, 109>;
using ObsoleteVariableDirectory = Archive::ArchiveDirectory<ObsoleteVariable, 2, 111>;

inline bool sameDirectory(const Archive::DirectoryBase& a, const Archive::DirectoryBase& b)
{
    return a.map == b.map && a.reverseMap == b.reverseMap;
}

}  // namespace ShowObjects
