/*
 * Declares the in-memory scene tree that is read from and written to XML nodes. SceneDataObj gives
 * an object its identity, name and the read and write calls; SceneDataObjWithMatrix adds a
 * transform, a class, geometries and owned children, while definitions and other unplaced data
 * derive from SceneDataObj without a transform. Ownership runs down through unique_ptr members,
 * whereas links across the tree (class, symbol definition, focus point, position) are raw pointers
 * whose targets must outlive their users. Some of those links have a companion "unresolved" text
 * beside the pointer. The read and write calls take an MvrSceneFile along with the node.
 */
#pragma once

#include "mvr_gdtf/core/mvr_string.h"
#include "mvr_gdtf/core/node_helpers.h"
#include "mvr_gdtf/core/transform_matrix.h"
#include "mvr_gdtf/core/value_conversions.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace SceneData {

// Only pointers to it are used here, so a declaration is enough; code that calls into the exchange
// must include its full definition.
class MvrSceneFile;

enum ESceneDataGUIDType : int16_t {
    eNormal = 1,
    eNoGuid = 2,
};

// Identity of a scene object: its UUID, or none for objects without one.
class SceneDataGUID
{
public:
    // The single-argument constructors are explicit so that a plain text or Uuid passed to a
    // function taking an identity is a compile error, not a silent conversion.
    explicit SceneDataGUID(const MvrString& uuidText);
    explicit SceneDataGUID(const Uuid& uuid);
    SceneDataGUID(ESceneDataGUIDType type, const MvrString& text);
    ESceneDataGUIDType GetType() const { return fType; }
    const Uuid& GetUuidObj() const { return fUuid; }
    const MvrString& GetText() const { return fText; }
    // Compares the UUID alone. Type and text are ignored, so two identities with the same UUID are
    // equal even where GetType or GetText differ; compare those as well where the difference
    // matters.
    bool operator==(const SceneDataGUID& other) const { return fUuid == other.fUuid; }
    // The text written for this identity: the UUID, or the identity's text.
    MvrString ToReferenceText() const;

private:
    Uuid fUuid;
    ESceneDataGUIDType fType = eNormal;
    MvrString fText;
};

SceneDataGUID NoGuid();

// The sign does not tell whether an object has a transform: eGeometryObj is -4, yet its class
// derives from SceneDataObjWithMatrix just as the fixture's does. Test the class or the exact
// value, not the range.
enum ESceneDataObjectType : int16_t {
    eFixture = 0,
    eLayer = 1,
    eGroup = 2,
    eSymbol = 3,
    eSceneObject = 4,
    eFocusPoint = 5,
    eTruss = 6,
    eVideoScreen = 7,
    eProjector = 8,
    eSymDef = -1,
    eProviderObject = -2,
    ePositionObject = -3,
    eGeometryObj = -4,
    eClassObject = -5,
    eSourceObject = -6,
    eMappingDefinitionObject = -7,
    eMappingObject = -8,
};

// Declared ahead because SceneDataObjWithMatrix points to these types while they derive, directly
// or further up, from classes defined below.
class SceneDataGroupObj;
class SceneDataClassObj;
class SceneDataGeoInstanceObj;

// Abstract base of the scene's objects. With copying deleted there is no implicit move either, so
// an object keeps its address for life, which the raw pointers between objects rely on.
class SceneDataObj
{
public:
    explicit SceneDataObj(const SceneDataGUID& guid);
    SceneDataObj(const SceneDataObj&) = delete;
    SceneDataObj& operator=(const SceneDataObj&) = delete;
    // Virtual because objects are destroyed through unique_ptrs to base classes, such as those in
    // a child list or a geometry array.
    virtual ~SceneDataObj();

