/*
 * Declares abstract, reference-counted interfaces that hide the scene model behind plain values,
 * texts and result codes. A caller starts from the MVR file interface, whose Create and Get calls
 * hand out child objects through pointer-to-pointer parameters. Those objects serve in turn as
 * arguments: a scene object as the container of another, a symbol definition, class or position as
 * something to attach. Such an output must be null or hold a valid reference on entry, because a
 * successful hand-out releases what was there. Lists are read by a count and an index from 0.
 */
#pragma once
// The interfaces through which the program reads and writes MVR files and
// walks their scene. Every operation returns a result code (0 success) unless
// it returns a text; texts are UTF-8 and stay valid while the model text is
// unchanged and the model lives.

#include "mvr_gdtf/core/ref_counted.h"
#include "mvr_gdtf/interfaces/value_types.h"

#include <cstddef>
#include <cstdint>

namespace MvrGdtf {

// Only pointers to these two are needed before their definitions. ISymDef has to be announced
// because it and IGeometryReference mention each other.
class IGdtfFixture;
class ISymDef;

// Key and value texts stored under a provider name and a version. Both of those are given at
// creation and have no setter here.
class ISceneDataProvider : public IRefCounted
{
public:
    // The id under which an implementation is registered and by which HandOut asks for a new
    // object. If nobody serves it, HandOut still succeeds but leaves the output empty, so callers
    // should test the pointer too.
    static const InterfaceId kIid;
    virtual MvrResult AddKeyValue(const char* key, const char* value) = 0;
    virtual MvrResult GetKeyValueCount(size_t& outCount) = 0;
    virtual const char* GetKeyAt(size_t at) = 0;
    virtual const char* GetValueAt(size_t at) = 0;
    virtual const char* GetProviderName() = 0;
    virtual const char* GetVersion() = 0;
};

// Name and id are fixed when the position is created; there are no setters. Scene objects take it
// through SetPosition.
class IPosition : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    virtual MvrResult GetGuid(UuidValue& outGuid) = 0;
};

// Fixed after creation like a position, and attached to a scene object through SetClass.
class IClass : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    virtual MvrResult GetGuid(UuidValue& outGuid) = 0;
};

// One placed piece of geometry, added either from a file name with AddGeometry or from a symbol
// definition with AddSymbol.
class IGeometryReference : public IRefCounted
{
public:
    static const InterfaceId kIid;
    // Tells which of the two kinds this is, and so whether GetSymDef or GetFileForGeometry is the
    // one to ask.
    virtual MvrResult IsSymbol(bool& outIsSymbol) = 0;
    // Null (not "") when the reference holds no geometry.
    virtual const char* GetFileForGeometry() = 0;
    virtual MvrResult GetSymDef(ISymDef** outSymDef) = 0;
    virtual MvrResult GetTransformMatrix(TransformMatrixValue& outMatrix) = 0;
};

// A reusable set of geometry that scene objects refer to through AddSymbol instead of repeating
// it.
class ISymDef : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetGuid(UuidValue& outGuid) = 0;
    virtual const char* GetName() = 0;
    virtual MvrResult GetGeometryCount(size_t& outCount) = 0;
    virtual MvrResult GetGeometryAt(size_t at, IGeometryReference** outGeometry) = 0;
    virtual MvrResult AddGeometry(const TransformMatrixValue& placement, const char* fileName) = 0;
    // A definition can itself contain placed symbols, so code that walks geometry must be ready to
    // descend more than one level.
    virtual MvrResult AddSymbol(const TransformMatrixValue& placement, ISymDef* symDef) = 0;
};

// The same three parts, value, linked geometry and type, describe the source of a mapping
// definition, a video screen or a projector.
class ISource : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetValue() = 0;
    virtual const char* GetLinkedGeometry() = 0;
    // Signed here but unsigned in SetType. The two ranges share only 0 to 2147483647, so a larger
    // number cannot come back as it was set.
    virtual MvrResult GetType(int32_t& outType) = 0;
    virtual MvrResult SetValue(const char* value) = 0;
    virtual MvrResult SetLinkedGeometry(const char* linkedGeometry) = 0;
    virtual MvrResult SetType(uint32_t type) = 0;
};

