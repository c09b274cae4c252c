/*
 * Writes the objects of an MVR scene as XML elements and fills them again from such elements.
 * AppendToNode makes the element and passes it to the virtual WriteContent; ReadFromNode checks
 * the element name and passes it to ReadContent. Overrides call their base version first, the
 * writer of SceneDataProviderObj excepted, so shared attributes and children are handled once.
 * Objects own their geometries, children, sources and mappings. Links to classes, focus points,
 * positions and symbol definitions are read only as text into the fUnresolved members; until the
 * matching pointers are set, writing leaves those links out.
 */
#include "mvr_gdtf/mvr/scene_objects.h"

#include "mvr_gdtf/core/check_output.h"
#include "mvr_gdtf/mvr/mvr_scene_file.h"

namespace SceneData {

using MvrGdtf::PrintCheckLine;
using MvrGdtf::PrintStopLineA;
using MvrGdtf::PrintStopLineB;
using MvrGdtf::Math::Point3D;
using MvrGdtf::Math::TransformMatrix;

namespace {

// Gives null when the parent is null or the child cannot be made. Calls can therefore be nested,
// as for Projections and Projection, with one check on the innermost result.
IXMLFileNodePtr AddChild(IXMLFileNodePtr node, const char* name)
{
    IXMLFileNodePtr child;
    if (!node || node->CreateChildNode(MvrString(name), &child) != 0)
        return IXMLFileNodePtr();
    return child;
}

// Does nothing when there is no parent or the child cannot be made. Empty text still makes the
// element, so a caller that wants it left out has to test the text first.
void AddTextChild(IXMLFileNodePtr node, const char* name, const MvrString& text)
{
    if (auto child = AddChild(node, name))
        child->SetNodeValue(text);
}

// The text of the first child of that exact name; `found` tells whether it exists.
MvrString ChildText(IXMLFileNodePtr node, const char* name, bool* found = nullptr)
{
    IXMLFileNodePtr child;
    MvrString text;
    // An element counts as existing even when it holds no text. That is why readers of optional
    // values test the found flag and not whether the text is empty.
    const bool exists = node && node->GetChildNode(MvrString(name), &child) == 0 && child;
    if (exists)
        child->GetNodeValue(text);
    if (found)
        *found = exists;
    return text;
}

// A null parent gives null, so lookups can be chained: without a Sources element, the search for
// Source inside it simply finds nothing.
IXMLFileNodePtr Child(IXMLFileNodePtr node, const char* name)
{
    IXMLFileNodePtr child;
    if (!node || node->GetChildNode(MvrString(name), &child) != 0)
        return IXMLFileNodePtr();
    return child;
}

// The result of the lookup is not passed on, so a caller cannot tell a missing attribute from an
// empty one.
MvrString Attribute(IXMLFileNodePtr node, const char* name)
{
    MvrString value;
    if (node)
        node->GetNodeAttributeValue(MvrString(name), value);
    return value;
}

// Signed values written as their unsigned 32-bit form (-1 as 4294967295).
MvrString UnsignedText(int32_t value)
{
    // The cast to uint32_t comes first because it keeps the 32 bits and drops the sign; widening
    // straight to int64_t would write -1 as -1.
    return MvrString(static_cast<int64_t>(static_cast<uint32_t>(value)));
}

// Digits only, without sign; false past what the number holds.
bool ReadDigits(const std::string& text, int64_t& value)
{
    // Eighteen digits make at most 999999999999999999, below the int64_t limit of about 9.22e18,
    // so the loop cannot overflow. Leading zeros count towards the eighteen.
    if (text.empty() || text.size() > 18)
        return false;
    value = 0;
    // On a bad character the digits before it are already in value: "12x" leaves 12 there and
    // returns false. Callers must go by the result, not by value.
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

}  // namespace

// Brings both written forms to one absolute address. A lone number is taken as it stands, so "600"
// gives 600, and "2.88" gives (2 - 1) * 512 + 88 = 600 as well. Blank text gives 0, and text that
// fits neither form gives kUnreadableDmxAddress, so callers can tell "none" from "not understood".
int64_t ReadDmxAddress(const MvrString& text)
{
    std::string t = text.ToStdString();
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed,
    // so an address on its own line inside the element still reads. Only the ends are trimmed; a
    // space beside the dot makes the address unreadable.
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!t.empty() && space(t.back()))
        t.pop_back();
    size_t first = 0;
    while (first < t.size() && space(t[first]))
        ++first;
    t.erase(0, first);
    if (t.empty())
        return 0;  // no address, as a missing one
    int64_t value = 0;
    // Only the first dot splits the text. In "1.2.3" the second part is "2.3", which ReadDigits
    // refuses because of its dot; ".5" fails on the empty universe.
    const size_t dot = t.find('.');
    if (dot == std::string::npos)
        return ReadDigits(t, value) ? value : kUnreadableDmxAddress;
    // Universe.Address: universes count from 1, addresses 1 to 512 within one.
    int64_t universe = 0;
    // The bound of 2^40 on the universe keeps the product below near 2^49. Without it a universe
    // of eighteen digits times 512 would overflow int64_t. The range tests come after the digit
    // tests because the numbers mean nothing until both parts have been read.
    if (!ReadDigits(t.substr(0, dot), universe) || !ReadDigits(t.substr(dot + 1), value) || universe < 1 ||
        universe > (int64_t(1) << 40) || value < 1 || value > 512)
        return kUnreadableDmxAddress;
    // Universes follow each other without a gap: "1.512" gives 512 and "2.1" gives 513.
    return (universe - 1) * 512 + value;
}

namespace {

// Decides whether the Matrix child can be left out. The offset must be exactly zero, so even a
// tiny shift is written; the axes are compared through IsEqual.
bool IsIdentity(const TransformMatrix& m)
{
    if (m.o.Magnitude() != 0.0)
        return false;
    return m.u.IsEqual(Point3D(1, 0, 0)) && m.v.IsEqual(Point3D(0, 1, 0)) && m.w.IsEqual(Point3D(0, 0, 1));
}

// Shared by placed objects and symbol definitions. An element of another name is reported with the
// caller's checkText and gives null, which the callers skip, so one unknown element does not stop
// the rest from being read.
std::unique_ptr<SceneDataGeoInstanceObj> ReadGeometry(IXMLFileNodePtr node, const MvrString& name,
                                                      MvrSceneFile* exchange, const char* checkText)
{
    if (name == "Geometry3D") {
        auto geometry = std::make_unique<SceneDataGeometryObj>();
        geometry->ReadFromNode(node, exchange);
        return geometry;
    }
    if (name == "Symbol") {
        // The uuid has to be passed to the constructor, since ReadContent never sets the identity
        // of an object.
        auto symbol = std::make_unique<SceneDataSymbolObj>(SceneDataGUID(Attribute(node, "uuid")));
        symbol->ReadFromNode(node, exchange);
        return symbol;
    }
    PrintCheckLine(checkText);
    return nullptr;
}

// Without a Source element the holder stays as it is, so a null source after reading means the
// description had none.
void ReadSource(IXMLFileNodePtr sourceNode, std::unique_ptr<SceneDataSourceObj>& holder, MvrSceneFile* exchange)
{
    if (!sourceNode)
        return;
    // The empty texts and the NDI type are only starting values; ReadFromNode goes over them next.
    if (!holder)
        holder = std::make_unique<SceneDataSourceObj>(MvrString(), MvrString(), eSourceType_NDI);
    holder->ReadFromNode(sourceNode, exchange);
}

}  // namespace

// ---------------------------------------------------------------------------
// Identity

SceneDataGUID::SceneDataGUID(const MvrString& uuidText)
{
    // Empty text is reported but does not stop the construction: the object still becomes an
    // eNormal one, so its type does not show that the text was missing.
    if (uuidText.IsEmpty())
        PrintCheckLine("uuid != \"\"");
    GdtfConverter::ConvertUuid(uuidText, nullptr, fUuid);
    fType = eNormal;
}

SceneDataGUID::SceneDataGUID(const Uuid& uuid) : fUuid(uuid), fType(eNormal) {}

// For identities that are not a real uuid, such as the one NoGuid makes. The text is what
// ToReferenceText gives back for them, and fUuid is not set from it.
SceneDataGUID::SceneDataGUID(ESceneDataGUIDType type, const MvrString& text) : fType(type), fText(text) {}

MvrString SceneDataGUID::ToReferenceText() const
{
    if (fType == eNormal)
        return GdtfConverter::ConvertUuid(fUuid);
    PrintStopLineB("Printig Invalid UUID");
    return fText;
}

// Marks objects that have no uuid of their own, such as geometries, sources, mappings and
// providers. SceneDataObj::WriteContent looks for this type and then writes no uuid attribute.
SceneDataGUID NoGuid() { return SceneDataGUID(eNoGuid, MvrString("eNoGuid")); }

// ---------------------------------------------------------------------------
// Base classes

SceneDataObj::SceneDataObj(const SceneDataGUID& guid) : fGuid(guid) {}
SceneDataObj::~SceneDataObj() = default;

// Both attributes are left out rather than written empty: the uuid for an object made with NoGuid,
// the name when none is set.
void SceneDataObj::WriteContent(IXMLFileNodePtr node, MvrSceneFile*)
{
    if (fGuid.GetType() != eNoGuid)
        node->SetNodeAttributeValue(MvrString("uuid"), fGuid.ToReferenceText());
    if (!fName.IsEmpty())
        node->SetNodeAttributeValue(MvrString("name"), fName);
}

// Reads the name only. The uuid is fixed at construction, so whoever creates the object must have
// read that attribute beforehand.
void SceneDataObj::ReadContent(IXMLFileNodePtr node, MvrSceneFile*) { fName = Attribute(node, "name"); }

// The element is named by the virtual GetNodeName and filled by the virtual WriteContent, so a
// list of mixed objects can be written through this one call. If the element cannot be made, the
// object and all below it are skipped.
void SceneDataObj::AppendToNode(IXMLFileNodePtr parent, MvrSceneFile* exchange)
{
    if (auto node = AddChild(parent, GetNodeName().ToStdString().c_str()))
        WriteContent(node, exchange);
}

// The node must not be null; it is used without a test. A wrong element name is only reported, and
// the content is read all the same.
void SceneDataObj::ReadFromNode(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    MvrString nameNode;
    node->GetNodeName(nameNode);
    if (!(nameNode == GetNodeName()))
        PrintCheckLine("nameNode == GetNodeName()");
    ReadContent(node, exchange);
}

SceneDataObjWithMatrix::SceneDataObjWithMatrix(const SceneDataGUID& guid) : SceneDataObj(guid) {}
SceneDataObjWithMatrix::~SceneDataObjWithMatrix() = default;

// An existing link is reported and then replaced. AddObject sets the same link itself for siblings
// in a list.
void SceneDataObjWithMatrix::SetNextObject(SceneDataObjWithMatrix* next)
{
    if (fNextObj)
        PrintCheckLine("fNextObj == nullptr");
    fNextObj = next;
}

// Takes ownership. A null geometry is reported and dropped, so the loops over fGeometries can use
// each entry without a test.
void SceneDataObjWithMatrix::AddGeometry(std::unique_ptr<SceneDataGeoInstanceObj> geometry)
{
    if (!geometry) {
        PrintCheckLine("object != nullptr");
        return;
    }
    fGeometries.push_back(std::move(geometry));
}

// Children are appended in the order of the calls: Matrix, Classing, Geometries, ChildList.
// Derived classes call this first and add their own after these, so moving a step changes the
// element order of every placed object.
void SceneDataObjWithMatrix::WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    SceneDataObj::WriteContent(node, exchange);
    // An identity transform needs no element, since ReadContent takes a missing Matrix as a
    // default TransformMatrix.
    if (!IsIdentity(fTransform))
        AddTextChild(node, "Matrix", GdtfConverter::ConvertMatrix(fTransform, false));
    // Classing comes before the geometries, as the scene objects whose elements are in a
    // fixed order have it; those objects must have a Geometries element, empty or not.
    if (fClass)
        AddTextChild(node, "Classing", fClass->getGuid().ToReferenceText());
    const ESceneDataObjectType kind = GetObjectType();
    const bool geometriesRequired = kind == eSceneObject || kind == eTruss || kind == eFocusPoint
                                    || kind == eVideoScreen || kind == eProjector;
    if (!fGeometries.empty() || geometriesRequired) {
        if (auto geometries = AddChild(node, "Geometries"))
            for (const auto& g : fGeometries)
                g->AppendToNode(geometries, exchange);
    }
    // A layer or group writes its list always; the other objects only when they hold any.
    if (!fChildObjs.empty() && GetObjectType() != eLayer && GetObjectType() != eGroup)
        WriteChildList(node, exchange);
}