    // Pure together with GetNodeName, so a class that leaves either one out stays abstract. A
    // class derived from a concrete one must override both, as the layer does over the group, or
    // it would pass for its base.
    virtual ESceneDataObjectType GetObjectType() const = 0;
    virtual MvrString GetNodeName() const = 0;
    virtual void WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange);
    virtual void ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange);

    const SceneDataGUID& getGuid() const { return fGuid; }
    void SetGuid(const SceneDataGUID& guid) { fGuid = guid; }
    const MvrString& GetName() const { return fName; }
    void SetName(const MvrString& name) { fName = name; }
    // Neither this nor ReadFromNode is virtual; what a subclass can vary is GetNodeName,
    // WriteContent and ReadContent.
    void AppendToNode(IXMLFileNodePtr parent, MvrSceneFile* exchange);
    void ReadFromNode(IXMLFileNodePtr node, MvrSceneFile* exchange);

private:
    SceneDataGUID fGuid;
    MvrString fName;
};

using SceneDataGeoInstanceArray = std::vector<std::unique_ptr<SceneDataGeoInstanceObj>>;

// An object that can be placed in the scene. It owns its children and geometries, and points
// without owning to its container, parent, next object and class.
class SceneDataObjWithMatrix : public SceneDataObj
{
public:
    explicit SceneDataObjWithMatrix(const SceneDataGUID& guid);
    // Destroying fGeometries needs the complete SceneDataGeoInstanceObj, which derives from this
    // class and so cannot be complete yet. The body therefore belongs where that type is fully
    // defined.
    ~SceneDataObjWithMatrix() override;

    void WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;
    void ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;

    // Returns a copy, so changing the result does not move the object; pass the changed matrix
    // back through SetTransformMatrix.
    MvrGdtf::Math::TransformMatrix GetTransformMatrix() const { return fTransform; }
    void SetTransformMatrix(const MvrGdtf::Math::TransformMatrix& matrix)
    {
        fTransform = matrix;
        // A matrix set by code is a real place, so it clears the mark left by an unreadable one.
        // Without this, an object repaired by hand would still report HasReadableTransform as
        // false.
        fTransformReadable = true;
    }
    // False when the object's Matrix was read but could not be read whole: the transform held
    // then is no place the file gives (no Matrix at all is the identity, and readable).
    bool HasReadableTransform() const { return fTransformReadable; }
    // The layer or group whose child list holds the object; null when none does (a fixture,
    // truss or scene object may hold it instead: see GetParent).
    SceneDataGroupObj* GetContainer() const { return fInContainer; }
    SceneDataObjWithMatrix* GetParent() const { return fParent; }
    // Layers and groups hold a child list, and so may fixtures, trusses and scene objects.
    const std::vector<std::unique_ptr<SceneDataObjWithMatrix>>& GetChildren() const { return fChildObjs; }
    // Appends and chains the object; this one owns it from then on.
    bool AddObject(std::unique_ptr<SceneDataObjWithMatrix> object);
    SceneDataObjWithMatrix* GetNextObject() const { return fNextObj; }
    void SetNextObject(SceneDataObjWithMatrix* next);
    SceneDataClassObj* GetClass() const { return fClass; }
    // Assigns the pointer only: the class is not owned, null means none, and the text in
    // fUnresolvedClass stays as it was.
    void SetClass(SceneDataClassObj* cls) { fClass = cls; }
    const MvrString& GetUnresolvedClass() const { return fUnresolvedClass; }
    const SceneDataGeoInstanceArray& GetGeometries() const { return fGeometries; }
    void AddGeometry(std::unique_ptr<SceneDataGeoInstanceObj> geometry);

protected:
    // Const and protected: subclasses call it from their own WriteContent when their children have
    // to be written, and it leaves the list unchanged.
    void WriteChildList(IXMLFileNodePtr node, MvrSceneFile* exchange) const;

private:
    MvrGdtf::Math::TransformMatrix fTransform;
    // Starts true because an object without a Matrix stands at the identity, which counts as
    // readable.
    bool fTransformReadable = true;
    // Separate from fParent because a child held by a fixture, truss or scene object has a parent
    // but no container. Test both before treating an object as top level.
    SceneDataGroupObj* fInContainer = nullptr;
    SceneDataObjWithMatrix* fParent = nullptr;
    // The owning list. Because it holds pointers, children stay at the same address when the
    // vector grows, so links to them remain valid.
    std::vector<std::unique_ptr<SceneDataObjWithMatrix>> fChildObjs;
    // Not owned: the next object belongs to a child list, and deleting it through this pointer
    // would free it twice.
    SceneDataObjWithMatrix* fNextObj = nullptr;
    SceneDataClassObj* fClass = nullptr;
    MvrString fUnresolvedClass;
    SceneDataGeoInstanceArray fGeometries;
};

