// Element objects of DMX modes: channels, logical channels, channel functions,
// channel sets, sub-channel sets, relations and macros.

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

// Gives interface callers access to a DMX mode of the model. Its Create methods that take other
// objects share one order: test the arguments, turn interface pointers into model objects with
// ModelOf, and only then add to the mode. A call refused on the way therefore leaves the mode
// unchanged.
class CGdtfDmxModeImpl : public GdtfElementImpl<IGdtfDmxMode, GdtfDmxMode>
{
public:
    MG_TEXT_GET(GetName, e->GetName())
    MG_LINK_GET(GetGeometry, IGdtfGeometry, e->GetGeometryRef())
    MG_LINK_SET(SetGeometry, IGdtfGeometry, GdtfGeometry, SetGeometryRef)
    MG_COUNT(GetDmxChannelCount, e->GetChannelArray())
    MG_AT(GetDmxChannelAt, IGdtfDmxChannel, e->GetChannelArray())
    MvrResult CreateDmxChannel(IGdtfGeometry* geometry, IGdtfDmxChannel** out) override
    {
        // Brings e, the model object behind this wrapper, into scope, so it has to come before the
        // first use of e.
        MG_ELEM_OR(MvrResult::NoObject)
        if (!geometry)
            return MvrResult::InvalidArgument;
        // The two failures are kept apart: a null argument gives InvalidArgument, while an
        // interface object from which no model object can be had gives Failed.
        GdtfGeometry* g = ModelOf<GdtfGeometry>(geometry);
        if (!g)
            return MvrResult::Failed;
        // Added only once the geometry is known, so a refused call leaves no channel without a
        // geometry in the mode.
        GdtfDmxChannel* channel = e->AddChannel();
        channel->SetGeomRef(g);
        return HandOut(channel, out);
    }
    MG_COUNT(GetDmxRelationCount, e->GetDmxRelations())
    MG_AT(GetDmxRelationAt, IGdtfDmxRelation, e->GetDmxRelations())
    MvrResult CreateDmxRelation(const char* name, int32_t type, IGdtfDmxChannel* master,
                                IGdtfDmxChannelFunction* follower, IGdtfDmxRelation** out) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        if (!master || !follower)
            return MvrResult::InvalidArgument;
        GdtfDmxChannel* m = ModelOf<GdtfDmxChannel>(master);
        GdtfDmxChannelFunction* f = ModelOf<GdtfDmxChannelFunction>(follower);
        if (!m || !f)
            return MvrResult::Failed;
        // A channel function has no direct link to the mode that is used here; its mode is found
        // through the channel that owns it.
        GdtfDmxChannel* followerChannel = f->GetOwnerChannel();
        // Both ends of a relation must lie in this very mode. If the master is a channel of this
        // mode but the follower sits under a channel of a second mode, the result is WrongOwner
        // and no relation is added. A follower without an owning channel is refused in the same
        // way.
        if (m->GetParentMode() != e || !followerChannel || followerChannel->GetParentMode() != e)
            return MvrResult::WrongOwner;
        GdtfDmxRelation* relation = e->AddRelation(m, f, TextArg(name));
        // The number is cast as it stands, so the caller has to pass a value of
        // EGdtfDmxRelationType.
        relation->SetRelationType(static_cast<EGdtfDmxRelationType>(type));
        return HandOut(relation, out);
    }
    MG_COUNT(GetMacroCount, e->GetDmxMacrosArray())
    MG_AT(GetMacroAt, IGdtfMacro, e->GetDmxMacrosArray())
    MvrResult CreateMacro(const char* name, IGdtfMacro** out) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        return HandOut(e->AddMacro(TextArg(name)), out);
    }
    MG_USER_PAIR
    MvrResult GetBreakCount(size_t& outCount) override
    {
        MG_ELEM_OR(MvrResult::Failed)
        outCount = e->CollectUsedBreaks().size();
        return MvrResult::Ok;
    }
    MvrResult GetFootprintForBreak(int32_t dmxBreak, size_t& outFootprint) override
    {
        // The break is not compared with the used breaks, so a number no channel uses also returns
        // Ok, with whatever footprint the model computes for it.
        MG_ELEM_OR(MvrResult::NoObject)
        outFootprint = e->ComputeBreakFootprint(dmxBreak);
        return MvrResult::Ok;
    }
    MvrResult GetBreakAt(size_t at, int32_t& outBreak) override
    {
        // The list is collected anew on each call, as in GetBreakCount. An index is good only
        // while the channels stay as they are; changing a break between two calls can shift the
        // entries.
        MG_ELEM_OR(MvrResult::NoObject)
        const std::vector<int32_t> breaks = e->CollectUsedBreaks();
        // With used breaks 1 and 3, index 0 gives 1, index 1 gives 3, and index 2 gives
        // IndexOutOfRange with outBreak untouched. The index is a position in the list, not a
        // break number.
        if (at >= breaks.size())
            return MvrResult::IndexOutOfRange;
        outBreak = breaks[at];
        return MvrResult::Ok;
    }
    MG_TEXT_GET(GetDescription, e->GetDescription())
    MG_TEXT_SET(SetDescription, SetDescription)
};

