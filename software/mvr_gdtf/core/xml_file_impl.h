/*
 * Declares a DOM-backed XML document class and the node handle class that goes with it, both
 * reference counted and built on Xerces. A document is created empty or read from a file, a buffer
 * or bytes in memory, then queried and changed through node handles or path strings, and written
 * out again. It doubles as the DOM error handler and keeps its parser for as long as it needs the
 * tree. Handles carry plain pointers into a document, so they depend on it without owning any part
 * of it.
 */
#pragma once

#include "mvr_gdtf/core/xml_file.h"

#include <memory>

#include <xercesc/dom/DOMErrorHandler.hpp>

// Forward declarations are enough for the DOM types used through pointers. DOMErrorHandler is a
// base class below and must be complete, which is why its header is included.
XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMImplementation;
class DOMNode;
XERCES_CPP_NAMESPACE_END

namespace MvrGdtf::XML {

// Both types stay incomplete in this header. They are held by unique_ptr, so code that destroys or
// resets those members must see the full definitions.
class TaggingDOMParser;
class XmlDomErrorHandler;

// The process-wide last XML error (0 or 100 to 109).
int32_t GetLastXmlErrorValue();
// One value serves the whole process, so an operation on one document can replace what another
// left there. Read it straight after the call of interest.
void SetLastXmlErrorValue(int32_t value);

class CXMLFileImpl : public RefCountedImpl<Filing::IXMLFile>, public xercesc::DOMErrorHandler
{
public:
    CXMLFileImpl();
    // Defined out of line because destroying the unique_ptr members needs the complete parser and
    // error handler types.
    ~CXMLFileImpl() override;

    MvrResult CreateNewXMLDocument(const MvrString& rootName) override;
    MvrResult ReadXMLFile(Filing::IFileIdentifier* file) override;
    MvrResult ReadXMLFromBuffer(Filing::IXMLFileIOBuffer* buffer, int32_t encoding) override;
    // UTF-8 text read where it lies; the bytes need only last for the call.
    MvrResult ReadXMLFromBytes(const uint8_t* bytes, size_t length);
    MvrResult WriteXMLFile(Filing::IFileIdentifier* file, int32_t encoding) override;
    MvrResult WriteXMLToBuffer(Filing::IXMLFileIOBuffer* buffer, int32_t encoding) override;
    MvrResult GetRootNode(Filing::IXMLFileNode** outNode) override;
    MvrResult GetLastXMLError(int32_t& outError) override;
    MvrResult SetWriteOption(int32_t kind, int32_t value) override;
    MvrResult GetSimpleNodeFrom(Filing::IXMLFileNode* start, const MvrString& path,
                                Filing::IXMLFileNode** outNode) override;
    MvrResult GetSimpleNode(const MvrString& path, Filing::IXMLFileNode** outNode) override;
    MvrString GetSimpleValueOrDefaultFrom(Filing::IXMLFileNode* start, const MvrString& path,
                                          const MvrString& defaultValue) override;
    MvrString GetSimpleValueOrDefault(const MvrString& path, const MvrString& defaultValue) override;
    MvrResult GetSimpleValueFrom(Filing::IXMLFileNode* start, const MvrString& path, MvrString& outValue) override;
    MvrResult GetSimpleValue(const MvrString& path, MvrString& outValue) override;
    MvrResult SetSimpleValueFrom(Filing::IXMLFileNode* start, const MvrString& path,
                                 const MvrString& value) override;
    MvrResult SetSimpleValue(const MvrString& path, const MvrString& value) override;
    bool HasSimpleValueFrom(Filing::IXMLFileNode* start, const MvrString& path) override;
    bool HasSimpleValue(const MvrString& path) override;

    virtual MvrResult EvaluateSimplePath(Filing::IXMLFileNode* start, const MvrString& path,
                                         Filing::IXMLFileNode** outNode, MvrString& value, bool create);

    // By the DOM contract, returning true asks the implementation to carry on after the error
    // where it can, and false asks it to stop.
    bool handleError(const xercesc::DOMError& error) override;

    // For reads of data files (fixture types, scenes): runs of white space that
    // only lay out elements (an element's content before, between and after its
    // child elements) get no text node. Text content of an element without child
    // elements is kept as it is.
    void SetDropsLayoutWhitespace(bool drops) { fDropsLayoutWhitespace = drops; }
    // Whether the last read was refused for a text or tree beyond the description budget.
    bool ExceededBudget() const { return fExceededBudget; }
    // Nodes the last read gave the tree, counted as the budget counts them.
    uint64_t GetReadNodeCount() const { return fReadNodes; }

private:
    // Takes its source as one of three pointers: a path, a buffer or a plain byte range. The byte
    // range defaults to null with zero length, so callers with a path or a buffer leave it out.
    MvrResult ReadFromSource(const MvrString* path, Filing::IXMLFileIOBuffer* buffer, int32_t encoding,
                             const uint8_t* direct = nullptr, size_t directLength = 0);
    MvrResult Write(const MvrString* path, Filing::IXMLFileIOBuffer* buffer, int32_t encoding);
    void DropParser();

