/*
 * Declares the COM-like wrappers through which callers see the MVR scene model: a wrapper is
 * pointed at a model object together with the MvrSceneFile it belongs to, and its methods answer
 * from the two. Results come back through out parameters with an MvrResult, or as a const char*
 * for texts. The HandOut functions at the end put a wrapper into a caller's out pointer. A wrapper
 * must be given its model object before it is of use, since its context starts as null.
 */
#pragma once
// The objects over the MVR scene model: placed objects, symbol definitions and
// the geometry references they hand out.

#include "mvr_gdtf/interfaces/mvr_interfaces.h"

#include <string>

namespace SceneData {
// Forward declarations are enough here, as the model types appear only as pointers; users of this
// header need not include the model.
class MvrSceneFile;
class SceneDataObjWithMatrix;
class SceneDataSymDefObj;
class SceneDataGeoInstanceObj;
}  // namespace SceneData

namespace MvrGdtf {

// One class serves every kind of placed object, so fixture, projector and video screen calls all
// exist on, say, a truss too. Which of them apply depends on the kind set by SetSceneObject.
class CSceneObjImpl : public RefCountedImpl<ISceneObj>
{
public:
    CSceneObjImpl() = default;
    ~CSceneObjImpl() override;

    MvrResult GetType(ESceneObjType& outType) override;
    const char* GetName() override;
    MvrResult GetGuid(UuidValue& outGuid) override;
    MvrResult GetTransformMatrix(TransformMatrixValue& outMatrix) override;
    MvrResult GetGeometryCount(size_t& outCount) override;
    MvrResult GetGeometryAt(size_t at, IGeometryReference** outGeometry) override;
    MvrResult AddGeometry(const TransformMatrixValue& placement, const char* fileName) override;
    MvrResult AddSymbol(const TransformMatrixValue& placement, ISymDef* symDef) override;
    MvrResult GetClass(IClass** outClass) override;
    MvrResult SetClass(IClass* cls) override;
    const char* GetGdtfSpec() override;
    MvrResult GetGdtfFixture(IGdtfFixture** outFixture) override;
    const char* GetGdtfMode() override;
    MvrResult GetFocusPoint(ISceneObj** outFocusPoint) override;
    MvrResult GetPosition(IPosition** outPosition) override;
    MvrResult GetAddressCount(size_t& outCount) override;
    // The address is the absolute one within its break, so it has to be read together with
    // breakId.
    MvrResult GetAddressAt(size_t at, DmxAddressValue& outAddress) override;
    MvrResult GetUnitNumber(int32_t& outUnitNumber) override;
    const char* GetFixtureId() override;
    const char* GetFixtureIdNumeric() override;
    const char* GetMultipatch() override;
    MvrResult GetColor(CieColorValue& outColor) override;
    MvrResult GetFixtureTypeId(uint8_t& outTypeId) override;
    MvrResult GetCustomId(int64_t& outCustomId) override;
    const char* GetGobo() override;
    MvrResult GetGoboRotation(double& outRotation) override;
    const char* GetGoboFullPath() override;
    MvrResult GetCastShadow(bool& outCastShadow) override;
    MvrResult GetMappingCount(size_t& outCount) override;
    MvrResult GetMappingAt(size_t at, IMapping** outMapping) override;
    MvrResult SetGdtfSpec(const char* spec) override;
    MvrResult SetGdtfMode(const char* mode) override;
    MvrResult SetFocusPoint(ISceneObj* focusPoint) override;
    MvrResult SetPosition(IPosition* position) override;
    // Both arguments have the same type, so swapping address and break compiles without a word.
    MvrResult AddAddress(const int64_t& address, const int64_t& breakId) override;
    MvrResult SetUnitNumber(const int32_t& unitNumber) override;
    MvrResult SetFixtureId(const char* fixtureId) override;
    MvrResult SetFixtureIdNumeric(const char* fixtureIdNumeric) override;
    MvrResult SetMultipatch(const char* fixtureUuid) override;
    MvrResult SetColor(const CieColorValue& color) override;
    MvrResult SetFixtureTypeId(const uint8_t& typeId) override;
    MvrResult SetCustomId(const int64_t& customId) override;
    MvrResult SetGobo(const char* gobo) override;
    MvrResult SetGoboRotation(double rotation) override;
    MvrResult SetCastShadow(bool castShadow) override;
    // Takes the UUID of a mapping definition, not an interface pointer as SetFocusPoint and
    // SetPosition do.
    MvrResult AddMapping(const UuidValue& mappingDefinition) override;
    MvrResult SetVideoScreenSource(const char* value, const char* linkedGeometry, uint32_t type) override;
    MvrResult GetVideoScreenSource(ISource** outSource) override;
    MvrResult SetProjectorSource(const char* value, const char* linkedGeometry, uint32_t type) override;
    MvrResult GetProjectorSource(ISource** outSource) override;
    MvrResult SetScaleHandling(uint32_t scale) override;
    MvrResult GetScaleHandling(int32_t& outScale) override;

