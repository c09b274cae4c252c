/*
 * Declares reference-counted identifiers for folders and files, a raw file handle, and the helpers
 * that carry paths and bytes between them and the disk. An identifier stands for a path that need
 * not exist: it is set first, from a full path, a parent or a special folder, and then queried or
 * made to act on the disk. Paths stay in backslash form inside the library and go through
 * NativePathOf just before a system call. Methods report success as a MvrResult and hand their
 * values back through reference or pointer arguments.
 */
#pragma once

#include "mvr_gdtf/core/mvr_string.h"
#include "mvr_gdtf/core/ref_counted.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace MvrGdtf::Filing {

class IFileIdentifier;
class IFolderIdentifier;
class IZIPFile;

// Special folder kind of the user's local application data folder.
constexpr int32_t kSpecialFolderLocalAppData = 302;

// CFolderIdentifier and CFileIdentifier leave this as the caller passed it, since their
// GetAttributes answers Failed.
struct FileAttributes
{
    int32_t flags = 0;
};

struct StorageTimeData
{
    int32_t values[6] = {};
};

// Receives the entries of a folder listing. EnumerateContents borrows the listener for the length
// of the call and takes no ownership.
class IFolderContentListener
{
public:
    virtual ~IFolderContentListener() = default;
    virtual int32_t OnFolder(IFolderIdentifier* folder) = 0;
    virtual int32_t OnFile(IFileIdentifier* file) = 0;
};

class IFolderIdentifier : public IRefCounted
{
public:
    // GetParentFolder and GetFolder pass this id to CreateObjectByIid and cast the result to
    // CFolderIdentifier, so the id must stay bound to that class.
    static constexpr InterfaceId kIid =
        InterfaceId::Make(0xC06DFE83, 0x3791, 0x11DB, 0x9C, 0x35, 0x00, 0x50, 0x8D, 0x5E, 0x98, 0x51);
    using Callback = std::function<int32_t(IRefCounted*)>;

    virtual MvrResult SetFromParent(IFolderIdentifier* parent, const MvrString& relativePath) = 0;
    // With negate set, the sign of kind is flipped before the lookup; CFolderIdentifier maps both
    // 302 and -302 to the same folder.
    virtual MvrResult SetFromSpecialFolder(int32_t kind, bool negate, const MvrString& relativePath) = 0;
    virtual MvrResult SetSpecialFolder(int32_t kind, bool negate) = 0;
    virtual MvrResult SetFullPath(const MvrString& path) = 0;
    virtual MvrResult Clear() = 0;
    virtual MvrResult IsSet() = 0;
    virtual MvrResult ExistsOnDisk(bool& outExists) = 0;
    virtual MvrResult GetFullPath(MvrString& outPath) = 0;
    virtual MvrResult GetFolderName(MvrString& outName) = 0;
    // The pointer is both input and output: a non-null *outFolder is released before the new
    // folder is stored, so start it at nullptr or at a reference you own.
    virtual MvrResult GetParentFolder(IFolderIdentifier** outFolder) = 0;
    virtual MvrResult GetAttributes(FileAttributes& outAttributes) = 0;
    virtual MvrResult ReservedAttributesOperation() = 0;
    virtual MvrResult EnumerateContentsWithCallbacks(const std::function<int32_t(IFolderIdentifier*)>& onFolder,
                                                     const std::function<int32_t(IFileIdentifier*)>& onFile,
                                                     bool recursive) = 0;
    virtual MvrResult EnumerateContents(IFolderContentListener* listener, bool recursive) = 0;
    virtual MvrResult CreateOnDisk() = 0;
    virtual MvrResult DeleteOnDisk() = 0;
    virtual MvrResult RevealInOS() = 0;
    virtual MvrResult DuplicateOnDisk(IFolderIdentifier* destination, bool flag, int32_t further) = 0;
    virtual MvrResult GetDisplayPath(MvrString& outPath, int32_t width) = 0;
    virtual MvrResult EscapeFileName(MvrString& inOutName) = 0;
    virtual MvrResult GetStorageTimeData(int32_t kind, StorageTimeData& outData) = 0;
    virtual MvrResult ReservedTimeDataOperation() = 0;
};

class IFileIdentifier : public IRefCounted
{
public:
    static constexpr InterfaceId kIid =
        InterfaceId::Make(0xB4B088B1, 0x3793, 0x11DB, 0x9C, 0x35, 0x00, 0x50, 0x8D, 0x5E, 0x98, 0x51);