// Overrides only the writing side; reading uses SceneDataObjWithMatrix::ReadContent. Since the
// layer derives from this class, a cast to SceneDataGroupObj succeeds for both, and GetObjectType
// tells them apart.
class SceneDataGroupObj : public SceneDataObjWithMatrix
{
public:
    using SceneDataObjWithMatrix::SceneDataObjWithMatrix;
    ESceneDataObjectType GetObjectType() const override { return eGroup; }
    MvrString GetNodeName() const override { return MvrString("GroupObject"); }
    void WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;
};

class SceneDataLayerObj : public SceneDataGroupObj
{
public:
    using SceneDataGroupObj::SceneDataGroupObj;
    ESceneDataObjectType GetObjectType() const override { return eLayer; }
    MvrString GetNodeName() const override { return MvrString("Layer"); }
};

// Common base of file geometry and symbols, so that one array can hold both. It is still abstract,
// and as an object with a matrix each instance has a transform of its own besides that of the
// object holding it.
class SceneDataGeoInstanceObj : public SceneDataObjWithMatrix
{
public:
    SceneDataGeoInstanceObj(const SceneDataGUID& guid, bool isSymbol);
    bool IsSymbol() const { return fIsSymbol; }

private:
    // Has no setter, so the kind given to the constructor holds for the object's whole life.
    bool fIsSymbol;
};

class SceneDataGeometryObj : public SceneDataGeoInstanceObj
{
public:
    // Takes no identity, unlike the symbol's constructor; a caller that needs a particular one
    // must use SetGuid afterwards.
    SceneDataGeometryObj();
    ESceneDataObjectType GetObjectType() const override { return eGeometryObj; }
    MvrString GetNodeName() const override { return MvrString("Geometry3D"); }
    void WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;
    void ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;
    const MvrString& GetFileName() const { return fFileName; }
    void SetFileName(const MvrString& fileName);
    // Needs the exchange and is not const, so it cannot be called on a const object as GetFileName
    // can. Copy the result if it has to outlast the geometry.
    const MvrString& GetFileFullPath(MvrSceneFile* exchange);

private:
    MvrString fFileName;
    MvrString fFullPath;
};

class SceneDataSymDefObj;

// A placed use of a shared definition. Several symbols may point to the same SceneDataSymDefObj,
// so a change to that definition shows through all of them.
class SceneDataSymbolObj : public SceneDataGeoInstanceObj
{
public:
    explicit SceneDataSymbolObj(const SceneDataGUID& guid);
    ESceneDataObjectType GetObjectType() const override { return eSymbol; }
    MvrString GetNodeName() const override { return MvrString("Symbol"); }
    void WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;
    void ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;
    // May be null, so check it before use. A definition can itself hold symbols, so following this
    // pointer can lead through several definitions, and the types do not rule out a circle.
    SceneDataSymDefObj* GetSymDef() const { return fSymDef; }
    void SetSymDef(SceneDataSymDefObj* symDef) { fSymDef = symDef; }
    const MvrString& GetUnresolvedSymDef() const { return fUnresolvedSymDef; }

private:
    SceneDataSymDefObj* fSymDef = nullptr;
    MvrString fUnresolvedSymDef;
};

