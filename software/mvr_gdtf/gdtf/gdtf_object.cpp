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

void CheckNodeAttributes(const XmlNode& element, const TextList& required, const TextList& optional)
{
    if (!element) return;
    TMvrStringArray req, opt;
    req.reserve(required.size());
    opt.reserve(optional.size());
    for (const auto& r : required) req.emplace_back(r);
    for (const auto& o : optional) opt.emplace_back(o);
    SceneData::CheckNodeAttributes(element.Ptr(), req, opt);
}

void ReadDoubleAttr(const XmlNode& node, const char* name, double& value)
{
    GdtfTextConvert::ConvertDouble(node.GetAttribute(name), node, value);
}

}  // namespace SceneData
