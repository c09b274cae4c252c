// Element objects of wheels, attribute definitions, models, revisions,
// physical descriptions and protocols.

#include "mvr_gdtf/interfaces/gdtf_element_base.h"

#include <cstring>

namespace MvrGdtf {

using namespace SceneData;
using Interfaces::GdtfElementImpl;
using Interfaces::HandOut;
using Interfaces::ModelOf;
using Interfaces::Raw;
using Interfaces::TextArg;
using Interfaces::ToModel;
using Interfaces::ToValue;

// A wheel and its list of slots. Count and position access read the same array, so the positions
// below GetWheelSlotCount are the valid ones for GetWheelSlotAt. The name can be read here but not
// changed.
class CGdtfWheelImpl : public GdtfElementImpl<IGdtfWheel, GdtfWheel>
{
public:
    MG_TEXT_GET(GetName, e->GetName())
    MG_COUNT(GetWheelSlotCount, e->GetWheelSlotArray())
    MG_AT(GetWheelSlotAt, IGdtfWheelSlot, e->GetWheelSlotArray())
    MvrResult CreateWheelSlot(const char* name, IGdtfWheelSlot** out) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        return HandOut(e->AddWheelSlot(TextArg(name)), out);
    }
    MG_USER_PAIR
};

// One slot: its colour and media file, a list of prism facets, and two single references. The
// filter is an element made elsewhere and linked in with SetFilter, while the animation system is
// made through the slot itself by CreateAnimationSystem and so has no link setter.
class CGdtfWheelSlotImpl : public GdtfElementImpl<IGdtfWheelSlot, GdtfWheelSlot>
{
public:
    MG_TEXT_GET(GetName, e->GetName())
    MG_COLOR_GET(GetColor, e->GetColor())
    MG_TEXT_GET(GetMediaFileName, e->GetMediaFileName())
    MG_TEXT_GET(GetMediaFileFullPath, e->GetMediaFileFullPath())
    MG_TEXT_SET(SetName, SetName)
    MG_COLOR_SET(SetColor, SetColor)
    MG_TEXT_SET(SetMediaFileName, SetMediaFileName)
    MG_COUNT(GetPrismFacetCount, e->GetPrismFacets())
    MG_AT(GetPrismFacetAt, IGdtfWheelSlotPrismFacet, e->GetPrismFacets())
    MvrResult CreatePrismFacet(const TransformMatrixValue& rotation, IGdtfWheelSlotPrismFacet** out) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        TransformMatrix matrix = ToModel(rotation);
        // Example: a matrix with offset (10, 0, 5) reaches the facet with offset (0, 0, 0) and its
        // rotation part as given. This has to come before SetRotation, which passes the matrix to
        // the facet.
        matrix.SetOffset(0, 0, 0);  // a facet is a rotation only
        GdtfWheelSlotPrismFacet* facet = e->AddPrismFacet();
        facet->SetRotation(matrix);
        return HandOut(facet, out);
    }
    MG_USER_PAIR
    MG_LINK_GET(GetFilter, IGdtfFilter, e->GetFilter())
    MG_LINK_SET(SetFilter, IGdtfFilter, GdtfFilter, SetFilter)
    MG_LINK_GET(GetAnimationSystem, IGdtfWheelSlotAnimationSystem, e->GetAnimationSystem())
    MvrResult CreateAnimationSystem(double p1x, double p1y, double p2x, double p2y, double p3x, double p3y,
                                    double radius, IGdtfWheelSlotAnimationSystem** out) override
    {
        // The system is created first and then filled with three points, as x and y pairs, and a
        // radius. The seven numbers share one type, so a swapped pair still compiles; keep the x,
        // y order of the parameters when editing.
        MG_ELEM_OR(MvrResult::NoObject)
        GdtfWheelSlotAnimationSystem* a = e->AddAnimationSystem();
        a->SetP1_X(p1x), a->SetP1_Y(p1y), a->SetP2_X(p2x), a->SetP2_Y(p2y);
        a->SetP3_X(p3x), a->SetP3_Y(p3y), a->SetRadius(radius);
        return HandOut(a, out);
    }
};

class CGdtfWheelSlotPrismFacetImpl : public GdtfElementImpl<IGdtfWheelSlotPrismFacet, GdtfWheelSlotPrismFacet>
{
public:
    MG_COLOR_GET(GetColor, e->GetColor())
    MG_GET(GetTransformMatrix, TransformMatrixValue, ToValue(e->GetRotation()))
    MG_COLOR_SET(SetColor, SetColor)
    MvrResult SetTransformMatrix(const TransformMatrixValue& rotation) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        e->SetRotation(ToModel(rotation));
        return MvrResult::Ok;
    }
    MG_USER_PAIR
};

