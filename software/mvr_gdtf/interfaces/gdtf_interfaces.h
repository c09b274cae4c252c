/*
 * Declares the abstract, reference-counted view of a GDTF fixture type: a root object plus a
 * separate interface for each kind of element beneath it. A caller reads or opens through the
 * root, reaches elements by count and index or makes them with the Create calls, and walks down
 * from modes to channels, logical channels, channel functions and channel sets. Elements also
 * point sideways at one another, so attributes, wheels, geometries and emitters must exist before
 * a channel or function can be linked to them. Data comes back through out parameters, while the
 * return value carries the result code.
 */
#pragma once
// The interfaces through which the program reads, inspects, builds and writes
// one GDTF fixture type. Element objects borrow their model element: release
// them before the fixture object, and before reading or opening it again.
//
// Result codes: 0 success, 1 failed, 4 no model or element, 5 the factory gave
// nothing, 15 bad argument, 460 index out of range, 461 not set, 462 not valid
// for this geometry kind, 464 element of another DMX mode. Text getters give ""
// on failure. Enumerations are passed as 32-bit numbers.

#include "mvr_gdtf/core/ref_counted.h"
#include "mvr_gdtf/interfaces/value_types.h"

#include <cstddef>
#include <cstdint>

namespace MvrGdtf {

// The interfaces refer to each other in both directions, for instance feature to attribute and
// attribute to feature, so no order of definitions would satisfy them all. Naming the classes
// first is enough for the pointer parameters below. Calling a method or converting to IRefCounted
// still needs the full class. A new interface that is used above its own definition needs a line
// here as well.
class IGdtfActivationGroup;
class IGdtfAttribute;
class IGdtfBreak;
class IGdtfColorSpace;
class IGdtfConnector;
class IGdtfDMXPersonality;
class IGdtfDMXProfile;
class IGdtfDmxChannel;
class IGdtfDmxChannelFunction;
class IGdtfDmxChannelSet;
class IGdtfDmxLogicalChannel;
class IGdtfDmxMode;
class IGdtfDmxRelation;
class IGdtfDmxSubChannelSet;
class IGdtfFeature;
class IGdtfFeatureGroup;
class IGdtfFilter;
class IGdtfGamut;
class IGdtfGeometry;
class IGdtfLaserProtocol;
class IGdtfMacro;
class IGdtfMacroDMX;
class IGdtfMacroDMXStep;
class IGdtfMacroDMXValue;
class IGdtfMacroVisual;
class IGdtfMacroVisualStep;
class IGdtfMacroVisualValue;
class IGdtfMap;
class IGdtfMeasurement;
class IGdtfMeasurementPoint;
class IGdtfModel;
class IGdtfPhysicalEmitter;
class IGdtfPinPatch;
class IGdtfPoint;
class IGdtfRevision;
class IGdtfSoftwareVersionID;
class IGdtfSubPhysicalUnit;
class IGdtfUserPreset;
class IGdtfWheel;
class IGdtfWheelSlot;
class IGdtfWheelSlotAnimationSystem;
class IGdtfWheelSlotPrismFacet;
class IGdtfXmlParsingError;
class IGdtf_FTRDM;
class IGdtfArtNet;
class IGdtfSACN;

// The opaque caller pointer every element carries; the library never reads it.
#define MVRGDTF_USER_PAIR                                \
    virtual MvrResult SetUserObject(void* object) = 0; \
    virtual void* GetUserObject() = 0;

// Root of the element tree. The order of the virtual methods fixes their vtable slots, here and in
// the other interfaces, so inserting, removing or moving one breaks callers built against the
// earlier layout until both sides are rebuilt. A new pure virtual also leaves implementing classes
// abstract until they override it. The fixture itself carries no user object.
class IGdtfFixture : public IRefCounted
{
public:
    // Declared without an initializer, so one source file has to define it; a forgotten definition
    // shows up as a link error where the ID is used. The same holds for the kIid of the other
    // interfaces.
    static const InterfaceId kIid;
    virtual MvrResult ReadFromFile(const char* path) = 0;
    // Name, manufacturer and fixture type ID are handed over when the fixture is opened for
    // writing, and this interface has getters for them but no setters. They must therefore be
    // right at this point. This form differs from OpenForWrite in having no path.
    virtual MvrResult OpenForWriteToBuffer(const char* name, const char* manufacturer, const UuidValue& id) = 0;
    virtual MvrResult OpenForWrite(const char* path, const char* name, const char* manufacturer,
                                   const UuidValue& id) = 0;
    // The resource gets its name in the archive separately from its path on disk, so the two may
    // differ. SetThumbnailName and IGdtfWheelSlot::SetMediaFileName take a name and no content, so
    // the content itself has to come in through AddFile or AddBuffer.
    virtual MvrResult AddFile(const char* path, int32_t resourceKind, const char* nameInArchive) = 0;
    // The length is passed explicitly because resource data is binary and may contain zero bytes,
    // so it cannot be measured like text.
    virtual MvrResult AddBuffer(const char* name, const void* data, size_t length, int32_t resourceKind) = 0;
    virtual MvrResult Close() = 0;
    virtual const char* GetName() = 0;
    virtual const char* GetManufacturer() = 0;
    virtual MvrResult GetFixtureTypeId(UuidValue& outId) = 0;
    virtual MvrResult GetLinkedFixtureTypeId(UuidValue& outId) = 0;
    // Asks whether a link exists without having to judge the ID that GetLinkedFixtureTypeId
    // delivers. Call it first when the link is optional for the caller.
    virtual MvrResult HasLinkedFixtureType(bool& outHas) = 0;
    virtual const char* GetDescription() = 0;
    virtual const char* GetShortName() = 0;
    // One thumbnail name stands beside two full paths, one for the PNG and one for the SVG. Text
    // getters return no result code, so test each path for an empty string before opening a file
    // with it.
    virtual const char* GetThumbnailName() = 0;
    virtual const char* GetThumbnailPngFullPath() = 0;
    virtual const char* GetThumbnailSvgFullPath() = 0;
    virtual MvrResult SetDescription(const char* text) = 0;
    virtual MvrResult SetShortName(const char* text) = 0;
    virtual MvrResult SetThumbnailName(const char* text) = 0;
    virtual MvrResult SetLinkedFixtureTypeId(const UuidValue& id) = 0;
    // The element lists below share one pattern: ask for the count, then fetch by position. The
    // count comes back through the reference, so check the result code before looping on it.
    virtual MvrResult GetActivationGroupCount(size_t& outCount) = 0;
    // Positions start at 0. With a count of 3, the values 0, 1 and 2 are valid and 3 gives result
    // 460. The object delivered is a reference that the caller has to release.
    virtual MvrResult GetActivationGroupAt(size_t at, IGdtfActivationGroup** out) = 0;
    // None of the interfaces has a call to remove an element again, so check the arguments before
    // creating one. An activation group also has no name setter, which makes the name given here
    // final as far as the caller is concerned.
    virtual MvrResult CreateActivationGroup(const char* name, IGdtfActivationGroup** out) = 0;
    virtual MvrResult GetFeatureGroupCount(size_t& outCount) = 0;
    virtual MvrResult GetFeatureGroupAt(size_t at, IGdtfFeatureGroup** out) = 0;
    virtual MvrResult CreateFeatureGroup(const char* name, const char* prettyName, IGdtfFeatureGroup** out) = 0;
    virtual MvrResult GetAttributeCount(size_t& outCount) = 0;
    virtual MvrResult GetAttributeAt(size_t at, IGdtfAttribute** out) = 0;
    // Neither name can be changed through IGdtfAttribute afterwards. The links to feature,
    // activation group and main attribute are not part of creation and are set on the returned
    // object.
    virtual MvrResult CreateAttribute(const char* name, const char* prettyName, IGdtfAttribute** out) = 0;
    virtual MvrResult GetWheelCount(size_t& outCount) = 0;
    virtual MvrResult GetWheelAt(size_t at, IGdtfWheel** out) = 0;
    virtual MvrResult CreateWheel(const char* name, IGdtfWheel** out) = 0;
    virtual MvrResult GetModelCount(size_t& outCount) = 0;
    virtual MvrResult GetModelAt(size_t at, IGdtfModel** out) = 0;
    virtual MvrResult CreateModel(const char* name, IGdtfModel** out) = 0;
    virtual MvrResult GetGeometryCount(size_t& outCount) = 0;
    virtual MvrResult GetGeometryAt(size_t at, IGdtfGeometry** out) = 0;
    // The kind decides which of the grouped methods in IGdtfGeometry apply, and there is no setter
    // for it. The model too can be given only at creation, since IGdtfGeometry can return its
    // model but not replace it. The placement can be changed later with SetTransformMatrix.
    virtual MvrResult CreateGeometry(int32_t kind, const char* name, IGdtfModel* model,
                                     const TransformMatrixValue& placement, IGdtfGeometry** out) = 0;
    virtual MvrResult GetDmxModeCount(size_t& outCount) = 0;
    virtual MvrResult GetDmxModeAt(size_t at, IGdtfDmxMode** out) = 0;
    virtual MvrResult CreateDmxMode(const char* name, IGdtfDmxMode** out) = 0;
    virtual MvrResult GetRevisionCount(size_t& outCount) = 0;
    virtual MvrResult GetRevisionAt(size_t at, IGdtfRevision** out) = 0;
    virtual MvrResult CreateRevision(const char* text, const DateTimeValue& date, IGdtfRevision** out) = 0;
    virtual MvrResult GetUserPresetCount(size_t& outCount) = 0;
    virtual MvrResult GetUserPresetAt(size_t at, IGdtfUserPreset** out) = 0;
    virtual MvrResult CreateUserPreset(IGdtfUserPreset** out) = 0;
    // RDM, Art-Net and sACN data come as a Get and Create pair with no count or index, because the
    // interface exposes a single object of each. Use Get to look for an existing object and Create
    // to make one.
    virtual MvrResult GetRdm(IGdtf_FTRDM** out) = 0;
    virtual MvrResult CreateRdm(IGdtf_FTRDM** out) = 0;
    // There is no Create call for this color space; it is fetched and then changed through its own
    // setters. The additional color spaces further down form a separate list with a name and a
    // mode given at creation.
    virtual MvrResult GetColorSpace(IGdtfColorSpace** out) = 0;
    virtual MvrResult GetEmitterCount(size_t& outCount) = 0;
    virtual MvrResult CreateEmitter(const char* name, const CieColorValue& color, IGdtfPhysicalEmitter** out) = 0;
    virtual MvrResult GetEmitterAt(size_t at, IGdtfPhysicalEmitter** out) = 0;
    virtual MvrResult GetFilterCount(size_t& outCount) = 0;
    virtual MvrResult CreateFilter(const char* name, const CieColorValue& color, IGdtfFilter** out) = 0;
    virtual MvrResult GetFilterAt(size_t at, IGdtfFilter** out) = 0;
    virtual MvrResult GetDmxProfileCount(size_t& outCount) = 0;
    virtual MvrResult CreateDmxProfile(IGdtfDMXProfile** out) = 0;
    virtual MvrResult GetDmxProfileAt(size_t at, IGdtfDMXProfile** out) = 0;
    // CRI groups have no interface object: these deliver an empty pointer.
    virtual MvrResult GetCriGroupCount(size_t& outCount) = 0;
    // The out type is the plain base interface because there is no CRI group class to name. Code
    // that walks all element lists in the same way has to treat this one apart and must not call
    // through the pointer.
    virtual MvrResult CreateCriGroup(double colorTemperature, IRefCounted** out) = 0;
    virtual MvrResult GetCriGroupAt(size_t at, IRefCounted** out) = 0;
    // Use this after reading to see what was recorded about the file's content. The result code of
    // the read is a single number, while each entry here carries a type, a message, a node name
    // and a position.
    virtual MvrResult GetParsingErrorCount(size_t& outCount) = 0;
    virtual MvrResult GetParsingErrorAt(size_t at, IGdtfXmlParsingError** out) = 0;
    virtual const char* GetLongName() = 0;
    virtual MvrResult SetLongName(const char* text) = 0;
    virtual MvrResult GetResourceFileCount(size_t& outCount) = 0;
    // This getter returns text rather than a result code, so a position beyond the count yields an
    // empty string instead of 460. Compare the position with GetResourceFileCount to tell the two
    // cases apart.
    virtual const char* GetResourceFilePathAt(size_t at) = 0;
    // Call this before CopyBufferTo to learn how much memory to provide. Ask again after the
    // content has been written anew, since an earlier length may no longer fit.
    virtual MvrResult GetBufferLength(size_t& outLength) = 0;
    // No size is passed, so the method cannot check the destination. The caller must provide at
    // least the number of bytes reported by GetBufferLength: for a length of 4096, a block of 4096
    // bytes or more. A smaller block would be written past its end.
    virtual MvrResult CopyBufferTo(void* destination) = 0;
    // Counterpart of ReadFromFile for a file already in memory. A GDTF file is a ZIP archive, so
    // the data is binary and the length must be its full byte count.
    virtual MvrResult ReadFromMemory(const void* data, size_t length) = 0;
    virtual MvrResult WriteToBuffer() = 0;
    virtual MvrResult GetCanHaveChildren(bool& out) = 0;
    virtual MvrResult SetCanHaveChildren(bool value) = 0;
    virtual MvrResult GetConnectorCount(size_t& outCount) = 0;
    virtual MvrResult CreateConnector(const char* name, const char* type, IGdtfConnector** out) = 0;
    virtual MvrResult GetConnectorAt(size_t at, IGdtfConnector** out) = 0;
    // The low and high limits are set in separate calls. When both change, the pair is mixed
    // between the two calls, so set both before anything reads them.
    virtual MvrResult GetOperatingTemperatureLow(double& out) = 0;
    virtual MvrResult SetOperatingTemperatureLow(double value) = 0;
    virtual MvrResult GetOperatingTemperatureHigh(double& out) = 0;
    virtual MvrResult SetOperatingTemperatureHigh(double value) = 0;
    virtual MvrResult GetWeight(double& out) = 0;
    virtual MvrResult SetWeight(double value) = 0;
    virtual MvrResult GetLegHeight(double& out) = 0;
    virtual MvrResult SetLegHeight(double value) = 0;
    virtual MvrResult GetArtNet(IGdtfArtNet** out) = 0;
    virtual MvrResult CreateArtNet(IGdtfArtNet** out) = 0;
    virtual MvrResult GetSacn(IGdtfSACN** out) = 0;
    virtual MvrResult CreateSacn(IGdtfSACN** out) = 0;
    virtual MvrResult GetAdditionalColorSpaceCount(size_t& outCount) = 0;
    virtual MvrResult CreateAdditionalColorSpace(const char* name, int32_t mode, IGdtfColorSpace** out) = 0;
    virtual MvrResult GetAdditionalColorSpaceAt(size_t at, IGdtfColorSpace** out) = 0;
    virtual MvrResult GetGamutCount(size_t& outCount) = 0;
    // A gamut is created with its first point in place, and the others follow through
    // IGdtfGamut::AddPoint. A triangle therefore takes this call with one corner and then two
    // AddPoint calls.
    virtual MvrResult CreateGamut(const char* name, const CieColorValue& firstPoint, IGdtfGamut** out) = 0;
    virtual MvrResult GetGamutAt(size_t at, IGdtfGamut** out) = 0;
    // These offsets are whole numbers, unlike the SVG offsets of IGdtfModel, which are doubles.
    // Moving a value from there to here drops its fraction.
    virtual MvrResult GetThumbnailOffsetX(int64_t& out) = 0;
    virtual MvrResult SetThumbnailOffsetX(int64_t value) = 0;
    virtual MvrResult GetThumbnailOffsetY(int64_t& out) = 0;
    virtual MvrResult SetThumbnailOffsetY(int64_t value) = 0;
};

// One interface covers all geometry kinds instead of a class for each. The methods are grouped by
// the kind they serve, and calling one on a geometry of another kind is what result 462 reports.
// Read GetGeometryKind first and branch on it, rather than probing methods until one succeeds.
class IGdtfGeometry : public IRefCounted
{
public:
    static const InterfaceId kIid;
    // common
    virtual MvrResult GetGeometryKind(int32_t& outKind) = 0;
    virtual const char* GetName() = 0;
    // An out parameter of this form delivers another element object, which follows the same
    // release rule as one fetched from a list.
    virtual MvrResult GetModel(IGdtfModel** out) = 0;
    virtual MvrResult GetTransformMatrix(TransformMatrixValue& out) = 0;
    // Geometries form a tree, and this count covers one level. To visit all descendants, fetch
    // each child with GetInternalGeometryAt and repeat the walk on it.
    virtual MvrResult GetInternalGeometryCount(size_t& outCount) = 0;
    virtual MvrResult GetInternalGeometryAt(size_t at, IGdtfGeometry** out) = 0;
    // Takes the same arguments as IGdtfFixture::CreateGeometry, but the new geometry becomes a
    // child of this one. There is no call to move a geometry to another parent, so create it on
    // the right one.
    virtual MvrResult CreateInternalGeometry(int32_t kind, const char* name, IGdtfModel* model,
                                             const TransformMatrixValue& placement, IGdtfGeometry** out) = 0;
    // beam getters
    virtual MvrResult GetLampType(int32_t& out) = 0;
    virtual MvrResult GetPowerConsumption(double& out) = 0;
    virtual MvrResult GetLuminousFlux(double& out) = 0;
    virtual MvrResult GetColorTemperature(double& out) = 0;
    virtual MvrResult GetBeamAngle(double& out) = 0;
    virtual MvrResult GetFieldAngle(double& out) = 0;
    virtual MvrResult GetBeamRadius(double& out) = 0;
    virtual MvrResult GetThrowRatio(double& out) = 0;
    virtual MvrResult GetRectangleRatio(double& out) = 0;
    virtual MvrResult GetBeamType(int32_t& out) = 0;
    virtual MvrResult GetColorRenderingIndex(int32_t& out) = 0;
    // common setters
    virtual MvrResult SetName(const char* name) = 0;
    virtual MvrResult GetLinkedModel(IGdtfModel** out) = 0;
    virtual MvrResult SetTransformMatrix(const TransformMatrixValue& value) = 0;
    // beam setters
    virtual MvrResult SetLampType(int32_t value) = 0;
    virtual MvrResult SetPowerConsumption(double value) = 0;
    virtual MvrResult SetLuminousFlux(double value) = 0;
    virtual MvrResult SetColorTemperature(double value) = 0;
    virtual MvrResult SetBeamAngle(double value) = 0;
    virtual MvrResult SetFieldAngle(double value) = 0;
    virtual MvrResult SetBeamRadius(double value) = 0;
    virtual MvrResult SetThrowRatio(double value) = 0;
    virtual MvrResult SetRectangleRatio(double value) = 0;
    virtual MvrResult SetBeamType(int32_t value) = 0;
    virtual MvrResult SetColorRenderingIndex(int32_t value) = 0;
    // geometry reference
    virtual MvrResult GetBreakCount(size_t& outCount) = 0;
    virtual MvrResult GetBreakAt(size_t at, IGdtfBreak** out) = 0;
    // In GDTF an offset of 1 means no shift. If a referenced pixel geometry uses three channels,
    // references with offsets 1, 4 and 7 place them at 1 to 3, 4 to 6 and 7 to 9.
    virtual MvrResult CreateBreak(int32_t dmxBreak, uint16_t dmxOffset, IGdtfBreak** out) = 0;
    virtual MvrResult GetReferencedGeometry(IGdtfGeometry** out) = 0;
    virtual MvrResult SetReferencedGeometry(IGdtfGeometry* geometry) = 0;
    // Expands to two complete declarations, so no semicolon follows it. Its place in a class
    // matters because the two methods take the vtable slots at that point; moving the line shifts
    // the methods around it.
    MVRGDTF_USER_PAIR
    // the DMX channels of a mode that belong to this geometry
    virtual MvrResult GetDmxChannelCount(size_t& outCount, IGdtfDmxMode* mode) = 0;
    // The position counts only the channels of this geometry within the mode. It is not the
    // position used by IGdtfDmxMode::GetDmxChannelAt, so the two must not be exchanged.
    virtual MvrResult GetDmxChannelAt(size_t at, IGdtfDmxChannel** out, IGdtfDmxMode* mode) = 0;
    virtual MvrResult GetParentGeometry(IGdtfGeometry** out) = 0;
    // display
    virtual const char* GetTexture() = 0;
    virtual MvrResult SetTexture(const char* texture) = 0;
    // beam spectrum
    virtual MvrResult GetEmitterSpectrum(IGdtfPhysicalEmitter** out) = 0;
    virtual MvrResult SetEmitterSpectrum(IGdtfPhysicalEmitter* emitter) = 0;
    // laser
    virtual MvrResult GetColorType(int32_t& out) = 0;
    // For a laser the color is a single wavelength held in a double, not a CieColorValue as in the
    // GetColor methods of other interfaces. In GDTF it has meaning when the color type is a single
    // wavelength, so read GetColorType first.
    virtual MvrResult GetColor(double& outWaveLength) = 0;
    virtual MvrResult GetOutputStrength(double& out) = 0;
    virtual MvrResult GetEmitter(IGdtfPhysicalEmitter** out) = 0;
    virtual MvrResult GetBeamDiameter(double& out) = 0;
    virtual MvrResult GetBeamDivergenceMin(double& out) = 0;
    virtual MvrResult GetBeamDivergenceMax(double& out) = 0;
    virtual MvrResult GetScanAnglePan(double& out) = 0;
    virtual MvrResult GetScanAngleTilt(double& out) = 0;
    virtual MvrResult GetScanSpeed(double& out) = 0;
    virtual MvrResult SetColorType(int32_t value) = 0;
    virtual MvrResult SetColor(double waveLength) = 0;
    virtual MvrResult SetOutputStrength(double value) = 0;
    virtual MvrResult SetEmitter(IGdtfPhysicalEmitter* emitter) = 0;
    virtual MvrResult SetBeamDiameter(double value) = 0;
    virtual MvrResult SetBeamDivergenceMin(double value) = 0;
    virtual MvrResult SetBeamDivergenceMax(double value) = 0;
    virtual MvrResult SetScanAnglePan(double value) = 0;
    virtual MvrResult SetScanAngleTilt(double value) = 0;
    virtual MvrResult SetScanSpeed(double value) = 0;
    virtual MvrResult GetLaserProtocolCount(size_t& outCount) = 0;
    virtual MvrResult GetLaserProtocolAt(size_t at, IGdtfLaserProtocol** out) = 0;
    virtual MvrResult CreateLaserProtocol(const char* name, IGdtfLaserProtocol** out) = 0;
    // wiring object
    virtual const char* GetConnectorType() = 0;
    virtual MvrResult GetComponentType(int32_t& out) = 0;
    virtual const char* GetSignalType() = 0;
    virtual MvrResult GetPinCount(int64_t& out) = 0;
    virtual MvrResult GetSignalLayer(int64_t& out) = 0;
    virtual MvrResult GetOrientation(int32_t& out) = 0;
    virtual const char* GetWireGroup() = 0;
    virtual MvrResult GetElectricalPayLoad(double& out) = 0;
    // Minimum and maximum are separate properties with separate setters, for voltage as for
    // frequency. Code that changes a range should set both ends.
    virtual MvrResult GetVoltageRangeMin(double& out) = 0;
    virtual MvrResult GetVoltageRangeMax(double& out) = 0;
    virtual MvrResult GetFrequencyRangeMin(double& out) = 0;
    virtual MvrResult GetFrequencyRangeMax(double& out) = 0;
    virtual MvrResult GetCosPhi(double& out) = 0;
    virtual MvrResult GetMaxPayLoad(double& out) = 0;
    virtual MvrResult GetVoltage(double& out) = 0;
    virtual MvrResult GetFuseCurrent(double& out) = 0;
    virtual MvrResult GetFuseRating(int32_t& out) = 0;
    virtual MvrResult SetConnectorType(const char* value) = 0;
    virtual MvrResult SetComponentType(int32_t value) = 0;
    virtual MvrResult SetSignalType(const char* value) = 0;
    virtual MvrResult SetPinCount(int64_t value) = 0;
    virtual MvrResult SetSignalLayer(int64_t value) = 0;
    virtual MvrResult SetOrientation(int32_t value) = 0;
    virtual MvrResult SetWireGroup(const char* value) = 0;
    virtual MvrResult SetElectricalPayLoad(double value) = 0;
    virtual MvrResult SetVoltageRangeMin(double value) = 0;
    virtual MvrResult SetVoltageRangeMax(double value) = 0;
    virtual MvrResult SetFrequencyRangeMin(double value) = 0;
    virtual MvrResult SetFrequencyRangeMax(double value) = 0;
    virtual MvrResult SetCosPhi(double value) = 0;
    virtual MvrResult SetMaxPayLoad(double value) = 0;
    virtual MvrResult SetVoltage(double value) = 0;
    virtual MvrResult SetFuseCurrent(double value) = 0;
    virtual MvrResult SetFuseRating(int32_t value) = 0;
    virtual MvrResult GetPinPatchCount(size_t& outCount) = 0;
    virtual MvrResult GetPinPatchAt(size_t at, IGdtfPinPatch** out) = 0;
    // Connects a pin of this wiring object to a pin of the one passed in. Both pins are int64_t,
    // so swapping them compiles without complaint and joins the wrong ones. The target has to
    // exist first, because it is passed as an object and not as a name.
    virtual MvrResult CreatePinPatch(IGdtfGeometry* wiringObject, int64_t fromPin, int64_t toPin,
                                     IGdtfPinPatch** out) = 0;
    // inventory
    virtual MvrResult GetInventoryCount(int64_t& out) = 0;
    virtual MvrResult SetInventoryCount(int64_t value) = 0;
    // structure
    virtual MvrResult GetLinkedGeometry(IGdtfGeometry** out) = 0;
    virtual MvrResult GetStructureType(int32_t& out) = 0;
    // Tells which of the following values matter. In GDTF, height and wall thickness describe a
    // tube, while the truss cross section text describes a truss framework.
    virtual MvrResult GetCrossSectionType(int32_t& out) = 0;
    virtual MvrResult GetCrossSectionHeight(double& out) = 0;
    virtual MvrResult GetCrossSectionWallThickness(double& out) = 0;
    virtual const char* GetTrussCrossSection() = 0;
    virtual MvrResult SetLinkedGeometry(IGdtfGeometry* geometry) = 0;
    virtual MvrResult SetStructureType(int32_t value) = 0;
    virtual MvrResult SetCrossSectionType(int32_t value) = 0;
    virtual MvrResult SetCrossSectionHeight(double value) = 0;
    virtual MvrResult SetCrossSectionWallThickness(double value) = 0;
    virtual MvrResult SetTrussCrossSection(const char* value) = 0;
    // support
    virtual MvrResult GetSupportType(int32_t& out) = 0;
    // In GDTF a single letter means a force along that axis and a doubled letter a moment around
    // it. CapacityX and CapacityXX are thus different quantities and must not be added or
    // compared. The resistance values use the same pairing of letters.
    virtual MvrResult GetCapacityX(double& out) = 0;
    virtual MvrResult GetCapacityY(double& out) = 0;
    virtual MvrResult GetCapacityZ(double& out) = 0;
    virtual MvrResult GetCapacityXX(double& out) = 0;
    virtual MvrResult GetCapacityYY(double& out) = 0;
    virtual MvrResult GetCapacityZZ(double& out) = 0;
    virtual const char* GetRopeCrossSection() = 0;
    // Delivers the three parts of the offset in one call, and SetRopeOffset likewise takes all
    // three. To change one part, read the offset first and pass the other two back unchanged.
    virtual MvrResult GetRopeOffset(double& x, double& y, double& z) = 0;
    virtual MvrResult GetResistanceX(double& out) = 0;
    virtual MvrResult GetResistanceY(double& out) = 0;
    virtual MvrResult GetResistanceZ(double& out) = 0;
    virtual MvrResult GetResistanceXX(double& out) = 0;
    virtual MvrResult GetResistanceYY(double& out) = 0;
    virtual MvrResult GetResistanceZZ(double& out) = 0;
    virtual MvrResult SetSupportType(int32_t value) = 0;
    virtual MvrResult SetCapacityX(double value) = 0;
    virtual MvrResult SetCapacityY(double value) = 0;
    virtual MvrResult SetCapacityZ(double value) = 0;
    virtual MvrResult SetCapacityXX(double value) = 0;
    virtual MvrResult SetCapacityYY(double value) = 0;
    virtual MvrResult SetCapacityZZ(double value) = 0;
    virtual MvrResult SetRopeCrossSection(const char* value) = 0;
    virtual MvrResult SetRopeOffset(double x, double y, double z) = 0;
    virtual MvrResult SetResistanceX(double value) = 0;
    virtual MvrResult SetResistanceY(double value) = 0;
    virtual MvrResult SetResistanceZ(double value) = 0;
    virtual MvrResult SetResistanceXX(double value) = 0;
    virtual MvrResult SetResistanceYY(double value) = 0;
    virtual MvrResult SetResistanceZZ(double value) = 0;
};

// A wheel owns an ordered list of slots. Its name is given in IGdtfFixture::CreateWheel and has no
// setter here, whereas a slot can be renamed.
class IGdtfWheel : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    virtual MvrResult GetWheelSlotCount(size_t& outCount) = 0;
    virtual MvrResult GetWheelSlotAt(size_t at, IGdtfWheelSlot** out) = 0;
    virtual MvrResult CreateWheelSlot(const char* name, IGdtfWheelSlot** out) = 0;
    MVRGDTF_USER_PAIR
};