// Sizes, source and scale handling can be changed after creation; name and id cannot.
class IMappingDefinition : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    virtual MvrResult GetGuid(UuidValue& outGuid) = 0;
    virtual MvrResult GetSizeX(int32_t& outSize) = 0;
    virtual MvrResult GetSizeY(int32_t& outSize) = 0;
    virtual MvrResult GetSource(ISource** outSource) = 0;
    virtual MvrResult GetScaleHandling(int32_t& outScale) = 0;
    virtual MvrResult SetSizeX(uint32_t size) = 0;
    virtual MvrResult SetSizeY(uint32_t size) = 0;
    // Sets the three parts of the source in one call, while GetSource returns them as an ISource
    // object.
    virtual MvrResult SetSource(const char* value, const char* linkedGeometry, uint32_t type) = 0;
    virtual MvrResult SetScaleHandling(uint32_t scale) = 0;
};

// Refers to its definition by id and not by pointer, so the caller has to look the definition up
// by comparing ids.
class IMapping : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetLinkedDef(UuidValue& outGuid) = 0;
    // The four integer values are read as signed and set as unsigned; only the rotation is a
    // double both ways.
    virtual MvrResult GetUx(int32_t& out) = 0;
    virtual MvrResult GetUy(int32_t& out) = 0;
    virtual MvrResult GetOx(int32_t& out) = 0;
    virtual MvrResult GetOy(int32_t& out) = 0;
    virtual MvrResult GetRz(double& out) = 0;
    virtual MvrResult SetLinkedDef(const UuidValue& guid) = 0;
    virtual MvrResult SetUx(uint32_t value) = 0;
    virtual MvrResult SetUy(uint32_t value) = 0;
    virtual MvrResult SetOx(uint32_t value) = 0;
    virtual MvrResult SetOy(uint32_t value) = 0;
    virtual MvrResult SetRz(double value) = 0;
};