// The getters and setters reach the same seven numbers that CreateAnimationSystem fills, one
// coordinate per call. A point moved through SetPoint1X and SetPoint1Y is therefore half changed
// between the two calls.
class CGdtfWheelSlotAnimationSystemImpl
    : public GdtfElementImpl<IGdtfWheelSlotAnimationSystem, GdtfWheelSlotAnimationSystem>
{
public:
    MG_GET(GetPoint1X, double, e->GetP1_X())
    MG_GET(GetPoint1Y, double, e->GetP1_Y())
    MG_GET(GetPoint2X, double, e->GetP2_X())
    MG_GET(GetPoint2Y, double, e->GetP2_Y())
    MG_GET(GetPoint3X, double, e->GetP3_X())
    MG_GET(GetPoint3Y, double, e->GetP3_Y())
    MG_GET(GetRadius, double, e->GetRadius())
    MG_SET(SetPoint1X, double, e->SetP1_X(value))
    MG_SET(SetPoint1Y, double, e->SetP1_Y(value))
    MG_SET(SetPoint2X, double, e->SetP2_X(value))
    MG_SET(SetPoint2Y, double, e->SetP2_Y(value))
    MG_SET(SetPoint3X, double, e->SetP3_X(value))
    MG_SET(SetPoint3Y, double, e->SetP3_Y(value))
    MG_SET(SetRadius, double, e->SetRadius(value))
    MG_USER_PAIR
};

// The attributes listed here are only read. The link is made from the other end, with
// SetActivationGroup on the attribute object.
class CGdtfActivationGroupImpl : public GdtfElementImpl<IGdtfActivationGroup, GdtfActivationGroup>
{
public:
    MG_TEXT_GET(GetName, e->GetName())
    MG_COUNT(GetAttributeCount, e->GetLinkedAttributes())
    MG_AT(GetAttributeAt, IGdtfAttribute, e->GetLinkedAttributes())
    MG_USER_PAIR
};

// The group is the place where features are made: a feature reports its group through
// GetFeatureGroup but has no setter to move to another. The group's name is fixed here, its pretty
// name is not.
class CGdtfFeatureGroupImpl : public GdtfElementImpl<IGdtfFeatureGroup, GdtfFeatureGroup>
{
public:
    MvrResult CreateFeature(const char* name, IGdtfFeature** out) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        return HandOut(e->AddFeature(TextArg(name)), out);
    }
    MG_TEXT_GET(GetName, e->GetName())
    MG_TEXT_GET(GetPrettyName, e->GetPrettyName())
    MG_COUNT(GetFeatureCount, e->GetFeatureArray())
    MG_AT(GetFeatureAt, IGdtfFeature, e->GetFeatureArray())
    MG_TEXT_SET(SetPrettyName, SetPrettyName)
    MG_USER_PAIR
};

// Sits between a feature group and attributes. Both ends are read-only from here: the group comes
// from CreateFeature on the group object, and attributes join through SetFeature on their own
// object.
class CGdtfFeatureImpl : public GdtfElementImpl<IGdtfFeature, GdtfFeature>
{
public:
    MG_TEXT_GET(GetName, e->GetName())
    MG_COUNT(GetAttributeCount, e->GetLinkedAttributes())
    MG_AT(GetAttributeAt, IGdtfAttribute, e->GetLinkedAttributes())
    MG_LINK_GET(GetFeatureGroup, IGdtfFeatureGroup, e->GetFeatureGroup())
    MG_TEXT_SET(SetName, SetName)
    MG_USER_PAIR
};