// Besides a color and a media file, a slot can hold a list of prism facets, a link to a filter and
// one animation system. The filter is an element of the fixture and is only linked here, while
// facets and the animation system are created on the slot.
class IGdtfWheelSlot : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    virtual MvrResult GetColor(CieColorValue& out) = 0;
    virtual const char* GetMediaFileName() = 0;
    virtual const char* GetMediaFileFullPath() = 0;
    virtual MvrResult SetName(const char* name) = 0;
    virtual MvrResult SetColor(const CieColorValue& color) = 0;
    virtual MvrResult SetMediaFileName(const char* name) = 0;
    virtual MvrResult GetPrismFacetCount(size_t& outCount) = 0;
    virtual MvrResult GetPrismFacetAt(size_t at, IGdtfWheelSlotPrismFacet** out) = 0;
    // The rotation is needed at creation, while the color is set afterwards on the returned facet.
    virtual MvrResult CreatePrismFacet(const TransformMatrixValue& rotation, IGdtfWheelSlotPrismFacet** out) = 0;
    MVRGDTF_USER_PAIR
    virtual MvrResult GetFilter(IGdtfFilter** out) = 0;
    virtual MvrResult SetFilter(IGdtfFilter* filter) = 0;
    virtual MvrResult GetAnimationSystem(IGdtfWheelSlotAnimationSystem** out) = 0;
    // Takes three points as x and y pairs and then the radius. All seven are doubles, so a wrong
    // order compiles unnoticed. There is no count, as a slot exposes a single animation system.
    virtual MvrResult CreateAnimationSystem(double p1x, double p1y, double p2x, double p2y, double p3x, double p3y,
                                            double radius, IGdtfWheelSlotAnimationSystem** out) = 0;
};