// Makes the list even when there are no children; callers that want no empty list test for that
// beforehand. Each child writes its own list in turn, so the whole subtree is written by
// recursion.
void SceneDataObjWithMatrix::WriteChildList(IXMLFileNodePtr node, MvrSceneFile* exchange) const
{
    if (auto list = AddChild(node, "ChildList"))
        for (const auto& child : fChildObjs)
            child->AppendToNode(list, exchange);
}

// Meant for a freshly made object: geometries are appended to those already there, not replaced.
// The ChildList is not read here; MvrSceneFile does that in ReadChildList.
void SceneDataObjWithMatrix::ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    SceneDataObj::ReadContent(node, exchange);
    bool hasMatrix = false;
    const MvrString matrix = ChildText(node, "Matrix", &hasMatrix);
    bool everyGroupRead = true;
    if (hasMatrix) {
        // The conversion must stay on the left of the && because it sets everyGroupRead. A matrix
        // that converts only in part therefore counts as unreadable too.
        fTransformReadable = GdtfConverter::ConvertMatrix(matrix, nullptr, fTransform, &everyGroupRead)
                             && everyGroupRead;
    } else {
        // A missing matrix is a valid description, not an unreadable one, so the flag is true
        // here.
        fTransform = TransformMatrix();
        fTransformReadable = true;
    }
    if (auto geometries = Child(node, "Geometries")) {
        TraverseMultiNodes(geometries, MvrString(), [&](IXMLFileNodePtr child, const MvrString& name) {
            if (auto g = ReadGeometry(child, name, exchange, "nodeName == \"Geometry3D\" || nodeName == \"Symbol\""))
                fGeometries.push_back(std::move(g));
        });
    }
    bool hasClass = false;
    // Kept as text because this function has no class object to point to; fClass is left alone.
    const MvrString cls = ChildText(node, "Classing", &hasClass);
    if (hasClass)
        fUnresolvedClass = cls;
}

