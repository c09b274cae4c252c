#pragma once

#include "mvr_gdtf/core/file_identifier.h"
#include "mvr_gdtf/core/mvr_string.h"
#include "mvr_gdtf/core/ref_counted.h"
#include "mvr_gdtf/core/zip_buffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace SceneData {
class ZIPFileBuffer;
}

namespace MvrGdtf::Filing {

class IFileIdentifier;

struct ZipEntryRecord
{
    MvrString name;
    MvrString comment;
    uint16_t version = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint32_t crc32 = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    uint32_t localHeaderOffset = 0;
};

struct ZipEndRecord
{
    MvrString comment;
    uint16_t thisDisk = 0;
    uint16_t centralDirectoryDisk = 0;
    uint16_t entriesOnDisk = 0;
    uint16_t totalEntries = 0;
    uint32_t centralDirectorySize = 0;
    uint32_t centralDirectoryOffset = 0;
    uint16_t diskStart = 0;
    uint16_t commentLength = 0;
};

class IZIPFile : public IRefCounted
{
public:
    static constexpr InterfaceId kIid =
        InterfaceId::Make(0x3D7D62FB, 0x4D99, 0x40F2, 0x8E, 0x87, 0x99, 0x94, 0xDF, 0x64, 0xED, 0x5D);

    virtual MvrResult OpenReadFromMemory(const void* bytes, size_t length) = 0;
    virtual MvrResult OpenRead(IFileIdentifier* file) = 0;
    virtual MvrResult OpenWrite(IFileIdentifier* file) = 0;
    virtual MvrResult OpenWriteWithCompression(IFileIdentifier* file, bool compress) = 0;
    virtual MvrResult Close() = 0;
    virtual MvrResult GetData(uint8_t*& outBytes, size_t& outLength) = 0;
    virtual MvrResult GetSize(size_t& outSize) = 0;
    virtual MvrResult IgnoreName(const char* name) = 0;
    virtual MvrResult GetNextFile(const char* currentName, std::string& outNextName) = 0;
    virtual MvrResult GetFileInfo(const char* name, ZipEntryRecord& outRecord) = 0;
    virtual MvrResult ExtractFile(const char* name, IFileIdentifier* target) = 0;
    virtual MvrResult GetFile(const char* name, IZIPFileIOBuffer* outBuffer) = 0;
    virtual MvrResult AddFile(const MvrString& name, IFileIdentifier* source) = 0;
    virtual MvrResult AddFileFromBuffer(const MvrString& name, IZIPFileIOBuffer* data) = 0;
    virtual MvrResult RemoveFile(const MvrString& name) = 0;
};

using IZIPFilePtr = RefPtr<IZIPFile>;

// An entry name that may be unpacked below a folder: relative, no "..",
// no backslash, no drive letter, no empty component.
bool IsSafeEntryName(const std::string& name);

class CZIPFileImpl : public RefCountedImpl<IZIPFile>
{
public:
    // Largest entry the container inflates; a bigger claim is refused.
    static constexpr uint64_t kMaxEntrySize = 512ull * 1024 * 1024;
    // Most bytes one archive may hold unpacked, all entries together, and most it inflates
    // while open. Scene files with meshes reach a few hundred MB unpacked; twice the largest
    // entry leaves them room while a small archive can no longer claim many GB.
    static constexpr uint64_t kMaxArchiveSize = 2 * kMaxEntrySize;

    CZIPFileImpl();
    ~CZIPFileImpl() override;