class IGdtfWheelSlotPrismFacet : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetColor(CieColorValue& out) = 0;
    virtual MvrResult GetTransformMatrix(TransformMatrixValue& out) = 0;
    virtual MvrResult SetColor(const CieColorValue& color) = 0;
    virtual MvrResult SetTransformMatrix(const TransformMatrixValue& rotation) = 0;
    MVRGDTF_USER_PAIR
};

class IGdtfWheelSlotAnimationSystem : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetPoint1X(double& out) = 0;
    virtual MvrResult GetPoint1Y(double& out) = 0;
    virtual MvrResult GetPoint2X(double& out) = 0;
    virtual MvrResult GetPoint2Y(double& out) = 0;
    virtual MvrResult GetPoint3X(double& out) = 0;
    virtual MvrResult GetPoint3Y(double& out) = 0;
    virtual MvrResult GetRadius(double& out) = 0;
    virtual MvrResult SetPoint1X(double value) = 0;
    virtual MvrResult SetPoint1Y(double value) = 0;
    virtual MvrResult SetPoint2X(double value) = 0;
    virtual MvrResult SetPoint2Y(double value) = 0;
    virtual MvrResult SetPoint3X(double value) = 0;
    virtual MvrResult SetPoint3Y(double value) = 0;
    virtual MvrResult SetRadius(double value) = 0;
    MVRGDTF_USER_PAIR
};