// An attribute points to its activation group, its feature and possibly a main attribute. A link
// that is absent answers NotSet, and the link setters refuse null, so a link can be replaced here
// but not removed.
class CGdtfAttributeImpl : public GdtfElementImpl<IGdtfAttribute, GdtfAttribute>
{
public:
    MG_TEXT_GET(GetName, e->GetName())
    MG_TEXT_GET(GetPrettyName, e->GetPrettyName())
    MG_LINK_GET(GetActivationGroup, IGdtfActivationGroup, e->GetActivationGroup())
    MG_LINK_GET(GetFeature, IGdtfFeature, e->GetFeature())
    MG_LINK_GET(GetMainAttribute, IGdtfAttribute, e->GetMainAttribute())
    MG_GET(GetPhysicalUnit, int32_t, e->GetPhysicalUnit())
    MvrResult GetColor(CieColorValue& out) override
    {
        // The colour is optional. HasColor is asked first so that a missing colour gives NotSet,
        // which the plain colour shape, MG_COLOR_GET, could not express.
        MG_ELEM_OR(MvrResult::NoObject)
        if (!e->HasColor())
            return MvrResult::NotSet;
        out = ToValue(e->GetColor());
        return MvrResult::Ok;
    }
    MG_LINK_SET(SetActivationGroup, IGdtfActivationGroup, GdtfActivationGroup, SetActivationGroup)
    MG_LINK_SET(SetFeature, IGdtfFeature, GdtfFeature, SetFeature)
    MG_LINK_SET(SetMainAttribute, IGdtfAttribute, GdtfAttribute, SetMainAttribute)
    MG_SET(SetPhysicalUnit, int32_t, e->SetPhysicalUnit(static_cast<EGdtfPhysicalUnit>(value)))
    MG_COLOR_SET(SetColor, SetColor)
    MG_USER_PAIR
    MG_COUNT(GetSubPhysicalUnitCount, e->GetSubPhysicalUnitArray())
    MG_AT(GetSubPhysicalUnitAt, IGdtfSubPhysicalUnit, e->GetSubPhysicalUnitArray())
    MvrResult CreateSubPhysicalUnit(int32_t type, IGdtfSubPhysicalUnit** out) override
    {
        // The cast to the model's enum checks no range, so the caller has to pass the number of an
        // existing enumerator.
        MG_ELEM_OR(MvrResult::NoObject)
        return HandOut(e->AddSubPhysicalUnit(static_cast<EGdtfSubPhysicalUnitType>(type)), out);
    }
};

// A sub unit carries a type and the two ends of a physical range. The ends are set one at a time
// and not compared here, so from may be greater than to.
class CGdtfSubPhysicalUnitImpl : public GdtfElementImpl<IGdtfSubPhysicalUnit, GdtfSubPhysicalUnit>
{
public:
    MG_GET(GetType, int32_t, e->GetType())
    MG_GET(GetPhysicalFrom, double, e->GetPhysicalFrom())
    MG_GET(GetPhysicalTo, double, e->GetPhysicalTo())
    MG_SET(SetType, int32_t, e->SetType(static_cast<EGdtfSubPhysicalUnitType>(value)))
    MG_SET(SetPhysicalFrom, double, e->SetPhysicalFrom(value))
    MG_SET(SetPhysicalTo, double, e->SetPhysicalTo(value))
    MG_USER_PAIR
};

// Hands a copy of a model buffer to the caller, who frees it with delete[].
static MvrResult CopyBufferOut(const std::vector<uint8_t>& held, uint8_t** inOutBytes, size_t& outLength)
{
    // The caller must pass the address of a pointer that is null. A pointer already set is refused
    // because overwriting it would lose the memory it refers to. On this refusal neither output is
    // written.
    if (!inOutBytes || *inOutBytes)
        return MvrResult::InvalidArgument;
    outLength = 0;
    // For a buffer of 5 bytes the caller gets a new 5-byte array and outLength 5, with Ok. For an
    // empty one nothing is allocated, the pointer stays null, and the return below turns that into
    // NotSet.
    if (!held.empty()) {
        *inOutBytes = new uint8_t[held.size()];
        std::memcpy(*inOutBytes, held.data(), held.size());
        outLength = held.size();
    }
    return *inOutBytes ? MvrResult::Ok : MvrResult::NotSet;
}

// Turns a caller's raw memory into the vector the model setters take. The bytes are copied, so the
// caller may free its memory after the call.
static std::vector<uint8_t> BufferArg(const uint8_t* bytes, size_t length)
{
    // A null pointer or a length of 0 gives an empty vector instead of an error, so
    // SetBufferA(nullptr, 0) hands the model an empty buffer and returns Ok.
    return bytes && length ? std::vector<uint8_t>(bytes, bytes + length) : std::vector<uint8_t>();
}

