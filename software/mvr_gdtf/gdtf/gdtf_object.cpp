#include "mvr_gdtf/gdtf/gdtf_object.h"

#include "mvr_gdtf/core/node_helpers.h"
#include "mvr_gdtf/gdtf/gdtf_convert.h"

namespace SceneData {

std::string GdtfObject::GetNodeReference()
{
    StopLine("This should be never be executed. You call GetNodeReference on an object that doesn't support this.");
    return std::string();
}

void GdtfObject::AppendToNode(const XmlNode& container)
{
    XmlNode child = container.CreateChild(GetNodeName().c_str());
    if (!child) return;
    Check(!fNode, "fNode == nullptr");
    fNode = child;
    WriteContent(child);
}

void GdtfObject::ReadFromNode(const XmlNode& node)
{
    fNode = node;
    Check(TextEquals(node.GetNodeName(), GetNodeName()), "nodeName == GetNodeName()");
    ReadContent(node);
    CheckAttributes(node);
}

void TraverseNodes(const XmlNode& element, const char* containerName, const char* itemName,
                   const std::function<void(const XmlNode&)>& callback)
{
    if (!element) return;
    SceneData::TraverseNodes(element.Ptr(), MvrGdtf::MvrString(containerName), MvrGdtf::MvrString(itemName),
                             [&callback](IXMLFileNodePtr child) { callback(XmlNode(child)); });
}

void TraverseMultiNodes(const XmlNode& element, const char* containerName,
                        const std::function<void(const XmlNode&, const std::string&)>& callback)
{
    if (!element) return;
    SceneData::TraverseMultiNodes(element.Ptr(), MvrGdtf::MvrString(containerName),
                                  [&callback](IXMLFileNodePtr child, const MvrGdtf::MvrString& name) {
                                      callback(XmlNode(child), name.ToStdString());
                                  });
}

namespace {

// The library's case-insensitive name compare, without building a string for a
// plain ASCII name (every name the readers check is one).
bool SameAttributeName(const MvrGdtf::MvrString& present, const std::string& name)
{
    const char16_t* p = present.GetWidePtr();
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == 0 || c >= 0x80) return present == MvrGdtf::MvrString(name);
        const char16_t lower = c >= 'A' && c <= 'Z' ? char16_t(c + 32) : char16_t(c);
        if (MvrGdtf::MvrString::ToLowerUnit(p[i]) != lower) return false;
    }
    return p[name.size()] == 0;
}

}  // namespace

// As the node helper does it: each required name takes the first attribute of
// that name (reported when there is none), then each optional one; every
// attribute left over is reported as unexpected.
void CheckNodeAttributes(const XmlNode& element, const TextList& required, const TextList& optional)
{
    if (!element) return;
    TMvrStringArray present;
    element.Ptr()->GetNodeAttributes(present);
    std::vector<bool> taken(present.size(), false);
    auto takeFirst = [&](const std::string& name) {
        for (size_t i = 0; i < present.size(); ++i) {
            if (!taken[i] && SameAttributeName(present[i], name)) {
                taken[i] = true;
                return true;
            }
        }
        return false;
    };
    for (const std::string& name : required) {
        if (!takeFirst(name)) {
            GdtfParsingError error(eValueError_MissingAttribute, element.Ptr().Get());
            error.SetErrorMessage(MvrGdtf::MvrString(name));
            GdtfParsingError::AddToErrorContainer(error);
        }
    }
    for (const std::string& name : optional) takeFirst(name);
    for (size_t i = 0; i < present.size(); ++i) {
        if (taken[i]) continue;
        GdtfParsingError error(eValueError_UnexpectedAttribute, element.Ptr().Get());
        error.SetErrorMessage(present[i]);
        GdtfParsingError::AddToErrorContainer(error);
    }
}

void ReadDoubleAttr(const XmlNode& node, const char* name, double& value)
{
    GdtfTextConvert::ConvertDouble(node.GetAttribute(name), node, value);
}

}  // namespace SceneData