// Membership is kept from the attribute's side: call IGdtfAttribute::SetActivationGroup to join a
// group. The list here can be read but offers no call to add to it.
class IGdtfActivationGroup : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    virtual MvrResult GetAttributeCount(size_t& outCount) = 0;
    virtual MvrResult GetAttributeAt(size_t at, IGdtfAttribute** out) = 0;
    MVRGDTF_USER_PAIR
};

// Upper level of the feature hierarchy: a group creates features, and attributes point at a
// feature. The pretty name can be changed later, but the name has no setter.
class IGdtfFeatureGroup : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult CreateFeature(const char* name, IGdtfFeature** out) = 0;
    virtual const char* GetName() = 0;
    virtual const char* GetPrettyName() = 0;
    virtual MvrResult GetFeatureCount(size_t& outCount) = 0;
    virtual MvrResult GetFeatureAt(size_t at, IGdtfFeature** out) = 0;
    virtual MvrResult SetPrettyName(const char* name) = 0;
    MVRGDTF_USER_PAIR
};

// A feature is created by its group and leads back to it through GetFeatureGroup. The attributes
// listed here are those linked with IGdtfAttribute::SetFeature; the feature itself has no call to
// add one.
class IGdtfFeature : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    virtual MvrResult GetAttributeCount(size_t& outCount) = 0;
    virtual MvrResult GetAttributeAt(size_t at, IGdtfAttribute** out) = 0;
    virtual MvrResult GetFeatureGroup(IGdtfFeatureGroup** out) = 0;
    virtual MvrResult SetName(const char* name) = 0;
    MVRGDTF_USER_PAIR
};

// Connects the descriptive side of the fixture with its DMX side: logical channels and channel
// functions refer to attributes, and attributes refer to a feature, an activation group and a main
// attribute. Create those targets before linking them.
class IGdtfAttribute : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    virtual const char* GetPrettyName() = 0;
    virtual MvrResult GetActivationGroup(IGdtfActivationGroup** out) = 0;
    virtual MvrResult GetFeature(IGdtfFeature** out) = 0;
    virtual MvrResult GetMainAttribute(IGdtfAttribute** out) = 0;
    virtual MvrResult GetPhysicalUnit(int32_t& out) = 0;
    virtual MvrResult GetColor(CieColorValue& out) = 0;
    virtual MvrResult SetActivationGroup(IGdtfActivationGroup* group) = 0;
    virtual MvrResult SetFeature(IGdtfFeature* feature) = 0;
    virtual MvrResult SetMainAttribute(IGdtfAttribute* attribute) = 0;
    virtual MvrResult SetPhysicalUnit(int32_t unit) = 0;
    virtual MvrResult SetColor(const CieColorValue& color) = 0;
    MVRGDTF_USER_PAIR
    virtual MvrResult GetSubPhysicalUnitCount(size_t& outCount) = 0;
    virtual MvrResult GetSubPhysicalUnitAt(size_t at, IGdtfSubPhysicalUnit** out) = 0;
    // The units made here are what IGdtfDmxChannelFunction::CreateSubChannelSet asks for. Create
    // them on the attribute before building the sub channel sets that use them.
    virtual MvrResult CreateSubPhysicalUnit(int32_t type, IGdtfSubPhysicalUnit** out) = 0;
};