// A model's dimensions, files and drawing offsets. The lettered buffers follow one order: A is the
// 3DS data, B the SVG data and C the glTF data, for reading and writing alike. The full paths can
// only be read; SetFileName changes the geometry file name.
class CGdtfModelImpl : public GdtfElementImpl<IGdtfModel, GdtfModel>
{
public:
    MG_TEXT_GET(GetName, e->GetName())
    MG_GET(GetLength, double, e->GetLength())
    MG_GET(GetWidth, double, e->GetWidth())
    MG_GET(GetHeight, double, e->GetHeight())
    MG_GET(GetPrimitiveType, int32_t, e->GetPrimitiveType())
    MG_TEXT_GET(GetFileName, e->GetGeometryFileName())
    MG_TEXT_GET(GetFullPath3ds, e->GetFile3DSFullPath())
    MG_TEXT_GET(GetFullPathSvg, e->GetFileSVGFullPath())
    MG_TEXT_GET(GetFullPathGltf, e->GetFileGLTFFullPath())
    MvrResult GetBufferA(uint8_t** inOutBytes, size_t& outLength) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        return CopyBufferOut(e->Get3DSBuffer(), inOutBytes, outLength);
    }
    MvrResult GetBufferB(uint8_t** inOutBytes, size_t& outLength) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        return CopyBufferOut(e->GetSVGBuffer(), inOutBytes, outLength);
    }
    MvrResult GetBufferC(uint8_t** inOutBytes, size_t& outLength) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        return CopyBufferOut(e->GetGLTFBuffer(), inOutBytes, outLength);
    }
    MG_TEXT_SET(SetName, SetName)
    MG_SET(SetLength, double, e->SetLength(value))
    MG_SET(SetWidth, double, e->SetWidth(value))
    MG_SET(SetHeight, double, e->SetHeight(value))
    MG_SET(SetPrimitiveType, int32_t, e->SetPrimitiveType(static_cast<EGdtfPrimitiveType>(value)))
    MG_TEXT_SET(SetFileName, SetGeometryFileName)
    MvrResult SetBufferA(const uint8_t* bytes, size_t length) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        e->Set3DSBuffer(BufferArg(bytes, length));
        return MvrResult::Ok;
    }
    MvrResult SetBufferB(const uint8_t* bytes, size_t length) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        e->SetSVGBuffer(BufferArg(bytes, length));
        return MvrResult::Ok;
    }
    MvrResult SetBufferC(const uint8_t* bytes, size_t length) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        e->SetGLTFBuffer(BufferArg(bytes, length));
        return MvrResult::Ok;
    }
    MG_USER_PAIR
    MG_GET(GetSvgOffsetX, double, e->GetSVGOffsetX())
    MG_GET(GetSvgOffsetY, double, e->GetSVGOffsetY())
    MG_GET(GetSvgSideOffsetX, double, e->GetSVGSideOffsetX())
    MG_GET(GetSvgSideOffsetY, double, e->GetSVGSideOffsetY())
    MG_GET(GetSvgFrontOffsetX, double, e->GetSVGFrontOffsetX())
    MG_GET(GetSvgFrontOffsetY, double, e->GetSVGFrontOffsetY())
    MG_SET(SetSvgOffsetX, double, e->SetSVGOffsetX(value))
    MG_SET(SetSvgOffsetY, double, e->SetSVGOffsetY(value))
    MG_SET(SetSvgSideOffsetX, double, e->SetSVGSideOffsetX(value))
    MG_SET(SetSvgSideOffsetY, double, e->SetSVGSideOffsetY(value))
    MG_SET(SetSvgFrontOffsetX, double, e->SetSVGFrontOffsetX(value))
    MG_SET(SetSvgFrontOffsetY, double, e->SetSVGFrontOffsetY(value))
    MG_TEXT_GET(GetFullPath3dsLow, e->GetFile3DSLowFullPath())
    MG_TEXT_GET(GetFullPath3dsHigh, e->GetFile3DSHighFullPath())
    MG_TEXT_GET(GetFullPathGltfLow, e->GetFileGLTFLowFullPath())
    MG_TEXT_GET(GetFullPathGltfHigh, e->GetFileGLTFHighFullPath())
};

// The DMX offset of the interface is the model's DMX address. It crosses as uint16_t, so 0 to
// 65535 is the range that can be set here, while the break number is a signed 32-bit value.
class CGdtfBreakImpl : public GdtfElementImpl<IGdtfBreak, GdtfBreak>
{
public:
    MG_GET(GetDmxBreak, int32_t, e->GetDmxBreak())
    MG_GET(GetDmxOffset, uint16_t, e->GetDmxAddress())
    MG_SET(SetDmxBreak, int32_t, e->SetDmxBreak(value))
    MG_SET(SetDmxOffset, uint16_t, e->SetDmxAddress(value))
    MG_USER_PAIR
};