// Has neither a transform nor an identity argument: it is a part owned by a screen, projector or
// mapping definition, not something placed in the scene.
class SceneDataSourceObj : public SceneDataObj
{
public:
    SceneDataSourceObj(const MvrString& value, const MvrString& linkedGeometry, ESourceType type);
    ESceneDataObjectType GetObjectType() const override { return eSourceObject; }
    MvrString GetNodeName() const override { return MvrString("Source"); }
    void WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;
    void ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;
    virtual const MvrString& GetValue() const { return fValue; }
    virtual const MvrString& GetLinkedGeometry() const { return fLinkedGeometry; }
    virtual ESourceType GetType() const { return fType; }
    // Takes the text by value and moves it in, so a caller that passes a temporary or a moved
    // string avoids a copy.
    virtual void SetValue(MvrString value) { fValue = std::move(value); }
    virtual void SetLinkedGeometry(MvrString linkedGeometry) { fLinkedGeometry = std::move(linkedGeometry); }
    virtual void SetType(ESourceType type) { fType = type; }

private:
    MvrString fValue;
    MvrString fLinkedGeometry;
    // Has no default here, unlike the scale handling elsewhere, so the constructor has to set it
    // from its argument.
    ESourceType fType;
};

// Sets or replaces a source owned by `holder` (video screen, projector,
// mapping definition).
void SetSourceOf(std::unique_ptr<SceneDataSourceObj>& holder, const MvrString& value, const MvrString& linkedGeometry,
                 ESourceType type);

class SceneDataMappingObj : public SceneDataObj
{
public:
    // The argument is the identity of the object linked to, not the mapping's own. It is easily
    // mistaken, since the other constructors that take a SceneDataGUID use it for the object
    // itself.
    explicit SceneDataMappingObj(const SceneDataGUID& linkedDef);
    ESceneDataObjectType GetObjectType() const override { return eMappingObject; }
    MvrString GetNodeName() const override { return MvrString("Mapping"); }
    void WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;
    void ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;
    virtual SceneDataGUID GetLinkedDef() const { return fLinkedDef; }
    virtual int32_t GetUx() const { return fUx; }
    virtual int32_t GetUy() const { return fUy; }
    virtual int32_t GetOx() const { return fOx; }
    virtual int32_t GetOy() const { return fOy; }
    virtual double GetRz() const { return fRz; }
    virtual void SetLinkedDef(const SceneDataGUID& linkedDef) { fLinkedDef = linkedDef; }
    virtual void SetUx(int32_t v) { fUx = v; }
    virtual void SetUy(int32_t v) { fUy = v; }
    virtual void SetOx(int32_t v) { fOx = v; }
    virtual void SetOy(int32_t v) { fOy = v; }
    virtual void SetRz(double v) { fRz = v; }

private:
    // An identity rather than a pointer, so a mapping can exist without its target, and the target
    // has to be looked up before use.
    SceneDataGUID fLinkedDef;
    int32_t fUx = 0, fUy = 0, fOx = 0, fOy = 0;
    double fRz = 0.0;
};

class SceneDataFocusPointObj;
class SceneDataPositionObj;

// An address text that is neither an absolute address nor Universe.Address.
constexpr int64_t kUnreadableDmxAddress = -1;
// The absolute address (512 per universe, from 1) of an address text: a whole number, or
// "U.A" for address A (1 to 512) of universe U (from 1); 0 for empty text (no address);
// kUnreadableDmxAddress otherwise.
int64_t ReadDmxAddress(const MvrString& text);

// Plain values with no checks. The text does not follow later changes to fAbsoluteAddress, and it
// is empty unless the creator passes one.
struct SceneDataDmxAddress
{
    // Counts through the universes from 1: address 10 of universe 2 is 1 * 512 + 10 = 522. Going
    // back, subtract 1 first: 521 / 512 + 1 gives universe 2 and 521 % 512 + 1 gives address 10.
    // Without that step 512 would land in universe 2. Rule out 0 (no address) and
    // kUnreadableDmxAddress before doing this.
    int64_t fAbsoluteAddress = 0;
    int64_t fBreakId = 0;
    // As the file writes it, for naming an address that cannot be read.
    std::string fText;
    SceneDataDmxAddress() = default;
    SceneDataDmxAddress(int64_t address, int64_t breakId, std::string text = {})
        : fAbsoluteAddress(address), fBreakId(breakId), fText(std::move(text))
    {
    }
};

