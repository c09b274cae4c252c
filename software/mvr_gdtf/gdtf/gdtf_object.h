#pragma once
// Base of every element class of a fixture type description, with the walks over
// child elements and the attribute check that every reader shares.

#include "mvr_gdtf/gdtf/gdtf_enums.h"
#include "mvr_gdtf/gdtf/gdtf_support.h"
#include "mvr_gdtf/gdtf/gdtf_values.h"
#include "mvr_gdtf/gdtf/gdtf_xml.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace SceneData {

// Plain accessors: a getter and a setter that stores the value.
#define GDTF_PROP(Type, Name, member) \
    Type Get##Name() const { return member; } \
    void Set##Name(Type value) { member = value; }
#define GDTF_TEXT(Name, member) \
    const std::string& Get##Name() const { return member; } \
    void Set##Name(const std::string& value) { member = value; }

template <class T>
using OwnedList = std::vector<std::unique_ptr<T>>;

using TextList = std::vector<std::string>;

class GdtfObject {
public:
    GdtfObject() = default;
    virtual ~GdtfObject() = default;
    GdtfObject(const GdtfObject&) = delete;
    GdtfObject& operator=(const GdtfObject&) = delete;

    virtual EGdtfObjectType GetObjectType() const = 0;
    // The text by which other elements name this one.
    virtual std::string GetNodeReference();
    virtual std::string GetNodeName() const = 0;

    // Creates a child element named GetNodeName() in the container and writes into it.
    void AppendToNode(const XmlNode& container);
    // Reads this object from its element, then checks the element's attributes.
    void ReadFromNode(const XmlNode& node);

    const XmlNode& GetNode() const { return fNode; }
    void* GetUserData() const { return fUserData; }
    void SetUserData(void* data) { fUserData = data; }

protected:
    virtual void WriteContent(const XmlNode&) {}
    virtual void ReadContent(const XmlNode&) {}
    virtual void CheckAttributes(const XmlNode&) {}

private:
    void* fUserData = nullptr;
    XmlNode fNode;
};

// Calls back for each child element of the container whose name equals the item
// name (case ignored). An empty container name means the element itself.
void TraverseNodes(const XmlNode& element, const char* containerName, const char* itemName,
                   const std::function<void(const XmlNode&)>& callback);
// Calls back for every child element of the container with its name.
void TraverseMultiNodes(const XmlNode& element, const char* containerName,
                        const std::function<void(const XmlNode&, const std::string&)>& callback);
// Records a missing required attribute (kind 0) and an attribute in neither list (kind 1).
void CheckNodeAttributes(const XmlNode& element, const TextList& required, const TextList& optional);

// Shorthands of the readers: an absent attribute leaves numbers as they were.
void ReadDoubleAttr(const XmlNode& node, const char* name, double& value);

// Creates, reads and appends one child object per matching element.
template <class T, class Make>
void ReadList(const XmlNode& node, const char* container, const char* item, OwnedList<T>& list, Make make)
{
    TraverseNodes(node, container, item, [&](const XmlNode& child) {
        std::unique_ptr<T> obj = make();
        obj->ReadFromNode(child);
        list.push_back(std::move(obj));
    });
}

// Writes a list into a new container element (created even for an empty list).
template <class T>
void WriteListInContainer(const XmlNode& node, const char* container, const OwnedList<T>& list)
{
    XmlNode c = node.CreateChild(container);
    if (!c) return;
    for (const auto& obj : list) obj->AppendToNode(c);
}

template <class T>
void WriteListDirect(const XmlNode& node, const OwnedList<T>& list)
{
    for (const auto& obj : list) obj->AppendToNode(node);
}

template <class T>
std::vector<T*> PointersOf(const OwnedList<T>& list)
{
    std::vector<T*> out;
    out.reserve(list.size());
    for (const auto& p : list) out.push_back(p.get());
    return out;
}

// Forward declarations of the model.
class GdtfFixture;
class GdtfActivationGroup;
class GdtfFeatureGroup;
class GdtfFeature;
class GdtfAttribute;
class GdtfSubPhysicalUnit;
class GdtfWheel;
class GdtfWheelSlot;
class GdtfModel;
class GdtfGeometry;
class GdtfGeometryReference;
class GdtfPhysicalDescriptions;
class GdtfPhysicalEmitter;
class GdtfFilter;
class GdtfColorSpace;
class GdtfGamut;
class GdtfDMXProfile;
class GdtfDmxMode;
class GdtfDmxChannel;
class GdtfDmxLogicalChannel;
class GdtfDmxChannelFunction;
class GdtfDmxChannelSet;
class GdtfDmxSubChannelSet;
class GdtfDmxRelation;
class GdtfMacro;

}  // namespace SceneData