// Gives access to a DMX channel and its logical channels. HasHighlight is the negation of the
// model's IsHighlightNone, so ask it before relying on GetHighlight: the number alone does not say
// whether a highlight is set. GetResolution comes from the model's bit resolution and has no
// setter here.
class CGdtfDmxChannelImpl : public GdtfElementImpl<IGdtfDmxChannel, GdtfDmxChannel>
{
public:
    MG_TEXT_GET(GetName, e->GetName())
    MG_GET(GetDmxBreak, int32_t, e->GetDmxBreak())
    MG_GET(GetCoarse, uint16_t, e->GetCoarse())
    MG_GET(GetFine, uint16_t, e->GetFine())
    MG_GET(GetUltra, uint16_t, e->GetUltra())
    MG_GET(GetUber, uint16_t, e->GetUber())
    MG_GET(GetHighlight, uint64_t, e->GetHighlight())
    MG_GET(HasHighlight, bool, !e->IsHighlightNone())
    MG_LINK_GET(GetGeometry, IGdtfGeometry, e->GetGeomRef())
    MG_SET(SetDmxBreak, int32_t, e->SetDmxBreak(value))
    MG_SET(SetCoarse, uint16_t, e->SetCoarse(value))
    MG_SET(SetFine, uint16_t, e->SetFine(value))
    MG_SET(SetUltra, uint16_t, e->SetUltra(value))
    MG_SET(SetUber, uint16_t, e->SetUber(value))
    MG_SET(SetHighlight, uint64_t, e->SetHighlight(value))
    MG_LINK_SET(SetGeometry, IGdtfGeometry, GdtfGeometry, SetGeomRef)
    MG_COUNT(GetLogicalChannelCount, e->GetLogicalChannelArray())
    MG_AT(GetLogicalChannelAt, IGdtfDmxLogicalChannel, e->GetLogicalChannelArray())
    MvrResult CreateLogicalChannel(IGdtfAttribute* attribute, IGdtfDmxLogicalChannel** out) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        if (!attribute)
            return MvrResult::InvalidArgument;
        // Resolved before anything is added, so a logical channel made here starts out with its
        // attribute.
        GdtfAttribute* a = ModelOf<GdtfAttribute>(attribute);
        if (!a)
            return MvrResult::Failed;
        // The model's AddLogicalChannel takes no attribute, hence the separate step before the
        // object is handed out.
        GdtfDmxLogicalChannel* logical = e->AddLogicalChannel();
        logical->SetAttribute(a);
        return HandOut(logical, out);
    }
    MG_USER_PAIR
    MG_GET(GetResolution, int32_t, e->GetChannelBitResolution())
    MG_LINK_GET(GetInitialFunction, IGdtfDmxChannelFunction, e->GetInitialFunction())
    MG_LINK_SET(SetInitialFunction, IGdtfDmxChannelFunction, GdtfDmxChannelFunction, SetInitialFunction)
};