// Its place comes from the inherited transform. Focus point and position are separate objects it
// merely points to, and the position type has no matrix at all.
class SceneDataFixtureObj : public SceneDataObjWithMatrix
{
public:
    explicit SceneDataFixtureObj(const SceneDataGUID& guid);
    ESceneDataObjectType GetObjectType() const override { return eFixture; }
    MvrString GetNodeName() const override { return MvrString("Fixture"); }
    void WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;
    void ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;

    const MvrString& GetGdtfSpec() const { return fGdtfSpec; }
    void SetGdtfSpec(const MvrString& v) { fGdtfSpec = v; }
    const MvrString& GetGdtfMode() const { return fGdtfMode; }
    void SetGdtfMode(const MvrString& v) { fGdtfMode = v; }
    // Null when no focus point is linked. The fixture does not own it, nor the position, so
    // neither may be deleted through the fixture.
    SceneDataFocusPointObj* GetFocusPoint() const { return fFocusPoint; }
    void SetFocusPoint(SceneDataFocusPointObj* ptr);
    SceneDataPositionObj* GetPosition() const { return fPosition; }
    void SetPosition(SceneDataPositionObj* ptr);
    const std::vector<SceneDataDmxAddress>& GetAddresses() const { return fAddresses; }
    void AddAddress(const SceneDataDmxAddress& address);
    const MvrString& GetFixtureId() const { return fFixtureId; }
    void SetFixtureId(const MvrString& v) { fFixtureId = v; }
    // The number other tools write beside (or instead of) the text FixtureID; empty when absent.
    const MvrString& GetFixtureIdNumeric() const { return fFixtureIdNumeric; }
    void SetFixtureIdNumeric(const MvrString& v) { fFixtureIdNumeric = v; }
    // The UUID text of the fixture this one is a further patch of; empty when it is a fixture of its own.
    const MvrString& GetMultipatch() const { return fMultipatch; }
    void SetMultipatch(const MvrString& v) { fMultipatch = v; }
    int32_t GetUnitNumber() const { return fUnitNumber; }
    void SetUnitNumber(int32_t v) { fUnitNumber = v; }
    const CieColor& GetColor() const { return fColor; }
    void SetColor(const CieColor& v) { fColor = v; }
    int8_t GetFixtureTypeId() const { return fFixtureTypeId; }
    // The value must fit -128 to 127. A wider integer is narrowed on the way in, so 300 would
    // typically arrive as 44 (300 - 256).
    void SetFixtureTypeId(int8_t v) { fFixtureTypeId = v; }
    int64_t GetCustomId() const { return fCustomId; }
    void SetCustomId(int64_t v) { fCustomId = v; }
    const MvrString& GetGobo() const { return fGobo; }
    void SetGobo(const MvrString& v) { fGobo = v; }
    double GetGoboRotation() const { return fGoboRotation; }
    void SetGoboRotation(double v) { fGoboRotation = v; }
    const MvrString& GetGoboFullPath(MvrSceneFile* exchange);
    bool GetCastShadow() const { return fCastShadow; }
    void SetCastShadow(bool v) { fCastShadow = v; }
    // Gives a new vector of raw pointers while the fixture keeps ownership. Adding to or erasing
    // from the result does not change the fixture; use AddMapping for that.
    std::vector<SceneDataMappingObj*> GetMappings() const;
    // Only the link is given here; the caller sets the remaining numbers, which start at 0,
    // through the returned pointer. The fixture owns the mapping, so do not delete it.
    SceneDataMappingObj* AddMapping(const SceneDataGUID& linkedDef);
    const MvrString& GetUnresolvedFocus() const { return fUnresolvedFocus; }
    const MvrString& GetUnresolvedPosition() const { return fUnresolvedPosition; }

private:
    MvrString fGdtfSpec;
    MvrString fGdtfMode;
    MvrString fGobo;
    double fGoboRotation = 0.0;
    SceneDataFocusPointObj* fFocusPoint = nullptr;
    SceneDataPositionObj* fPosition = nullptr;
    // A list because one fixture may have several addresses, each with its break id. The type
    // itself does not keep break ids unique.
    std::vector<SceneDataDmxAddress> fAddresses;
    MvrString fFixtureId;
    MvrString fFixtureIdNumeric;
    MvrString fMultipatch;
    int32_t fUnitNumber = 0;
    // Used when no colour has been set. No flag records the difference, so a fixture given exactly
    // these values looks the same as one left at the default.
    CieColor fColor{0.312712, 0.329008, 100.0};
    int8_t fFixtureTypeId = 0;
    int64_t fCustomId = 0;
    bool fCastShadow = false;
    // Held by unique_ptr so that pointers handed out by AddMapping and GetMappings survive when
    // the vector grows.
    std::vector<std::unique_ptr<SceneDataMappingObj>> fMappings;
    MvrString fUnresolvedFocus;
    MvrString fUnresolvedPosition;
    MvrString fGoboFullPath;
};