class CGdtfLaserProtocolImpl : public GdtfElementImpl<IGdtfLaserProtocol, GdtfLaserProtocol>
{
public:
    MG_TEXT_GET(GetName, e->GetName())
    MG_TEXT_SET(SetName, SetName)
    MG_USER_PAIR
};

// One pin connection: a from pin, a to pin and the geometry it leads to. The target has its link
// setter and the pin numbers have their own, so filling a patch takes three separate calls.
class CGdtfPinPatchImpl : public GdtfElementImpl<IGdtfPinPatch, GdtfPinPatch>
{
public:
    MG_LINK_GET(GetToWiringObject, IGdtfGeometry, e->GetLinkedWiringObject())
    MG_GET(GetFromPin, int64_t, e->GetFromPin())
    MG_GET(GetToPin, int64_t, e->GetToPin())
    MG_LINK_SET(SetToWiringObject, IGdtfGeometry, GdtfGeometry, SetLinkedWiringObject)
    MG_SET(SetFromPin, int64_t, e->SetFromPin(value))
    MG_SET(SetToPin, int64_t, e->SetToPin(value))
    MG_USER_PAIR
};

// The date crosses as a DateTimeValue and is converted by ToValue and ToModel. There is no user
// pointer pair in this class.
class CGdtfRevisionImpl : public GdtfElementImpl<IGdtfRevision, GdtfRevision>
{
public:
    MG_TEXT_GET(GetText, e->GetText())
    MG_GET(GetDate, DateTimeValue, ToValue(e->GetDate()))
    MG_TEXT_SET(SetText, SetText)
    MvrResult SetDate(const DateTimeValue& date) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        e->SetDate(ToModel(date));
        return MvrResult::Ok;
    }
    MG_GET(GetUserId, uint64_t, e->GetUserId())
    MG_SET(SetUserId, uint64_t, e->SetUserId(value))
    MG_TEXT_GET(GetModifiedBy, e->GetModifiedBy())
    MG_TEXT_SET(SetModifiedBy, SetModifiedBy)
};

// Adds no method of its own. It still needs to be a separate type, since the registration below
// pairs each interface with one class.
class CGdtfUserPresetImpl : public GdtfElementImpl<IGdtfUserPreset, GdtfUserPreset>
{
};

// An emitter with a colour, a dominant wavelength and measurements. The measurement objects are of
// the same class as those of a filter, so a change to CGdtfMeasurementImpl reaches both.
class CGdtfPhysicalEmitterImpl : public GdtfElementImpl<IGdtfPhysicalEmitter, GdtfPhysicalEmitter>
{
public:
    MG_TEXT_GET(GetName, e->GetName())
    MG_COLOR_GET(GetColor, e->GetColor())
    MG_COUNT(GetMeasurementCount, e->GetMeasurements())
    MG_AT(GetMeasurementAt, IGdtfMeasurement, e->GetMeasurements())
    MvrResult CreateMeasurement(IGdtfMeasurement** out) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        return HandOut(e->CreateMeasurement(), out);
    }
    MG_TEXT_GET(GetDiodePart, e->GetDiodePart())
    MG_GET(GetDominantWaveLength, double, e->GetDominantWaveLength())
    MG_TEXT_SET(SetName, SetName)
    MG_COLOR_SET(SetColor, SetColor)
    MG_TEXT_SET(SetDiodePart, SetDiodePart)
    MG_SET(SetDominantWaveLength, double, e->SetDominantWaveLength(value))
    MG_USER_PAIR
};

// Same measurement handling as the emitter, without the diode part and the dominant wavelength.
// Wheel slots link to a filter through SetFilter.
class CGdtfFilterImpl : public GdtfElementImpl<IGdtfFilter, GdtfFilter>
{
public:
    MG_TEXT_GET(GetName, e->GetName())
    MG_COLOR_GET(GetColor, e->GetColor())
    MG_TEXT_SET(SetName, SetName)
    MG_COLOR_SET(SetColor, SetColor)
    MG_COUNT(GetMeasurementCount, e->GetMeasurements())
    MvrResult CreateMeasurement(IGdtfMeasurement** out) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        return HandOut(e->CreateMeasurement(), out);
    }
    MG_AT(GetMeasurementAt, IGdtfMeasurement, e->GetMeasurements())
    MG_USER_PAIR
};

