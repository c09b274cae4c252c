#pragma once
// The fixture type model's view of the library's XML layer: a handle on one
// element with UTF-8 texts, and a document read from and written to memory.

#include "mvr_gdtf/core/xml_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace SceneData {

class XmlNode {
public:
    XmlNode() = default;
    explicit XmlNode(MvrGdtf::Filing::IXMLFileNodePtr node) : fNode(std::move(node)) {}

    explicit operator bool() const { return static_cast<bool>(fNode); }
    MvrGdtf::Filing::IXMLFileNode* Raw() const { return fNode.Get(); }
    const MvrGdtf::Filing::IXMLFileNodePtr& Ptr() const { return fNode; }

    std::string GetNodeName() const;
    // Exact, case-sensitive attribute name. A missing attribute gives false and an empty value.
    bool GetAttribute(const char* name, std::string& value) const;
    std::string GetAttribute(const char* name) const;
    void SetAttribute(const char* name, const std::string& value) const;
    std::vector<std::string> GetAttributeNames() const;

    // A new element appended at the end; a null handle when it cannot be made.
    XmlNode CreateChild(const char* name) const;
    // The first child element named exactly so.
    XmlNode FindChild(const char* name) const;
    XmlNode FirstChildElement() const;
    XmlNode NextSiblingElement() const;

private:
    MvrGdtf::Filing::IXMLFileNodePtr fNode;
};

class XmlDocument {
public:
    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;
    // Parses UTF-8 text; returns whether a root element was read.
    bool Parse(const std::string& bytes);
    bool Parse(const uint8_t* bytes, size_t length);
    // Whether the last parse was refused for a text or tree beyond the description budget.
    bool ExceededBudget() const;
    bool CreateNew(const char* rootName);
    XmlNode Root() const;
    // Pretty printed UTF-8 with CR LF line ends.
    bool Serialize(std::string& out) const;

private:
    MvrGdtf::Filing::IXMLFilePtr fFile;
};

}  // namespace SceneData
