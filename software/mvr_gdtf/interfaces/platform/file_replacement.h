#pragma once
// Tells whether a file on disk was written anew. Files are written beside their
// target and renamed over it, so a successful write always leaves a different
// file (inode) at the path; a failed one leaves the old file or none.

#include <cstdint>
#include <string>

namespace MvrGdtf::Interfaces {

struct FileStamp
{
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
};

FileStamp StampOf(const std::string& nativePath);
bool WasReplaced(const FileStamp& before, const std::string& nativePath);

}  // namespace MvrGdtf::Interfaces
