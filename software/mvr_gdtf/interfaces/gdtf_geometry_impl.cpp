// The geometry element object: common operations for every kind and the
// operations of beams, geometry references, displays, lasers, wiring objects,
// inventories, structures and supports.

#include "mvr_gdtf/core/check_output.h"
#include "mvr_gdtf/interfaces/gdtf_element_base.h"

namespace MvrGdtf {

using namespace SceneData;
using Interfaces::GdtfElementImpl;
using Interfaces::HandOut;
using Interfaces::ModelOf;
using Interfaces::Raw;
using Interfaces::TextArg;
using Interfaces::ToModel;
using Interfaces::ToValue;

// Kind-specific shapes: 462 when the geometry is of another kind.
#define MG_KIND_GET_(Op, T, Kind, Class, expr)   \
    MvrResult Op(T& out) override               \
    {                                           \
        MG_ELEM_OR(MvrResult::NoObject)         \
        auto* k = Kinded<Class>(Kind);          \
        if (!k)                                 \
            return MvrResult::WrongGeometryKind; \
        out = static_cast<T>(expr);             \
        return MvrResult::Ok;                   \
    }
// The statement passed as stmt can use k, the element as its kind's class, and value, the caller's
// argument. It runs only after both checks, so a refused call leaves the model unchanged. Any
// result of stmt itself is dropped, and the setter reports Ok.
#define MG_KIND_SET_(Op, T, Kind, Class, stmt)   \
    MvrResult Op(T value) override              \
    {                                           \
        MG_ELEM_OR(MvrResult::NoObject)         \
        auto* k = Kinded<Class>(Kind);          \
        if (!k)                                 \
            return MvrResult::WrongGeometryKind; \
        stmt;                                   \
        return MvrResult::Ok;                   \
    }
// A text getter has no result code, so a missing element and a wrong kind both come back as an
// empty string, never null. The expression must give a string stored in the model: the returned
// pointer would dangle if it came from a temporary.
#define MG_KIND_TEXT_GET_(Op, Kind, Class, expr) \
    const char* Op() override                   \
    {                                           \
        auto* k = Kinded<Class>(Kind);          \
        return k ? (expr).c_str() : "";         \
    }
// Built on the plain setter with const char* as the value type, so a wrong kind is reported by
// code here, while the matching getter can only return an empty string.
#define MG_KIND_TEXT_SET_(Op, Kind, Class, Setter) \
    MG_KIND_SET_(Op, const char*, Kind, Class, k->Setter(TextArg(value)))
// Tells two empty cases apart: WrongGeometryKind means this geometry cannot have such a link,
// NotSet means it can but has none at present.
#define MG_KIND_LINK_GET_(Op, I, Kind, Class, expr) \
    MvrResult Op(I** out) override              \
    {                                           \
        MG_ELEM_OR(MvrResult::NoObject)         \
        auto* k = Kinded<Class>(Kind);          \
        if (!k)                                 \
            return MvrResult::WrongGeometryKind; \
        auto* linked = (expr);                  \
        if (!linked)                            \
            return MvrResult::NotSet;           \
        return HandOut(linked, out);            \
    }
#define MG_KIND_LINK_SET_(Op, I, M, Kind, Class, Setter) \
    MvrResult Op(I* arg) override               \
    {                                           \
        MG_ELEM_OR(MvrResult::NoObject)         \
        auto* k = Kinded<Class>(Kind);          \
        if (!k)                                 \
            return MvrResult::WrongGeometryKind; \
        if (!arg)                               \
            return MvrResult::InvalidArgument;  \
        M* linked = ModelOf<M>(arg);            \
        if (!linked)                            \
            return MvrResult::Failed;           \
        k->Setter(linked);                      \
        return MvrResult::Ok;                   \
    }

// This second layer is needed because BEAM and the like stand for two arguments. KC is expanded
// first, and the comma inside it then splits it into Kind and Class. So MG_KIND_GET(GetBeamAngle,
// double, BEAM, x) becomes MG_KIND_GET_(GetBeamAngle, double, eGdtfGeometryLamp, GdtfGeometryLamp,
// x). Calling the inner macro with BEAM directly would pass four arguments where five are needed.
#define MG_KIND_GET(Op, T, KC, expr) MG_KIND_GET_(Op, T, KC, expr)
// A comma inside stmt must be within parentheses, as in k->SetCapacity(0, value); a bare one would
// be taken as a further macro argument.
#define MG_KIND_SET(Op, T, KC, stmt) MG_KIND_SET_(Op, T, KC, stmt)
#define MG_KIND_TEXT_GET(Op, KC, expr) MG_KIND_TEXT_GET_(Op, KC, expr)
#define MG_KIND_TEXT_SET(Op, KC, Setter) MG_KIND_TEXT_SET_(Op, KC, Setter)
#define MG_KIND_LINK_GET(Op, I, KC, expr) MG_KIND_LINK_GET_(Op, I, KC, expr)
#define MG_KIND_LINK_SET(Op, I, M, KC, Setter) MG_KIND_LINK_SET_(Op, I, M, KC, Setter)
// Each name pairs a kind value with the model class for that kind. The two must match: Kinded
// tests the value and then casts to the class, so a mismatched pair would make its operations
// answer WrongGeometryKind for each geometry.
#define BEAM eGdtfGeometryLamp, GdtfGeometryLamp
#define REF eGdtfGeometryReference, GdtfGeometryReference
#define DISPLAY eGdtfGeometryDisplay, GdtfGeometryDisplay
#define LASER eGdtfGeometryLaser, GdtfGeometryLaser
#define WIRING eGdtfGeometryWiringObject, GdtfGeometryWiringObject
#define INVENTORY eGdtfGeometryInventory, GdtfGeometryInventory
#define STRUCTURE eGdtfGeometryStructure, GdtfGeometryStructure
#define SUPPORT eGdtfGeometrySupport, GdtfGeometrySupport

// One class serves all geometry kinds, so each object carries the operations of beams, lasers,
// supports and the rest. The cached fKind decides at run time which of them work; the others
// answer WrongGeometryKind or an empty text.
class CGdtfGeometryImpl : public GdtfElementImpl<IGdtfGeometry, GdtfGeometry>
{
public:
    // Not part of the interface. AfterHandOut calls it with a kind taken from the model, and a
    // value that disagrees with the model would block the kind-specific operations.
    void SetKind(int32_t kind) { fKind = kind; }