// Describes one further physical quantity of an attribute with its own range. The type is given at
// creation but can still be changed, and the range is set afterwards.
class IGdtfSubPhysicalUnit : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetType(int32_t& out) = 0;
    virtual MvrResult GetPhysicalFrom(double& out) = 0;
    virtual MvrResult GetPhysicalTo(double& out) = 0;
    virtual MvrResult SetType(int32_t type) = 0;
    virtual MvrResult SetPhysicalFrom(double value) = 0;
    virtual MvrResult SetPhysicalTo(double value) = 0;
    MVRGDTF_USER_PAIR
};

// Holds the size, primitive type and drawing data shared by the geometries that name this model. A
// single file name stands against several full paths, one for each format and level of detail, so
// a caller checks each path it wants for an empty string.
class IGdtfModel : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    virtual MvrResult GetLength(double& out) = 0;
    virtual MvrResult GetWidth(double& out) = 0;
    virtual MvrResult GetHeight(double& out) = 0;
    virtual MvrResult GetPrimitiveType(int32_t& out) = 0;
    virtual const char* GetFileName() = 0;
    virtual const char* GetFullPath3ds() = 0;
    virtual const char* GetFullPathSvg() = 0;
    virtual const char* GetFullPathGltf() = 0;
    // The caller frees the copy handed out with delete[].
    virtual MvrResult GetBufferA(uint8_t** inOutBytes, size_t& outLength) = 0;
    // Buffers B and C follow the hand-over rule of A, and each one obtained is freed on its own.
    // The delete[] must run on the same C++ heap as the library's allocation, which matters when
    // the library is a separate DLL with its own runtime.
    virtual MvrResult GetBufferB(uint8_t** inOutBytes, size_t& outLength) = 0;
    virtual MvrResult GetBufferC(uint8_t** inOutBytes, size_t& outLength) = 0;
    virtual MvrResult SetName(const char* name) = 0;
    virtual MvrResult SetLength(double value) = 0;
    virtual MvrResult SetWidth(double value) = 0;
    virtual MvrResult SetHeight(double value) = 0;
    virtual MvrResult SetPrimitiveType(int32_t value) = 0;
    virtual MvrResult SetFileName(const char* name) = 0;
    virtual MvrResult SetBufferA(const uint8_t* bytes, size_t length) = 0;
    virtual MvrResult SetBufferB(const uint8_t* bytes, size_t length) = 0;
    virtual MvrResult SetBufferC(const uint8_t* bytes, size_t length) = 0;
    MVRGDTF_USER_PAIR
    virtual MvrResult GetSvgOffsetX(double& out) = 0;
    virtual MvrResult GetSvgOffsetY(double& out) = 0;
    virtual MvrResult GetSvgSideOffsetX(double& out) = 0;
    virtual MvrResult GetSvgSideOffsetY(double& out) = 0;
    virtual MvrResult GetSvgFrontOffsetX(double& out) = 0;
    virtual MvrResult GetSvgFrontOffsetY(double& out) = 0;
    virtual MvrResult SetSvgOffsetX(double value) = 0;
    virtual MvrResult SetSvgOffsetY(double value) = 0;
    virtual MvrResult SetSvgSideOffsetX(double value) = 0;
    virtual MvrResult SetSvgSideOffsetY(double value) = 0;
    virtual MvrResult SetSvgFrontOffsetX(double value) = 0;
    virtual MvrResult SetSvgFrontOffsetY(double value) = 0;
    virtual const char* GetFullPath3dsLow() = 0;
    virtual const char* GetFullPath3dsHigh() = 0;
    virtual const char* GetFullPathGltfLow() = 0;
    virtual const char* GetFullPathGltfHigh() = 0;
};

// One pair of DMX break and offset on a geometry reference. The break is a signed 32-bit number
// and the offset an unsigned 16-bit one, so a wider offset would be cut: 65537 would arrive as 1.
class IGdtfBreak : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetDmxBreak(int32_t& out) = 0;
    virtual MvrResult GetDmxOffset(uint16_t& out) = 0;
    virtual MvrResult SetDmxBreak(int32_t value) = 0;
    virtual MvrResult SetDmxOffset(uint16_t value) = 0;
    MVRGDTF_USER_PAIR
};

class IGdtfLaserProtocol : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    virtual MvrResult SetName(const char* name) = 0;
    MVRGDTF_USER_PAIR
};

// One end is the geometry that owns the patch, the other the wiring object returned by
// GetToWiringObject. When redirecting a patch, set the target and its pin together, since the old
// pin number refers to the previous target.
class IGdtfPinPatch : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetToWiringObject(IGdtfGeometry** out) = 0;
    virtual MvrResult GetFromPin(int64_t& out) = 0;
    virtual MvrResult GetToPin(int64_t& out) = 0;
    virtual MvrResult SetToWiringObject(IGdtfGeometry* wiringObject) = 0;
    virtual MvrResult SetFromPin(int64_t value) = 0;
    virtual MvrResult SetToPin(int64_t value) = 0;
    MVRGDTF_USER_PAIR
};

// Describes one way of controlling the fixture: the geometry it uses, its channels, the relations
// between them and its macros. Channels and functions belong to the mode they were created in, and
// result 464 exists for mixing elements of different modes.
class IGdtfDmxMode : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    virtual MvrResult GetGeometry(IGdtfGeometry** out) = 0;
    virtual MvrResult SetGeometry(IGdtfGeometry* geometry) = 0;
    virtual MvrResult GetDmxChannelCount(size_t& outCount) = 0;
    virtual MvrResult GetDmxChannelAt(size_t at, IGdtfDmxChannel** out) = 0;
    // The geometry is required, while no name is passed and IGdtfDmxChannel has no name setter. A
    // caller therefore cannot choose a channel's name through these interfaces.
    virtual MvrResult CreateDmxChannel(IGdtfGeometry* geometry, IGdtfDmxChannel** out) = 0;
    virtual MvrResult GetDmxRelationCount(size_t& outCount) = 0;
    virtual MvrResult GetDmxRelationAt(size_t at, IGdtfDmxRelation** out) = 0;
    // The master is a whole channel but the follower is a single channel function, so the other
    // functions of the follower's channel are not named by this relation. Take both from this
    // mode. IGdtfDmxRelation has no setters for them, so they are fixed once created.
    virtual MvrResult CreateDmxRelation(const char* name, int32_t type, IGdtfDmxChannel* master,
                                        IGdtfDmxChannelFunction* follower, IGdtfDmxRelation** out) = 0;
    virtual MvrResult GetMacroCount(size_t& outCount) = 0;
    virtual MvrResult GetMacroAt(size_t at, IGdtfMacro** out) = 0;
    virtual MvrResult CreateMacro(const char* name, IGdtfMacro** out) = 0;
    MVRGDTF_USER_PAIR
    virtual MvrResult GetBreakCount(size_t& outCount) = 0;
    // Takes the break number, not its position in the list. If GetBreakAt delivers break 1 for
    // position 0, pass 1 here. To size the whole mode, loop over the positions, translate each
    // with GetBreakAt and ask for its footprint.
    virtual MvrResult GetFootprintForBreak(int32_t dmxBreak, size_t& outFootprint) = 0;
    // Delivers a plain number, unlike IGdtfGeometry::GetBreakAt, which delivers an object that has
    // to be released.
    virtual MvrResult GetBreakAt(size_t at, int32_t& outBreak) = 0;
    virtual const char* GetDescription() = 0;
    virtual MvrResult SetDescription(const char* text) = 0;
};