    // A plain pointer, like the document and root below: destroying this object releases none of
    // them by itself, unlike the two unique_ptr members.
    xercesc::DOMImplementation* fImpl = nullptr;
    std::unique_ptr<TaggingDOMParser> fParser;
    std::unique_ptr<XmlDomErrorHandler> fErrorHandler;
    // Kept apart from fOwnDocument because ownership differs. In Xerces a parsed document stays
    // with its parser unless adopted, while one made through a DOMImplementation has to be
    // released by whoever created it.
    xercesc::DOMDocument* fDocument = nullptr;
    xercesc::DOMDocument* fOwnDocument = nullptr;  // made by CreateNewXMLDocument
    xercesc::DOMNode* fRoot = nullptr;
    bool fPrettyPrint = true;
    // Only a stored choice, so it must be set before a read to affect the tree that read builds.
    bool fDropsLayoutWhitespace = false;
    bool fExceededBudget = false;
    uint64_t fReadNodes = 0;
    // Carriage return and line feed as UTF-16 units, closed by a zero because Xerces takes its
    // strings null-terminated.
    char16_t fNewLine[3] = {13, 10, 0};
};

// Counting references keeps the handle alive, not the DOM node behind it. Both members are plain
// pointers, so a handle is usable only while its document still exists and the node has not been
// released.
class CXMLFileNodeImpl : public RefCountedImpl<Filing::IXMLFileNode>
{
public:
    CXMLFileNodeImpl() = default;
    // Second half of construction: a handle starts with two null pointers and gets its target
    // here. The pair is stored unchecked, so the caller must pass a node that belongs to the given
    // document.
    void Bind(xercesc::DOMDocument* document, xercesc::DOMNode* node)
    {
        fDocument = document;
        fNode = node;
    }
    // Lends the pointer without passing on ownership; it is null until Bind has supplied a node.
    xercesc::DOMNode* GetDomNode() const { return fNode; }

    MvrResult IsEmptyNode(bool& outEmpty) override;
    MvrResult GetNodeName(MvrString& outName) override;
    MvrResult SetNodeName(const MvrString& name) override;
    MvrResult GetNodeValue(MvrString& outValue) override;
    MvrResult SetNodeValue(const MvrString& value) override;
    MvrResult DeleteNode() override;
    MvrResult GetNodeAttributeValue(const MvrString& name, MvrString& outValue) override;
    MvrResult GetNodeAttributeValueUtf8(const char* name, std::string& outValue) override;
    MvrResult SetNodeAttributeValue(const MvrString& name, const MvrString& value) override;
    MvrResult RemoveNodeAttribute(const MvrString& name) override;
    MvrResult GetNodeBinaryValue(void* destination, uint64_t& inOutSize) override;
    MvrResult GetNodeCDATAValue(MvrString& outValue) override;
    MvrResult SetNodeBinaryValue(const void* bytes, uint32_t count) override;
    MvrResult SetNodeCDATAValue(const MvrString& value) override;
    MvrResult RemoveNodeCDATAValue() override;
    MvrResult CreateChildNode(const MvrString& name, Filing::IXMLFileNode** outNode) override;
    MvrResult FindChildNodeWithAttribute(const MvrString& name, const MvrString& attrName,
                                         const MvrString& attrValue, Filing::IXMLFileNode** outNode) override;
    MvrResult GetChildNodeAt(const MvrString& name, uint64_t index, Filing::IXMLFileNode** outNode) override;
    MvrResult GetChildNode(const MvrString& name, Filing::IXMLFileNode** outNode) override;
    MvrResult GetParentNode(Filing::IXMLFileNode** outNode) override;
    MvrResult GetFirstChildNode(Filing::IXMLFileNode** outNode) override;
    MvrResult GetLastChildNode(Filing::IXMLFileNode** outNode) override;
    MvrResult GetNextSiblingNode(Filing::IXMLFileNode** outNode) override;
    MvrResult GetPreviousSiblingNode(Filing::IXMLFileNode** outNode) override;
    MvrResult FindChildNode(const MvrString& name, Filing::IXMLFileNode** outNode) override;
    MvrResult GetLastXMLError(int32_t& outError) override;
    MvrResult GetNodeAttributes(std::vector<MvrString>& outNames) override;
    MvrResult GetNodeAttributeNamesUtf8(std::vector<std::string>& outNames) override;
    MvrResult CreateChildNodeAt(const MvrString& name, uint64_t index, Filing::IXMLFileNode** outNode) override;
    MvrResult AddCopyOfNode(Filing::IXMLFileNode* source, uint64_t index, Filing::IXMLFileNode** outNode) override;
    MvrResult GetNodeLineAndColumn(uint64_t& outLine, uint64_t& outColumn) override;

private:
    MvrResult Ready(bool needNode = true);
    MvrResult HandOut(xercesc::DOMNode* node, Filing::IXMLFileNode** outNode);

    xercesc::DOMDocument* fDocument = nullptr;
    xercesc::DOMNode* fNode = nullptr;
};

}  // namespace MvrGdtf::XML