// Takes ownership and keeps three links in step: the previous sibling's fNextObj, the parent and
// the container. Returns false only for a null object. Adding A and then B to a group leaves A
// pointing to B, and B with no next object set here.
bool SceneDataObjWithMatrix::AddObject(std::unique_ptr<SceneDataObjWithMatrix> object)
{
    if (!object) {
        PrintCheckLine("obj != nullptr");
        return false;
    }
    // Must run before the push_back below: afterwards back() would be the new object itself, which
    // would then be linked to itself, and object would already be moved from.
    if (!fChildObjs.empty()) {
        if (fChildObjs.back()->fNextObj)
            PrintCheckLine("fChildObjs.back()->fNextObj == nullptr");
        fChildObjs.back()->fNextObj = object.get();
    }
    if (object->fParent)
        PrintCheckLine("obj->fInContainer == nullptr");
    object->fParent = this;
    // Null unless this object is a SceneDataGroupObj, while fParent is set for every kind of
    // parent. Code that walks up from a fixture held by a truss has to use fParent.
    object->fInContainer = dynamic_cast<SceneDataGroupObj*>(this);
    fChildObjs.push_back(std::move(object));
    return true;
}

// The base version skips the list for layers and groups, so it is written once here, also when it
// is empty.
void SceneDataGroupObj::WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    SceneDataObjWithMatrix::WriteContent(node, exchange);
    WriteChildList(node, exchange);
}

