/*
 * Holds the DMX side of a fixture as a tree: a mode owns channels, a channel owns logical
 * channels, a logical channel owns channel functions, and a function owns its channel sets and
 * sub-channel sets. Ownership runs downwards through OwnedList, while parent, sibling and cross
 * links are raw pointers that free nothing. Where a link has a string field with Unresolved in its
 * name, the reference text sits beside the pointer, because the fixture links its objects only
 * after reading the whole tree. The address queries combine channel offsets with the mode's
 * geometry tree.
 */
#pragma once
// DMX modes with their channels, logical channels, channel functions, channel
// sets, sub-channel sets and relations, and the address queries of a mode.

#include "mvr_gdtf/gdtf/gdtf_macros.h"
#include "mvr_gdtf/gdtf/gdtf_object.h"

#include <cstdint>

namespace SceneData {

// Marks an end that was not given. Zero cannot serve for this, since a set that covers only the
// value 0 really ends at 0, while the largest value of a four-slot channel is 4294967295, far
// below this mark.
constexpr uint64_t kDmxEndUnset = UINT64_MAX;

// A named range of DMX values inside one channel function. Only the start is always a real value;
// the end may be left open and is then derived.
class GdtfDmxChannelSet : public GdtfObject {
public:
    GdtfDmxChannelSet(const std::string& name, GdtfDmxChannelFunction* parent) : fName(name), fParent(parent) {}
    EGdtfObjectType GetObjectType() const override { return eGdtfDmxChannelSet; }
    std::string GetNodeName() const override { return "ChannelSet"; }
    GDTF_TEXT(Name, fName)
    GDTF_PROP(uint64_t, DmxStart, fDmxStart)
    void SetDmxEnd(uint64_t end) { fDmxEnd = end; }
    // Hands back the field as it stands, so the result can be kDmxEndUnset. Do not calculate with
    // it unchecked: adding 1 to that value wraps to 0.
    uint64_t GetStoredDmxEnd() const { return fDmxEnd; }
    // The stored end, or the end of the function for the last set.
    uint64_t GetDmxEnd() const;
    // Forwards to GetDmxEnd, so both names give the same value.
    uint64_t ComputeDmxEnd() const { return GetDmxEnd(); }
    double GetPhysicalFrom() const { return fPhysicalFrom; }
    double GetPhysicalTo() const { return fPhysicalTo; }
    void SetPhysicalFrom(double v);
    void SetPhysicalTo(double v);
    // A new set answers false here while the two getters already return 0 and 1. Ask this first to
    // tell given numbers from those defaults.
    bool HasPhysicalValues() const { return fPhysicalSet; }
    GDTF_PROP(int32_t, WheelSlotIndex, fWheelSlotIndex)
    bool IsValid() const { return fValid; }
    GdtfDmxChannelFunction* GetParentFunction() const { return fParent; }
    GdtfDmxChannelSet* GetNextChannelSet() const { return fNext; }
    void SetNextChannelSet(GdtfDmxChannelSet* next);

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    std::string fName;
    uint64_t fDmxStart = 0;
    // Starts open, so a set that never gets an end follows its function.
    uint64_t fDmxEnd = kDmxEndUnset;
    bool fPhysicalSet = false;
    double fPhysicalFrom = 0.0;
    double fPhysicalTo = 1.0;
    int32_t fWheelSlotIndex = 0;
    bool fValid = true;
    // Not owned: the function holds the set, so this pointer must not be deleted here.
    GdtfDmxChannelFunction* fParent;
    // Link to a sibling, not owned, and null until SetNextChannelSet gives one.
    GdtfDmxChannelSet* fNext = nullptr;
};

class GdtfDmxSubChannelSet : public GdtfObject {
public:
    // Both arguments have defaults, so an empty object can be made first and filled from its XML
    // node afterwards.
    explicit GdtfDmxSubChannelSet(const std::string& name = std::string(), GdtfSubPhysicalUnit* unit = nullptr);
    EGdtfObjectType GetObjectType() const override { return eGdtfDmxSubChannelSet; }
    std::string GetNodeName() const override { return "SubChannelSet"; }
    GDTF_TEXT(Name, fName)
    GDTF_PROP(double, PhysicalFrom, fPhysicalFrom)
    GDTF_PROP(double, PhysicalTo, fPhysicalTo)
    GDTF_PROP(GdtfSubPhysicalUnit*, SubPhysicalUnit, fSubPhysicalUnit)
    GDTF_PROP(GdtfDMXProfile*, DMXProfile, fDMXProfile)
    const std::string& GetUnresolvedSubPhysicalUnit() const { return fUnresolvedUnit; }
    const std::string& GetUnresolvedDMXProfile() const { return fUnresolvedProfile; }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    std::string fName;
    double fPhysicalFrom = 0.0;
    double fPhysicalTo = 1.0;
    // Has no initial value here, unlike fDMXProfile, so the constructor has to set it from its
    // unit argument.
    GdtfSubPhysicalUnit* fSubPhysicalUnit;
    GdtfDMXProfile* fDMXProfile = nullptr;
    std::string fUnresolvedUnit;
    std::string fUnresolvedProfile;
};

// One use of a logical channel over part of its DMX range. It stores where the range starts but
// not where it ends, and it refers to the attribute, wheel, emitter and similar objects without
// owning them.
class GdtfDmxChannelFunction : public GdtfObject {
public:
    GdtfDmxChannelFunction(const std::string& name, GdtfDmxLogicalChannel* parent) : fName(name), fParent(parent) {}
    // Leaves the name empty.
    explicit GdtfDmxChannelFunction(GdtfDmxLogicalChannel* parent) : fParent(parent) {}
    EGdtfObjectType GetObjectType() const override { return eGdtfDmxChannelFunction; }
    std::string GetNodeName() const override { return "ChannelFunction"; }
    std::string GetNodeReference() override;