// Holds the DMX addresses of one channel and the logical channels that share them. Coarse carries
// the highest byte, followed by fine, ultra and uber. With a resolution of 2, the value 4660
// (0x1234) puts 0x12 on coarse and 0x34 on fine.
class IGdtfDmxChannel : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    virtual MvrResult GetDmxBreak(int32_t& out) = 0;
    virtual MvrResult GetCoarse(uint16_t& out) = 0;
    virtual MvrResult GetFine(uint16_t& out) = 0;
    virtual MvrResult GetUltra(uint16_t& out) = 0;
    virtual MvrResult GetUber(uint16_t& out) = 0;
    virtual MvrResult GetHighlight(uint64_t& out) = 0;
    // Needed beside GetHighlight because 0 is a usable highlight value and cannot also stand for
    // "none".
    virtual MvrResult HasHighlight(bool& out) = 0;
    virtual MvrResult GetGeometry(IGdtfGeometry** out) = 0;
    virtual MvrResult SetDmxBreak(int32_t value) = 0;
    virtual MvrResult SetCoarse(uint16_t value) = 0;
    virtual MvrResult SetFine(uint16_t value) = 0;
    virtual MvrResult SetUltra(uint16_t value) = 0;
    virtual MvrResult SetUber(uint16_t value) = 0;
    virtual MvrResult SetHighlight(uint64_t value) = 0;
    virtual MvrResult SetGeometry(IGdtfGeometry* geometry) = 0;
    virtual MvrResult GetLogicalChannelCount(size_t& outCount) = 0;
    virtual MvrResult GetLogicalChannelAt(size_t at, IGdtfDmxLogicalChannel** out) = 0;
    // The attribute comes first: create it on the fixture and pass it here. The logical channel
    // can be given another attribute later with SetAttribute.
    virtual MvrResult CreateLogicalChannel(IGdtfAttribute* attribute, IGdtfDmxLogicalChannel** out) = 0;
    MVRGDTF_USER_PAIR
    // Bytes the channel occupies.
    virtual MvrResult GetResolution(int32_t& out) = 0;
    // The function delivered belongs to one of the logical channels below this channel. When
    // choosing another with SetInitialFunction, take it from this same channel.
    virtual MvrResult GetInitialFunction(IGdtfDmxChannelFunction** out) = 0;
    virtual MvrResult SetInitialFunction(IGdtfDmxChannelFunction* function) = 0;
};

// Middle level between a DMX channel and its channel functions. GetParentDmxChannel leads upwards
// and the function list leads downwards.
class IGdtfDmxLogicalChannel : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    virtual MvrResult GetAttribute(IGdtfAttribute** out) = 0;
    virtual MvrResult GetSnap(int32_t& out) = 0;
    // This is an enumeration value, not a link to another element. It is unrelated to
    // IGdtfDmxRelation::GetMasterChannel and to the mode master of a channel function.
    virtual MvrResult GetMaster(int32_t& out) = 0;
    virtual MvrResult GetMibFade(double& out) = 0;
    virtual MvrResult GetDmxChangeTimeLimit(double& out) = 0;
    virtual MvrResult SetAttribute(IGdtfAttribute* attribute) = 0;
    virtual MvrResult SetSnap(int32_t value) = 0;
    virtual MvrResult SetMaster(int32_t value) = 0;
    virtual MvrResult SetMibFade(double value) = 0;
    virtual MvrResult SetDmxChangeTimeLimit(double value) = 0;
    virtual MvrResult GetChannelFunctionCount(size_t& outCount) = 0;
    virtual MvrResult GetChannelFunctionAt(size_t at, IGdtfDmxChannelFunction** out) = 0;
    // Only the name is passed, so the function's attribute, start address, physical range and
    // links are all set afterwards on the returned object.
    virtual MvrResult CreateChannelFunction(const char* name, IGdtfDmxChannelFunction** out) = 0;
    virtual MvrResult GetParentDmxChannel(IGdtfDmxChannel** out) = 0;
    MVRGDTF_USER_PAIR
};

// Gives a part of the channel's DMX range its meaning: an attribute, physical values, and optional
// links such as a wheel, emitter, filter, gamut or DMX profile. The linked elements live on the
// fixture and can be shared by several functions.
class IGdtfDmxChannelFunction : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    virtual MvrResult GetAttribute(IGdtfAttribute** out) = 0;
    // Text kept beside the attribute link. Changing it does not go through an attribute object, so
    // use SetAttribute to change the link itself.
    virtual const char* GetOriginalAttribute() = 0;
    virtual MvrResult GetStartAddress(uint64_t& out) = 0;
    // There is no setter for the end. In GDTF a channel function stores its start and runs up to
    // the next function. On a one-byte channel, functions starting at 0 and 128 cover 0 to 127 and
    // 128 to 255, so moving the second start moves the first end too.
    virtual MvrResult GetEndAddress(uint64_t& out) = 0;
    virtual MvrResult GetPhysicalStart(double& out) = 0;
    virtual MvrResult GetPhysicalEnd(double& out) = 0;
    virtual MvrResult GetRealFade(double& out) = 0;
    virtual MvrResult GetOnWheel(IGdtfWheel** out) = 0;
    virtual MvrResult GetEmitter(IGdtfPhysicalEmitter** out) = 0;
    virtual MvrResult GetFilter(IGdtfFilter** out) = 0;
    virtual MvrResult SetAttribute(IGdtfAttribute* attribute) = 0;
    virtual MvrResult SetOriginalAttribute(const char* text) = 0;
    virtual MvrResult SetStartAddress(uint64_t value) = 0;
    virtual MvrResult SetPhysicalStart(double value) = 0;
    virtual MvrResult SetPhysicalEnd(double value) = 0;
    virtual MvrResult SetRealFade(double value) = 0;
    virtual MvrResult SetOnWheel(IGdtfWheel* wheel) = 0;
    virtual MvrResult SetEmitter(IGdtfPhysicalEmitter* emitter) = 0;
    virtual MvrResult SetFilter(IGdtfFilter* filter) = 0;
    virtual MvrResult GetDmxChannelSetCount(size_t& outCount) = 0;
    virtual MvrResult GetDmxChannelSetAt(size_t at, IGdtfDmxChannelSet** out) = 0;
    // The name and the DMX range are final, because IGdtfDmxChannelSet has no setters for them.
    // The physical values and the wheel slot index are set on the returned object.
    virtual MvrResult CreateDmxChannelSet(const char* name, uint64_t dmxFrom, uint64_t dmxTo,
                                          IGdtfDmxChannelSet** out) = 0;
    // A mode master makes this function depend on another channel: it applies while the master's
    // value lies between from and to. The master is either a whole channel or a single channel
    // function, hence the two sets of methods. Read from and to only after checking the result
    // code.
    virtual MvrResult GetModeMasterDmxChannel(IGdtfDmxChannel** out, uint64_t& outFrom, uint64_t& outTo) = 0;
    virtual MvrResult GetModeMasterChannelFunction(IGdtfDmxChannelFunction** out, uint64_t& outFrom,
                                                   uint64_t& outTo) = 0;
    virtual MvrResult SetModeMasterDmxChannel(IGdtfDmxChannel* channel, uint64_t from, uint64_t to) = 0;
    virtual MvrResult SetModeMasterChannelFunction(IGdtfDmxChannelFunction* function, uint64_t from,
                                                   uint64_t to) = 0;
    // One step of the way back up: from here to the logical channel, and from there with
    // GetParentDmxChannel to the DMX channel. A DMX channel has no getter for its mode, so a
    // caller that needs the mode must keep it.
    virtual MvrResult GetParentLogicalChannel(IGdtfDmxLogicalChannel** out) = 0;
    MVRGDTF_USER_PAIR
    virtual MvrResult GetResolution(int32_t& out) = 0;
    virtual MvrResult GetRealAcceleration(double& out) = 0;
    virtual MvrResult SetRealAcceleration(double value) = 0;
    virtual MvrResult GetDefaultValue(uint64_t& out) = 0;
    virtual MvrResult SetDefaultValue(uint64_t value) = 0;
    virtual MvrResult GetColorSpace(IGdtfColorSpace** out) = 0;
    virtual MvrResult GetGamut(IGdtfGamut** out) = 0;
    virtual MvrResult GetDmxProfile(IGdtfDMXProfile** out) = 0;
    virtual MvrResult GetMin(double& out) = 0;
    virtual MvrResult GetMax(double& out) = 0;
    virtual const char* GetCustomName() = 0;
    virtual MvrResult SetColorSpace(IGdtfColorSpace* colorSpace) = 0;
    virtual MvrResult SetGamut(IGdtfGamut* gamut) = 0;
    virtual MvrResult SetDmxProfile(IGdtfDMXProfile* profile) = 0;
    virtual MvrResult SetMin(double value) = 0;
    virtual MvrResult SetMax(double value) = 0;
    virtual MvrResult SetCustomName(const char* text) = 0;
    virtual MvrResult GetSubChannelSetCount(size_t& outCount) = 0;
    virtual MvrResult GetSubChannelSetAt(size_t at, IGdtfDmxSubChannelSet** out) = 0;
    // The unit comes from IGdtfAttribute::CreateSubPhysicalUnit. The physical range and DMX
    // profile are left to the setters of the returned object.
    virtual MvrResult CreateSubChannelSet(const char* name, IGdtfSubPhysicalUnit* unit,
                                          IGdtfDmxSubChannelSet** out) = 0;
};