// ---------------------------------------------------------------------------
// Geometries

SceneDataGeoInstanceObj::SceneDataGeoInstanceObj(const SceneDataGUID& guid, bool isSymbol)
    : SceneDataObjWithMatrix(guid), fIsSymbol(isSymbol)
{
}

SceneDataGeometryObj::SceneDataGeometryObj() : SceneDataGeoInstanceObj(NoGuid(), false) {}

void SceneDataGeometryObj::SetFileName(const MvrString& fileName)
{
    if (fileName.IsEmpty())
        PrintCheckLine("fileName.IsEmpty() == false");
    fFileName = fileName;
}

// Worked out anew on each call, into a member. The returned reference shows the latest result, so
// copy the text if it has to outlast another call. It is empty without an exchange or when the
// path cannot be formed; whether the file exists is not checked.
const MvrString& SceneDataGeometryObj::GetFileFullPath(MvrSceneFile* exchange)
{
    fFullPath.Clear();
    auto file = MvrGdtf::CreateObject<MvrGdtf::Filing::IFileIdentifier>();
    if (exchange && file && file->SetFromFolder(exchange->GetWorkingFolder(), fFileName) == 0)
        file->GetFileFullPath(fFullPath);
    return fFullPath;
}

void SceneDataGeometryObj::WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    SceneDataObjWithMatrix::WriteContent(node, exchange);
    node->SetNodeAttributeValue(MvrString("fileName"), fFileName);
}

void SceneDataGeometryObj::ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    SceneDataObjWithMatrix::ReadContent(node, exchange);
    fFileName = Attribute(node, "fileName");
}

SceneDataSymbolObj::SceneDataSymbolObj(const SceneDataGUID& guid) : SceneDataGeoInstanceObj(guid, true) {}

// A symbol holds no shape of its own, only the uuid of its definition. Without a definition set,
// the symdef attribute is left out.
void SceneDataSymbolObj::WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    SceneDataObjWithMatrix::WriteContent(node, exchange);
    if (fSymDef)
        node->SetNodeAttributeValue(MvrString("symdef"), fSymDef->getGuid().ToReferenceText());
}

// Only the text of the reference is kept; fSymDef stays as it was and has to be set before the
// symbol can write it.
void SceneDataSymbolObj::ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    SceneDataObjWithMatrix::ReadContent(node, exchange);
    fUnresolvedSymDef = Attribute(node, "symdef");
}

// ---------------------------------------------------------------------------
// Sources and mappings

SceneDataSourceObj::SceneDataSourceObj(const MvrString& value, const MvrString& linkedGeometry, ESourceType type)
    : SceneDataObj(NoGuid()), fValue(value), fLinkedGeometry(linkedGeometry), fType(type)
{
}

