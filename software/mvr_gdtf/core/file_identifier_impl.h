/*
 * Declares the concrete folder, file and raw-file objects behind the IFolderIdentifier,
 * IFileIdentifier and IRawOSFile interfaces. A folder is held as a list of path components, and a
 * file as such a folder plus a name, so the file's full path is the folder's path with the name
 * appended. Whether either is set is judged from these members alone, without looking at the disk.
 * The raw file works on a C stdio stream, which a new object does not yet hold.
 */
#pragma once

#include "mvr_gdtf/core/file_identifier.h"

#include <cstdio>

namespace MvrGdtf::Filing {

// The component list is the only state added to the base class. No full path is stored beside it,
// so there is no second copy to keep in step when the components change.
class CFolderIdentifier : public RefCountedImpl<IFolderIdentifier>
{
public:
    MvrResult SetFromParent(IFolderIdentifier* parent, const MvrString& relativePath) override;
    MvrResult SetFromSpecialFolder(int32_t kind, bool negate, const MvrString& relativePath) override;
    MvrResult SetSpecialFolder(int32_t kind, bool negate) override;
    MvrResult SetFullPath(const MvrString& path) override;
    MvrResult Clear() override;
    MvrResult IsSet() override;
    MvrResult ExistsOnDisk(bool& outExists) override;
    MvrResult GetFullPath(MvrString& outPath) override;
    MvrResult GetFolderName(MvrString& outName) override;
    MvrResult GetParentFolder(IFolderIdentifier** outFolder) override;
    MvrResult GetAttributes(FileAttributes& outAttributes) override;
    MvrResult ReservedAttributesOperation() override;
    MvrResult EnumerateContentsWithCallbacks(const std::function<int32_t(IFolderIdentifier*)>& onFolder,
                                             const std::function<int32_t(IFileIdentifier*)>& onFile,
                                             bool recursive) override;
    MvrResult EnumerateContents(IFolderContentListener* listener, bool recursive) override;
    MvrResult CreateOnDisk() override;
    MvrResult DeleteOnDisk() override;
    MvrResult RevealInOS() override;
    MvrResult DuplicateOnDisk(IFolderIdentifier* destination, bool flag, int32_t further) override;
    MvrResult GetDisplayPath(MvrString& outPath, int32_t width) override;
    MvrResult EscapeFileName(MvrString& inOutName) override;
    MvrResult GetStorageTimeData(int32_t kind, StorageTimeData& outData) override;
    MvrResult ReservedTimeDataOperation() override;

    // Returns the live list, not a copy: the reference ends with this object and shows later
    // changes to it.
    const std::vector<MvrString>& GetComponents() const { return fComponents; }
    // Having no components is itself the unset state, so a folder without components cannot count
    // as set.
    bool IsSetInternal() const { return !fComponents.empty(); }
    MvrString FullPathInternal() const;

private:
    bool CountOk(bool printCheck = true);
    std::vector<MvrString> fComponents;
};

class CFileIdentifier : public RefCountedImpl<IFileIdentifier>
{
public:
    CFileIdentifier();
    MvrResult SetFromFolder(IFolderIdentifier* folder, const MvrString& relativePath) override;
    MvrResult SetFromSpecialFolder(int32_t kind, bool negate, const MvrString& relativePath) override;
    MvrResult SetFullPath(const MvrString& path) override;
    MvrResult Clear() override;
    MvrResult IsSet() override;
    MvrResult ExistsOnDisk(bool& outExists) override;
    MvrResult GetFileFullPath(MvrString& outPath) override;
    MvrResult GetFileName(MvrString& outName) override;
    MvrResult SetFileName(const MvrString& name) override;
    MvrResult GetFileExtension(MvrString& outExtension) override;
    MvrResult SetFileExtension(const MvrString& extension) override;
    MvrResult GetFileNameWithoutExtension(MvrString& outName) override;
    MvrResult GetFolder(IFolderIdentifier** outFolder) override;
    MvrResult GetAttributes(FileAttributes& outAttributes) override;
    MvrResult ReservedAttributesOperation() override;
    MvrResult DeleteOnDisk() override;
    MvrResult RenameOnDisk(const MvrString& newName) override;
    MvrResult DuplicateOnDisk(IFileIdentifier* destination, bool flag) override;
    MvrResult LaunchInOS() override;
    MvrResult RevealInOS() override;
    MvrResult GetDisplayPath(MvrString& outPath, int32_t width) override;
    MvrResult EscapeFileName(MvrString& inOutName) override;
    MvrResult GetStorageTimeData(int32_t kind, StorageTimeData& outData) override;
    MvrResult ReservedTimeDataOperation() override;
    MvrResult GetFileSize(uint64_t& outSize) override;

    // Both parts are needed: a name without a folder is as unset as a folder without a name.
    bool IsSetInternal() const { return fFolder.IsSetInternal() && !fName.IsEmpty(); }
    // No separator is put between the two, so the folder text has to end with one already. Nothing
    // here checks that either part is set.
    MvrString FullPathInternal() const { return fFolder.FullPathInternal() + fName; }
    const CFolderIdentifier& GetFolderObject() const { return fFolder; }

private:
    bool CountOk(bool printCheck = true);
    // Held by value, so its storage ends with this object, whatever reference count it carries
    // itself.
    CFolderIdentifier fFolder;
    // Includes the extension, since the full path is just the folder followed by this text.
    MvrString fName;
};

class CRawOSFileImpl : public RefCountedImpl<IRawOSFile>
{
public:
    ~CRawOSFileImpl() override;
    MvrResult Open(IFileIdentifier* file, bool read, bool write, bool unused, bool mode) override;
    MvrResult Close() override;
    MvrResult GetFileSize(uint64_t& outSize) override;
    // Each transfer names its own offset, so the caller keeps track of the position. inOutSize can
    // come back changed, while Write takes its size by value.
    MvrResult Read(uint64_t offset, uint64_t& inOutSize, void* destination) override;
    MvrResult Write(uint64_t offset, uint64_t size, const void* data) override;

private:
    // Null means that no stream is held. A raw FILE* closes nothing by itself, so that is left to
    // this class's own code.
    std::FILE* fFile = nullptr;
};

}  // namespace MvrGdtf::Filing