// Names a stretch of values inside a channel function. It has no way back to its parent, so a
// caller that needs the function or its wheel must keep hold of the function object.
class IGdtfDmxChannelSet : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    virtual MvrResult GetDmxStartAddress(uint64_t& out) = 0;
    virtual MvrResult GetDmxEndAddress(uint64_t& out) = 0;
    virtual MvrResult GetPhysicalStart(double& out) = 0;
    virtual MvrResult GetPhysicalEnd(double& out) = 0;
    // A number, not a slot object. The wheel it refers to is the one returned by GetOnWheel of the
    // channel function, so both are needed to find the slot.
    virtual MvrResult GetWheelSlotIndex(int32_t& out) = 0;
    // Tells whether the physical range is taken from the channel function rather than given for
    // this set. Ask before treating the start and end here as values of the set's own.
    virtual MvrResult UsePhysicalFromParent(bool& out) = 0;
    virtual MvrResult SetPhysicalStart(double value) = 0;
    virtual MvrResult SetPhysicalEnd(double value) = 0;
    virtual MvrResult SetWheelSlotIndex(int32_t value) = 0;
    MVRGDTF_USER_PAIR
};

// Gives a sub physical unit its range within one channel function, optionally shaped by a DMX
// profile. Unlike IGdtfDmxChannelSet it has no DMX addresses, and its name can be changed.
class IGdtfDmxSubChannelSet : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    virtual MvrResult GetPhysicalFrom(double& out) = 0;
    virtual MvrResult GetPhysicalTo(double& out) = 0;
    virtual MvrResult GetSubPhysicalUnit(IGdtfSubPhysicalUnit** out) = 0;
    virtual MvrResult GetDmxProfile(IGdtfDMXProfile** out) = 0;
    virtual MvrResult SetName(const char* name) = 0;
    virtual MvrResult SetPhysicalFrom(double value) = 0;
    virtual MvrResult SetPhysicalTo(double value) = 0;
    virtual MvrResult SetSubPhysicalUnit(IGdtfSubPhysicalUnit* unit) = 0;
    virtual MvrResult SetDmxProfile(IGdtfDMXProfile* profile) = 0;
    MVRGDTF_USER_PAIR
};

class IGdtfDmxRelation : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    virtual MvrResult GetMasterChannel(IGdtfDmxChannel** out) = 0;
    virtual MvrResult GetFollower(IGdtfDmxChannelFunction** out) = 0;
    virtual MvrResult GetRelationType(int32_t& out) = 0;
    MVRGDTF_USER_PAIR
};

// One entry of the fixture's change history. The user ID is part of the stored revision, not a
// place for caller data; this interface has no user object, so a caller that wants to attach
// something must keep its own table.
class IGdtfRevision : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetText() = 0;
    virtual MvrResult GetDate(DateTimeValue& out) = 0;
    virtual MvrResult SetText(const char* text) = 0;
    virtual MvrResult SetDate(const DateTimeValue& date) = 0;
    virtual MvrResult GetUserId(uint64_t& out) = 0;
    virtual MvrResult SetUserId(uint64_t value) = 0;
    virtual const char* GetModifiedBy() = 0;
    virtual MvrResult SetModifiedBy(const char* text) = 0;
};

// Offers nothing beyond reference counting, so a preset can be counted, created, fetched and
// released but not inspected or filled in.
class IGdtfUserPreset : public IRefCounted
{
public:
    static const InterfaceId kIid;
};

// A macro has two optional halves, each a single object with its own Get and Create. The DMX half
// plays raw channel values and the visual half addresses channel functions. There is no user
// object on the macro itself, though both halves have one.
class IGdtfMacro : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    virtual MvrResult SetName(const char* name) = 0;
    virtual MvrResult GetMacroDmx(IGdtfMacroDMX** out) = 0;
    virtual MvrResult CreateMacroDmx(IGdtfMacroDMX** out) = 0;
    virtual MvrResult GetMacroVisual(IGdtfMacroVisual** out) = 0;
    virtual MvrResult CreateMacroVisual(IGdtfMacroVisual** out) = 0;
    virtual MvrResult GetChannelFunction(IGdtfDmxChannelFunction** out) = 0;
    virtual MvrResult SetChannelFunction(IGdtfDmxChannelFunction* function) = 0;
};

class IGdtfMacroDMX : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetStepCount(size_t& outCount) = 0;
    virtual MvrResult GetStepAt(size_t at, IGdtfMacroDMXStep** out) = 0;
    // The duration has to be given here because IGdtfMacroDMXStep can return it but not change it.
    // Steps of a visual macro work the other way round: they are created empty and timed through
    // setters.
    virtual MvrResult CreateStep(double duration, IGdtfMacroDMXStep** out) = 0;
    MVRGDTF_USER_PAIR
};

class IGdtfMacroDMXStep : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetDuration(double& out) = 0;
    virtual MvrResult GetDmxValueCount(size_t& outCount) = 0;
    virtual MvrResult GetDmxValueAt(size_t at, IGdtfMacroDMXValue** out) = 0;
    // Value and target channel are both final, as IGdtfMacroDMXValue has no setters for them. The
    // value is a bare number, so choose it to suit the channel's resolution.
    virtual MvrResult CreateDmxValue(uint64_t value, IGdtfDmxChannel* channel, IGdtfMacroDMXValue** out) = 0;
    MVRGDTF_USER_PAIR
};

class IGdtfMacroDMXValue : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetValue(uint64_t& out) = 0;
    virtual MvrResult GetDmxChannel(IGdtfDmxChannel** out) = 0;
    MVRGDTF_USER_PAIR
};

class IGdtfMacroVisual : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetStepCount(size_t& outCount) = 0;
    virtual MvrResult GetStepAt(size_t at, IGdtfMacroVisualStep** out) = 0;
    virtual MvrResult CreateStep(IGdtfMacroVisualStep** out) = 0;
    MVRGDTF_USER_PAIR
};

// Groups channel function values that share one duration, fade and delay. None of the three is
// asked for by CreateStep, so set those that matter after creating the step.
class IGdtfMacroVisualStep : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetDuration(double& out) = 0;
    virtual MvrResult GetFade(double& out) = 0;
    virtual MvrResult GetDelay(double& out) = 0;
    virtual MvrResult SetDuration(double value) = 0;
    virtual MvrResult SetFade(double value) = 0;
    virtual MvrResult SetDelay(double value) = 0;
    virtual MvrResult GetVisualValueCount(size_t& outCount) = 0;
    virtual MvrResult GetVisualValueAt(size_t at, IGdtfMacroVisualValue** out) = 0;
    virtual MvrResult CreateVisualValue(uint64_t value, IGdtfDmxChannelFunction* function,
                                        IGdtfMacroVisualValue** out) = 0;
    MVRGDTF_USER_PAIR
};

// Editable counterpart of IGdtfMacroDMXValue, aimed at a channel function instead of a channel.
// When the function is replaced, check the value too, since the new function may cover another
// range.
class IGdtfMacroVisualValue : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetValue(uint64_t& out) = 0;
    virtual MvrResult GetChannelFunction(IGdtfDmxChannelFunction** out) = 0;
    virtual MvrResult SetValue(uint64_t value) = 0;
    virtual MvrResult SetChannelFunction(IGdtfDmxChannelFunction* function) = 0;
    MVRGDTF_USER_PAIR
};

// Describes a light source by color, dominant wavelength and a list of measurements. Beams, lasers
// and channel functions link to it, so a change here is seen wherever the emitter is used.
class IGdtfPhysicalEmitter : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    virtual MvrResult GetColor(CieColorValue& out) = 0;
    virtual MvrResult GetMeasurementCount(size_t& outCount) = 0;
    virtual MvrResult GetMeasurementAt(size_t at, IGdtfMeasurement** out) = 0;
    virtual MvrResult CreateMeasurement(IGdtfMeasurement** out) = 0;
    virtual const char* GetDiodePart() = 0;
    virtual MvrResult GetDominantWaveLength(double& out) = 0;
    virtual MvrResult SetName(const char* name) = 0;
    virtual MvrResult SetColor(const CieColorValue& color) = 0;
    virtual MvrResult SetDiodePart(const char* text) = 0;
    virtual MvrResult SetDominantWaveLength(double value) = 0;
    MVRGDTF_USER_PAIR
};

class IGdtfFilter : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    virtual MvrResult GetColor(CieColorValue& out) = 0;
    virtual MvrResult SetName(const char* name) = 0;
    virtual MvrResult SetColor(const CieColorValue& color) = 0;
    virtual MvrResult GetMeasurementCount(size_t& outCount) = 0;
    virtual MvrResult CreateMeasurement(IGdtfMeasurement** out) = 0;
    virtual MvrResult GetMeasurementAt(size_t at, IGdtfMeasurement** out) = 0;
    MVRGDTF_USER_PAIR
};

// Serves both emitters and filters. In GDTF, luminous intensity belongs to the measurements of an
// emitter and transmission to those of a filter, so which value is meaningful depends on the
// parent. The measurement has no link back to it.
class IGdtfMeasurement : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetPhysical(double& out) = 0;
    virtual MvrResult GetLuminousIntensity(double& out) = 0;
    virtual MvrResult GetTransmission(double& out) = 0;
    virtual MvrResult GetInterpolationTo(int32_t& out) = 0;
    virtual MvrResult SetPhysical(double value) = 0;
    virtual MvrResult SetLuminousIntensity(double value) = 0;
    virtual MvrResult SetTransmission(double value) = 0;
    virtual MvrResult SetInterpolationTo(int32_t value) = 0;
    virtual MvrResult GetMeasurementPointCount(size_t& outCount) = 0;
    // Creates a point without values; set its wavelength and energy before the measurement is
    // used.
    virtual MvrResult CreateMeasurementPoint(IGdtfMeasurementPoint** out) = 0;
    virtual MvrResult GetMeasurementPointAt(size_t at, IGdtfMeasurementPoint** out) = 0;
    MVRGDTF_USER_PAIR
};