    // common
    MvrResult GetGeometryKind(int32_t& out) override
    {
        // Reports the cached kind, not the model's own. Before AfterHandOut has set it, this is
        // plain eGdtfGeometry.
        MG_ELEM_OR(MvrResult::NoObject)
        out = fKind;
        return MvrResult::Ok;
    }
    // The macros without KIND in their name work on e directly and test no kind, so these
    // operations apply to each geometry. GetModel and GetLinkedModel further down read the same
    // e->GetModel().
    MG_TEXT_GET(GetName, e->GetName())
    MG_LINK_GET(GetModel, IGdtfModel, e->GetModel())
    MG_GET(GetTransformMatrix, TransformMatrixValue, ToValue(e->GetTransformation()))
    MG_COUNT(GetInternalGeometryCount, e->GetInternalGeometries())
    MG_AT(GetInternalGeometryAt, IGdtfGeometry, e->GetInternalGeometries())
    MvrResult CreateInternalGeometry(int32_t kind, const char* name, IGdtfModel* model,
                                     const TransformMatrixValue& placement, IGdtfGeometry** out) override
    {
        // The kind arrives as a bare integer, so it is tested before anything is created. An
        // object type that is not a geometry gives InvalidArgument and adds no child.
        MG_ELEM_OR(MvrResult::NoObject)
        if (!GdtfGeometry::IsGeometryKind(static_cast<EGdtfObjectType>(kind)))
            return MvrResult::InvalidArgument;
        // A null from ModelOf is passed on, not refused, so a child can be requested without a
        // model. The placement is converted by ToModel, the counterpart of the ToValue used in
        // GetTransformMatrix.
        GdtfGeometry* created = e->AddGeometry(static_cast<EGdtfObjectType>(kind), TextArg(name),
                                               ModelOf<GdtfModel>(model), ToModel(placement));
        if (!created)
            return MvrResult::Failed;
        // A new wrapper object starts with the default kind; AfterHandOut gives it the kind of the
        // created element, and until then its kind-specific operations are refused.
        return HandOut(created, out);
    }
    // beam getters
    MG_KIND_GET(GetLampType, int32_t, BEAM, k->GetLampType())
    MG_KIND_GET(GetPowerConsumption, double, BEAM, k->GetPowerConsumption())
    MG_KIND_GET(GetLuminousFlux, double, BEAM, k->GetLuminousIntensity())
    MG_KIND_GET(GetColorTemperature, double, BEAM, k->GetColorTemperature())
    MG_KIND_GET(GetBeamAngle, double, BEAM, k->GetBeamAngle())
    MG_KIND_GET(GetFieldAngle, double, BEAM, k->GetFieldAngle())
    MG_KIND_GET(GetBeamRadius, double, BEAM, k->GetBeamRadius())
    MG_KIND_GET(GetThrowRatio, double, BEAM, k->GetThrowRatio())
    MG_KIND_GET(GetRectangleRatio, double, BEAM, k->GetRectangleRatio())
    MG_KIND_GET(GetBeamType, int32_t, BEAM, k->GetBeamType())
    MG_KIND_GET(GetColorRenderingIndex, int32_t, BEAM, k->GetColorIndex())
    // common setters
    MG_TEXT_SET(SetName, SetName)
    MG_LINK_GET(GetLinkedModel, IGdtfModel, e->GetModel())
    MvrResult SetTransformMatrix(const TransformMatrixValue& value) override
    {
        // Needs no kind test, since each geometry has a placement. The whole matrix is replaced,
        // so a caller changing one part has to read it with GetTransformMatrix first.
        MG_ELEM_OR(MvrResult::NoObject)
        e->SetTransformation(ToModel(value));
        return MvrResult::Ok;
    }
    // beam setters
    MG_KIND_SET(SetLampType, int32_t, BEAM, k->SetLampType(static_cast<EGdtfLampType>(value)))
    MG_KIND_SET(SetPowerConsumption, double, BEAM, k->SetPowerConsumption(value))
    MG_KIND_SET(SetLuminousFlux, double, BEAM, k->SetLuminousIntensity(value))
    MG_KIND_SET(SetColorTemperature, double, BEAM, k->SetColorTemperature(value))
    MG_KIND_SET(SetBeamAngle, double, BEAM, k->SetBeamAngle(value))
    MG_KIND_SET(SetFieldAngle, double, BEAM, k->SetFieldAngle(value))
    MG_KIND_SET(SetBeamRadius, double, BEAM, k->SetBeamRadius(value))
    MG_KIND_SET(SetThrowRatio, double, BEAM, k->SetThrowRatio(value))
    MG_KIND_SET(SetRectangleRatio, double, BEAM, k->SetRectangleRatio(value))
    MG_KIND_SET(SetBeamType, int32_t, BEAM, k->SetBeamType(static_cast<EGdtfBeamType>(value)))
    MG_KIND_SET(SetColorRenderingIndex, int32_t, BEAM, k->SetColorIndex(value))
    // geometry reference
    MG_KIND_GET(GetBreakCount, size_t, REF, k->GetBreaks().size())
    MvrResult GetBreakAt(size_t at, IGdtfBreak** out) override
    {
        // Written out by hand because the kind macros have no place for an index check. The order
        // is element, kind, index, so a wrong kind is reported even when the index is bad too.
        MG_ELEM_OR(MvrResult::NoObject)
        auto* k = Kinded<GdtfGeometryReference>(eGdtfGeometryReference);
        if (!k)
            return MvrResult::WrongGeometryKind;
        // The index is unsigned, so one upper bound is enough. With two breaks, 0 and 1 pass and 2
        // is refused; with an empty list even 0 is refused.
        if (at >= k->GetBreaks().size())
            return MvrResult::IndexOutOfRange;
        return HandOut(Raw(k->GetBreaks()[at]), out);
    }
    MvrResult CreateBreak(int32_t dmxBreak, uint16_t dmxOffset, IGdtfBreak** out) override
    {
        // Both checks come before AddBreak, so a geometry that is not a reference gains no break.
        MG_ELEM_OR(MvrResult::NoObject)
        auto* k = Kinded<GdtfGeometryReference>(eGdtfGeometryReference);
        if (!k)
            return MvrResult::WrongGeometryKind;
        GdtfBreak* created = k->AddBreak();
        if (!created)
            return MvrResult::Failed;
        // The break is added first and filled in afterwards, so both values are set before the
        // caller receives it. The offset argument is stored as the break's DMX address.
        created->SetDmxBreak(dmxBreak);
        created->SetDmxAddress(dmxOffset);
        return HandOut(created, out);
    }
    // The model classes for references and structures both have a linked geometry, but the
    // interface keeps them apart: this pair works on a reference only, and GetLinkedGeometry and
    // SetLinkedGeometry work on a structure only.
    MG_KIND_LINK_GET(GetReferencedGeometry, IGdtfGeometry, REF, k->GetLinkedGeometry())
    MG_KIND_LINK_SET(SetReferencedGeometry, IGdtfGeometry, GdtfGeometry, REF, SetLinkedGeometry)
    MG_USER_PAIR
    // the DMX channels of a mode that belong to this geometry
    MvrResult GetDmxChannelCount(size_t& outCount, IGdtfDmxMode* mode) override
    {
        // Cleared before the checks, so a caller that ignores the result code sees no channels.
        // The getters made by MG_KIND_GET leave their output untouched on failure.
        outCount = 0;
        MG_ELEM_OR(MvrResult::NoObject)
        GdtfDmxMode* m = ModelOf<GdtfDmxMode>(mode);
        if (!m)
            return MvrResult::InvalidArgument;
        // Matching is done by the mode, using this element's address, so the result covers the
        // channels of this geometry in that one mode.
        outCount = m->FindChannelsOfGeometry(e).size();
        return MvrResult::Ok;
    }
    MvrResult GetDmxChannelAt(size_t at, IGdtfDmxChannel** out, IGdtfDmxMode* mode) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        GdtfDmxMode* m = ModelOf<GdtfDmxMode>(mode);
        if (!m)
            return MvrResult::InvalidArgument;
        // The mode is searched again on each call: listing 10 channels costs one search for the
        // count and 10 more for the items. An index is only good while the mode's channels do not
        // change between the calls.
        const std::vector<GdtfDmxChannel*> channels = m->FindChannelsOfGeometry(e);
        if (at >= channels.size())
            return MvrResult::IndexOutOfRange;
        // The list already holds plain pointers, so Raw is not needed here as it is in GetBreakAt.
        return HandOut(channels[at], out);
    }
    MG_LINK_GET(GetParentGeometry, IGdtfGeometry, e->GetParentGeometry())
    // display
    MG_KIND_TEXT_GET(GetTexture, DISPLAY, k->GetTexture())
    MG_KIND_TEXT_SET(SetTexture, DISPLAY, SetTexture)
    // beam spectrum
    MG_KIND_LINK_GET(GetEmitterSpectrum, IGdtfPhysicalEmitter, BEAM, k->GetEmitterSpectrum())
    MG_KIND_LINK_SET(SetEmitterSpectrum, IGdtfPhysicalEmitter, GdtfPhysicalEmitter, BEAM, SetEmitterSpectrum)
    // laser
    MG_KIND_GET(GetColorType, int32_t, LASER, k->GetColorType())
    MG_KIND_GET(GetColor, double, LASER, k->GetColor())
    MG_KIND_GET(GetOutputStrength, double, LASER, k->GetOutputStrength())
    MG_KIND_LINK_GET(GetEmitter, IGdtfPhysicalEmitter, LASER, k->GetEmitter())
    MG_KIND_GET(GetBeamDiameter, double, LASER, k->GetBeamDiameter())
    MG_KIND_GET(GetBeamDivergenceMin, double, LASER, k->GetBeamDivergenceMin())
    MG_KIND_GET(GetBeamDivergenceMax, double, LASER, k->GetBeamDivergenceMax())
    MG_KIND_GET(GetScanAnglePan, double, LASER, k->GetScanAnglePan())
    MG_KIND_GET(GetScanAngleTilt, double, LASER, k->GetScanAngleTilt())
    MG_KIND_GET(GetScanSpeed, double, LASER, k->GetScanSpeed())
    MG_KIND_SET(SetColorType, int32_t, LASER, k->SetColorType(static_cast<EGdtfLaserColorType>(value)))
    MG_KIND_SET(SetColor, double, LASER, k->SetColor(value))
    MG_KIND_SET(SetOutputStrength, double, LASER, k->SetOutputStrength(value))
    MG_KIND_LINK_SET(SetEmitter, IGdtfPhysicalEmitter, GdtfPhysicalEmitter, LASER, SetEmitter)
    MG_KIND_SET(SetBeamDiameter, double, LASER, k->SetBeamDiameter(value))
    MG_KIND_SET(SetBeamDivergenceMin, double, LASER, k->SetBeamDivergenceMin(value))
    MG_KIND_SET(SetBeamDivergenceMax, double, LASER, k->SetBeamDivergenceMax(value))
    MG_KIND_SET(SetScanAnglePan, double, LASER, k->SetScanAnglePan(value))
    MG_KIND_SET(SetScanAngleTilt, double, LASER, k->SetScanAngleTilt(value))
    MG_KIND_SET(SetScanSpeed, double, LASER, k->SetScanSpeed(value))
    MG_KIND_GET(GetLaserProtocolCount, size_t, LASER, k->GetProtocolArray().size())
    MvrResult GetLaserProtocolAt(size_t at, IGdtfLaserProtocol** out) override
    {
        // Follows the same order of checks as GetBreakAt. Use GetLaserProtocolCount for the upper
        // limit; both read the same protocol array.
        MG_ELEM_OR(MvrResult::NoObject)
        auto* k = Kinded<GdtfGeometryLaser>(eGdtfGeometryLaser);
        if (!k)
            return MvrResult::WrongGeometryKind;
        if (at >= k->GetProtocolArray().size())
            return MvrResult::IndexOutOfRange;
        return HandOut(Raw(k->GetProtocolArray()[at]), out);
    }
    MvrResult CreateLaserProtocol(const char* name, IGdtfLaserProtocol** out) override
    {
        // The kind test comes first, so calling this on something other than a laser creates
        // nothing.
        MG_ELEM_OR(MvrResult::NoObject)
        auto* k = Kinded<GdtfGeometryLaser>(eGdtfGeometryLaser);
        if (!k)
            return MvrResult::WrongGeometryKind;
        // The name goes through TextArg, as it does in the text setters, and the result of HandOut
        // becomes the result of the method.
        return HandOut(k->CreateProtocol(TextArg(name)), out);
    }
    // wiring object
    MG_KIND_TEXT_GET(GetConnectorType, WIRING, k->GetConnectorType())
    MG_KIND_GET(GetComponentType, int32_t, WIRING, k->GetComponentType())
    MG_KIND_TEXT_GET(GetSignalType, WIRING, k->GetSignalType())
    MG_KIND_GET(GetPinCount, int64_t, WIRING, k->GetPinCount())
    MG_KIND_GET(GetSignalLayer, int64_t, WIRING, k->GetSignalLayer())
    MG_KIND_GET(GetOrientation, int32_t, WIRING, k->GetOrientation())
    MG_KIND_TEXT_GET(GetWireGroup, WIRING, k->GetWireGroup())
    MG_KIND_GET(GetElectricalPayLoad, double, WIRING, k->GetElectricalPayLoad())
    MG_KIND_GET(GetVoltageRangeMin, double, WIRING, k->GetVoltageRangeMin())
    MG_KIND_GET(GetVoltageRangeMax, double, WIRING, k->GetVoltageRangeMax())
    MG_KIND_GET(GetFrequencyRangeMin, double, WIRING, k->GetFrequencyRangeMin())
    MG_KIND_GET(GetFrequencyRangeMax, double, WIRING, k->GetFrequencyRangeMax())
    MG_KIND_GET(GetCosPhi, double, WIRING, k->GetCosPhi())
    MG_KIND_GET(GetMaxPayLoad, double, WIRING, k->GetMaxPayLoad())
    MG_KIND_GET(GetVoltage, double, WIRING, k->GetVoltage())
    MG_KIND_GET(GetFuseCurrent, double, WIRING, k->GetFuseCurrent())
    MG_KIND_GET(GetFuseRating, int32_t, WIRING, k->GetFuseRating())
    MG_KIND_TEXT_SET(SetConnectorType, WIRING, SetConnectorType)
    MG_KIND_SET(SetComponentType, int32_t, WIRING, k->SetComponentType(static_cast<EGdtfComponentType>(value)))
    MG_KIND_TEXT_SET(SetSignalType, WIRING, SetSignalType)
    MG_KIND_SET(SetPinCount, int64_t, WIRING, k->SetPinCount(value))
    MG_KIND_SET(SetSignalLayer, int64_t, WIRING, k->SetSignalLayer(value))
    MG_KIND_SET(SetOrientation, int32_t, WIRING, k->SetOrientation(static_cast<EGdtfOrientation>(value)))
    MG_KIND_TEXT_SET(SetWireGroup, WIRING, SetWireGroup)
    MG_KIND_SET(SetElectricalPayLoad, double, WIRING, k->SetElectricalPayLoad(value))
    MG_KIND_SET(SetVoltageRangeMin, double, WIRING, k->SetVoltageRangeMin(value))
    MG_KIND_SET(SetVoltageRangeMax, double, WIRING, k->SetVoltageRangeMax(value))
    MG_KIND_SET(SetFrequencyRangeMin, double, WIRING, k->SetFrequencyRangeMin(value))
    MG_KIND_SET(SetFrequencyRangeMax, double, WIRING, k->SetFrequencyRangeMax(value))
    MG_KIND_SET(SetCosPhi, double, WIRING, k->SetCosPhi(value))
    MG_KIND_SET(SetMaxPayLoad, double, WIRING, k->SetMaxPayLoad(value))
    MG_KIND_SET(SetVoltage, double, WIRING, k->SetVoltage(value))
    MG_KIND_SET(SetFuseCurrent, double, WIRING, k->SetFuseCurrent(value))
    MG_KIND_SET(SetFuseRating, int32_t, WIRING, k->SetFuseRating(static_cast<EGdtfFuseRating>(value)))
    MG_KIND_GET(GetPinPatchCount, size_t, WIRING, k->GetPinPatchArray().size())
    MvrResult GetPinPatchAt(size_t at, IGdtfPinPatch** out) override
    {
        // The index refers to this object's own patch array, so it pairs with GetPinPatchCount on
        // the same wiring object.
        MG_ELEM_OR(MvrResult::NoObject)
        auto* k = Kinded<GdtfGeometryWiringObject>(eGdtfGeometryWiringObject);
        if (!k)
            return MvrResult::WrongGeometryKind;
        if (at >= k->GetPinPatchArray().size())
            return MvrResult::IndexOutOfRange;
        return HandOut(Raw(k->GetPinPatchArray()[at]), out);
    }
    MvrResult CreatePinPatch(IGdtfGeometry* wiringObject, int64_t fromPin, int64_t toPin,
                             IGdtfPinPatch** out) override
    {
        // The patch is stored on this object and points to the one passed in. Only this object's
        // own kind is tested here; the target is looked up simply as a GdtfGeometry.
        MG_ELEM_OR(MvrResult::NoObject)
        auto* k = Kinded<GdtfGeometryWiringObject>(eGdtfGeometryWiringObject);
        if (!k)
            return MvrResult::WrongGeometryKind;
        // A null target and a target without a model behind it are told apart: the first gives
        // InvalidArgument, the second Failed. Neither adds a patch.
        if (!wiringObject)
            return MvrResult::InvalidArgument;
        GdtfGeometry* target = ModelOf<GdtfGeometry>(wiringObject);
        if (!target)
            return MvrResult::Failed;
        return HandOut(k->AddPinPatch(target, fromPin, toPin), out);
    }
    // inventory
    MG_KIND_GET(GetInventoryCount, int64_t, INVENTORY, k->GetCount())
    MG_KIND_SET(SetInventoryCount, int64_t, INVENTORY, k->SetCount(value))
    // structure
    MG_KIND_LINK_GET(GetLinkedGeometry, IGdtfGeometry, STRUCTURE, k->GetLinkedGeometry())
    MG_KIND_GET(GetStructureType, int32_t, STRUCTURE, k->GetStructureType())
    MG_KIND_GET(GetCrossSectionType, int32_t, STRUCTURE, k->GetCrossSectionType())
    MG_KIND_GET(GetCrossSectionHeight, double, STRUCTURE, k->GetCrossSectionHeight())
    MG_KIND_GET(GetCrossSectionWallThickness, double, STRUCTURE, k->GetCrossSectionWallThickness())
    MG_KIND_TEXT_GET(GetTrussCrossSection, STRUCTURE, k->GetTrussCrossSection())
    MG_KIND_LINK_SET(SetLinkedGeometry, IGdtfGeometry, GdtfGeometry, STRUCTURE, SetLinkedGeometry)
    MG_KIND_SET(SetStructureType, int32_t, STRUCTURE, k->SetStructureType(static_cast<EGdtfStructureType>(value)))
    MG_KIND_SET(SetCrossSectionType, int32_t, STRUCTURE,
                k->SetCrossSectionType(static_cast<EGdtfCrossSectionType>(value)))
    MG_KIND_SET(SetCrossSectionHeight, double, STRUCTURE, k->SetCrossSectionHeight(value))
    MG_KIND_SET(SetCrossSectionWallThickness, double, STRUCTURE, k->SetCrossSectionWallThickness(value))
    MG_KIND_TEXT_SET(SetTrussCrossSection, STRUCTURE, SetTrussCrossSection)
    // support
    MG_KIND_GET(GetSupportType, int32_t, SUPPORT, k->GetSupportType())
    MG_KIND_GET(GetCapacityX, double, SUPPORT, k->GetCapacity(0))
    MG_KIND_GET(GetCapacityY, double, SUPPORT, k->GetCapacity(1))
    MG_KIND_GET(GetCapacityZ, double, SUPPORT, k->GetCapacity(2))
    MG_KIND_GET(GetCapacityXX, double, SUPPORT, k->GetCapacity(3))
    MG_KIND_GET(GetCapacityYY, double, SUPPORT, k->GetCapacity(4))
    MG_KIND_GET(GetCapacityZZ, double, SUPPORT, k->GetCapacity(5))
    MG_KIND_TEXT_GET(GetRopeCrossSection, SUPPORT, k->GetRopeCrossSection())
    MvrResult GetRopeOffset(double& x, double& y, double& z) override
    {
        // Three outputs do not fit the getter macro, so the checks are repeated by hand. On
        // failure x, y and z keep the values the caller had in them.
        MG_ELEM_OR(MvrResult::NoObject)
        auto* k = Kinded<GdtfGeometrySupport>(eGdtfGeometrySupport);
        if (!k)
            return MvrResult::WrongGeometryKind;
        const Point3D p = k->GetRopeOffset();
        x = p.x, y = p.y, z = p.z;
        return MvrResult::Ok;
    }
    // Resistances use the same slot order as the capacities: 0 to 2 for X, Y, Z and 3 to 5 for XX,
    // YY, ZZ. Getter and setter must name the same slot; SetResistanceYY(2.5) writes slot 4, which
    // GetResistanceYY reads.
    MG_KIND_GET(GetResistanceX, double, SUPPORT, k->GetResistance(0))
    MG_KIND_GET(GetResistanceY, double, SUPPORT, k->GetResistance(1))
    MG_KIND_GET(GetResistanceZ, double, SUPPORT, k->GetResistance(2))
    MG_KIND_GET(GetResistanceXX, double, SUPPORT, k->GetResistance(3))
    MG_KIND_GET(GetResistanceYY, double, SUPPORT, k->GetResistance(4))
    MG_KIND_GET(GetResistanceZZ, double, SUPPORT, k->GetResistance(5))
    MG_KIND_SET(SetSupportType, int32_t, SUPPORT, k->SetSupportType(static_cast<EGdtfSupportType>(value)))
    MG_KIND_SET(SetCapacityX, double, SUPPORT, k->SetCapacity(0, value))
    MG_KIND_SET(SetCapacityY, double, SUPPORT, k->SetCapacity(1, value))
    MG_KIND_SET(SetCapacityZ, double, SUPPORT, k->SetCapacity(2, value))
    MG_KIND_SET(SetCapacityXX, double, SUPPORT, k->SetCapacity(3, value))
    MG_KIND_SET(SetCapacityYY, double, SUPPORT, k->SetCapacity(4, value))
    MG_KIND_SET(SetCapacityZZ, double, SUPPORT, k->SetCapacity(5, value))
    MG_KIND_TEXT_SET(SetRopeCrossSection, SUPPORT, SetRopeCrossSection)
    MvrResult SetRopeOffset(double x, double y, double z) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        auto* k = Kinded<GdtfGeometrySupport>(eGdtfGeometrySupport);
        if (!k)
            return MvrResult::WrongGeometryKind;
        // All three parts are replaced together. To change only one, read the others with
        // GetRopeOffset and pass them back.
        k->SetRopeOffset(Point3D(x, y, z));
        return MvrResult::Ok;
    }
    MG_KIND_SET(SetResistanceX, double, SUPPORT, k->SetResistance(0, value))
    MG_KIND_SET(SetResistanceY, double, SUPPORT, k->SetResistance(1, value))
    MG_KIND_SET(SetResistanceZ, double, SUPPORT, k->SetResistance(2, value))
    MG_KIND_SET(SetResistanceXX, double, SUPPORT, k->SetResistance(3, value))
    MG_KIND_SET(SetResistanceYY, double, SUPPORT, k->SetResistance(4, value))
    MG_KIND_SET(SetResistanceZZ, double, SUPPORT, k->SetResistance(5, value))