    GDTF_TEXT(Name, fName)
    GDTF_PROP(GdtfAttribute*, Attribute, fAttribute)
    GDTF_TEXT(OriginalAttribute, fOriginalAttribute)
    GDTF_PROP(uint64_t, Default, fDefault)
    GDTF_PROP(uint64_t, StartAdress, fDmxStart)
    GDTF_PROP(double, PhysicalStart, fPhysicalFrom)
    GDTF_PROP(double, PhysicalEnd, fPhysicalTo)
    GDTF_PROP(double, RealFade, fRealFade)
    GDTF_PROP(double, RealAcceleration, fRealAcceleration)
    GDTF_PROP(GdtfWheel*, OnWheel, fWheel)
    GDTF_PROP(GdtfPhysicalEmitter*, Emitter, fEmitter)
    GDTF_PROP(GdtfFilter*, Filter, fFilter)
    GDTF_PROP(GdtfColorSpace*, ColorSpace, fColorSpace)
    GDTF_PROP(GdtfGamut*, Gamut, fGamut)
    GDTF_PROP(GdtfDMXProfile*, DMXProfile, fDMXProfile)
    GDTF_PROP(double, Min, fMin)
    GDTF_PROP(double, Max, fMax)
    GDTF_TEXT(CustomName, fCustomName)
    GDTF_PROP(uint64_t, ModeMasterDmxStart, fModeFrom)
    GDTF_PROP(uint64_t, ModeMasterDmxEnd, fModeTo)
    GdtfDmxChannel* GetModeMaster_Channel() const { return fModeMaster_Channel; }
    // The mode master can be a channel or a single channel function, so it is held in two pointers
    // of different type. Both are null until one of the setters below is used.
    GdtfDmxChannelFunction* GetModeMaster_Function() const { return fModeMaster_Function; }
    void SetModeMasterChannel(GdtfDmxChannel* channel);
    void SetModeMasterFunction(GdtfDmxChannelFunction* function);

    const OwnedList<GdtfDmxChannelSet>& GetChannelSets() const { return fChannelSets; }
    const OwnedList<GdtfDmxSubChannelSet>& GetSubChannelSets() const { return fSubChannelSets; }
    GdtfDmxChannelSet* AddChannelSet(const std::string& name);
    GdtfDmxSubChannelSet* AddSubChannelSet(GdtfSubPhysicalUnit* unit, const std::string& name);

    GdtfDmxLogicalChannel* GetParentDMXLogicalChannel() const { return fParent; }
    // A function stores only its logical channel. The channel is two steps up: fParent, then the
    // parent of that.
    GdtfDmxChannel* GetOwnerChannel() const;
    size_t GetNumberInParent() const;
    // No field holds the end of a function, so it is worked out on call. Channel sets with an open
    // end rely on it through GetDmxEnd.
    uint64_t ComputeDmxEnd() const;
    GdtfDmxChannelFunction* GetNextFunction() const { return fNextFunction; }
    void SetNextFunction(GdtfDmxChannelFunction* next);