class IGdtfMeasurementPoint : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetWaveLength(double& out) = 0;
    virtual MvrResult GetEnergy(double& out) = 0;
    MVRGDTF_USER_PAIR
    virtual MvrResult SetWaveLength(double value) = 0;
    virtual MvrResult SetEnergy(double value) = 0;
};

// A curve built from points, each starting a cubic section at its DMX percentage. Channel
// functions and sub channel sets link to it, so one profile can shape several of them.
class IGdtfDMXProfile : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    MVRGDTF_USER_PAIR
    virtual MvrResult SetName(const char* name) = 0;
    virtual MvrResult GetPointCount(size_t& outCount) = 0;
    virtual MvrResult GetPointAt(size_t at, IGdtfPoint** out) = 0;
    // The coefficients run from the cubic term down to the constant, with the distance from the
    // point's percentage as the variable. A straight line is therefore 0, 0, 0, 1, 0: at 0.5 the
    // result is 1 times 0.5 plus 0, which is 0.5. Swapped arguments compile unnoticed because all
    // five are doubles.
    virtual MvrResult CreatePoint(double dmxPercentage, double cfc3, double cfc2, double cfc1, double cfc0,
                                  IGdtfPoint** out) = 0;
};

class IGdtfPoint : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetDmxPercentage(double& out) = 0;
    virtual MvrResult GetCfc3(double& out) = 0;
    virtual MvrResult GetCfc2(double& out) = 0;
    virtual MvrResult GetCfc1(double& out) = 0;
    virtual MvrResult GetCfc0(double& out) = 0;
    virtual MvrResult SetDmxPercentage(double value) = 0;
    virtual MvrResult SetCfc3(double value) = 0;
    virtual MvrResult SetCfc2(double value) = 0;
    virtual MvrResult SetCfc1(double value) = 0;
    virtual MvrResult SetCfc0(double value) = 0;
    MVRGDTF_USER_PAIR
};

// Used for the fixture's main color space and for the additional ones. The mode selects the kind
// of color space, while the three primaries and the white point are separate values, each with its
// own setter.
class IGdtfColorSpace : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetColorSpace(int32_t& outMode) = 0;
    virtual MvrResult GetRed(CieColorValue& out) = 0;
    virtual MvrResult GetGreen(CieColorValue& out) = 0;
    virtual MvrResult GetBlue(CieColorValue& out) = 0;
    virtual MvrResult GetWhitePoint(CieColorValue& out) = 0;
    virtual MvrResult SetColorSpace(int32_t mode) = 0;
    virtual MvrResult SetRed(const CieColorValue& color) = 0;
    virtual MvrResult SetGreen(const CieColorValue& color) = 0;
    virtual MvrResult SetBlue(const CieColorValue& color) = 0;
    virtual MvrResult SetWhitePoint(const CieColorValue& color) = 0;
    MVRGDTF_USER_PAIR
    virtual const char* GetName() = 0;
    virtual MvrResult SetName(const char* name) = 0;
};

class IGdtfGamut : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    virtual MvrResult SetName(const char* name) = 0;
    virtual MvrResult GetPointCount(size_t& outCount) = 0;
    // Points are delivered by value, not as element objects, so there is nothing to release. They
    // can be added but not changed or removed, so a wrong point cannot be corrected through this
    // interface.
    virtual MvrResult GetPointAt(size_t at, CieColorValue& out) = 0;
    virtual MvrResult AddPoint(const CieColorValue& point) = 0;
    MVRGDTF_USER_PAIR
};

class IGdtfConnector : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual const char* GetName() = 0;
    virtual const char* GetType() = 0;
    // The break is unsigned here but signed in IGdtfBreak and IGdtfDmxChannel. Convert with care
    // when comparing: -1 turned into uint32_t becomes 4294967295.
    virtual MvrResult GetDmxBreak(uint32_t& out) = 0;
    virtual MvrResult GetGender(int32_t& out) = 0;
    virtual MvrResult GetLength(double& out) = 0;
    virtual MvrResult SetName(const char* name) = 0;
    virtual MvrResult SetType(const char* type) = 0;
    virtual MvrResult SetDmxBreak(uint32_t value) = 0;
    virtual MvrResult SetGender(int32_t value) = 0;
    virtual MvrResult SetLength(double value) = 0;
    MVRGDTF_USER_PAIR
};

// Top of the RDM branch, which runs from the device to its software versions, then to their DMX
// personalities and on to a DMX mode. RDM itself uses 16 bits for the manufacturer and device
// model IDs, so these 64-bit fields can hold numbers that no device can report.
class IGdtf_FTRDM : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetManufacturerId(uint64_t& out) = 0;
    virtual MvrResult GetDeviceModelId(uint64_t& out) = 0;
    virtual MvrResult GetSoftwareVersionIdCount(size_t& outCount) = 0;
    virtual MvrResult CreateSoftwareVersionId(uint64_t value, IGdtfSoftwareVersionID** out) = 0;
    virtual MvrResult GetSoftwareVersionIdAt(size_t at, IGdtfSoftwareVersionID** out) = 0;
    virtual MvrResult SetManufacturerId(uint64_t value) = 0;
    virtual MvrResult SetDeviceModelId(uint64_t value) = 0;
    MVRGDTF_USER_PAIR
};

class IGdtfSoftwareVersionID : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetValue(uint64_t& out) = 0;
    virtual MvrResult SetValue(uint64_t value) = 0;
    virtual MvrResult GetDmxPersonalityCount(size_t& outCount) = 0;
    virtual MvrResult GetDmxPersonalityAt(size_t at, IGdtfDMXPersonality** out) = 0;
    // The mode must already exist, because the personality links to the mode object. Build the
    // modes first and the RDM branch after them.
    virtual MvrResult CreateDmxPersonality(uint64_t value, IGdtfDmxMode* mode, IGdtfDMXPersonality** out) = 0;
    MVRGDTF_USER_PAIR
};

// Ties the personality number a device reports to a DMX mode of this fixture. Number and mode are
// set separately, so change both when a personality is moved.
class IGdtfDMXPersonality : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetValue(uint64_t& out) = 0;
    virtual MvrResult GetDmxMode(IGdtfDmxMode** out) = 0;
    virtual MvrResult SetValue(uint64_t value) = 0;
    virtual MvrResult SetDmxMode(IGdtfDmxMode* mode) = 0;
    MVRGDTF_USER_PAIR
};

// A list of key and value pairs for Art-Net. IGdtfSACN has the same methods but is an unrelated
// type, so a pointer to one cannot be passed as the other although both deliver IGdtfMap entries.
class IGdtfArtNet : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetMapCount(size_t& outCount) = 0;
    virtual MvrResult GetMapAt(size_t at, IGdtfMap** out) = 0;
    // Key and value have the same type, so passing them the wrong way round is not caught by the
    // compiler.
    virtual MvrResult CreateMap(uint32_t key, uint32_t value, IGdtfMap** out) = 0;
    MVRGDTF_USER_PAIR
};

class IGdtfSACN : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetMapCount(size_t& outCount) = 0;
    virtual MvrResult GetMapAt(size_t at, IGdtfMap** out) = 0;
    virtual MvrResult CreateMap(uint32_t key, uint32_t value, IGdtfMap** out) = 0;
    MVRGDTF_USER_PAIR
};

class IGdtfMap : public IRefCounted
{
public:
    static const InterfaceId kIid;
    virtual MvrResult GetKey(uint32_t& out) = 0;
    virtual MvrResult GetValue(uint32_t& out) = 0;
    virtual MvrResult SetKey(uint32_t value) = 0;
    virtual MvrResult SetValue(uint32_t value) = 0;
    MVRGDTF_USER_PAIR
};

// One problem recorded while a GDTF file was read.
class IGdtfXmlParsingError : public IRefCounted
{
public:
    static const InterfaceId kIid;
    // The enumeration is delivered as a number and is better suited to branching than the message
    // text. All the methods here only read, since an entry is a record of what happened.
    virtual MvrResult GetErrorType(int32_t& outType) = 0;
    virtual const char* GetErrorMessage() = 0;
    virtual const char* GetNodeName() = 0;
    // Line and column come back together because one alone does not locate the problem. Both are
    // outputs, so check the result code before showing them.
    virtual MvrResult GetLineAndColumnNumber(uint64_t& outLine, uint64_t& outColumn) = 0;
};

#undef MVRGDTF_USER_PAIR

}  // namespace MvrGdtf