// Gives access to a logical channel, the level between a DMX channel and its channel functions.
// Snap and master cross the interface as plain integers and are cast to the model's enums without
// a range test, so callers must keep to the enum values.
class CGdtfDmxLogicalChannelImpl : public GdtfElementImpl<IGdtfDmxLogicalChannel, GdtfDmxLogicalChannel>
{
public:
    MG_TEXT_GET(GetName, e->GetName())
    MG_LINK_GET(GetAttribute, IGdtfAttribute, e->GetAttribute())
    MG_GET(GetSnap, int32_t, e->GetDmxSnap())
    MG_GET(GetMaster, int32_t, e->GetDmxMaster())
    MG_GET(GetMibFade, double, e->GetMibFadeFrames())
    MG_GET(GetDmxChangeTimeLimit, double, e->GetDMXChangeTimeLimit())
    MG_LINK_SET(SetAttribute, IGdtfAttribute, GdtfAttribute, SetAttribute)
    MG_SET(SetSnap, int32_t, e->SetDmxSnap(static_cast<EGdtfDmxSnap>(value)))
    MG_SET(SetMaster, int32_t, e->SetDmxMaster(static_cast<EGdtfDmxMaster>(value)))
    MG_SET(SetMibFade, double, e->SetMibFadeFrames(value))
    MG_SET(SetDmxChangeTimeLimit, double, e->SetDMXChangeTimeLimit(value))
    MG_COUNT(GetChannelFunctionCount, e->GetDmxChannelFunctions())
    MG_AT(GetChannelFunctionAt, IGdtfDmxChannelFunction, e->GetDmxChannelFunctions())
    MvrResult CreateChannelFunction(const char* name, IGdtfDmxChannelFunction** out) override
    {
        // The function is made from its name alone; attribute, start address and physical range
        // are set afterwards through the returned object.
        MG_ELEM_OR(MvrResult::NoObject)
        return HandOut(e->AddChannelFunction(TextArg(name)), out);
    }
    MG_LINK_GET(GetParentDmxChannel, IGdtfDmxChannel, e->GetParentDMXChannel())
    MG_USER_PAIR
};

