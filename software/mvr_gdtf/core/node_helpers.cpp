/*
 * Walks and checks XML elements, and holds archive bytes in memory while they are read or built.
 * The two traversals hand children to a callback, and the attribute check reports through the
 * thread's error list rather than a result. ZIPFileBuffer is filled by SetFile, SetData or Share,
 * grows by Append and reaches the disk only in Flush; a flag tells whether its bytes are its own
 * or borrowed. ISceneDataZipBuffer is a simpler holder that owns a copy of its bytes.
 */
#include "mvr_gdtf/core/node_helpers.h"

#include "mvr_gdtf/core/parsing_error.h"

#include <cstring>
#include <ctime>

namespace SceneData {

using MvrGdtf::MvrResult;
using MvrGdtf::MvrString;
using MvrGdtf::RefPtr;
using MvrGdtf::Filing::IXMLFileNode;

void TraverseNodes(IXMLFileNodePtr element, const MvrString& containerName, const MvrString& itemName,
                   std::function<void(IXMLFileNodePtr)> callback)
{
    if (!element)
        return;
    IXMLFileNodePtr container;
    if (containerName.IsEmpty()) {
        container = element;
    } else if (element->GetChildNode(containerName, &container) != 0 || !container) {
        return;
    }
    IXMLFileNodePtr child;
    if (container->GetFirstChildNode(&child) != 0)
        return;
    while (child) {
        MvrString name;
        child->GetNodeName(name);
        if (name == itemName)
            callback(child);
        // Taking the address of a RefPtr releases what it holds, so the sibling goes into a fresh
        // pointer; passing &child would drop the reference to the very node being asked.
        IXMLFileNodePtr next;
        if (child->GetNextSiblingNode(&next) != 0)
            break;
        child = next;
    }
}

void TraverseMultiNodes(IXMLFileNodePtr element, const MvrString& containerName,
                        std::function<void(IXMLFileNodePtr, const MvrString&)> callback)
{
    if (!element)
        return;
    IXMLFileNodePtr container;
    if (containerName.IsEmpty()) {
        container = element;
    } else if (element->GetChildNode(containerName, &container) != 0 || !container) {
        return;
    }
    IXMLFileNodePtr child;
    if (container->GetFirstChildNode(&child) != 0)
        return;
    while (child) {
        MvrString name;
        child->GetNodeName(name);
        callback(child, name);
        IXMLFileNodePtr next;
        if (child->GetNextSiblingNode(&next) != 0)
            break;
        child = next;
    }
}

void CheckNodeAttributes(IXMLFileNodePtr element, const TMvrStringArray& required, const TMvrStringArray& optional)
{
    if (!element)
        return;
    TMvrStringArray present;
    element->GetNodeAttributes(present);
    // Removes one matching name, ignoring case, so that whatever is left after both lists is
    // unexpected. With present {Name, Foo}, required {name, Id} and nothing optional, Id is
    // recorded as missing and Foo as unexpected.
    auto takeFirst = [&present](const MvrString& name) {
        for (auto it = present.begin(); it != present.end(); ++it) {
            if (*it == name) {
                present.erase(it);
                return true;
            }
        }
        return false;
    };
    for (const MvrString& name : required) {
        if (!takeFirst(name)) {
            GdtfParsingError error(eValueError_MissingAttribute, element.Get());
            error.SetErrorMessage(name);
            GdtfParsingError::AddToErrorContainer(error);
        }
    }
    for (const MvrString& name : optional)
        takeFirst(name);
    for (const MvrString& name : present) {
        GdtfParsingError error(eValueError_UnexpectedAttribute, element.Get());
        error.SetErrorMessage(name);
        GdtfParsingError::AddToErrorContainer(error);
    }
}

// ---------------------------------------------------------------------------

ZIPFileBuffer::~ZIPFileBuffer() { Reset(); }

MvrResult ZIPFileBuffer::SetFile(MvrGdtf::Filing::IFileIdentifier* file, bool readMode)
{
    fReadMode = readMode;
    if (file)
        file->AddRef();
    // RefPtr adopts a reference instead of adding one, hence the AddRef above. Taking it first
    // also keeps the file alive when the same one is set again and the old reference is released.
    fFile = RefPtr<MvrGdtf::Filing::IFileIdentifier>(file);
    if (readMode && file) {
        Reset();
        auto raw = MvrGdtf::CreateObject<MvrGdtf::Filing::IRawOSFile>();
        if (raw && raw->Open(file, true, false, false, false) == 0) {
            uint64_t size = 0;
            if (raw->GetFileSize(size) == 0 && size > 0 && size <= SIZE_MAX / 2) {
                fData = new (std::nothrow) uint8_t[size];
                if (fData) {
                    uint64_t got = size;
                    raw->Read(0, got, fData);
                    fSize = static_cast<size_t>(got);
                    fCapacity = static_cast<size_t>(size);
                }
            }
            raw->Close();
        }
    }
    return MvrResult::Ok;
}

void ZIPFileBuffer::Share(std::shared_ptr<const MvrGdtf::Filing::FileBytes> bytes)
{
    fReadMode = true;
    Reset();
    if (bytes && !bytes->empty()) {
        fShared = std::move(bytes);
        fData = const_cast<uint8_t*>(fShared->data());  // only ever read: an append copies first
        // Capacity equal to size makes any non-empty Append reallocate, which is what keeps the
        // shared bytes from being written to.
        fSize = fCapacity = fShared->size();
        fOwnsData = false;
    }
}

// The old block is freed before the copy, so bytes must not point into this buffer.
MvrResult ZIPFileBuffer::SetData(const uint8_t* bytes, size_t count)
{
    fReadMode = true;
    Reset();
    if (count > 0) {
        fData = new uint8_t[count];
        std::memcpy(fData, bytes, count);
        fSize = fCapacity = count;
    }
    return MvrResult::Ok;
}

MvrResult ZIPFileBuffer::Flush()
{
    // In read mode, or with no data or no file, there is nothing to write and that counts as
    // success.
    if (fReadMode || !fData || !fFile)
        return MvrResult::Ok;
    MvrString path;
    if (fFile->GetFileFullPath(path) != 0 || !MvrGdtf::Filing::WriteWholeFileAtomically(path, fData, fSize))
        return MvrResult::Failed;
    return MvrResult::Ok;
}

MvrResult ZIPFileBuffer::GetSize(size_t& outSize) const
{
    outSize = fSize;
    return MvrResult::Ok;
}

MvrResult ZIPFileBuffer::Read(size_t position, size_t& inOutCount, void* destination) const
{
    // Testing position first keeps the subtraction from wrapping. With 100 bytes held, 20 bytes at
    // position 90 are refused because only 10 remain, while 0 bytes at position 100 succeed.
    if (position > fSize || inOutCount > fSize - position) {
        inOutCount = 0;
        return MvrResult::Failed;
    }
    if (inOutCount > 0)
        std::memcpy(destination, fData + position, inOutCount);
    return MvrResult::Ok;
}

MvrResult ZIPFileBuffer::Append(size_t, size_t count, const void* bytes)
{
    if (count == 0)
        return MvrResult::Ok;
    // The position argument is ignored: bytes go to the end. The spare 5120 bytes save
    // reallocations: 50 bytes added to a full 100-byte image give a capacity of 5270. Growing
    // moves the image, so pointers from Data() go stale, and the old bytes must be copied before
    // their owner lets go.
    if (fCapacity < fSize + count) {
        const size_t newCapacity = fSize + count + 5120;
        auto* block = new uint8_t[newCapacity];
        if (fSize > 0)
            std::memcpy(block, fData, fSize);
        if (fOwnsData)
            delete[] fData;
        fData = block;
        fOwnsData = true;
        fShared.reset();
        fCapacity = newCapacity;
    }
    std::memcpy(fData + fSize, bytes, count);
    fSize += count;
    return MvrResult::Ok;
}

void ZIPFileBuffer::CopyData(uint8_t*& outBlock, size_t& outCount) const
{
    // The caller owns the block and frees it with delete[]; an empty image still yields a one-byte
    // block with a count of 0.
    outBlock = new uint8_t[fSize > 0 ? fSize : 1];
    if (fSize > 0)
        std::memcpy(outBlock, fData, fSize);
    outCount = fSize;
}

void ZIPFileBuffer::Reset()
{
    if (fOwnsData)
        delete[] fData;
    fOwnsData = true;
    fShared.reset();
    fData = nullptr;
    fSize = fCapacity = 0;
}

int32_t GetLocalTimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    std::tm utc {};
    localtime_r(&now, &local);
    gmtime_r(&now, &utc);
    // mktime reads both broken-down times as local standard time, so their difference is the zone
    // offset, daylight saving included. At 12:00 UTC and 14:00 local time it is 7200 seconds,
    // which is added to now.
    local.tm_isdst = 0;
    utc.tm_isdst = 0;
    const std::time_t localSeconds = std::mktime(&local);
    const std::time_t utcSeconds = std::mktime(&utc);
    return static_cast<int32_t>(now + (localSeconds - utcSeconds));
}