// Adds nothing but its type and node name; its content is read and written entirely by the base
// class.
class SceneDataSceneryObj : public SceneDataObjWithMatrix
{
public:
    using SceneDataObjWithMatrix::SceneDataObjWithMatrix;
    ESceneDataObjectType GetObjectType() const override { return eSceneObject; }
    MvrString GetNodeName() const override { return MvrString("SceneObject"); }
};

// A placed object that lives in the tree and is also pointed to by fixtures. Before removing one,
// clear it from the fixtures that use it, or their pointers dangle.
class SceneDataFocusPointObj : public SceneDataObjWithMatrix
{
public:
    using SceneDataObjWithMatrix::SceneDataObjWithMatrix;
    ESceneDataObjectType GetObjectType() const override { return eFocusPoint; }
    MvrString GetNodeName() const override { return MvrString("FocusPoint"); }
};

class SceneDataTrussObj : public SceneDataObjWithMatrix
{
public:
    using SceneDataObjWithMatrix::SceneDataObjWithMatrix;
    ESceneDataObjectType GetObjectType() const override { return eTruss; }
    MvrString GetNodeName() const override { return MvrString("Truss"); }
};

class SceneDataVideoScreenObj : public SceneDataObjWithMatrix
{
public:
    using SceneDataObjWithMatrix::SceneDataObjWithMatrix;
    ESceneDataObjectType GetObjectType() const override { return eVideoScreen; }
    MvrString GetNodeName() const override { return MvrString("VideoScreen"); }
    void WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;
    void ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;
    // Null until a source has been set or read. The screen keeps ownership; fetch the pointer
    // again after SetVideoSource, which may replace the object behind it.
    virtual SceneDataSourceObj* GetVideoSource() const { return fSource.get(); }
    virtual void SetVideoSource(const MvrString& value, const MvrString& linkedGeometry, ESourceType type);

private:
    std::unique_ptr<SceneDataSourceObj> fSource;
};

// Like the video screen it owns at most one source, but it also carries a scale handling, which
// starts as keep ratio.
class SceneDataProjectorObj : public SceneDataObjWithMatrix
{
public:
    using SceneDataObjWithMatrix::SceneDataObjWithMatrix;
    ESceneDataObjectType GetObjectType() const override { return eProjector; }
    MvrString GetNodeName() const override { return MvrString("Projector"); }
    void WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;
    void ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;
    virtual SceneDataSourceObj* GetVideoSource() const { return fSource.get(); }
    virtual EScaleHandlingType GetScaleHandling() const { return fScaleHandling; }
    virtual void SetVideoSource(const MvrString& value, const MvrString& linkedGeometry, ESourceType type);
    virtual void SetScaleHandling(EScaleHandlingType scale) { fScaleHandling = scale; }

private:
    std::unique_ptr<SceneDataSourceObj> fSource;
    EScaleHandlingType fScaleHandling = eScaleHandlingType_ScaleKeepRatio;
};

// Base for the data that placed objects refer to. Lacking a matrix, such an object cannot go into
// a child list, because AddObject accepts only SceneDataObjWithMatrix. It stays abstract, leaving
// type and node name to its subclasses.
class SceneDataAuxObj : public SceneDataObj
{
public:
    using SceneDataObj::SceneDataObj;
};