// Gives access to a channel function, its links to other parts of the fixture, its mode master and
// its channel sets. The start address is stored and can be set, whereas the end address comes from
// ComputeDmxEnd and so has no setter. To move the end of a function, change what the model
// computes it from rather than looking for a stored value.
class CGdtfDmxChannelFunctionImpl : public GdtfElementImpl<IGdtfDmxChannelFunction, GdtfDmxChannelFunction>
{
public:
    MG_TEXT_GET(GetName, e->GetName())
    MG_LINK_GET(GetAttribute, IGdtfAttribute, e->GetAttribute())
    MG_TEXT_GET(GetOriginalAttribute, e->GetOriginalAttribute())
    MG_GET(GetStartAddress, uint64_t, e->GetStartAdress())
    MG_GET(GetEndAddress, uint64_t, e->ComputeDmxEnd())
    MG_GET(GetPhysicalStart, double, e->GetPhysicalStart())
    MG_GET(GetPhysicalEnd, double, e->GetPhysicalEnd())
    MG_GET(GetRealFade, double, e->GetRealFade())
    MG_LINK_GET(GetOnWheel, IGdtfWheel, e->GetOnWheel())
    MG_LINK_GET(GetEmitter, IGdtfPhysicalEmitter, e->GetEmitter())
    MG_LINK_GET(GetFilter, IGdtfFilter, e->GetFilter())
    MG_LINK_SET(SetAttribute, IGdtfAttribute, GdtfAttribute, SetAttribute)
    MG_TEXT_SET(SetOriginalAttribute, SetOriginalAttribute)
    MG_SET(SetStartAddress, uint64_t, e->SetStartAdress(value))
    MG_SET(SetPhysicalStart, double, e->SetPhysicalStart(value))
    MG_SET(SetPhysicalEnd, double, e->SetPhysicalEnd(value))
    MG_SET(SetRealFade, double, e->SetRealFade(value))
    MG_LINK_SET(SetOnWheel, IGdtfWheel, GdtfWheel, SetOnWheel)
    MG_LINK_SET(SetEmitter, IGdtfPhysicalEmitter, GdtfPhysicalEmitter, SetEmitter)
    MG_LINK_SET(SetFilter, IGdtfFilter, GdtfFilter, SetFilter)
    MG_COUNT(GetDmxChannelSetCount, e->GetChannelSets())
    MG_AT(GetDmxChannelSetAt, IGdtfDmxChannelSet, e->GetChannelSets())
    MvrResult CreateDmxChannelSet(const char* name, uint64_t dmxFrom, uint64_t dmxTo,
                                  IGdtfDmxChannelSet** out) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        GdtfDmxChannelSet* set = e->AddChannelSet(TextArg(name));
        // Start and end are stored as passed, without a test of their order. The channel set
        // wrapper has no setters for them, so this is the place where an interface caller decides
        // the range.
        set->SetDmxStart(dmxFrom);
        set->SetDmxEnd(dmxTo);
        return HandOut(set, out);
    }
    MvrResult GetModeMasterDmxChannel(IGdtfDmxChannel** out, uint64_t& outFrom, uint64_t& outTo) override
    {
        // The master of a function can be asked for as a channel here or as a channel function in
        // the next method. Each looks only at its own kind of link.
        MG_ELEM_OR(MvrResult::NoObject)
        GdtfDmxChannel* master = e->GetModeMaster_Channel();
        // NotSet is the normal answer when there is no such link. It returns before the range is
        // read, so outFrom and outTo keep the caller's values.
        if (!master)
            return MvrResult::NotSet;
        outFrom = e->GetModeMasterDmxStart();
        outTo = e->GetModeMasterDmxEnd();
        return HandOut(master, out);
    }
    MvrResult GetModeMasterChannelFunction(IGdtfDmxChannelFunction** out, uint64_t& outFrom,
                                           uint64_t& outTo) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        GdtfDmxChannelFunction* master = e->GetModeMaster_Function();
        // As with the channel form, a missing link leaves both range outputs unwritten.
        if (!master)
            return MvrResult::NotSet;
        // These are the same two model values that the channel form reads; there is one range, not
        // one for each kind of master.
        outFrom = e->GetModeMasterDmxStart();
        outTo = e->GetModeMasterDmxEnd();
        return HandOut(master, out);
    }
    MvrResult SetModeMasterDmxChannel(IGdtfDmxChannel* channel, uint64_t from, uint64_t to) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        if (!channel)
            return MvrResult::InvalidArgument;
        GdtfDmxChannel* c = ModelOf<GdtfDmxChannel>(channel);
        if (!c)
            return MvrResult::Failed;
        // The link is stored together with its range, so a caller cannot change the master here
        // and leave the old range in force. Passing null is refused and does not clear the master.
        e->SetModeMasterChannel(c);
        e->SetModeMasterDmxStart(from);
        e->SetModeMasterDmxEnd(to);
        return MvrResult::Ok;
    }
    MvrResult SetModeMasterChannelFunction(IGdtfDmxChannelFunction* function, uint64_t from, uint64_t to) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        if (!function)
            return MvrResult::InvalidArgument;
        GdtfDmxChannelFunction* f = ModelOf<GdtfDmxChannelFunction>(function);
        if (!f)
            return MvrResult::Failed;
        e->SetModeMasterFunction(f);
        // Overwrites the range shared with the channel form. After a channel master with 0 to 127,
        // setting a function master with 10 to 20 leaves 10 to 20 as the only range.
        e->SetModeMasterDmxStart(from);
        e->SetModeMasterDmxEnd(to);
        return MvrResult::Ok;
    }
    MG_LINK_GET(GetParentLogicalChannel, IGdtfDmxLogicalChannel, e->GetParentDMXLogicalChannel())
    MG_USER_PAIR
    MvrResult GetResolution(int32_t& out) override
    {
        // A channel function holds no resolution of its own here; it takes the one of the channel
        // that owns it.
        MG_ELEM_OR(MvrResult::NoObject)
        GdtfDmxChannel* channel = e->GetOwnerChannel();
        // A function without an owning channel has no resolution to report, and out is left as it
        // was.
        if (!channel)
            return MvrResult::NotSet;
        out = channel->GetChannelBitResolution();
        return MvrResult::Ok;
    }
    MG_GET(GetRealAcceleration, double, e->GetRealAcceleration())
    MG_SET(SetRealAcceleration, double, e->SetRealAcceleration(value))
    MG_GET(GetDefaultValue, uint64_t, e->GetDefault())
    MG_SET(SetDefaultValue, uint64_t, e->SetDefault(value))
    MG_LINK_GET(GetColorSpace, IGdtfColorSpace, e->GetColorSpace())
    MG_LINK_GET(GetGamut, IGdtfGamut, e->GetGamut())
    MG_LINK_GET(GetDmxProfile, IGdtfDMXProfile, e->GetDMXProfile())
    MG_GET(GetMin, double, e->GetMin())
    MG_GET(GetMax, double, e->GetMax())
    MG_TEXT_GET(GetCustomName, e->GetCustomName())
    MG_LINK_SET(SetColorSpace, IGdtfColorSpace, GdtfColorSpace, SetColorSpace)
    MG_LINK_SET(SetGamut, IGdtfGamut, GdtfGamut, SetGamut)
    MG_LINK_SET(SetDmxProfile, IGdtfDMXProfile, GdtfDMXProfile, SetDMXProfile)
    MG_SET(SetMin, double, e->SetMin(value))
    MG_SET(SetMax, double, e->SetMax(value))
    MG_TEXT_SET(SetCustomName, SetCustomName)
    MG_COUNT(GetSubChannelSetCount, e->GetSubChannelSets())
    MG_AT(GetSubChannelSetAt, IGdtfDmxSubChannelSet, e->GetSubChannelSets())
    MvrResult CreateSubChannelSet(const char* name, IGdtfSubPhysicalUnit* unit, IGdtfDmxSubChannelSet** out) override
    {
        // The unit is required at creation, unlike the name, which is not tested here; a null unit
        // is refused before the model is touched.
        MG_ELEM_OR(MvrResult::NoObject)
        if (!unit)
            return MvrResult::InvalidArgument;
        GdtfSubPhysicalUnit* u = ModelOf<GdtfSubPhysicalUnit>(unit);
        if (!u)
            return MvrResult::Failed;
        return HandOut(e->AddSubChannelSet(u, TextArg(name)), out);
    }
};