    const std::string& GetUnresolvedAttribute() const { return fUnresolvedAttribute; }
    const std::string& GetUnresolvedWheel() const { return fUnresolvedWheel; }
    const std::string& GetUnresolvedEmitter() const { return fUnresolvedEmitter; }
    const std::string& GetUnresolvedFilter() const { return fUnresolvedFilter; }
    const std::string& GetUnresolvedColorSpace() const { return fUnresolvedColorSpace; }
    const std::string& GetUnresolvedGamut() const { return fUnresolvedGamut; }
    const std::string& GetUnresolvedDMXProfile() const { return fUnresolvedDMXProfile; }
    // One text serves both mode master pointers, as the reference may name a channel or a
    // function.
    const std::string& GetUnresolvedModeMaster() const { return fUnresolvedModeMaster; }
    // The mode range counts in values of the mode master, not in values of this function's own
    // channel.
    const std::string& GetUnresolvedModeFrom() const { return fUnresolvedModeFrom; }
    const std::string& GetUnresolvedModeTo() const { return fUnresolvedModeTo; }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    int32_t Resolution() const;
    void CompleteChannelSets();

    std::string fName;
    GdtfAttribute* fAttribute = nullptr;
    std::string fOriginalAttribute;
    uint64_t fDefault = 0;
    uint64_t fDmxStart = 0;
    double fPhysicalFrom = 0.0, fPhysicalTo = 1.0, fRealFade = 0.0, fRealAcceleration = 0.0;
    GdtfWheel* fWheel = nullptr;
    GdtfPhysicalEmitter* fEmitter = nullptr;
    GdtfDmxChannel* fModeMaster_Channel = nullptr;
    GdtfDmxChannelFunction* fModeMaster_Function = nullptr;
    uint64_t fModeFrom = 0, fModeTo = 0;
    GdtfFilter* fFilter = nullptr;
    GdtfColorSpace* fColorSpace = nullptr;
    GdtfGamut* fGamut = nullptr;
    GdtfDMXProfile* fDMXProfile = nullptr;
    double fMin = 0.0, fMax = 1.0;
    std::string fCustomName;
    OwnedList<GdtfDmxChannelSet> fChannelSets;
    OwnedList<GdtfDmxSubChannelSet> fSubChannelSets;
    std::string fUnresolvedAttribute, fUnresolvedWheel, fUnresolvedEmitter, fUnresolvedModeFrom, fUnresolvedModeTo,
        fUnresolvedModeMaster, fUnresolvedFilter, fUnresolvedColorSpace, fUnresolvedGamut, fUnresolvedDMXProfile;
    GdtfDmxLogicalChannel* fParent;
    // Link to a sibling, not owned; null until SetNextFunction gives one.
    GdtfDmxChannelFunction* fNextFunction = nullptr;
};

// Groups the channel functions that share one attribute on a channel, together with the snap,
// master and fade settings that apply to them all.
class GdtfDmxLogicalChannel : public GdtfObject {
public:
    explicit GdtfDmxLogicalChannel(GdtfDmxChannel* parent) : fParent(parent) {}
    EGdtfObjectType GetObjectType() const override { return eGdtfDmxLogicalChannel; }
    std::string GetNodeName() const override { return "LogicalChannel"; }
    std::string GetNodeReference() override;