// Serves emitters and filters alike, so luminous intensity and transmission are both offered
// whatever the parent is. The interpolation is a model enum that crosses as int32_t in both
// directions.
class CGdtfMeasurementImpl : public GdtfElementImpl<IGdtfMeasurement, GdtfMeasurement>
{
public:
    MG_GET(GetPhysical, double, e->GetPhysical())
    MG_GET(GetLuminousIntensity, double, e->GetLuminousIntensity())
    MG_GET(GetTransmission, double, e->GetTransmission())
    MG_GET(GetInterpolationTo, int32_t, e->GetInterpolationTo())
    MG_SET(SetPhysical, double, e->SetPhysical(value))
    MG_SET(SetLuminousIntensity, double, e->SetLuminousIntensity(value))
    MG_SET(SetTransmission, double, e->SetTransmission(value))
    MG_SET(SetInterpolationTo, int32_t, e->SetInterpolationTo(static_cast<EGdtfInterpolationTo>(value)))
    MG_COUNT(GetMeasurementPointCount, e->GetMeasurementPoints())
    MvrResult CreateMeasurementPoint(IGdtfMeasurementPoint** out) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        return HandOut(e->CreateMeasurementPoint(), out);
    }
    MG_AT(GetMeasurementPointAt, IGdtfMeasurementPoint, e->GetMeasurementPoints())
    MG_USER_PAIR
};

class CGdtfMeasurementPointImpl : public GdtfElementImpl<IGdtfMeasurementPoint, GdtfMeasurementPoint>
{
public:
    MG_GET(GetWaveLength, double, e->GetWaveLength())
    MG_GET(GetEnergy, double, e->GetEnergy())
    MG_USER_PAIR
    MG_SET(SetWaveLength, double, e->SetWaveLength(value))
    MG_SET(SetEnergy, double, e->SetEnergy(value))
};

class CGdtfDMXProfileImpl : public GdtfElementImpl<IGdtfDMXProfile, GdtfDMXProfile>
{
public:
    MG_TEXT_GET(GetName, e->GetName())
    MG_USER_PAIR
    MG_TEXT_SET(SetName, SetName)
    MG_COUNT(GetPointCount, e->GetPointArray())
    MG_AT(GetPointAt, IGdtfPoint, e->GetPointArray())
    MvrResult CreatePoint(double dmxPercentage, double cfc3, double cfc2, double cfc1, double cfc0,
                          IGdtfPoint** out) override
    {
        // The coefficients go from cfc3 down to cfc0, the reverse of counting order. All five
        // arguments are double, so the compiler does not notice if the order is broken here.
        MG_ELEM_OR(MvrResult::NoObject)
        return HandOut(e->CreatePoint(dmxPercentage, cfc3, cfc2, cfc1, cfc0), out);
    }
};

class CGdtfPointImpl : public GdtfElementImpl<IGdtfPoint, GdtfPoint>
{
public:
    MG_GET(GetDmxPercentage, double, e->GetDMXPercentage())
    MG_GET(GetCfc3, double, e->GetCFC3())
    MG_GET(GetCfc2, double, e->GetCFC2())
    MG_GET(GetCfc1, double, e->GetCFC1())
    MG_GET(GetCfc0, double, e->GetCFC0())
    MG_SET(SetDmxPercentage, double, e->SetDMXPercentage(value))
    MG_SET(SetCfc3, double, e->SetCFC3(value))
    MG_SET(SetCfc2, double, e->SetCFC2(value))
    MG_SET(SetCfc1, double, e->SetCFC1(value))
    MG_SET(SetCfc0, double, e->SetCFC0(value))
    MG_USER_PAIR
};

// Used both for the fixture's main colour space and for the additional ones. The three primaries
// and the white point are colour values, so they are converted in and out and not handed out as
// objects.
class CGdtfColorSpaceImpl : public GdtfElementImpl<IGdtfColorSpace, GdtfColorSpace>
{
public:
    MG_GET(GetColorSpace, int32_t, e->GetColorSpace())
    MG_COLOR_GET(GetRed, e->GetRed())
    MG_COLOR_GET(GetGreen, e->GetGreen())
    MG_COLOR_GET(GetBlue, e->GetBlue())
    MG_COLOR_GET(GetWhitePoint, e->GetWhitePoint())
    MG_SET(SetColorSpace, int32_t, e->SetColorSpace(static_cast<EGdtfColorSpace>(value)))
    MG_COLOR_SET(SetRed, SetRed)
    MG_COLOR_SET(SetGreen, SetGreen)
    MG_COLOR_SET(SetBlue, SetBlue)
    MG_COLOR_SET(SetWhitePoint, SetWhitePoint)
    MG_USER_PAIR
    MG_TEXT_GET(GetName, e->GetName())
    MG_TEXT_SET(SetName, SetName)
};