// One interface stands for every placed kind as well as for layers, so the C++ type says nothing
// about what an object is.
class ISceneObj : public IRefCounted
{
public:
    static const InterfaceId kIid;
    // The way to tell the kinds apart, for instance before using an object as a container, which
    // not every kind may be.
    virtual MvrResult GetType(ESceneObjType& outType) = 0;
    virtual const char* GetName() = 0;
    virtual MvrResult GetGuid(UuidValue& outGuid) = 0;
    // Failed (with the matrix as held) when the object's Matrix cannot be read whole.
    virtual MvrResult GetTransformMatrix(TransformMatrixValue& outMatrix) = 0;
    virtual MvrResult GetGeometryCount(size_t& outCount) = 0;
    virtual MvrResult GetGeometryAt(size_t at, IGeometryReference** outGeometry) = 0;
    virtual MvrResult AddGeometry(const TransformMatrixValue& placement, const char* fileName) = 0;
    virtual MvrResult AddSymbol(const TransformMatrixValue& placement, ISymDef* symDef) = 0;
    virtual MvrResult GetClass(IClass** outClass) = 0;
    virtual MvrResult SetClass(IClass* cls) = 0;
    virtual const char* GetGdtfSpec() = 0;
    virtual MvrResult GetGdtfFixture(IGdtfFixture** outFixture) = 0;
    virtual const char* GetGdtfMode() = 0;
    // A focus point is a scene object itself and comes back through the same interface.
    virtual MvrResult GetFocusPoint(ISceneObj** outFocusPoint) = 0;
    virtual MvrResult GetPosition(IPosition** outPosition) = 0;
    virtual MvrResult GetAddressCount(size_t& outCount) = 0;
    virtual MvrResult GetAddressAt(size_t at, DmxAddressValue& outAddress) = 0;
    virtual MvrResult GetUnitNumber(int32_t& outUnitNumber) = 0;
    virtual const char* GetFixtureId() = 0;
    // The FixtureIDNumeric text as written; empty when the file has none.
    virtual const char* GetFixtureIdNumeric() = 0;
    // The UUID text of the fixture this one patches further (its multipatch attribute); empty when none.
    virtual const char* GetMultipatch() = 0;
    virtual MvrResult GetColor(CieColorValue& outColor) = 0;
    virtual MvrResult GetFixtureTypeId(uint8_t& outTypeId) = 0;
    virtual MvrResult GetCustomId(int64_t& outCustomId) = 0;
    virtual const char* GetGobo() = 0;
    virtual MvrResult GetGoboRotation(double& outRotation) = 0;
    virtual const char* GetGoboFullPath() = 0;
    virtual MvrResult GetCastShadow(bool& outCastShadow) = 0;
    virtual MvrResult GetMappingCount(size_t& outCount) = 0;
    virtual MvrResult GetMappingAt(size_t at, IMapping** outMapping) = 0;
    virtual MvrResult SetGdtfSpec(const char* spec) = 0;
    virtual MvrResult SetGdtfMode(const char* mode) = 0;
    virtual MvrResult SetFocusPoint(ISceneObj* focusPoint) = 0;
    virtual MvrResult SetPosition(IPosition* position) = 0;
    // Address first, break second. Both are 64-bit integers, so exchanging them compiles without a
    // warning.
    virtual MvrResult AddAddress(const int64_t& address, const int64_t& breakId) = 0;
    virtual MvrResult SetUnitNumber(const int32_t& unitNumber) = 0;
    virtual MvrResult SetFixtureId(const char* fixtureId) = 0;
    virtual MvrResult SetFixtureIdNumeric(const char* fixtureIdNumeric) = 0;
    virtual MvrResult SetMultipatch(const char* fixtureUuid) = 0;
    virtual MvrResult SetColor(const CieColorValue& color) = 0;
    virtual MvrResult SetFixtureTypeId(const uint8_t& typeId) = 0;
    virtual MvrResult SetCustomId(const int64_t& customId) = 0;
    virtual MvrResult SetGobo(const char* gobo) = 0;
    virtual MvrResult SetGoboRotation(double rotation) = 0;
    virtual MvrResult SetCastShadow(bool castShadow) = 0;
    // Takes only the id of the definition and hands back no object. To set the numbers of the new
    // mapping, fetch it through GetMappingAt.
    virtual MvrResult AddMapping(const UuidValue& mappingDefinition) = 0;
    // Video screens and projectors have separate source calls with the same three arguments;
    // choose by the kind of the object.
    virtual MvrResult SetVideoScreenSource(const char* value, const char* linkedGeometry, uint32_t type) = 0;
    virtual MvrResult GetVideoScreenSource(ISource** outSource) = 0;
    virtual MvrResult SetProjectorSource(const char* value, const char* linkedGeometry, uint32_t type) = 0;
    virtual MvrResult GetProjectorSource(ISource** outSource) = 0;
    virtual MvrResult SetScaleHandling(uint32_t scale) = 0;
    virtual MvrResult GetScaleHandling(int32_t& outScale) = 0;
};