// Gives access to a named DMX range within a channel function. UsePhysicalFromParent is the
// negation of HasPhysicalValues: it is true while the set has no physical values of its own. It
// has no setter, as the state belongs to the model. The DMX start and end can be read but not
// changed here.
class CGdtfDmxChannelSetImpl : public GdtfElementImpl<IGdtfDmxChannelSet, GdtfDmxChannelSet>
{
public:
    MG_TEXT_GET(GetName, e->GetName())
    MG_GET(GetDmxStartAddress, uint64_t, e->GetDmxStart())
    MG_GET(GetDmxEndAddress, uint64_t, e->GetDmxEnd())
    MG_GET(GetPhysicalStart, double, e->GetPhysicalFrom())
    MG_GET(GetPhysicalEnd, double, e->GetPhysicalTo())
    MG_GET(GetWheelSlotIndex, int32_t, e->GetWheelSlotIndex())
    MG_GET(UsePhysicalFromParent, bool, !e->HasPhysicalValues())
    MG_SET(SetPhysicalStart, double, e->SetPhysicalFrom(value))
    MG_SET(SetPhysicalEnd, double, e->SetPhysicalTo(value))
    MG_SET(SetWheelSlotIndex, int32_t, e->SetWheelSlotIndex(value))
    MG_USER_PAIR
};

// Gives access to a sub-channel set. In contrast to a channel set it can be renamed, and it has no
// DMX range, only physical limits with a link to a sub-physical unit and a DMX profile.
class CGdtfDmxSubChannelSetImpl : public GdtfElementImpl<IGdtfDmxSubChannelSet, GdtfDmxSubChannelSet>
{
public:
    MG_TEXT_GET(GetName, e->GetName())
    MG_GET(GetPhysicalFrom, double, e->GetPhysicalFrom())
    MG_GET(GetPhysicalTo, double, e->GetPhysicalTo())
    MG_LINK_GET(GetSubPhysicalUnit, IGdtfSubPhysicalUnit, e->GetSubPhysicalUnit())
    MG_LINK_GET(GetDmxProfile, IGdtfDMXProfile, e->GetDMXProfile())
    MG_TEXT_SET(SetName, SetName)
    MG_SET(SetPhysicalFrom, double, e->SetPhysicalFrom(value))
    MG_SET(SetPhysicalTo, double, e->SetPhysicalTo(value))
    MG_LINK_SET(SetSubPhysicalUnit, IGdtfSubPhysicalUnit, GdtfSubPhysicalUnit, SetSubPhysicalUnit)
    MG_LINK_SET(SetDmxProfile, IGdtfDMXProfile, GdtfDMXProfile, SetDMXProfile)
    MG_USER_PAIR
};