// The points are plain colour values without an object of their own, so GetPointAt copies a value
// where other lists hand out an object. AddPoint borrows the colour setter shape, because it too
// takes one colour and passes it to the model.
class CGdtfGamutImpl : public GdtfElementImpl<IGdtfGamut, GdtfGamut>
{
public:
    MG_TEXT_GET(GetName, e->GetName())
    MG_TEXT_SET(SetName, SetName)
    MG_COUNT(GetPointCount, e->GetPoints())
    MvrResult GetPointAt(size_t at, CieColorValue& out) override
    {
        // The position is tested before the entry is read, so with four points position 3 is
        // copied and position 4 gives IndexOutOfRange.
        MG_ELEM_OR(MvrResult::NoObject)
        if (at >= e->GetPoints().size())
            return MvrResult::IndexOutOfRange;
        out = ToValue(e->GetPoints()[at]);
        return MvrResult::Ok;
    }
    MG_COLOR_SET(AddPoint, AddPoint)
    MG_USER_PAIR
};

// Gender goes to the model as a plain number, without the enum cast that SetColorSpace needs. The
// break number is unsigned here, whereas CGdtfBreakImpl uses a signed one.
class CGdtfConnectorImpl : public GdtfElementImpl<IGdtfConnector, GdtfConnector>
{
public:
    MG_TEXT_GET(GetName, e->GetName())
    MG_TEXT_GET(GetType, e->GetType())
    MG_GET(GetDmxBreak, uint32_t, e->GetDmxBreak())
    MG_GET(GetGender, int32_t, e->GetGender())
    MG_GET(GetLength, double, e->GetLength())
    MG_TEXT_SET(SetName, SetName)
    MG_TEXT_SET(SetType, SetType)
    MG_SET(SetDmxBreak, uint32_t, e->SetDmxBreak(value))
    MG_SET(SetGender, int32_t, e->SetGender(value))
    MG_SET(SetLength, double, e->SetLength(value))
    MG_USER_PAIR
};

// Top of a three-level tree: this object lists software versions, each version lists DMX
// personalities, and each personality points to a DMX mode.
class CGdtf_FTRDMImpl : public GdtfElementImpl<IGdtf_FTRDM, GdtfFTRDM>
{
public:
    MG_GET(GetManufacturerId, uint64_t, e->GetManufacturerID())
    MG_GET(GetDeviceModelId, uint64_t, e->GetDeviceModelID())
    MG_COUNT(GetSoftwareVersionIdCount, e->GetSoftwareVersionIDs())
    MvrResult CreateSoftwareVersionId(uint64_t value, IGdtfSoftwareVersionID** out) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        return HandOut(e->AddSoftwareVersionID(value), out);
    }
    MG_AT(GetSoftwareVersionIdAt, IGdtfSoftwareVersionID, e->GetSoftwareVersionIDs())
    MG_SET(SetManufacturerId, uint64_t, e->SetManufacturerID(value))
    MG_SET(SetDeviceModelId, uint64_t, e->SetDeviceModelID(value))
    MG_USER_PAIR
};

class CGdtfSoftwareVersionIDImpl : public GdtfElementImpl<IGdtfSoftwareVersionID, GdtfSoftwareVersionID>
{
public:
    MG_GET(GetValue, uint64_t, e->GetValue())
    MG_SET(SetValue, uint64_t, e->SetValue(value))
    MG_COUNT(GetDmxPersonalityCount, e->GetDMXPersonalityArray())
    MG_AT(GetDmxPersonalityAt, IGdtfDMXPersonality, e->GetDMXPersonalityArray())
    MvrResult CreateDmxPersonality(uint64_t value, IGdtfDmxMode* mode, IGdtfDMXPersonality** out) override
    {
        // Both checks run before the model is touched, so a null mode or a mode object without an
        // element leaves no half-made personality behind. Null gives InvalidArgument and an empty
        // object Failed, the same answers as the link setter shape.
        MG_ELEM_OR(MvrResult::NoObject)
        if (!mode)
            return MvrResult::InvalidArgument;
        GdtfDmxMode* m = ModelOf<GdtfDmxMode>(mode);
        if (!m)
            return MvrResult::Failed;
        return HandOut(e->AddDMXPersonality(value, m), out);
    }
    MG_USER_PAIR
};

