#pragma once

#include "mvr_gdtf/core/mvr_string.h"
#include "mvr_gdtf/core/ref_counted.h"
#include "mvr_gdtf/core/zip_buffer.h"

#include <cstdint>
#include <vector>

namespace MvrGdtf::Filing {

class IFileIdentifier;

// Codes of the XML layer beside the general result codes.
enum EXmlError : uint32_t {
    kXmlNoRoot = 100,
    kXmlNoDocument = 101,
    kXmlGeneric = 102,
    kXmlAttributeNotFound = 103,
    kXmlCannotCreate = 104,
    kXmlNoSuchNode = 105,
    kXmlIndexOutOfRange = 106,
    kXmlInvalidName = 107,
    kXmlDomException = 108,
    kXmlException = 109,
};

// What one description read from outside may cost: its text, and the nodes (elements,
// attributes, texts, comments) its tree gets. Real scene and fixture type descriptions stay
// far below both, while a deflated entry of a few kB can hold MBs of empty elements, each
// costing some hundred bytes of tree. A description beyond either is refused.
constexpr size_t kMaxXmlTextSize = size_t(32) << 20;
constexpr uint64_t kMaxXmlNodes = 500000;
// The parser gathers all attributes of a start tag, some hundred bytes each, before the tree
// and its budget see any of them; real elements carry a few dozen at most. A description with
// an element beyond this is refused before it is parsed.
constexpr size_t kMaxXmlAttributesPerElement = 4096;
// A packed description may unpack to at most this many times its packed bytes, once it is
// larger than kXmlTextAlwaysUnpacked: real descriptions pack some ten to one, while a few kB of
// repeated text unpack to the whole text budget and take hundreds of MB once read.
constexpr uint64_t kMaxXmlPackingRatio = 100;
constexpr uint64_t kXmlTextAlwaysUnpacked = uint64_t(1) << 20;

// Whether a description packed in `packed` bytes that unpacks to `unpacked` may be read; an
// archive states both before anything is inflated.
constexpr bool IsWithinDescriptionBudget(uint64_t packed, uint64_t unpacked)
{
    return unpacked <= kMaxXmlTextSize
        && (unpacked <= kXmlTextAlwaysUnpacked || unpacked / kMaxXmlPackingRatio <= packed);
}

// Text between a ZIP entry and an XML document (not reference counted).
class IXMLFileIOBuffer
{
public:
    virtual ~IXMLFileIOBuffer() = default;
    virtual MvrResult GetDataSize(size_t& outSize) = 0;
    virtual MvrResult CopyDataInto(void* destination, size_t length) = 0;
    virtual MvrResult SetData(const void* bytes, size_t length) = 0;
};

class IXMLFileNode : public IRefCounted
{
public:
    static constexpr InterfaceId kIid =
        InterfaceId::Make(0xD9B3E5F2, 0x3799, 0x11DB, 0x9C, 0x35, 0x00, 0x50, 0x8D, 0x5E, 0x98, 0x51);
    static constexpr uint64_t kAppend = UINT64_MAX;

    virtual MvrResult IsEmptyNode(bool& outEmpty) = 0;
    virtual MvrResult GetNodeName(MvrString& outName) = 0;
    virtual MvrResult SetNodeName(const MvrString& name) = 0;
    virtual MvrResult GetNodeValue(MvrString& outValue) = 0;
    virtual MvrResult SetNodeValue(const MvrString& value) = 0;
    virtual MvrResult DeleteNode() = 0;
    virtual MvrResult GetNodeAttributeValue(const MvrString& name, MvrString& outValue) = 0;
    virtual MvrResult SetNodeAttributeValue(const MvrString& name, const MvrString& value) = 0;
    virtual MvrResult RemoveNodeAttribute(const MvrString& name) = 0;
    virtual MvrResult GetNodeBinaryValue(void* destination, uint64_t& inOutSize) = 0;
    virtual MvrResult GetNodeCDATAValue(MvrString& outValue) = 0;
    virtual MvrResult SetNodeBinaryValue(const void* bytes, uint32_t count) = 0;
    virtual MvrResult SetNodeCDATAValue(const MvrString& value) = 0;
    virtual MvrResult RemoveNodeCDATAValue() = 0;
    virtual MvrResult CreateChildNode(const MvrString& name, IXMLFileNode** outNode) = 0;
    virtual MvrResult FindChildNodeWithAttribute(const MvrString& name, const MvrString& attrName,
                                                 const MvrString& attrValue, IXMLFileNode** outNode) = 0;
    virtual MvrResult GetChildNodeAt(const MvrString& name, uint64_t index, IXMLFileNode** outNode) = 0;
    virtual MvrResult GetChildNode(const MvrString& name, IXMLFileNode** outNode) = 0;
    virtual MvrResult GetParentNode(IXMLFileNode** outNode) = 0;
    virtual MvrResult GetFirstChildNode(IXMLFileNode** outNode) = 0;
    virtual MvrResult GetLastChildNode(IXMLFileNode** outNode) = 0;
    virtual MvrResult GetNextSiblingNode(IXMLFileNode** outNode) = 0;
    virtual MvrResult GetPreviousSiblingNode(IXMLFileNode** outNode) = 0;
    virtual MvrResult FindChildNode(const MvrString& name, IXMLFileNode** outNode) = 0;
    virtual MvrResult GetLastXMLError(int32_t& outError) = 0;
    virtual MvrResult GetNodeAttributes(std::vector<MvrString>& outNames) = 0;
    virtual MvrResult CreateChildNodeAt(const MvrString& name, uint64_t index, IXMLFileNode** outNode) = 0;
    virtual MvrResult AddCopyOfNode(IXMLFileNode* source, uint64_t index, IXMLFileNode** outNode) = 0;
    virtual MvrResult GetNodeLineAndColumn(uint64_t& outLine, uint64_t& outColumn) = 0;