    MvrResult OpenReadFromMemory(const void* bytes, size_t length) override;
    // Reads an archive whose bytes it shares with their owner: no copy is made, and the
    // bytes live while either needs them.
    MvrResult OpenReadFromSharedBytes(std::shared_ptr<const FileBytes> bytes);
    MvrResult OpenRead(IFileIdentifier* file) override;
    MvrResult OpenWrite(IFileIdentifier* file) override;
    MvrResult OpenWriteWithCompression(IFileIdentifier* file, bool compress) override;
    MvrResult Close() override;
    MvrResult GetData(uint8_t*& outBytes, size_t& outLength) override;
    MvrResult GetSize(size_t& outSize) override;
    MvrResult IgnoreName(const char* name) override;
    MvrResult GetNextFile(const char* currentName, std::string& outNextName) override;
    MvrResult GetFileInfo(const char* name, ZipEntryRecord& outRecord) override;
    MvrResult ExtractFile(const char* name, IFileIdentifier* target) override;
    MvrResult GetFile(const char* name, IZIPFileIOBuffer* outBuffer) override;
    // The entry's bytes as GetFile gives them, without a buffer between.
    MvrResult GetFileBytes(const char* name, std::vector<uint8_t>& outBytes);
    // The bytes the entry's record says it is packed in and unpacks to (a stored entry: its
    // stored bytes both), for a reader that refuses an entry before inflating it; false without
    // such an entry.
    bool GetEntrySizes(const char* name, uint64_t& outPacked, uint64_t& outUnpacked);
    MvrResult AddFile(const MvrString& name, IFileIdentifier* source) override;
    MvrResult AddFileFromBuffer(const MvrString& name, IZIPFileIOBuffer* data) override;
    MvrResult RemoveFile(const MvrString& name) override;
    virtual MvrResult MoveTo(const MvrString& path);

    // Checks the whole central directory of an archive read from outside:
    // every record and entry inside the bytes, no overlapping entries, no
    // duplicate or unsafe names, no ZIP64, no encryption, only stored, deflated
    // or bzip2 entries. 0 when the archive may be walked and unpacked.
    // Without `checkNames` the names are only checked for duplicates, for a
    // reader that refuses unsafe names one entry at a time.
    // The sizes its directory declares are checked too: an archive whose entries add up to
    // more than kMaxArchiveSize is refused before anything is inflated.
    MvrResult ValidateArchive(bool checkNames = true);
    // The budget the last ValidateArchive refused the archive for, as the person is told it;
    // null when it was refused for something else, or not refused.
    const char* BudgetRefusal() const { return fBudgetRefusal; }

    // Bytes inflated since the archive was opened; an entry that would take the count past
    // kMaxArchiveSize is refused.
    uint64_t GetInflatedSize() const { return fInflated; }

private:
    struct Location;
    // The checked record and stored bytes of an entry; inflating is left to the caller.
    MvrResult LocateEntry(const char* name, ZipEntryRecord& record, const uint8_t*& data);
    // Inflates a located entry within its declared size and what is left of the budget.
    bool InflateEntry(const ZipEntryRecord& record, const uint8_t* data, std::vector<uint8_t>& out);
    bool ReadU16(size_t pos, uint16_t& out) const;
    bool ReadU32(size_t pos, uint32_t& out) const;
    bool FindEndRecord(size_t& outPos) const;
    bool ReadEndRecord(ZipEndRecord& out) const;
    size_t LookUp(const std::string& name, uint32_t* localOffset = nullptr) const;
    bool ReadCentralRecord(size_t pos, ZipEntryRecord& out, std::string* rawName = nullptr) const;
    size_t NextRecordPos(size_t pos) const;
    void DropArchive();
    void OpenForWriting(IFileIdentifier* file, bool compress);

    uint8_t fWritable = 0;
    uint8_t fCompress = 1;
    std::unique_ptr<SceneData::ZIPFileBuffer> fArchive;
    RefPtr<IFileIdentifier> fFile;
    MvrString fFilePath;
    MvrString fFolderPath;
    size_t fLastRecordPos = 0;
    std::string fLastName;
    uint64_t fInflated = 0;
    const char* fBudgetRefusal = nullptr;
};

// CRC-32 as ZIP defines it.
uint32_t ZipCrc32(const uint8_t* data, size_t length);

}  // namespace MvrGdtf::Filing
