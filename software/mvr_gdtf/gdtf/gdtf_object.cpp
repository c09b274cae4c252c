/*
 * Carries out the steps that all elements share when they are read from or written to XML, leaving
 * the content to virtual methods. It also wraps the library's walks over child nodes so that
 * callbacks get XmlNode and std::string, and compares an element's attributes with the names its
 * class expects. Attribute problems are added to the error container of GdtfParsingError and do
 * not stop the reading.
 */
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
    // An object is expected to be tied to one element. Reading sets fNode too, so an object that
    // was read, or already written, does not meet this condition.
    Check(!fNode, "fNode == nullptr");
    fNode = child;
    WriteContent(child);
}

void GdtfObject::ReadFromNode(const XmlNode& node)
{
    fNode = node;
    Check(TextEquals(node.GetNodeName(), GetNodeName()), "nodeName == GetNodeName()");
    ReadContent(node);
    // Runs after ReadContent, so errors about attribute names follow those the content adds.
    CheckAttributes(node);
}

void TraverseNodes(const XmlNode& element, const char* containerName, const char* itemName,
                   const std::function<void(const XmlNode&)>& callback)
{
    if (!element) return;
    // The argument types select the library's overload, so this is not a recursive call.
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
bool SameAttributeNameWide(const MvrGdtf::MvrString& present, const std::string& name)
{
    const char16_t* p = present.GetWidePtr();
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // A zero in the name must leave the loop here: it would match the terminator of p, and the
        // next step would read past the end.
        if (c == 0 || c >= 0x80) return present == MvrGdtf::MvrString(name);
        const char16_t lower = c >= 'A' && c <= 'Z' ? char16_t(c + 32) : char16_t(c);
        // Also stops at the end of a shorter text: for "Low" against "Lower", p[3] is 0 and
        // differs from 'e'.
        if (MvrGdtf::MvrString::ToLowerUnit(p[i]) != lower) return false;
    }
    // Rejects a longer text that merely starts with the name, such as "Name2" against "Name".
    return p[name.size()] == 0;
}

bool IsPlainAscii(const std::string& text)
{
    for (const char c : text)
        if (c == 0 || static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The same compare on the UTF-8 names the document hands out; only a name outside
// ASCII takes the wide way.
bool SameAttributeName(const std::string& present, bool presentAscii, const std::string& name, bool nameAscii)
{
    if (!presentAscii || !nameAscii)
        return SameAttributeNameWide(MvrGdtf::MvrString(present), name);
    // Byte lengths can be compared only because both names are ASCII here; changing case cannot
    // alter their length.
    if (present.size() != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (AsciiLower(present[i]) != AsciiLower(name[i])) return false;
    return true;
}

}  // namespace

// As the node helper does it: each required name takes the first attribute of
// that name (reported when there is none), then each optional one; every
// attribute left over is reported as unexpected.
void CheckNodeAttributes(const XmlNode& element, const TextList& required, const TextList& optional)
{
    if (!element) return;
    std::vector<std::string> present;
    element.Ptr()->GetNodeAttributeNamesUtf8(present);
    // Marks attributes already matched, so each one satisfies a single listed name. With Name,
    // name and Foo present, Name required and Length optional, Name takes the first; name and Foo
    // are then reported as unexpected.
    std::vector<bool> taken(present.size(), false);
    std::vector<bool> ascii(present.size());
    for (size_t i = 0; i < present.size(); ++i) ascii[i] = IsPlainAscii(present[i]);
    size_t left = present.size();
    auto takeFirst = [&](const std::string& name) {
        // Most names in the lists are absent: once every attribute is taken, none can match.
        if (left == 0) return false;
        const bool nameAscii = IsPlainAscii(name);
        for (size_t i = 0; i < present.size(); ++i) {
            // Skips without a full compare when two ASCII names differ in length.
            if (taken[i] || (ascii[i] && nameAscii && present[i].size() != name.size())) continue;
            if (SameAttributeName(present[i], ascii[i], name, nameAscii)) {
                taken[i] = true;
                --left;
                return true;
            }
        }
        return false;
    };
    for (const std::string& name : required) {
        // With no attributes left takeFirst returns false, so a required name is still reported as
        // missing.
        if (!takeFirst(name)) {
            GdtfParsingError error(eValueError_MissingAttribute, element.Ptr().Get());
            error.SetErrorMessage(MvrGdtf::MvrString(name));
            GdtfParsingError::AddToErrorContainer(error);
        }
    }
    // The result is ignored, as an absent optional attribute is no error; the call only marks what
    // is present.
    for (const std::string& name : optional) takeFirst(name);
    for (size_t i = 0; i < present.size(); ++i) {
        if (taken[i]) continue;
        GdtfParsingError error(eValueError_UnexpectedAttribute, element.Ptr().Get());
        error.SetErrorMessage(MvrGdtf::MvrString(present[i]));
        GdtfParsingError::AddToErrorContainer(error);
    }
}

void ReadDoubleAttr(const XmlNode& node, const char* name, double& value)
{
    GdtfTextConvert::ConvertDouble(node.GetAttribute(name), node, value);
}

}  // namespace SceneData