    // Points the object at a model object of the scene; the kind follows the model.
    void SetSceneObject(SceneData::SceneDataObjWithMatrix* object, SceneData::MvrSceneFile* context);
    // Gives the model pointer and its kind together, so a caller can pick the right cast for the
    // object.
    void GetPointerAndType(SceneData::SceneDataObjWithMatrix*& outObject, ESceneObjType& outType) const;
    SceneData::MvrSceneFile* GetContext() const { return fContext; }

private:
    SceneData::SceneDataObjWithMatrix* Object() const;
    bool CheckFixture(bool checkPointer) const;

    // Null until SetSceneObject is called; a plain pointer, which by itself does not keep the
    // scene alive.
    SceneData::MvrSceneFile* fContext = nullptr;
    // Starts as Group, which is also a real kind, so the type alone does not tell whether an
    // object has been set.
    ESceneObjType fType = ESceneObjType::Group;
    // Kept as a member because a returned const char* needs storage that outlives the call.
    std::string fGoboPath;  // platform form of the gobo file's path
};

// Holds no kind field, unlike the scene object wrapper, since SetPointerAndContext accepts symbol
// definitions alone.
class CSymDefImpl : public RefCountedImpl<ISymDef>
{
public:
    MvrResult GetGuid(UuidValue& outGuid) override;
    const char* GetName() override;
    MvrResult GetGeometryCount(size_t& outCount) override;
    MvrResult GetGeometryAt(size_t at, IGeometryReference** outGeometry) override;
    MvrResult AddGeometry(const TransformMatrixValue& placement, const char* fileName) override;
    MvrResult AddSymbol(const TransformMatrixValue& placement, ISymDef* symDef) override;

    void SetPointerAndContext(SceneData::SceneDataSymDefObj* symDef, SceneData::MvrSceneFile* context);

private:
    // Null until SetPointerAndContext is called.
    SceneData::MvrSceneFile* fContext = nullptr;
};

// Stands for one of two things, a geometry file or a use of a symbol definition. Callers ask
// IsSymbol first to know whether GetFileForGeometry or GetSymDef is the call that fits.
class CGeometryReferenceImpl : public RefCountedImpl<IGeometryReference>
{
public:
    ~CGeometryReferenceImpl() override;
    MvrResult IsSymbol(bool& outIsSymbol) override;
    const char* GetFileForGeometry() override;
    MvrResult GetSymDef(ISymDef** outSymDef) override;
    MvrResult GetTransformMatrix(TransformMatrixValue& outMatrix) override;

    // The caller states whether the geometry is a symbol, so the flag has to agree with the real
    // type of the object passed.
    void SetReference(SceneData::SceneDataGeoInstanceObj* geometry, SceneData::MvrSceneFile* context, bool isSymbol);

private:
    SceneData::MvrSceneFile* fContext = nullptr;
    // A fresh reference counts as a file until SetReference says otherwise.
    bool fIsSymbol = false;
    std::string fFilePath;  // platform form of the geometry file's path
};

namespace Interfaces {

// Stores a fresh scene object over `object` in `out`, releasing what it held.
MvrResult HandOutSceneObj(SceneData::SceneDataObjWithMatrix* object, SceneData::MvrSceneFile* context,
                          ISceneObj** out);
// Does for symbol definitions what HandOutSceneObj does for scene objects; `out` is the address of
// the caller's interface pointer.
MvrResult HandOutSymDef(SceneData::SceneDataSymDefObj* symDef, SceneData::MvrSceneFile* context, ISymDef** out);

}  // namespace Interfaces

}  // namespace MvrGdtf