    virtual MvrResult SetFromFolder(IFolderIdentifier* folder, const MvrString& relativePath) = 0;
    virtual MvrResult SetFromSpecialFolder(int32_t kind, bool negate, const MvrString& relativePath) = 0;
    virtual MvrResult SetFullPath(const MvrString& path) = 0;
    virtual MvrResult Clear() = 0;
    virtual MvrResult IsSet() = 0;
    virtual MvrResult ExistsOnDisk(bool& outExists) = 0;
    virtual MvrResult GetFileFullPath(MvrString& outPath) = 0;
    virtual MvrResult GetFileName(MvrString& outName) = 0;
    virtual MvrResult SetFileName(const MvrString& name) = 0;
    virtual MvrResult GetFileExtension(MvrString& outExtension) = 0;
    virtual MvrResult SetFileExtension(const MvrString& extension) = 0;
    virtual MvrResult GetFileNameWithoutExtension(MvrString& outName) = 0;
    // Follows the same ownership rule as GetParentFolder. The result is a separate object, so
    // changing it does not move the file identifier.
    virtual MvrResult GetFolder(IFolderIdentifier** outFolder) = 0;
    virtual MvrResult GetAttributes(FileAttributes& outAttributes) = 0;
    virtual MvrResult ReservedAttributesOperation() = 0;
    virtual MvrResult DeleteOnDisk() = 0;
    virtual MvrResult RenameOnDisk(const MvrString& newName) = 0;
    virtual MvrResult DuplicateOnDisk(IFileIdentifier* destination, bool flag) = 0;
    virtual MvrResult LaunchInOS() = 0;
    virtual MvrResult RevealInOS() = 0;
    virtual MvrResult GetDisplayPath(MvrString& outPath, int32_t width) = 0;
    virtual MvrResult EscapeFileName(MvrString& inOutName) = 0;
    virtual MvrResult GetStorageTimeData(int32_t kind, StorageTimeData& outData) = 0;
    virtual MvrResult ReservedTimeDataOperation() = 0;
    virtual MvrResult GetFileSize(uint64_t& outSize) = 0;
};

class IRawOSFile : public IRefCounted
{
public:
    static constexpr InterfaceId kIid =
        InterfaceId::Make(0x4F7F77DD, 0x3796, 0x11DB, 0x9C, 0x35, 0x00, 0x50, 0x8D, 0x5E, 0x98, 0x51);

    // In CRawOSFileImpl, mode has opposite effects: with read and write it empties the file, with
    // write alone it appends.
    virtual MvrResult Open(IFileIdentifier* file, bool read, bool write, bool unused, bool mode) = 0;
    virtual MvrResult Close() = 0;
    virtual MvrResult GetFileSize(uint64_t& outSize) = 0;
    // inOutSize holds the wanted byte count on entry and the count really read on return. A short
    // read still answers Ok, so compare the two.
    virtual MvrResult Read(uint64_t offset, uint64_t& inOutSize, void* destination) = 0;
    virtual MvrResult Write(uint64_t offset, uint64_t size, const void* data) = 0;
};

using IFileIdentifierPtr = RefPtr<IFileIdentifier>;
using IFolderIdentifierPtr = RefPtr<IFolderIdentifier>;
using IRawOSFilePtr = RefPtr<IRawOSFile>;

// Replaces the characters a file name may not hold by "%" and two hex digits.
void EscapeFileName(MvrString& inOutName);
// For showing to people only: spaces are inserted and long paths lose their start, so the result
// cannot be used as a path again.
MvrString FormatPathForDisplay(const MvrString& path, int32_t width);
// Adds a disk file to an archive under its resource sub-folder.
bool AddDiskFileToZip(IZIPFile* zip, IFileIdentifier* file, int32_t resourceType, bool deleteAfter,
                      bool mustExist);

// Platform layer: the library keeps paths in backslash form; the disk sees
// "/" paths. A full path that starts with a backslash is absolute.
std::string NativePathOf(const MvrString& fullPath);

// Leaves elements that are made without a value uninitialised: a buffer that a
// read fills at once is not cleared first (for a large archive that clearing
// cost as much as the read).
template <typename T>
struct UninitialisedAllocator : std::allocator<T>
{
    // std::vector rebinds its allocator. Without this member, the rebind inherited from
    // std::allocator in older standards would give back a plain std::allocator and lose the
    // construct functions below.
    template <typename U>
    struct rebind
    {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    // Allocators must convert between element types; there is no state to carry over.
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    // "new U" without parentheses leaves a uint8_t unset, while "new U()" would zero it. This
    // overload is what resize(n) reaches.
    template <typename U>
    void construct(U* at) noexcept
    {
        ::new (static_cast<void*>(at)) U;
    }
    // Elements made from a value, as by push_back or resize(n, value), are still initialised as
    // usual.
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
using FileBytes = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

bool ReadWholeFile(const MvrString& fullPath, std::vector<uint8_t>& out);
// FileBytes is a different type from a plain byte vector, hence the second overload. Both give the
// same bytes and the same result.
bool ReadWholeFile(const MvrString& fullPath, FileBytes& out);
// Writes beside the target and renames, so a good file is never half-overwritten.
bool WriteWholeFileAtomically(const MvrString& fullPath, const void* bytes, size_t length);
// The user's local application data folder ($XDG_DATA_HOME or ~/.local/share).
std::string LocalAppDataFolder();

}  // namespace MvrGdtf::Filing