// The value is the text of the element itself, not an attribute. The linked geometry is left out
// when empty, but the type is always written.
void SceneDataSourceObj::WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    SceneDataObj::WriteContent(node, exchange);
    if (!fLinkedGeometry.IsEmpty())
        node->SetNodeAttributeValue(MvrString("linkedGeometry"), fLinkedGeometry);
    node->SetNodeAttributeValue(MvrString("type"), GdtfConverter::ConvertSourceType(fType));
    node->SetNodeValue(fValue);
}

void SceneDataSourceObj::ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    SceneDataObj::ReadContent(node, exchange);
    fLinkedGeometry = Attribute(node, "linkedGeometry");
    GdtfConverter::ConvertSourceType(Attribute(node, "type"), node.Get(), fType);
    node->GetNodeValue(fValue);
}

// An existing source is changed in place, so pointers to it stay valid; a new one is made only
// when the holder is empty.
void SetSourceOf(std::unique_ptr<SceneDataSourceObj>& holder, const MvrString& value, const MvrString& linkedGeometry,
                 ESourceType type)
{
    if (holder) {
        holder->SetValue(value);
        holder->SetLinkedGeometry(linkedGeometry);
        holder->SetType(type);
    } else {
        holder = std::make_unique<SceneDataSourceObj>(value, linkedGeometry, type);
    }
}

SceneDataMappingObj::SceneDataMappingObj(const SceneDataGUID& linkedDef) : SceneDataObj(NoGuid()), fLinkedDef(linkedDef)
{
}

// The four integers go through UnsignedText, so an fOx of -1 is written as 4294967295. The
// rotation is written as a plain decimal.
void SceneDataMappingObj::WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    SceneDataObj::WriteContent(node, exchange);
    node->SetNodeAttributeValue(MvrString("linkedDef"), fLinkedDef.ToReferenceText());
    AddTextChild(node, "ux", UnsignedText(fUx));
    AddTextChild(node, "uy", UnsignedText(fUy));
    AddTextChild(node, "ox", UnsignedText(fOx));
    AddTextChild(node, "oy", UnsignedText(fOy));
    AddTextChild(node, "rz", GdtfConverter::ConvertDouble(fRz));
}

// The children are converted without asking whether they exist, so a missing one reaches the
// converter as empty text. The node is handed along with each conversion.
void SceneDataMappingObj::ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    SceneDataObj::ReadContent(node, exchange);
    fLinkedDef = SceneDataGUID(Attribute(node, "linkedDef"));
    GdtfConverter::ConvertInteger(ChildText(node, "ux"), node.Get(), fUx);
    GdtfConverter::ConvertInteger(ChildText(node, "uy"), node.Get(), fUy);
    GdtfConverter::ConvertInteger(ChildText(node, "ox"), node.Get(), fOx);
    GdtfConverter::ConvertInteger(ChildText(node, "oy"), node.Get(), fOy);
    GdtfConverter::ConvertDouble(ChildText(node, "rz"), node.Get(), fRz);
}

// ---------------------------------------------------------------------------
// Fixture

SceneDataFixtureObj::SceneDataFixtureObj(const SceneDataGUID& guid) : SceneDataObjWithMatrix(guid) {}

// Null is reported but still stored, which clears the link; WriteContent then leaves out the Focus
// child. SetPosition works the same way.
void SceneDataFixtureObj::SetFocusPoint(SceneDataFocusPointObj* ptr)
{
    if (!ptr)
        PrintCheckLine("ptr != nullptr");
    fFocusPoint = ptr;
}

void SceneDataFixtureObj::SetPosition(SceneDataPositionObj* ptr)
{
    if (!ptr)
        PrintCheckLine("ptr != nullptr");
    fPosition = ptr;
}

// Keeps one address per break: a second one with the same break id is reported and dropped, so the
// first wins. ReadContent fills the list directly and does not pass through this test.
void SceneDataFixtureObj::AddAddress(const SceneDataDmxAddress& address)
{
    for (const auto& a : fAddresses) {
        if (a.fBreakId == address.fBreakId) {
            PrintStopLineA("Duplicated Break Ids for one fixture adress");
            return;
        }
    }
    fAddresses.push_back(address);
}

// The pointers are borrowed; the fixture keeps ownership, and they are good only as long as it
// lives.
std::vector<SceneDataMappingObj*> SceneDataFixtureObj::GetMappings() const
{
    std::vector<SceneDataMappingObj*> out;
    for (const auto& m : fMappings)
        out.push_back(m.get());
    return out;
}

// The returned mapping belongs to the fixture. It stays in place when more are added, since the
// vector moves only the owning pointers.
SceneDataMappingObj* SceneDataFixtureObj::AddMapping(const SceneDataGUID& linkedDef)
{
    fMappings.push_back(std::make_unique<SceneDataMappingObj>(linkedDef));
    return fMappings.back().get();
}