// ---------------------------------------------------------------------------

ISceneDataZipBuffer::~ISceneDataZipBuffer() { delete[] fData; }

MvrResult ISceneDataZipBuffer::GetDataSize(size_t& outSize)
{
    outSize = fSize;
    return MvrResult::Ok;
}

MvrResult ISceneDataZipBuffer::CopyDataInto(void* destination, size_t length)
{
    if (!fData)
        return MvrResult::NoObject;
    std::memcpy(destination, fData, std::min(length, fSize));
    return MvrResult::Ok;
}

MvrResult ISceneDataZipBuffer::SetData(const void* bytes, size_t length)
{
    delete[] fData;
    // The extra byte is left unset and not counted in fSize. After an empty SetData the pointer is
    // still non-null, so CopyDataInto answers Ok rather than NoObject.
    fData = new uint8_t[length + 1];
    if (length > 0)
        std::memcpy(fData, bytes, length);
    fSize = length;
    return MvrResult::Ok;
}

MvrResult ISceneDataZipBuffer::WriteToFile(RefPtr<MvrGdtf::Filing::IFileIdentifier> file)
{
    if (!file)
        return MvrResult::Ok;
    auto raw = MvrGdtf::CreateObject<MvrGdtf::Filing::IRawOSFile>();
    if (raw && raw->Open(file, true, true, false, true) == 0) {
        if (fSize > 0)
            raw->Write(0, fSize, fData);
        raw->Close();
    }
    return MvrResult::Ok;
}

}  // namespace SceneData