private:
    // The wrapped element as the class of a kind, or null when the object is
    // of another kind.
    template <class K>
    K* Kinded(EGdtfObjectType kind) const
    {
        // Compares the cached kind before touching the element. While fKind is still
        // eGdtfGeometry, each kind-specific operation stops here, because none of the pairs such
        // as BEAM or LASER uses that value.
        if (fKind != kind)
            return nullptr;
        // Gives null for a missing element as well as for one of another class, so callers need a
        // single null test. This is what lets the text getters work without a separate element
        // check.
        return dynamic_cast<K*>(Elem());
    }

    // The default lets the common operations work at once but none of the kind-specific ones,
    // until AfterHandOut stores the real kind.
    int32_t fKind = eGdtfGeometry;
};

// Completes a geometry object with the kind of its model element. Without this step a beam, for
// example, would answer GetBeamAngle with WrongGeometryKind although its model is a
// GdtfGeometryLamp.
void AfterHandOut(IGdtfGeometry* object, GdtfGeometry* model)
{
    // SetKind is not in the interface, so the implementing class is needed. The cast gives null
    // for a null object or another implementation, and both are left alone.
    auto* impl = dynamic_cast<CGdtfGeometryImpl*>(object);
    if (!impl || !model)
        return;
    // The kind is taken from the model element, not from what a caller asked for, so elements just
    // created and elements that already existed are treated alike.
    const EGdtfObjectType kind = model->GetObjectType();
    // A type that is not a geometry is reported and not stored. The object keeps the kind it had,
    // which for a new one is eGdtfGeometry, so its common operations still work.
    if (!GdtfGeometry::IsGeometryKind(kind)) {
        PrintCheckLine("GdtfGeometry::IsGeometryKind(type)");
        return;
    }
    impl->SetKind(kind);
}

namespace Interfaces {

// Ties the implementing class to its interface. The class is defined in this source and has no
// header, so registration lets other code obtain such objects without knowing the class.
void RegisterGdtfGeometryObjects() { Register<CGdtfGeometryImpl, IGdtfGeometry>(); }

}  // namespace Interfaces

}  // namespace MvrGdtf

// The helper macros stay in this file: sources may be compiled together in one unit.
#undef MG_KIND_GET_
#undef MG_KIND_SET_
#undef MG_KIND_TEXT_GET_
#undef MG_KIND_TEXT_SET_
#undef MG_KIND_LINK_GET_
#undef MG_KIND_LINK_SET_
#undef MG_KIND_GET
#undef MG_KIND_SET
#undef MG_KIND_TEXT_GET
#undef MG_KIND_TEXT_SET
#undef MG_KIND_LINK_GET
#undef MG_KIND_LINK_SET
#undef BEAM
#undef REF
#undef DISPLAY
#undef LASER
#undef WIRING
#undef INVENTORY
#undef STRUCTURE
#undef SUPPORT