// Read access to a relation. The follower is what the model calls the slave channel, though it is
// a channel function and not a channel. Master, follower and type have no setters here, so they
// stay as CreateDmxRelation checked and stored them.
class CGdtfDmxRelationImpl : public GdtfElementImpl<IGdtfDmxRelation, GdtfDmxRelation>
{
public:
    MG_TEXT_GET(GetName, e->GetName())
    MG_LINK_GET(GetMasterChannel, IGdtfDmxChannel, e->GetMasterChannel())
    MG_LINK_GET(GetFollower, IGdtfDmxChannelFunction, e->GetSlaveChannel())
    MG_GET(GetRelationType, int32_t, e->GetRelationType())
    MG_USER_PAIR
};

// Gives access to a macro, which can have one DMX part and one visual part. Both are made on
// request through this wrapper, and the macro itself takes ownership of them.
class CGdtfMacroImpl : public GdtfElementImpl<IGdtfMacro, GdtfMacro>
{
public:
    MG_TEXT_GET(GetName, e->GetName())
    MG_TEXT_SET(SetName, SetName)
    MG_LINK_GET(GetMacroDmx, IGdtfMacroDMX, e->GetMacroDMX())
    MvrResult CreateMacroDmx(IGdtfMacroDMX** out) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        e->SetMacroDMX(std::make_unique<GdtfMacroDMX>());
        // The new part was moved into the macro, so its pointer is fetched back from there.
        // Calling again puts a fresh, separate part in place of the current one, so steps must be
        // added to the newest.
        return HandOut(e->GetMacroDMX(), out);
    }
    MG_LINK_GET(GetMacroVisual, IGdtfMacroVisual, e->GetMacroVisual())
    MvrResult CreateMacroVisual(IGdtfMacroVisual** out) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        e->SetMacroVisual(std::make_unique<GdtfMacroVisual>());
        // Handled like the DMX part: the macro owns it, and a second call sets a new one.
        return HandOut(e->GetMacroVisual(), out);
    }
    MG_LINK_GET(GetChannelFunction, IGdtfDmxChannelFunction, e->GetChannelFunction())
    MG_LINK_SET(SetChannelFunction, IGdtfDmxChannelFunction, GdtfDmxChannelFunction, SetChannelFunction)
};

// Gives access to the DMX part of a macro, a list of steps that are read by index and appended by
// CreateStep.
class CGdtfMacroDMXImpl : public GdtfElementImpl<IGdtfMacroDMX, GdtfMacroDMX>
{
public:
    MG_COUNT(GetStepCount, e->GetStepArray())
    MG_AT(GetStepAt, IGdtfMacroDMXStep, e->GetStepArray())
    MvrResult CreateStep(double duration, IGdtfMacroDMXStep** out) override
    {
        // The duration has to be right at this point, as the step wrapper can read it but not set
        // it.
        MG_ELEM_OR(MvrResult::NoObject)
        return HandOut(e->AddStep(duration), out);
    }
    MG_USER_PAIR
};

// Gives access to one step of a DMX macro: its duration and the values it sends to channels.
class CGdtfMacroDMXStepImpl : public GdtfElementImpl<IGdtfMacroDMXStep, GdtfMacroDMXStep>
{
public:
    MG_GET(GetDuration, double, e->GetDuration())
    MG_COUNT(GetDmxValueCount, e->GetDMXValueArray())
    MG_AT(GetDmxValueAt, IGdtfMacroDMXValue, e->GetDMXValueArray())
    MvrResult CreateDmxValue(uint64_t value, IGdtfDmxChannel* channel, IGdtfMacroDMXValue** out) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        if (!channel)
            return MvrResult::InvalidArgument;
        GdtfDmxChannel* c = ModelOf<GdtfDmxChannel>(channel);
        if (!c)
            return MvrResult::Failed;
        // Value and channel go in together, and neither can be changed later through the value's
        // wrapper.
        return HandOut(e->AddValue(value, c), out);
    }
    MG_USER_PAIR
};

// Read access to one pair of DMX value and channel; to alter it through this interface, a new
// value has to be created in the step.
class CGdtfMacroDMXValueImpl : public GdtfElementImpl<IGdtfMacroDMXValue, GdtfMacroDMXValue>
{
public:
    MG_GET(GetValue, uint64_t, e->GetDmxValue())
    MG_LINK_GET(GetDmxChannel, IGdtfDmxChannel, e->GetDMXChannel())
    MG_USER_PAIR
};

