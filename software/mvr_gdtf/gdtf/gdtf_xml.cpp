/*
 * Wraps the library's XML interfaces in handles that can be used without testing each step. A node
 * handle may be null: reads on it give empty results, SetAttribute does nothing, and a search from
 * it gives another null handle, so calls can be chained. The library reports success as zero,
 * which is turned here into a bool or a null handle. A document has to be filled by Parse or
 * CreateNew before Root gives an element to work on.
 */
#include "mvr_gdtf/gdtf/gdtf_xml.h"

#include "mvr_gdtf/core/xml_file_impl.h"

using MvrGdtf::MvrString;
using MvrGdtf::Filing::IXMLFileNode;
using MvrGdtf::Filing::IXMLFileNodePtr;

namespace SceneData {

std::string XmlNode::GetNodeName() const
{
    MvrString name;
    if (fNode) fNode->GetNodeName(name);
    return name.ToStdString();
}

bool XmlNode::GetAttribute(const char* name, std::string& value) const
{
    value.clear();
    if (!fNode) return false;
    if (fNode->GetNodeAttributeValueUtf8(name, value) != 0) {
        // Cleared again so that nothing a failed call may have put there reaches the caller.
        value.clear();
        return false;
    }
    return true;
}

std::string XmlNode::GetAttribute(const char* name) const
{
    std::string v;
    // The result flag is dropped, so a missing attribute and an empty one look the same; use the
    // other overload to tell them apart.
    GetAttribute(name, v);
    return v;
}

void XmlNode::SetAttribute(const char* name, const std::string& value) const
{
    // The method is const because the handle stays the same; the element behind it does change.
    if (fNode) fNode->SetNodeAttributeValue(MvrString(name), MvrString(value));
}

std::vector<std::string> XmlNode::GetAttributeNames() const
{
    std::vector<std::string> out;
    if (!fNode) return out;
    std::vector<MvrString> names;
    fNode->GetNodeAttributes(names);
    out.reserve(names.size());
    for (const auto& n : names) out.push_back(n.ToStdString());
    return out;
}

XmlNode XmlNode::CreateChild(const char* name) const
{
    IXMLFileNodePtr child;
    if (!fNode || fNode->CreateChildNode(MvrString(name), &child) != 0) return XmlNode();
    return XmlNode(child);
}

XmlNode XmlNode::FindChild(const char* name) const
{
    IXMLFileNodePtr child;
    if (!fNode || fNode->GetChildNode(MvrString(name), &child) != 0) return XmlNode();
    return XmlNode(child);
}

XmlNode XmlNode::FirstChildElement() const
{
    IXMLFileNodePtr child;
    if (!fNode || fNode->GetFirstChildNode(&child) != 0) return XmlNode();
    return XmlNode(child);
}

XmlNode XmlNode::NextSiblingElement() const
{
    IXMLFileNodePtr next;
    if (!fNode || fNode->GetNextSiblingNode(&next) != 0) return XmlNode();
    return XmlNode(next);
}

XmlDocument::XmlDocument() : fFile(MvrGdtf::CreateObject<MvrGdtf::Filing::IXMLFile>()) {}

XmlDocument::~XmlDocument() = default;

bool XmlDocument::Parse(const std::string& bytes)
{
    return Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool XmlDocument::Parse(const uint8_t* bytes, size_t length)
{
    if (!fFile) return false;
    // The model reads elements and their values; layout white space is not kept.
    // The text is parsed where it lies, without a buffer copy between.
    if (auto* impl = dynamic_cast<MvrGdtf::XML::CXMLFileImpl*>(fFile.Get())) {
        // Must be set before the read, as it governs how that read treats white space.
        impl->SetDropsLayoutWhitespace(true);
        if (impl->ReadXMLFromBytes(bytes, length) != 0) return false;
        return static_cast<bool>(Root());
    }
    // Any other implementation of the file interface is read through a buffer, without the white
    // space setting.
    MvrGdtf::XML::IXMLFileIOBufferImpl buffer;
    buffer.SetData(bytes, length);
    if (fFile->ReadXMLFromBuffer(&buffer, 0) != 0) return false;
    // A read that succeeds but leaves no root element still counts as a failure.
    return static_cast<bool>(Root());
}

bool XmlDocument::ExceededBudget() const
{
    const auto* impl = dynamic_cast<const MvrGdtf::XML::CXMLFileImpl*>(fFile.Get());
    // False also for an implementation that is not CXMLFileImpl, so false alone does not mean that
    // the parse succeeded.
    return impl && impl->ExceededBudget();
}

bool XmlDocument::CreateNew(const char* rootName)
{
    return fFile && fFile->CreateNewXMLDocument(MvrString(rootName)) == 0;
}

XmlNode XmlDocument::Root() const
{
    IXMLFileNodePtr root;
    if (!fFile || fFile->GetRootNode(&root) != 0) return XmlNode();
    return XmlNode(root);
}

bool XmlDocument::Serialize(std::string& out) const
{
    out.clear();
    if (!fFile) return false;
    MvrGdtf::XML::IXMLFileIOBufferImpl buffer;
    if (fFile->WriteXMLToBuffer(&buffer, 0) != 0) return false;
    size_t size = 0;
    buffer.GetDataSize(size);
    // An empty buffer leaves the text empty and still returns true.
    if (size && buffer.GetData()) out.assign(reinterpret_cast<const char*>(buffer.GetData()), size);
    return true;
}

}  // namespace SceneData