class SceneDataSymDefObj : public SceneDataAuxObj
{
public:
    using SceneDataAuxObj::SceneDataAuxObj;
    ESceneDataObjectType GetObjectType() const override { return eSymDef; }
    MvrString GetNodeName() const override { return MvrString("Symdef"); }
    void WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;
    void ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;
    // A separate array from the one in SceneDataObjWithMatrix, which is not a base of this class.
    // Code that walks geometries has to handle both.
    const SceneDataGeoInstanceArray& GetGeometries() const { return fGeometries; }
    void AddGeometry(std::unique_ptr<SceneDataGeoInstanceObj> geometry);

private:
    SceneDataGeoInstanceArray fGeometries;
};

// Carries only identity and name, as does the class object below; a fixture's location is not
// stored here.
class SceneDataPositionObj : public SceneDataAuxObj
{
public:
    using SceneDataAuxObj::SceneDataAuxObj;
    ESceneDataObjectType GetObjectType() const override { return ePositionObject; }
    MvrString GetNodeName() const override { return MvrString("Position"); }
};

class SceneDataClassObj : public SceneDataAuxObj
{
public:
    using SceneDataAuxObj::SceneDataAuxObj;
    ESceneDataObjectType GetObjectType() const override { return eClassObject; }
    MvrString GetNodeName() const override { return MvrString("Class"); }
};

class SceneDataMappingDefinitionObj : public SceneDataAuxObj
{
public:
    using SceneDataAuxObj::SceneDataAuxObj;
    ESceneDataObjectType GetObjectType() const override { return eMappingDefinitionObject; }
    MvrString GetNodeName() const override { return MvrString("MappingDefinition"); }
    void WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;
    void ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;
    virtual int32_t GetSizeX() const { return fSizeX; }
    virtual int32_t GetSizeY() const { return fSizeY; }
    // Null until a source has been set or read, so check it before use; the definition keeps
    // ownership.
    virtual SceneDataSourceObj* GetSource() const { return fSource.get(); }
    virtual EScaleHandlingType GetScaleHandling() const { return fScaleHandling; }
    virtual void SetSizeX(int32_t v) { fSizeX = v; }
    virtual void SetSizeY(int32_t v) { fSizeY = v; }
    virtual void SetSource(const MvrString& value, const MvrString& linkedGeometry, ESourceType type);
    virtual void SetScaleHandling(EScaleHandlingType scale) { fScaleHandling = scale; }

private:
    int32_t fSizeX = 0;
    int32_t fSizeY = 0;
    std::unique_ptr<SceneDataSourceObj> fSource;
    EScaleHandlingType fScaleHandling = eScaleHandlingType_ScaleKeepRatio;
};

// Named key and value entries under a provider and version. Entries are reached by index, not by
// key.
class SceneDataProviderObj : public SceneDataObj
{
public:
    SceneDataProviderObj(const MvrString& provider, const MvrString& version);
    ESceneDataObjectType GetObjectType() const override { return eProviderObject; }
    MvrString GetNodeName() const override { return MvrString("Data"); }
    void WriteContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;
    void ReadContent(IXMLFileNodePtr node, MvrSceneFile* exchange) override;
    const MvrString& GetProvider() const { return fProvider; }
    const MvrString& GetVersion() const { return fVersion; }
    void AddEntry(const MvrString& key, const MvrString& value);
    // Counts keys alone and relies on both arrays having the same length. Valid indexes are below
    // this count, so loop with at < count: subtracting 1 from an empty count wraps round, as
    // size_t is unsigned.
    size_t GetEntryCount() const { return fKeyArr.size(); }
    MvrString GetKeyAt(size_t at) const;
    MvrString GetValueAt(size_t at) const;

private:
    MvrString fVersion;
    MvrString fProvider;
    // Runs in step with fDataArr: the key at index i belongs to the value at index i. Any change
    // must add or remove in both, or every later pair is shifted.
    std::vector<MvrString> fKeyArr;
    std::vector<MvrString> fDataArr;
};

}  // namespace SceneData