    // Not const, unlike the getters around it, so it needs a non-const object and may change it.
    const std::string& GetName();
    void SetName(const std::string& name) { fName = name; }
    GdtfAttribute* GetAttribute() const { return fAttribute; }
    void SetAttribute(GdtfAttribute* a) { fAttribute = a; }
    GDTF_PROP(EGdtfDmxSnap, DmxSnap, fSnap)
    GDTF_PROP(EGdtfDmxMaster, DmxMaster, fMaster)
    GDTF_PROP(double, MibFadeFrames, fMibFade)
    GDTF_PROP(double, DMXChangeTimeLimit, fDMXChangeTimeLimit)
    const OwnedList<GdtfDmxChannelFunction>& GetDmxChannelFunctions() const { return fFunctions; }
    GdtfDmxChannelFunction* AddChannelFunction(const std::string& name);
    GdtfDmxChannel* GetParentDMXChannel() const { return fParent; }
    GdtfDmxLogicalChannel* GetNextLogicalChannel() const { return fNextLogicalChannel; }
    const std::string& GetUnresolvedAttribute() const { return fUnresolvedAttribute; }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    // GdtfDmxChannel needs access to the private fields: fNextLogicalChannel has a getter here but
    // no setter, so the owning channel has to set the link directly.
    friend class GdtfDmxChannel;
    std::string fName;
    GdtfAttribute* fAttribute = nullptr;
    std::string fUnresolvedAttribute;
    EGdtfDmxSnap fSnap = eGdtfDmxSnap_No;
    EGdtfDmxMaster fMaster = eGdtfDmxMaster_None;
    OwnedList<GdtfDmxChannelFunction> fFunctions;
    GdtfDmxChannel* fParent;
    GdtfDmxLogicalChannel* fNextLogicalChannel = nullptr;
    double fMibFade = 0.0;
    double fDMXChangeTimeLimit = 0.0;
};

// One DMX channel of a mode, made of up to four slots. It hangs on a geometry, and that geometry
// decides how often and at which base address its slots are placed.
class GdtfDmxChannel : public GdtfObject {
public:
    explicit GdtfDmxChannel(GdtfDmxMode* parent);
    EGdtfObjectType GetObjectType() const override { return eGdtfDmxChannel; }
    std::string GetNodeName() const override { return "DMXChannel"; }
    std::string GetNodeReference() override { return GetName(); }

    const std::string& GetName();
    void SetName(const std::string& name) { fName = name; }
    GDTF_PROP(int32_t, DmxBreak, fDmxBreak)
    uint16_t GetCoarse() const { return fCoarse; }
    uint16_t GetFine() const { return fFine; }
    uint16_t GetUltra() const { return fUltra; }
    uint16_t GetUber() const { return fUber; }
    void SetCoarse(uint16_t v) { fCoarse = v; }
    void SetFine(uint16_t v);
    void SetUltra(uint16_t v);
    void SetUber(uint16_t v);
    uint64_t GetHighlight() const { return fHighlight; }
    bool IsHighlightNone() const { return fHighlightNone; }
    void SetHighlight(uint64_t v)
    {
        fHighlight = v;
        // Any call clears the flag, also one with the value 0. The flag is what separates a
        // highlight of 0 from no highlight.
        fHighlightNone = false;
    }
    GDTF_PROP(uint64_t, Default, fDefault)
    GdtfGeometry* GetGeomRef() const { return fGeomRef; }
    void SetGeomRef(GdtfGeometry* g) { fGeomRef = g; }
    GDTF_PROP(GdtfDmxChannelFunction*, InitialFunction, fInitialFunction)
    const OwnedList<GdtfDmxLogicalChannel>& GetLogicalChannelArray() const { return fLogicalChannels; }
    GdtfDmxLogicalChannel* AddLogicalChannel();
    GdtfDmxMode* GetParentMode() const { return fParent; }
    // The result counts slots, not bits: AddSlots loops up to it, with four as the limit. A result
    // of 2 covers coarse and fine.
    int32_t GetChannelBitResolution() const;
    const std::string& GetUnresolvedGeomRef() const { return fUnresolvedGeometry; }
    const std::string& GetUnresolvedInitialFunction() const { return fUnresolvedInitialFunction; }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    std::string fName;
    // Break 0 is the Overwrite case. CollectUsedBreaks then takes the number from the last Break
    // of each geometry reference that links to fGeomRef; any other value is used as it stands.
    int32_t fDmxBreak = 1;
    // Offsets count from 1. With coarse 5 and fine 6, a channel placed directly takes slots 5 and
    // 6; under a reference whose Break has address 11 the base is 10, which gives 15 and 16. If
    // all four are 0 the channel takes no slot.
    uint16_t fCoarse = 0, fFine = 0, fUltra = 0, fUber = 0;
    uint64_t fHighlight = 0;
    bool fHighlightNone = true;
    uint64_t fDefault = 0;
    // Not owned. ComputeBreakFootprint groups the channels by this pointer, so a channel whose
    // geometry is null or is not reached from the mode's geometry adds no slots.
    GdtfGeometry* fGeomRef = nullptr;
    std::string fUnresolvedGeometry;
    GdtfDmxChannelFunction* fInitialFunction = nullptr;
    std::string fUnresolvedInitialFunction;
    OwnedList<GdtfDmxLogicalChannel> fLogicalChannels;
    GdtfDmxMode* fParent;
};

// Ties a whole channel as master to one channel function as follower. The SlaveChannel property
// therefore holds a function, despite its name.
class GdtfDmxRelation : public GdtfObject {
public:
    GdtfDmxRelation(const std::string& name = std::string(), GdtfDmxChannel* master = nullptr,
                    GdtfDmxChannelFunction* follower = nullptr)
        : fName(name), fMaster(master), fFollower(follower)
    {
    }
    EGdtfObjectType GetObjectType() const override { return eGdtfDmxRelation; }
    std::string GetNodeName() const override { return "Relation"; }
    GDTF_TEXT(Name, fName)
    GDTF_PROP(GdtfDmxChannel*, MasterChannel, fMaster)
    GDTF_PROP(GdtfDmxChannelFunction*, SlaveChannel, fFollower)
    GDTF_PROP(EGdtfDmxRelationType, RelationType, fType)
    const std::string& GetUnresolvedMaster() const { return fUnresolvedMaster; }
    const std::string& GetUnresolvedFollower() const { return fUnresolvedFollower; }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    std::string fName;
    GdtfDmxChannel* fMaster;
    GdtfDmxChannelFunction* fFollower;
    EGdtfDmxRelationType fType = eGdtfDmxRelationType_Override;
    std::string fUnresolvedMaster;
    std::string fUnresolvedFollower;
};

// Root of the DMX tree for one way of running the fixture. It owns its channels, relations and
// macros, and points to the geometry from which the address queries start.
class GdtfDmxMode : public GdtfObject {
public:
    GdtfDmxMode(GdtfFixture* fixture, const std::string& name) : fName(name), fFixture(fixture) {}
    EGdtfObjectType GetObjectType() const override { return eGdtfDmxMode; }
    std::string GetNodeName() const override { return "DMXMode"; }