// The stored gobo name has no extension, so ".png" is added here: "star" is looked for as
// "star.png". Unlike a geometry's path, this one is given only when the file exists on disk;
// otherwise the text is empty. The next call overwrites the returned reference.
const MvrString& SceneDataFixtureObj::GetGoboFullPath(MvrSceneFile* exchange)
{
    fGoboFullPath.Clear();
    auto file = MvrGdtf::CreateObject<MvrGdtf::Filing::IFileIdentifier>();
    if (exchange && file && file->SetFromFolder(exchange->GetWorkingFolder(), fGobo + MvrString(".png")) == 0) {
        bool exists = false;
        file->ExistsOnDisk(exists);
        if (exists)
            file->GetFileFullPath(fGoboFullPath);
    }
    return fGoboFullPath;
}

void SceneDataFixtureObj::WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    SceneDataObjWithMatrix::WriteContent(node, exchange);
    if (!fMultipatch.IsEmpty())
        node->SetNodeAttributeValue(MvrString("multipatch"), fMultipatch);
    AddTextChild(node, "GDTFSpec", fGdtfSpec);
    AddTextChild(node, "GDTFMode", fGdtfMode);
    if (fFocusPoint)
        AddTextChild(node, "Focus", fFocusPoint->getGuid().ToReferenceText());
    if (fPosition)
        AddTextChild(node, "Position", fPosition->getGuid().ToReferenceText());
    // Addresses is written even when the fixture has none, and so is Mappings further down. Each
    // address goes out as its absolute number, so one read as "2.5" is written as 517.
    if (auto addresses = AddChild(node, "Addresses")) {
        for (const auto& a : fAddresses) {
            if (auto address = AddChild(addresses, "Address")) {
                address->SetNodeAttributeValue(MvrString("break"), MvrString(a.fBreakId));
                address->SetNodeValue(MvrString(a.fAbsoluteAddress));
            }
        }
    }
    AddTextChild(node, "FixtureID", fFixtureId);
    if (!fFixtureIdNumeric.IsEmpty())
        AddTextChild(node, "FixtureIDNumeric", fFixtureIdNumeric);
    AddTextChild(node, "UnitNumber", GdtfConverter::ConvertInteger(fUnitNumber));
    AddTextChild(node, "FixtureTypeId", GdtfConverter::ConvertInteger(static_cast<int32_t>(fFixtureTypeId)));
    // Keeps the low 32 bits and takes them as a signed number, the width ConvertInteger is given
    // here; -1 stays -1.
    AddTextChild(node, "CustomId",
                 GdtfConverter::ConvertInteger(static_cast<int32_t>(static_cast<uint32_t>(fCustomId & 0xFFFFFFFF))));
    AddTextChild(node, "Color", GdtfConverter::ConvertColor(fColor));
    // The rotation belongs to the gobo element, so without a gobo name it is not written at all.
    if (!fGobo.IsEmpty()) {
        if (auto gobo = AddChild(node, "Gobo")) {
            gobo->SetNodeAttributeValue(MvrString("rotation"), GdtfConverter::ConvertDouble(fGoboRotation));
            gobo->SetNodeValue(fGobo);
        }
    }
    AddTextChild(node, "CastShadow", GdtfConverter::ConvertBool(fCastShadow));
    if (auto mappings = AddChild(node, "Mappings"))
        for (const auto& m : fMappings)
            m->AppendToNode(mappings, exchange);
    // The fixture's spec is handed over for packing while it is being written, so this call cannot
    // be relied on to have registered it until the scene description has been written.
    if (exchange)
        exchange->AddGdtfSpecToPack(fGdtfSpec);
}