// One MVR file: build a scene and write it, or read a file and walk its scene.
class IMediaRessourceVectorInterface : public IRefCounted
{
public:
    static const InterfaceId kIid;
    // Names the target only; the file is written by Close.
    virtual MvrResult OpenForWrite(const char* path) = 0;
    virtual MvrResult AddGdtfFolderLocation(const char* folderPath) = 0;
    virtual MvrResult AddFile(const char* filePath) = 0;
    virtual MvrResult AddBuffer(const char* name, const void* bytes, size_t length) = 0;
    // Version comes before provider, both as texts.
    virtual MvrResult CreateDataProvider(const char* version, const char* provider, ISceneDataProvider** out) = 0;
    virtual MvrResult CreatePosition(const UuidValue& guid, const char* name, IPosition** out) = 0;
    virtual MvrResult CreateSymDef(const UuidValue& guid, const char* name, ISymDef** out) = 0;
    virtual MvrResult CreateClass(const UuidValue& guid, const char* name, IClass** out) = 0;
    virtual MvrResult CreateMappingDefinition(const UuidValue& guid, const char* name, IMappingDefinition** out) = 0;
    virtual MvrResult CreateLayer(const UuidValue& guid, const char* name, ISceneObj** out) = 0;
    // This and the other placed kinds require a container: a layer, group, fixture, truss or scene
    // object from this interface. A null or unsuitable one gives WrongObjectKind and adds nothing.
    virtual MvrResult CreateGroup(const UuidValue& guid, const TransformMatrixValue& placement, const char* name,
                                  ISceneObj* container, ISceneObj** out) = 0;
    virtual MvrResult CreateUnnamedGroup(const UuidValue& guid, const TransformMatrixValue& placement,
                                         ISceneObj* container, ISceneObj** out) = 0;
    virtual MvrResult CreateFixture(const UuidValue& guid, const TransformMatrixValue& placement, const char* name,
                                    ISceneObj* container, ISceneObj** out) = 0;
    virtual MvrResult CreateSceneObject(const UuidValue& guid, const TransformMatrixValue& placement,
                                        const char* name, ISceneObj* container, ISceneObj** out) = 0;
    // Treats an id of zeros as "no id", where the other placed kinds pass it on as given.
    virtual MvrResult CreateFocusPoint(const UuidValue& guid, const TransformMatrixValue& placement, const char* name,
                                       ISceneObj* container, ISceneObj** out) = 0;
    virtual MvrResult CreateVideoScreen(const UuidValue& guid, const TransformMatrixValue& placement,
                                        const char* name, ISceneObj* container, ISceneObj** out) = 0;
    virtual MvrResult CreateTruss(const UuidValue& guid, const TransformMatrixValue& placement, const char* name,
                                  ISceneObj* container, ISceneObj** out) = 0;
    virtual MvrResult CreateProjector(const UuidValue& guid, const TransformMatrixValue& placement, const char* name,
                                      ISceneObj* container, ISceneObj** out) = 0;
    // When building, this is the step that writes, so its result must be checked. Releasing the
    // object without calling it writes no archive.
    virtual MvrResult Close() = 0;
    // Has to succeed before the walk below makes sense. A missing, empty or refused file gives
    // Failed.
    virtual MvrResult OpenForRead(const char* path) = 0;
    virtual MvrResult GetDataProviderCount(size_t& outCount) = 0;
    virtual MvrResult GetDataProviderAt(size_t at, ISceneDataProvider** out) = 0;
    virtual MvrResult GetPositionCount(size_t& outCount) = 0;
    virtual MvrResult GetPositionAt(size_t at, IPosition** out) = 0;
    virtual MvrResult GetSymDefCount(size_t& outCount) = 0;
    virtual MvrResult GetSymDefAt(size_t at, ISymDef** out) = 0;
    virtual MvrResult GetClassCount(size_t& outCount) = 0;
    virtual MvrResult GetClassAt(size_t at, IClass** out) = 0;
    virtual MvrResult GetMappingDefinitionCount(size_t& outCount) = 0;
    virtual MvrResult GetMappingDefinitionAt(size_t at, IMappingDefinition** out) = 0;
    // Failed (with the count of those kept) when a file of the archive could not be kept.
    virtual MvrResult GetAttachedFileCount(size_t& outCount) = 0;
    // Gives "" for an index past the end. Copy the text before asking for the same index again.
    virtual const char* GetAttachedFileAt(size_t at) = 0;
    // A walk starts here, goes down with GetFirstChild and sideways with GetNextObject. NoLayer,
    // NoChild and NotSet are the normal ends of a level, not errors.
    virtual MvrResult GetFirstLayer(ISceneObj** out) = 0;
    virtual MvrResult GetFirstChild(ISceneObj* container, ISceneObj** out) = 0;
    // Input and output may be the same variable. At the end the output is emptied, so a loop can
    // stop on either the result or the null pointer.
    virtual MvrResult GetNextObject(ISceneObj* object, ISceneObj** out) = 0;
    virtual MvrResult GetSceneObjectCount(size_t& outCount) = 0;
    virtual MvrResult GetDuplicatedUuids(bool& outDuplicated) = 0;
};

// Colour conversion between CIE xyY and 8-bit RGB.
class IUtility : public IRefCounted
{
public:
    static const InterfaceId kIid;
    // With 8 bits per channel the result is rounded to one of 256 steps, so converting back with
    // RgbToCie need not return the starting colour.
    virtual MvrResult CieToRgb(const CieColorValue& color, RgbValue& outRgb) = 0;
    virtual MvrResult RgbToCie(const RgbValue& color, CieColorValue& outCie) = 0;
};

}  // namespace MvrGdtf
