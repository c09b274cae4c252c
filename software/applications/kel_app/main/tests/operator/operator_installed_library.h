#pragma once

// The installed library beside the test program is one folder for every process of the
// program at once (each shard, each copy a case starts). A case that puts a file there holds
// it alone until the file is gone again; a start, whose scan would take that file for one
// the installation ships, waits for it.

namespace Operator {

class InstalledLibraryLock
{
public:
    enum class Use { Scan, Change };
    // Needs the application object (the folder lies beside the program).
    explicit InstalledLibraryLock(Use use);
    ~InstalledLibraryLock();
    InstalledLibraryLock(const InstalledLibraryLock &) = delete;
    InstalledLibraryLock &operator=(const InstalledLibraryLock &) = delete;

private:
    int m_file = -1;
};

} // namespace Operator