// Expects a fresh fixture, as addresses and mappings are appended. Text fields are overwritten
// even when their child is missing, while numbers, colour and shadow are converted only when found
// and otherwise keep the value they had.
void SceneDataFixtureObj::ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    SceneDataObjWithMatrix::ReadContent(node, exchange);
    SceneDataFixtureObj* self = this;
    GdtfConverter::Node n = node.Get();
    fGdtfSpec = ChildText(node, "GDTFSpec");
    fGdtfMode = ChildText(node, "GDTFMode");
    fFixtureId = ChildText(node, "FixtureID");
    fFixtureIdNumeric = ChildText(node, "FixtureIDNumeric");
    fMultipatch = Attribute(node, "multipatch");
    fUnresolvedFocus = ChildText(node, "Focus");
    fUnresolvedPosition = ChildText(node, "Position");
    bool found = false;
    MvrString text = ChildText(node, "UnitNumber", &found);
    if (found)
        GdtfConverter::ConvertInteger(text, n, fUnitNumber);
    text = ChildText(node, "FixtureTypeId", &found);
    if (found)
        GdtfConverter::ConvertInteger(text, n, fFixtureTypeId);
    text = ChildText(node, "CustomId", &found);
    if (found)
        GdtfConverter::ConvertInteger(text, n, fCustomId);
    TraverseNodes(node, MvrString("Addresses"), MvrString("Address"), [self](IXMLFileNodePtr address) {
        MvrString value, brk;
        address->GetNodeValue(value);
        address->GetNodeAttributeValue(MvrString("break"), brk);
        // The text as written is kept beside the number, because the number alone no longer shows
        // which form was used or what an unreadable address said.
        self->fAddresses.emplace_back(ReadDmxAddress(value), static_cast<int64_t>(brk.ToInteger()), value.ToStdString());
    });
    text = ChildText(node, "Color", &found);
    if (found)
        GdtfConverter::ConvertColor(text, n, fColor);
    if (auto gobo = Child(node, "Gobo")) {
        gobo->GetNodeValue(fGobo);
        GdtfConverter::ConvertDouble(Attribute(gobo, "rotation"), gobo.Get(), fGoboRotation);
    }
    text = ChildText(node, "CastShadow", &found);
    if (found)
        GdtfConverter::ConvertBool(text, n, fCastShadow);
    TraverseNodes(node, MvrString("Mappings"), MvrString("Mapping"), [self, exchange](IXMLFileNodePtr mapping) {
        // NoGuid only fills the constructor's argument; ReadContent replaces it with the linkedDef
        // attribute.
        auto m = std::make_unique<SceneDataMappingObj>(NoGuid());
        m->ReadFromNode(mapping, exchange);
        self->fMappings.push_back(std::move(m));
    });
}

// ---------------------------------------------------------------------------
// Video screens, projectors

void SceneDataVideoScreenObj::SetVideoSource(const MvrString& value, const MvrString& linkedGeometry, ESourceType type)
{
    SetSourceOf(fSource, value, linkedGeometry, type);
}

// The Sources element is written even when no source is set, and then stays empty.
void SceneDataVideoScreenObj::WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    SceneDataObjWithMatrix::WriteContent(node, exchange);
    auto sources = AddChild(node, "Sources");
    if (sources && fSource)
        fSource->AppendToNode(sources, exchange);
}

void SceneDataVideoScreenObj::ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    SceneDataObjWithMatrix::ReadContent(node, exchange);
    // Child passes null along, so a missing Sources element ends in ReadSource with nothing to
    // read. Only one Source is taken, as the object holds just one.
    ReadSource(Child(Child(node, "Sources"), "Source"), fSource, exchange);
}

void SceneDataProjectorObj::SetVideoSource(const MvrString& value, const MvrString& linkedGeometry, ESourceType type)
{
    SetSourceOf(fSource, value, linkedGeometry, type);
}

void SceneDataProjectorObj::WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    SceneDataObjWithMatrix::WriteContent(node, exchange);
    // Both levels are written even without a source, because ScaleHandling also lives in
    // Projection. Should either fail to be made, the steps below do nothing, as AddTextChild
    // accepts a null node.
    auto projection = AddChild(AddChild(node, "Projections"), "Projection");
    if (projection && fSource)
        fSource->AppendToNode(projection, exchange);
    AddTextChild(projection, "ScaleHandling", GdtfConverter::ConvertScaleHandling(fScaleHandling));
}

void SceneDataProjectorObj::ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    SceneDataObjWithMatrix::ReadContent(node, exchange);
    auto projection = Child(Child(node, "Projections"), "Projection");
    ReadSource(Child(projection, "Source"), fSource, exchange);
    bool found = false;
    // The flag can be true only if projection exists, so the Get below is never reached with a
    // null one.
    const MvrString scale = ChildText(projection, "ScaleHandling", &found);
    if (found)
        GdtfConverter::ConvertScaleHandling(scale, projection.Get(), fScaleHandling);
}

// ---------------------------------------------------------------------------
// AUX entries

void SceneDataSymDefObj::AddGeometry(std::unique_ptr<SceneDataGeoInstanceObj> geometry)
{
    // Takes ownership in every case: a geometry that is refused is destroyed on return. Only
    // symbols and geometry objects are let in, the two kinds ReadGeometry can make, so that what
    // is written can be read again.
    if (!geometry) {
        PrintCheckLine("object != nullptr");
        return;
    }
    if (geometry->GetObjectType() != eSymbol && geometry->GetObjectType() != eGeometryObj) {
        PrintCheckLine("object->GetObjectType() == eSymbol || object->GetObjectType() == eGeometryObj");
        return;
    }
    fGeometries.push_back(std::move(geometry));
}