    // GetNodeAttributeValue for UTF-8 texts, as the fixture type readers use them;
    // an implementation may answer it without building wide strings.
    virtual MvrResult GetNodeAttributeValueUtf8(const char* name, std::string& outValue)
    {
        MvrString value;
        const MvrResult result = GetNodeAttributeValue(MvrString(name), value);
        outValue = value.ToStdString();
        return result;
    }

    // GetNodeAttributes for UTF-8 texts, in the same order.
    virtual MvrResult GetNodeAttributeNamesUtf8(std::vector<std::string>& outNames)
    {
        std::vector<MvrString> names;
        const MvrResult result = GetNodeAttributes(names);
        outNames.clear();
        outNames.reserve(names.size());
        for (const MvrString& name : names)
            outNames.push_back(name.ToStdString());
        return result;
    }
};

class IXMLFile : public IRefCounted
{
public:
    static constexpr InterfaceId kIid =
        InterfaceId::Make(0x7274D087, 0x3799, 0x11DB, 0x9C, 0x35, 0x00, 0x50, 0x8D, 0x5E, 0x98, 0x51);

    virtual MvrResult CreateNewXMLDocument(const MvrString& rootName) = 0;
    virtual MvrResult ReadXMLFile(IFileIdentifier* file) = 0;
    virtual MvrResult ReadXMLFromBuffer(IXMLFileIOBuffer* buffer, int32_t encoding) = 0;
    virtual MvrResult WriteXMLFile(IFileIdentifier* file, int32_t encoding) = 0;
    virtual MvrResult WriteXMLToBuffer(IXMLFileIOBuffer* buffer, int32_t encoding) = 0;
    virtual MvrResult GetRootNode(IXMLFileNode** outNode) = 0;
    virtual MvrResult GetLastXMLError(int32_t& outError) = 0;
    virtual MvrResult SetWriteOption(int32_t kind, int32_t value) = 0;
    virtual MvrResult GetSimpleNodeFrom(IXMLFileNode* start, const MvrString& path, IXMLFileNode** outNode) = 0;
    virtual MvrResult GetSimpleNode(const MvrString& path, IXMLFileNode** outNode) = 0;
    virtual MvrString GetSimpleValueOrDefaultFrom(IXMLFileNode* start, const MvrString& path,
                                                  const MvrString& defaultValue) = 0;
    virtual MvrString GetSimpleValueOrDefault(const MvrString& path, const MvrString& defaultValue) = 0;
    virtual MvrResult GetSimpleValueFrom(IXMLFileNode* start, const MvrString& path, MvrString& outValue) = 0;
    virtual MvrResult GetSimpleValue(const MvrString& path, MvrString& outValue) = 0;
    virtual MvrResult SetSimpleValueFrom(IXMLFileNode* start, const MvrString& path, const MvrString& value) = 0;
    virtual MvrResult SetSimpleValue(const MvrString& path, const MvrString& value) = 0;
    virtual bool HasSimpleValueFrom(IXMLFileNode* start, const MvrString& path) = 0;
    virtual bool HasSimpleValue(const MvrString& path) = 0;
};

using IXMLFilePtr = RefPtr<IXMLFile>;
using IXMLFileNodePtr = RefPtr<IXMLFileNode>;

}  // namespace MvrGdtf::Filing

namespace MvrGdtf::XML {

// Owning memory buffer for XML text (size + 1 bytes allocated).
class IXMLFileIOBufferImpl : public Filing::IXMLFileIOBuffer
{
public:
    IXMLFileIOBufferImpl() = default;
    IXMLFileIOBufferImpl(const IXMLFileIOBufferImpl&) = delete;
    IXMLFileIOBufferImpl& operator=(const IXMLFileIOBufferImpl&) = delete;
    ~IXMLFileIOBufferImpl() override;
    MvrResult GetDataSize(size_t& outSize) override;
    MvrResult CopyDataInto(void* destination, size_t length) override;
    MvrResult SetData(const void* bytes, size_t length) override;
    const uint8_t* GetData() const { return fData; }

private:
    uint8_t* fData = nullptr;
    size_t fSize = 0;
};

// Makes sure the XML, file, folder and ZIP objects are known to the factory.
void RegisterCoreInterfaces();

}  // namespace MvrGdtf::XML

namespace SceneData {

// Holds the bytes of one ZIP entry for the MVR and GDTF readers and writers.
class ISceneDataZipBuffer : public MvrGdtf::Filing::IZIPFileIOBuffer
{
public:
    ISceneDataZipBuffer() = default;
    ISceneDataZipBuffer(const ISceneDataZipBuffer&) = delete;
    ISceneDataZipBuffer& operator=(const ISceneDataZipBuffer&) = delete;
    ~ISceneDataZipBuffer() override;
    MvrGdtf::MvrResult GetDataSize(size_t& outSize) override;
    MvrGdtf::MvrResult CopyDataInto(void* destination, size_t length) override;
    MvrGdtf::MvrResult SetData(const void* bytes, size_t length) override;
    const uint8_t* GetData() const { return fData; }
    size_t GetSize() const { return fSize; }
    bool IsSet() const { return fData != nullptr; }
    // Writes the bytes into the file ("wb+"); always 0.
    MvrGdtf::MvrResult WriteToFile(MvrGdtf::RefPtr<MvrGdtf::Filing::IFileIdentifier> file);

private:
    uint8_t* fData = nullptr;
    size_t fSize = 0;
};

}  // namespace SceneData