// The mode given at creation can be replaced later through SetDmxMode, but not cleared.
class CGdtfDMXPersonalityImpl : public GdtfElementImpl<IGdtfDMXPersonality, GdtfDMXPersonality>
{
public:
    MG_GET(GetValue, uint64_t, e->GetValue())
    MG_LINK_GET(GetDmxMode, IGdtfDmxMode, e->GetDmxMode())
    MG_SET(SetValue, uint64_t, e->SetValue(value))
    MG_LINK_SET(SetDmxMode, IGdtfDmxMode, GdtfDmxMode, SetDmxMode)
    MG_USER_PAIR
};

template <class I, class M>
class MapProtocolImpl : public GdtfElementImpl<I, M>
{
public:
    using GdtfElementImpl<I, M>::Elem;
    MG_COUNT(GetMapCount, e->GetMapArray())
    MG_AT(GetMapAt, IGdtfMap, e->GetMapArray())
    MvrResult CreateMap(uint32_t key, uint32_t value, IGdtfMap** out) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        return HandOut(e->AddMap(key, value), out);
    }
    MG_USER_PAIR
};

class CGdtfArtNetImpl : public MapProtocolImpl<IGdtfArtNet, GdtfArtNet>
{
};

class CGdtfSACNImpl : public MapProtocolImpl<IGdtfSACN, GdtfsAcn>
{
};

class CGdtfMapImpl : public GdtfElementImpl<IGdtfMap, GdtfMap>
{
public:
    MG_GET(GetKey, uint32_t, e->GetKey())
    MG_GET(GetValue, uint32_t, e->GetValue())
    MG_SET(SetKey, uint32_t, e->SetKey(value))
    MG_SET(SetValue, uint32_t, e->SetValue(value))
    MG_USER_PAIR
};

namespace Interfaces {

// Pairs every concrete class above with its interface. The classes are named nowhere else in this
// source, so a new element class also needs its line here. MapProtocolImpl is absent because it is
// a template base; CGdtfArtNetImpl and CGdtfSACNImpl stand for it.
void RegisterGdtfElementObjects()
{
    Register<CGdtfWheelImpl, IGdtfWheel>();
    Register<CGdtfActivationGroupImpl, IGdtfActivationGroup>();
    Register<CGdtfFeatureGroupImpl, IGdtfFeatureGroup>();
    Register<CGdtfAttributeImpl, IGdtfAttribute>();
    Register<CGdtfModelImpl, IGdtfModel>();
    Register<CGdtfRevisionImpl, IGdtfRevision>();
    Register<CGdtfUserPresetImpl, IGdtfUserPreset>();
    Register<CGdtfFeatureImpl, IGdtfFeature>();
    Register<CGdtfWheelSlotImpl, IGdtfWheelSlot>();
    Register<CGdtfPhysicalEmitterImpl, IGdtfPhysicalEmitter>();
    Register<CGdtfMeasurementPointImpl, IGdtfMeasurementPoint>();
    Register<CGdtfBreakImpl, IGdtfBreak>();
    Register<CGdtfWheelSlotPrismFacetImpl, IGdtfWheelSlotPrismFacet>();
    Register<CGdtfWheelSlotAnimationSystemImpl, IGdtfWheelSlotAnimationSystem>();
    Register<CGdtf_FTRDMImpl, IGdtf_FTRDM>();
    Register<CGdtfMapImpl, IGdtfMap>();
    Register<CGdtfArtNetImpl, IGdtfArtNet>();
    Register<CGdtfSACNImpl, IGdtfSACN>();
    Register<CGdtfDMXPersonalityImpl, IGdtfDMXPersonality>();
    Register<CGdtfSoftwareVersionIDImpl, IGdtfSoftwareVersionID>();
    Register<CGdtfMeasurementImpl, IGdtfMeasurement>();
    Register<CGdtfFilterImpl, IGdtfFilter>();
    Register<CGdtfDMXProfileImpl, IGdtfDMXProfile>();
    Register<CGdtfPointImpl, IGdtfPoint>();
    Register<CGdtfColorSpaceImpl, IGdtfColorSpace>();
    Register<CGdtfGamutImpl, IGdtfGamut>();
    Register<CGdtfConnectorImpl, IGdtfConnector>();
    Register<CGdtfLaserProtocolImpl, IGdtfLaserProtocol>();
    Register<CGdtfPinPatchImpl, IGdtfPinPatch>();
    Register<CGdtfSubPhysicalUnitImpl, IGdtfSubPhysicalUnit>();
}

}  // namespace Interfaces

}  // namespace MvrGdtf
