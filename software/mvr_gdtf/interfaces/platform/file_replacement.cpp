/*
 * Stamps the regular file at a path with its device and inode, and later compares a fresh stamp
 * with the earlier one.
 */
#include "mvr_gdtf/interfaces/platform/file_replacement.h"

#include <sys/stat.h>

namespace MvrGdtf::Interfaces {

FileStamp StampOf(const std::string& nativePath)
{
    FileStamp stamp;
    struct stat st {};
    // Directories, empty paths and failed stat calls leave exists false.
    if (!nativePath.empty() && ::stat(nativePath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        stamp.exists = true;
        stamp.device = static_cast<uint64_t>(st.st_dev);
        stamp.inode = static_cast<uint64_t>(st.st_ino);
    }
    return stamp;
}

bool WasReplaced(const FileStamp& before, const std::string& nativePath)
{
    const FileStamp after = StampOf(nativePath);
    if (!after.exists)
        return false;
    // Nothing before and inode 7 now gives true; inode 7 both times on one device gives false.
    return !before.exists || after.device != before.device || after.inode != before.inode;
}

}  // namespace MvrGdtf::Interfaces