void SceneDataSymDefObj::WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    SceneDataObj::WriteContent(node, exchange);
    if (auto list = AddChild(node, "ChildList")) {
        for (const auto& g : fGeometries) {
            if (g->GetObjectType() != eSymbol && g->GetObjectType() != eGeometryObj)
                PrintCheckLine("geometry->GetObjectType() == eSymbol || geometry->GetObjectType() == eGeometryObj");
            g->AppendToNode(list, exchange);
        }
    }
}

void SceneDataSymDefObj::ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    SceneDataObj::ReadContent(node, exchange);
    TraverseMultiNodes(node, MvrString("ChildList"), [&](IXMLFileNodePtr child, const MvrString& name) {
        if (auto g = ReadGeometry(child, name, exchange,
                                  "childNodeName == \"Geometry3D\" || childNodeName == \"Symbol\""))
            fGeometries.push_back(std::move(g));
    });
}

// Goes through SetSourceOf, so calling it again changes the existing source instead of adding a
// second one.
void SceneDataMappingDefinitionObj::SetSource(const MvrString& value, const MvrString& linkedGeometry, ESourceType type)
{
    SetSourceOf(fSource, value, linkedGeometry, type);
}

void SceneDataMappingDefinitionObj::WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    SceneDataObj::WriteContent(node, exchange);
    AddTextChild(node, "SizeX", UnsignedText(fSizeX));
    AddTextChild(node, "SizeY", UnsignedText(fSizeY));
    // A definition without a source writes none rather than failing.
    if (fSource)
        fSource->AppendToNode(node, exchange);
    AddTextChild(node, "ScaleHandling", GdtfConverter::ConvertScaleHandling(fScaleHandling));
}

void SceneDataMappingDefinitionObj::ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    SceneDataObj::ReadContent(node, exchange);
    GdtfConverter::ConvertInteger(ChildText(node, "SizeX"), node.Get(), fSizeX);
    GdtfConverter::ConvertInteger(ChildText(node, "SizeY"), node.Get(), fSizeY);
    ReadSource(Child(node, "Source"), fSource, exchange);
    bool found = false;
    const MvrString scale = ChildText(node, "ScaleHandling", &found);
    if (found)
        GdtfConverter::ConvertScaleHandling(scale, node.Get(), fScaleHandling);
}

// ---------------------------------------------------------------------------
// User data

SceneDataProviderObj::SceneDataProviderObj(const MvrString& provider, const MvrString& version)
    : SceneDataObj(NoGuid()), fVersion(version), fProvider(provider)
{
}

// Keys and values are parallel arrays: index i in one belongs to index i in the other. Both must
// grow together, since WriteContent takes its count from the keys and indexes the values with it.
// Repeated keys are kept as separate entries.
void SceneDataProviderObj::AddEntry(const MvrString& key, const MvrString& value)
{
    fKeyArr.push_back(key);
    fDataArr.push_back(value);
}

// An index past the end is reported and gives empty text, which looks the same as an empty key, so
// loop within the number of entries. GetValueAt behaves alike for values.
MvrString SceneDataProviderObj::GetKeyAt(size_t at) const
{
    if (at >= fKeyArr.size())
        PrintCheckLine("at < fKeyArr.size()");
    if (at >= fDataArr.size())
        PrintCheckLine("at < fDataArr.size()");
    return at < fKeyArr.size() ? fKeyArr[at] : MvrString();
}

MvrString SceneDataProviderObj::GetValueAt(size_t at) const
{
    if (at >= fKeyArr.size())
        PrintCheckLine("at < fKeyArr.size()");
    if (at >= fDataArr.size())
        PrintCheckLine("at < fDataArr.size()");
    return at < fDataArr.size() ? fDataArr[at] : MvrString();
}

// Does not call the base version, so neither a uuid nor a name attribute is written for a
// provider.
void SceneDataProviderObj::WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    (void)exchange;
    node->SetNodeAttributeValue(MvrString("provider"), fProvider);
    node->SetNodeAttributeValue(MvrString("ver"), fVersion);
    for (size_t i = 0; i < fKeyArr.size(); ++i) {
        if (auto entry = AddChild(node, "Entry")) {
            entry->SetNodeAttributeValue(MvrString("key"), fKeyArr[i]);
            entry->SetNodeValue(fDataArr[i]);
        }
    }
}

void SceneDataProviderObj::ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange)
{
    SceneDataObj::ReadContent(node, exchange);
    fProvider = Attribute(node, "provider");
    fVersion = Attribute(node, "ver");
    // Entries are added in document order to those already present, so reading into a provider
    // that has entries extends it.
    TraverseNodes(node, MvrString(), MvrString("Entry"), [this](IXMLFileNodePtr entry) {
        MvrString value;
        entry->GetNodeValue(value);
        AddEntry(Attribute(entry, "key"), value);
    });
}

}  // namespace SceneData