// Gives access to the visual part of a macro, the counterpart of the DMX part with its own kind of
// step.
class CGdtfMacroVisualImpl : public GdtfElementImpl<IGdtfMacroVisual, GdtfMacroVisual>
{
public:
    MG_COUNT(GetStepCount, e->GetStepArray())
    MG_AT(GetStepAt, IGdtfMacroVisualStep, e->GetStepArray())
    MvrResult CreateStep(IGdtfMacroVisualStep** out) override
    {
        // Takes no duration, unlike a DMX step: duration, fade and delay are set on the returned
        // step.
        MG_ELEM_OR(MvrResult::NoObject)
        return HandOut(e->AddVisualStep(), out);
    }
    MG_USER_PAIR
};

// Gives access to one visual step. Its values point to channel functions, where those of a DMX
// step point to whole channels.
class CGdtfMacroVisualStepImpl : public GdtfElementImpl<IGdtfMacroVisualStep, GdtfMacroVisualStep>
{
public:
    MG_GET(GetDuration, double, e->GetDuration())
    MG_GET(GetFade, double, e->GetFade())
    MG_GET(GetDelay, double, e->GetDelay())
    MG_SET(SetDuration, double, e->SetDuration(value))
    MG_SET(SetFade, double, e->SetFade(value))
    MG_SET(SetDelay, double, e->SetDelay(value))
    MG_COUNT(GetVisualValueCount, e->GetVisualValueArray())
    MG_AT(GetVisualValueAt, IGdtfMacroVisualValue, e->GetVisualValueArray())
    MvrResult CreateVisualValue(uint64_t value, IGdtfDmxChannelFunction* function,
                                IGdtfMacroVisualValue** out) override
    {
        MG_ELEM_OR(MvrResult::NoObject)
        if (!function)
            return MvrResult::InvalidArgument;
        // The function is resolved before the value is added, so a refused call leaves the step
        // without a half-made entry.
        GdtfDmxChannelFunction* f = ModelOf<GdtfDmxChannelFunction>(function);
        if (!f)
            return MvrResult::Failed;
        return HandOut(e->AddVisualValue(value, f), out);
    }
    MG_USER_PAIR
};

// Gives access to one visual value. Both the number and the channel function can be changed after
// creation, which the DMX macro value does not offer.
class CGdtfMacroVisualValueImpl : public GdtfElementImpl<IGdtfMacroVisualValue, GdtfMacroVisualValue>
{
public:
    MG_GET(GetValue, uint64_t, e->GetDmxValue())
    MG_LINK_GET(GetChannelFunction, IGdtfDmxChannelFunction, e->GetChannelFunctionRef())
    MG_SET(SetValue, uint64_t, e->SetDmxValue(value))
    MG_LINK_SET(SetChannelFunction, IGdtfDmxChannelFunction, GdtfDmxChannelFunction, SetChannelFunctionRef)
    MG_USER_PAIR
};

namespace Interfaces {

// Ties each implementation class above to the interface it stands for. A new wrapper class in
// these parts needs its own line here, with the interface that it implements as the second
// argument.
void RegisterGdtfDmxObjects()
{
    Register<CGdtfDmxModeImpl, IGdtfDmxMode>();
    Register<CGdtfMacroImpl, IGdtfMacro>();
    Register<CGdtfMacroDMXImpl, IGdtfMacroDMX>();
    Register<CGdtfMacroDMXStepImpl, IGdtfMacroDMXStep>();
    Register<CGdtfMacroDMXValueImpl, IGdtfMacroDMXValue>();
    Register<CGdtfMacroVisualImpl, IGdtfMacroVisual>();
    Register<CGdtfMacroVisualStepImpl, IGdtfMacroVisualStep>();
    Register<CGdtfMacroVisualValueImpl, IGdtfMacroVisualValue>();
    Register<CGdtfDmxChannelImpl, IGdtfDmxChannel>();
    Register<CGdtfDmxRelationImpl, IGdtfDmxRelation>();
    Register<CGdtfDmxLogicalChannelImpl, IGdtfDmxLogicalChannel>();
    Register<CGdtfDmxChannelFunctionImpl, IGdtfDmxChannelFunction>();
    Register<CGdtfDmxChannelSetImpl, IGdtfDmxChannelSet>();
    Register<CGdtfDmxSubChannelSetImpl, IGdtfDmxSubChannelSet>();
}

}  // namespace Interfaces

}  // namespace MvrGdtf