    GDTF_TEXT(Name, fName)
    GDTF_TEXT(Description, fDescription)
    GDTF_PROP(GdtfGeometry*, GeometryRef, fGeometry)
    const std::string& GetUnresolvedGeometryRef() const { return fUnresolvedGeometry; }
    GdtfFixture* GetFixture() const { return fFixture; }
    const OwnedList<GdtfDmxChannel>& GetChannelArray() const { return fChannels; }
    const OwnedList<GdtfDmxRelation>& GetDmxRelations() const { return fRelations; }
    const OwnedList<GdtfMacro>& GetDmxMacrosArray() const { return fMacros; }
    GdtfDmxChannel* AddChannel();
    GdtfDmxRelation* AddRelation(GdtfDmxChannel* master, GdtfDmxChannelFunction* follower, const std::string& name);
    GdtfMacro* AddMacro(const std::string& name);

    // Address queries.
    std::vector<int32_t> CollectUsedBreaks() const;
    // Returns the highest slot used in the break, not the number of slots: a mode whose only
    // channel has coarse 3 gives 3. A break that CollectUsedBreaks does not list gives 0.
    uint16_t ComputeBreakFootprint(int32_t dmxBreak) const;
    std::vector<GdtfDmxChannel*> FindChannelsOfGeometry(const GdtfGeometry* geometry) const;
    GdtfDmxChannelFunction* FindChannelFunction(const std::string& reference) const;
    GdtfDmxChannel* FindDmxChannel(const std::string& reference) const;

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    std::string fName;
    std::string fDescription;
    // Not owned. While it is null no geometry is walked, so every footprint is 0, though channels
    // with a break number other than 0 still have that break listed.
    GdtfGeometry* fGeometry = nullptr;
    GdtfFixture* fFixture;
    std::string fUnresolvedGeometry;
    // The list holds smart pointers, so pointers taken from it with get() keep their target while
    // the list grows.
    OwnedList<GdtfDmxChannel> fChannels;
    OwnedList<GdtfDmxRelation> fRelations;
    OwnedList<GdtfMacro> fMacros;
};

}  // namespace SceneData
