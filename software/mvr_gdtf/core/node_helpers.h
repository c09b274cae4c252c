#pragma once

#include "mvr_gdtf/core/file_identifier.h"
#include "mvr_gdtf/core/mvr_string.h"
#include "mvr_gdtf/core/xml_file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace SceneData {

using IXMLFileNodePtr = MvrGdtf::RefPtr<MvrGdtf::Filing::IXMLFileNode>;
using TMvrStringArray = std::vector<MvrGdtf::MvrString>;

// Calls `callback` for each child of the container (the element itself when
// `containerName` is empty) whose name equals `itemName`, ignoring case.
void TraverseNodes(IXMLFileNodePtr element, const MvrGdtf::MvrString& containerName,
                   const MvrGdtf::MvrString& itemName, std::function<void(IXMLFileNodePtr)> callback);
// Calls `callback` for every child element of the container with its name.
void TraverseMultiNodes(IXMLFileNodePtr element, const MvrGdtf::MvrString& containerName,
                        std::function<void(IXMLFileNodePtr, const MvrGdtf::MvrString&)> callback);
// Records a parsing error for each missing required attribute (kind 0) and
// each attribute in neither list (kind 1).
void CheckNodeAttributes(IXMLFileNodePtr element, const TMvrStringArray& required, const TMvrStringArray& optional);

// The memory image of one ZIP archive.
class ZIPFileBuffer
{
public:
    ZIPFileBuffer() = default;
    ZIPFileBuffer(const ZIPFileBuffer&) = delete;
    ZIPFileBuffer& operator=(const ZIPFileBuffer&) = delete;
    ~ZIPFileBuffer();

    MvrGdtf::MvrResult SetFile(MvrGdtf::Filing::IFileIdentifier* file, bool readMode);
    MvrGdtf::MvrResult SetData(const uint8_t* bytes, size_t count);
    // Reads bytes shared with their owner where they lie; the first append copies them.
    void Share(std::shared_ptr<const MvrGdtf::Filing::FileBytes> bytes);
    MvrGdtf::MvrResult Flush();
    MvrGdtf::MvrResult GetSize(size_t& outSize) const;
    // Copies count bytes at position; refuses (count 0, result 1) a range
    // outside the image.
    MvrGdtf::MvrResult Read(size_t position, size_t& inOutCount, void* destination) const;
    MvrGdtf::MvrResult Append(size_t position, size_t count, const void* bytes);
    void CopyData(uint8_t*& outBlock, size_t& outCount) const;
    void Reset();

    const uint8_t* Data() const { return fData; }
    size_t Size() const { return fSize; }
    size_t Capacity() const { return fCapacity; }
    bool IsReadMode() const { return fReadMode; }
    MvrGdtf::Filing::IFileIdentifier* GetFile() const { return fFile.Get(); }

private:
    uint8_t* fData = nullptr;
    size_t fSize = 0;
    size_t fCapacity = 0;
    bool fOwnsData = true;
    std::shared_ptr<const MvrGdtf::Filing::FileBytes> fShared;  // what fData points into when shared
    MvrGdtf::RefPtr<MvrGdtf::Filing::IFileIdentifier> fFile;
    bool fReadMode = true;
};

// Local wall-clock seconds since 1970, for the DOS time stamps of new entries.
int32_t GetLocalTimeStamp();

}  // namespace SceneData
