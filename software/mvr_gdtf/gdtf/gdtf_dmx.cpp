/*
 * Reads, writes and links the DMX part of a fixture type: a mode owns channels, a channel owns
 * logical channels, these own channel functions, and functions own channel sets and sub-channel
 * sets. Reading descends that tree and keeps references to other elements as text, while writing
 * uses the resolved pointers. Byte resolution is looked up in the other direction, from set to
 * function to channel, so a channel's offsets must be known before the DMX values below it are
 * converted. Range ends are mostly derived from the next sibling's start or the channel's maximum,
 * and gaps between channel sets are filled when a function is written.
 */
#include "mvr_gdtf/gdtf/gdtf_dmx.h"

#include "mvr_gdtf/gdtf/gdtf_attribute_definitions.h"
#include "mvr_gdtf/gdtf/gdtf_convert.h"
#include "mvr_gdtf/gdtf/gdtf_geometry.h"
#include "mvr_gdtf/gdtf/gdtf_macros.h"
#include "mvr_gdtf/gdtf/gdtf_physical.h"
#include "mvr_gdtf/gdtf/gdtf_wheels.h"

#include <algorithm>

namespace SceneData {

using namespace GdtfTextConvert;

// ---------------------------------------------------------------- channel set

uint64_t GdtfDmxChannelSet::GetDmxEnd() const
{
    // A stored end wins, and a set that has a successor returns its stored end even if that is
    // still kDmxEndUnset. Only a last set without an end falls through to the end of its function.
    if (fNext || fDmxEnd != kDmxEndUnset) return fDmxEnd;
    return fParent ? fParent->ComputeDmxEnd() : fDmxEnd;
}

void GdtfDmxChannelSet::SetPhysicalFrom(double v)
{
    // Setting either physical bound marks both as present, so WriteContent then writes both; set
    // the two together.
    fPhysicalFrom = v;
    fPhysicalSet = true;
}

void GdtfDmxChannelSet::SetPhysicalTo(double v)
{
    fPhysicalTo = v;
    fPhysicalSet = true;
}

void GdtfDmxChannelSet::SetNextChannelSet(GdtfDmxChannelSet* next)
{
    // A set is linked to a successor once; relinking trips this check.
    Check(fNext == nullptr, "fNextChannelSet == nullptr");
    fNext = next;
}

namespace {
// Yields a byte count, not bits. Without a function or an owning channel it falls back to 4, the
// widest resolution.
int32_t ResolutionOf(const GdtfDmxChannelFunction* f)
{
    const GdtfDmxChannel* c = f ? f->GetOwnerChannel() : nullptr;
    return c ? c->GetChannelBitResolution() : 4;
}
}  // namespace

void GdtfDmxChannelSet::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Name", fName);
    node.SetAttribute("DMXFrom", ConvertDmxValue(fDmxStart, ResolutionOf(fParent)));
    node.SetAttribute("WheelSlotIndex", ConvertInteger(fWheelSlotIndex));
    if (fPhysicalSet) {
        node.SetAttribute("PhysicalFrom", ConvertDouble(fPhysicalFrom));
        node.SetAttribute("PhysicalTo", ConvertDouble(fPhysicalTo));
    }
}

void GdtfDmxChannelSet::ReadContent(const XmlNode& node)
{
    fName = node.GetAttribute("Name");
    // Validity depends on DMXFrom alone. The channel function discards sets that report themselves
    // invalid, so a bad wheel slot or physical value does not cost the whole set.
    fValid = ConvertDmxValue(node.GetAttribute("DMXFrom"), node, ResolutionOf(fParent), fDmxStart);
    ConvertInteger(node.GetAttribute("WheelSlotIndex"), node, fWheelSlotIndex);
    const bool from = ConvertDouble(node.GetAttribute("PhysicalFrom"), node, fPhysicalFrom);
    const bool to = ConvertDouble(node.GetAttribute("PhysicalTo"), node, fPhysicalTo);
    // The physical range counts as given only if both ends parse; a lone PhysicalFrom is not
    // written back.
    fPhysicalSet = from && to;
}

void GdtfDmxChannelSet::CheckAttributes(const XmlNode& node)
{
    // The lists depend on fPhysicalSet, which ReadContent assigns, so the outcome differs
    // depending on whether the element has been read yet.
    if (fPhysicalSet)
        CheckNodeAttributes(node, {"PhysicalFrom", "PhysicalTo"}, {"Name", "DMXFrom", "WheelSlotIndex"});
    else
        CheckNodeAttributes(node, {}, {"Name", "DMXFrom", "WheelSlotIndex", "PhysicalFrom", "PhysicalTo"});
}

// ---------------------------------------------------------------- sub-channel set

GdtfDmxSubChannelSet::GdtfDmxSubChannelSet(const std::string& name, GdtfSubPhysicalUnit* unit)
    : fName(name), fSubPhysicalUnit(unit)
{
    // The unit's range is copied once as a starting value; later changes to the unit do not reach
    // this set.
    if (unit) {
        fPhysicalFrom = unit->GetPhysicalFrom();
        fPhysicalTo = unit->GetPhysicalTo();
    }
}

void GdtfDmxSubChannelSet::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Name", fName);
    node.SetAttribute("PhysicalFrom", ConvertDouble(fPhysicalFrom));
    node.SetAttribute("PhysicalTo", ConvertDouble(fPhysicalTo));
    if (fSubPhysicalUnit) node.SetAttribute("SubPhysicalUnit", fSubPhysicalUnit->GetNodeReference());
    if (fDMXProfile) node.SetAttribute("DMXProfile", fDMXProfile->GetNodeReference());
}

void GdtfDmxSubChannelSet::ReadContent(const XmlNode& node)
{
    fName = node.GetAttribute("Name");
    ReadDoubleAttr(node, "PhysicalFrom", fPhysicalFrom);
    ReadDoubleAttr(node, "PhysicalTo", fPhysicalTo);
    // References stay as text here because no pointer is looked up during reading. WriteContent
    // uses only the pointers, so an unresolved reference is not written.
    fUnresolvedUnit = node.GetAttribute("SubPhysicalUnit");
    fUnresolvedProfile = node.GetAttribute("DMXProfile");
}

void GdtfDmxSubChannelSet::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"SubPhysicalUnit"}, {"Name", "PhysicalFrom", "PhysicalTo", "DMXProfile"});
}

// ---------------------------------------------------------------- channel function

GdtfDmxChannel* GdtfDmxChannelFunction::GetOwnerChannel() const
{
    return fParent ? fParent->GetParentDMXChannel() : nullptr;
}

int32_t GdtfDmxChannelFunction::Resolution() const
{
    return ResolutionOf(this);
}

// Counts from 1, and the result becomes part of the reference of an unnamed function, so
// reordering the functions changes such references.
size_t GdtfDmxChannelFunction::GetNumberInParent() const
{
    if (fParent) {
        const auto& list = fParent->GetDmxChannelFunctions();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].get() == this) return i + 1;
    }
    StopLine("Failed to get GetNumberInParent");
    return 1;
}

std::string GdtfDmxChannelFunction::GetNodeReference()
{
    // An unnamed function is addressed by its attribute and position: the second function of a
    // logical channel with attribute Pan gives "Pan 2", appended to the parent's reference after a
    // dot.
    std::string namePart = fName;
    if (namePart.empty()) {
        if (fAttribute)
            namePart = fAttribute->GetName() + " " + std::to_string(GetNumberInParent());
        else
            CheckLine("GetAttribute() != nullptr");
    }
    return (fParent ? fParent->GetNodeReference() : std::string()) + "." + namePart;
}

// The end is computed on each call and not stored, so it follows later changes to starts and
// links. During reading it is meaningful only after the following sibling has been linked.
uint64_t GdtfDmxChannelFunction::ComputeDmxEnd() const
{
    if (fNextFunction) {
        // With functions starting at 0 and 128, the first ends at 127. If the linked function does
        // not start higher, as when it is the first one of the next logical channel and starts at
        // 0, this function runs to the channel's maximum.
        if (fDmxStart < fNextFunction->GetStartAdress()) return fNextFunction->GetStartAdress() - 1;
        return GetDmxMaxValue(Resolution());
    }
    GdtfDmxLogicalChannel* next = fParent ? fParent->GetNextLogicalChannel() : nullptr;
    if (next && !next->GetDmxChannelFunctions().empty())
        return next->GetDmxChannelFunctions().front()->GetStartAdress() - 1;
    return GetDmxMaxValue(Resolution());
}

void GdtfDmxChannelFunction::SetNextFunction(GdtfDmxChannelFunction* next)
{
    Check(fNextFunction == nullptr, "fNextFunction == nullptr");
    fNextFunction = next;
}

void GdtfDmxChannelFunction::SetModeMasterChannel(GdtfDmxChannel* channel)
{
    // A mode master is either a channel or a function, never both. The check reports a conflict,
    // and the next line clears the other pointer so that WriteContent finds at most one.
    Check(fModeMaster_Function == nullptr, "fModeMaster_Function == nullptr");
    fModeMaster_Function = nullptr;
    fModeMaster_Channel = channel;
}

void GdtfDmxChannelFunction::SetModeMasterFunction(GdtfDmxChannelFunction* function)
{
    Check(fModeMaster_Channel == nullptr, "fModeMaster_Channel == nullptr");
    fModeMaster_Channel = nullptr;
    fModeMaster_Function = function;
}

GdtfDmxChannelSet* GdtfDmxChannelFunction::AddChannelSet(const std::string& name)
{
    // Unlike ReadContent, this neither links the new set to the previous one nor gives it an end.
    // The function keeps ownership of the returned pointer.
    fChannelSets.push_back(std::make_unique<GdtfDmxChannelSet>(name, this));
    return fChannelSets.back().get();
}

GdtfDmxSubChannelSet* GdtfDmxChannelFunction::AddSubChannelSet(GdtfSubPhysicalUnit* unit, const std::string& name)
{
    // The constructor takes name and unit in the opposite order to this method. A unit that is
    // given also supplies the initial physical range.
    fSubChannelSets.push_back(std::make_unique<GdtfDmxSubChannelSet>(name, unit));
    return fSubChannelSets.back().get();
}

// Rebuilds the list so that the sets cover the function's range, adding unnamed sets for the gaps.
// For a function over 0 to 255 with sets 10 to 20 and 30 to 40, it adds 0 to 9, 21 to 29 and 41 to
// 255, giving five sets. Running it again on that result adds nothing. A function without sets
// stays without them.
void GdtfDmxChannelFunction::CompleteChannelSets()
{
    if (fChannelSets.empty()) return;
    // The gap search compares neighbours only, so the sets must be in ascending order first.
    std::stable_sort(fChannelSets.begin(), fChannelSets.end(),
                     [](const auto& a, const auto& b) { return a->GetDmxStart() < b->GetDmxStart(); });
    // Fillers get an explicit end, so GetDmxEnd returns it without needing a link to a successor.
    auto filler = [this](uint64_t start, uint64_t end) {
        auto s = std::make_unique<GdtfDmxChannelSet>(std::string(), this);
        s->SetDmxStart(start);
        s->SetDmxEnd(end);
        return s;
    };
    OwnedList<GdtfDmxChannelSet> out;
    out.reserve(fChannelSets.size() + 2);
    if (fDmxStart < fChannelSets.front()->GetDmxStart())
        out.push_back(filler(fDmxStart, fChannelSets.front()->GetDmxStart() - 1));
    // Moving the owning pointer into out does not move the set itself, so this raw pointer stays
    // valid although the old list entry is now null.
    GdtfDmxChannelSet* prev = fChannelSets.front().get();
    out.push_back(std::move(fChannelSets.front()));
    for (size_t i = 1; i < fChannelSets.size(); ++i) {
        const uint64_t e = prev->GetDmxEnd();
        const uint64_t start = fChannelSets[i]->GetDmxStart();
        const uint64_t d = start - e;
        // A distance of 1 means the sets are adjacent and need no filler: an end of 20 and a start
        // of 21. An unset end gives no usable distance, so no filler is made from it.
        if (d > 1 && e != kDmxEndUnset) out.push_back(filler(e + 1, start - 1));
        // Zero means that the set starts on the last value of the one before, so the two overlap
        // by one.
        if (d == 0) StopLine("Wrong Formated ChannelSet");
        prev = fChannelSets[i].get();
        out.push_back(std::move(fChannelSets[i]));
    }
    // A last set without a stored end reports the function's end here, so no filler follows it.
    const uint64_t lastEnd = prev->GetDmxEnd();
    const uint64_t functionEnd = ComputeDmxEnd();
    if (lastEnd < functionEnd) out.push_back(filler(lastEnd + 1, functionEnd));
    fChannelSets = std::move(out);
}

void GdtfDmxChannelFunction::WriteContent(const XmlNode& node)
{
    const int32_t res = Resolution();
    node.SetAttribute("Name", fName);
    node.SetAttribute("Default", ConvertDmxValue(fDefault, res));
    node.SetAttribute("DMXFrom", ConvertDmxValue(fDmxStart, res));
    node.SetAttribute("PhysicalFrom", ConvertDouble(fPhysicalFrom));
    node.SetAttribute("PhysicalTo", ConvertDouble(fPhysicalTo));
    node.SetAttribute("RealFade", ConvertDouble(fRealFade));
    node.SetAttribute("RealAcceleration", ConvertDouble(fRealAcceleration));
    node.SetAttribute("Min", ConvertDouble(fMin));
    node.SetAttribute("Max", ConvertDouble(fMax));
    node.SetAttribute("CustomName", fCustomName);
    node.SetAttribute("OriginalAttribute", fOriginalAttribute);
    if (fAttribute) node.SetAttribute("Attribute", fAttribute->GetNodeReference());
    if (fWheel) node.SetAttribute("Wheel", fWheel->GetNodeReference());
    if (fEmitter) node.SetAttribute("Emitter", fEmitter->GetNodeReference());
    if (fFilter) node.SetAttribute("Filter", fFilter->GetNodeReference());
    if (fColorSpace) node.SetAttribute("ColorSpace", fColorSpace->GetNodeReference());
    if (fGamut) node.SetAttribute("Gamut", fGamut->GetNodeReference());
    if (fDMXProfile) node.SetAttribute("DMXProfile", fDMXProfile->GetNodeReference());
    if (fModeMaster_Channel) {
        Check(fModeMaster_Function == nullptr, "(fModeMaster_Function == nullptr)");
        // ModeFrom and ModeTo are values on the master, so they are written with the master's byte
        // count and not with this function's own. A 2-byte function that depends on a 1-byte
        // channel writes them as 1-byte values.
        const int32_t r = fModeMaster_Channel->GetChannelBitResolution();
        node.SetAttribute("ModeMaster", fModeMaster_Channel->GetNodeReference());
        node.SetAttribute("ModeFrom", ConvertDmxValue(fModeFrom, r));
        node.SetAttribute("ModeTo", ConvertDmxValue(fModeTo, r));
    }
    if (fModeMaster_Function) {
        Check(fModeMaster_Channel == nullptr, "(fModeMaster_Channel == nullptr)");
        const int32_t r = ResolutionOf(fModeMaster_Function);
        node.SetAttribute("ModeMaster", fModeMaster_Function->GetNodeReference());
        node.SetAttribute("ModeFrom", ConvertDmxValue(fModeFrom, r));
        node.SetAttribute("ModeTo", ConvertDmxValue(fModeTo, r));
    }
    // Writing therefore changes the object: fChannelSets may grow and its indices may shift,
    // though pointers to existing sets stay valid.
    CompleteChannelSets();
    WriteListDirect(node, fChannelSets);
    WriteListDirect(node, fSubChannelSets);
}

void GdtfDmxChannelFunction::ReadContent(const XmlNode& node)
{
    // Works only because the owning channel reads its offsets before it descends into its logical
    // channels.
    const int32_t res = Resolution();
    fName = node.GetAttribute("Name");
    fOriginalAttribute = node.GetAttribute("OriginalAttribute");
    ConvertDmxValue(node.GetAttribute("Default"), node, res, fDefault);
    ConvertDmxValue(node.GetAttribute("DMXFrom"), node, res, fDmxStart);
    ReadDoubleAttr(node, "PhysicalFrom", fPhysicalFrom);
    ReadDoubleAttr(node, "PhysicalTo", fPhysicalTo);
    ReadDoubleAttr(node, "RealFade", fRealFade);
    ReadDoubleAttr(node, "RealAcceleration", fRealAcceleration);
    ReadDoubleAttr(node, "Min", fMin);
    ReadDoubleAttr(node, "Max", fMax);
    fCustomName = node.GetAttribute("CustomName");
    fUnresolvedAttribute = node.GetAttribute("Attribute");
    fUnresolvedWheel = node.GetAttribute("Wheel");
    fUnresolvedEmitter = node.GetAttribute("Emitter");
    fUnresolvedFilter = node.GetAttribute("Filter");
    fUnresolvedColorSpace = node.GetAttribute("ColorSpace");
    fUnresolvedGamut = node.GetAttribute("Gamut");
    fUnresolvedDMXProfile = node.GetAttribute("DMXProfile");
    fUnresolvedModeMaster = node.GetAttribute("ModeMaster");
    // Kept as text because converting them needs the byte count of the mode master, which is
    // itself still an unresolved reference at this point.
    fUnresolvedModeFrom = node.GetAttribute("ModeFrom");
    fUnresolvedModeTo = node.GetAttribute("ModeTo");

    TraverseNodes(node, "", "ChannelSet", [this](const XmlNode& child) {
        auto set = std::make_unique<GdtfDmxChannelSet>(std::string(), this);
        set->ReadFromNode(child);
        // A set without a usable DMXFrom is dropped before it can become a neighbour of another
        // set.
        if (!set->IsValid()) return;
        // Starts must rise strictly. With 0, 50, 50 the third set is recorded as an error and
        // dropped, and the next one is compared with the last set kept.
        if (!fChannelSets.empty() && fChannelSets.back()->GetDmxStart() >= set->GetDmxStart()) {
            RecordError(eDmxValueMalformed, child);
            return;
        }
        // The link must be made before the move, since set is null afterwards; the object's
        // address does not change.
        if (!fChannelSets.empty()) fChannelSets.back()->SetNextChannelSet(set.get());
        fChannelSets.push_back(std::move(set));
    });
    // Each end is one below the next start: sets at 0, 50 and 100 get the ends 49 and 99. Strictly
    // rising starts guarantee that the subtraction cannot go below zero. The last set gets no end
    // here, so its GetDmxEnd can follow the function's. Writing the condition as i + 1 also keeps
    // an empty list from wrapping.
    for (size_t i = 0; i + 1 < fChannelSets.size(); ++i)
        fChannelSets[i]->SetDmxEnd(fChannelSets[i + 1]->GetDmxStart() - 1);
    ReadList(node, "", "SubChannelSet", fSubChannelSets, [] { return std::make_unique<GdtfDmxSubChannelSet>(); });
}

void GdtfDmxChannelFunction::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {},
                        {"Name", "Attribute", "OriginalAttribute", "Default", "DMXFrom", "PhysicalFrom", "PhysicalTo",
                         "Wheel", "Emitter", "ModeMaster", "ModeFrom", "ModeTo", "RealFade", "Filter",
                         "RealAcceleration", "ColorSpace", "Gamut", "DMXProfile", "Min", "Max", "CustomName"});
}

// ---------------------------------------------------------------- logical channel

const std::string& GdtfDmxLogicalChannel::GetName()
{
    // The attribute's name is cached on the first call, so a later change of attribute does not
    // alter the name or the references built from it.
    if (fName.empty()) {
        if (fAttribute)
            fName = fAttribute->GetName();
        else
            CheckLine("fAttribute != nullptr");
    }
    return fName;
}

std::string GdtfDmxLogicalChannel::GetNodeReference()
{
    return (fParent ? fParent->GetNodeReference() : std::string()) + "." + GetName();
}

GdtfDmxChannelFunction* GdtfDmxLogicalChannel::AddChannelFunction(const std::string& name)
{
    auto f = std::make_unique<GdtfDmxChannelFunction>(name, this);
    // Each function needs to know its successor because ComputeDmxEnd takes its end from there.
    // Add functions in ascending order of start; otherwise the earlier one extends to the
    // channel's maximum.
    if (!fFunctions.empty()) fFunctions.back()->SetNextFunction(f.get());
    fFunctions.push_back(std::move(f));
    return fFunctions.back().get();
}

void GdtfDmxLogicalChannel::WriteContent(const XmlNode& node)
{
    if (fAttribute) node.SetAttribute("Attribute", fAttribute->GetNodeReference());
    node.SetAttribute("Snap", ConvertSnapEnum(fSnap));
    node.SetAttribute("Master", ConvertMasterEnum(fMaster));
    node.SetAttribute("MibFade", ConvertDouble(fMibFade));
    node.SetAttribute("DMXChangeTimeLimit", ConvertDouble(fDMXChangeTimeLimit));
    WriteListDirect(node, fFunctions);
}

void GdtfDmxLogicalChannel::ReadContent(const XmlNode& node)
{
    fUnresolvedAttribute = node.GetAttribute("Attribute");
    ConvertSnapEnum(node.GetAttribute("Snap"), node, fSnap);
    ConvertMasterEnum(node.GetAttribute("Master"), node, fMaster);
    ReadDoubleAttr(node, "MibFade", fMibFade);
    ReadDoubleAttr(node, "DMXChangeTimeLimit", fDMXChangeTimeLimit);
    // Functions are linked in document order and are not sorted.
    TraverseNodes(node, "", "ChannelFunction", [this](const XmlNode& child) {
        auto f = std::make_unique<GdtfDmxChannelFunction>(this);
        f->ReadFromNode(child);
        if (!fFunctions.empty()) {
            fFunctions.back()->SetNextFunction(f.get());
        } else if (f->GetStartAdress() != 0) {
            RecordError(eFirstFunctionNotAtZero, child);
            f->SetStartAdress(0);
        }
        fFunctions.push_back(std::move(f));
    });
}

void GdtfDmxLogicalChannel::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Attribute"}, {"Snap", "Master", "MibFade", "DMXChangeTimeLimit"});
}

// ---------------------------------------------------------------- channel

GdtfDmxChannel::GdtfDmxChannel(GdtfDmxMode* parent) : fParent(parent)
{
    Check(parent != nullptr, "parent != nullptr");
}

const std::string& GdtfDmxChannel::GetName()
{
    // Built once from geometry and first attribute, such as "Head_Pan", then cached. Assign the
    // geometry and the first logical channel's attribute before the first call, because an
    // incomplete name, down to a bare "_", is kept as well.
    if (fName.empty()) {
        fName = (fGeomRef ? fGeomRef->GetName() : std::string()) + "_";
        if (!fLogicalChannels.empty() && fLogicalChannels.front()->GetAttribute())
            fName += fLogicalChannels.front()->GetAttribute()->GetName();
        Check(fGeomRef != nullptr, "fGeomRef != nullptr");
        Check(!fLogicalChannels.empty(), "fLogicalChannels.size() > 0");
    }
    return fName;
}

void GdtfDmxChannel::SetFine(uint16_t v)
{
    Check(fCoarse > 0, "fCoarse > 0");
    fFine = v;
}

void GdtfDmxChannel::SetUltra(uint16_t v)
{
    // Offsets must be set from coarse to uber without gaps, since GetChannelBitResolution accepts
    // only such combinations.
    Check(fCoarse > 0, "fCoarse > 0");
    Check(fFine > 0, "fFine > 0");
    fUltra = v;
}

void GdtfDmxChannel::SetUber(uint16_t v)
{
    Check(fCoarse > 0, "fCoarse > 0");
    Check(fFine > 0, "fFine > 0");
    Check(fUltra > 0, "fUltra > 0");
    fUber = v;
}

// Returns a byte count from 1 to 4 by counting the offsets in use, zero meaning unused. Coarse and
// fine alone give 2.
int32_t GdtfDmxChannel::GetChannelBitResolution() const
{
    const bool c = fCoarse != 0, f = fFine != 0, u = fUltra != 0, b = fUber != 0;
    if (c && !f && !u && !b) return 1;
    if (c && f && !u && !b) return 2;
    if (c && f && u && !b) return 3;
    if (c && f && u && b) return 4;
    // A channel with no offsets at all takes the widest resolution, matching the fallback in
    // ResolutionOf.
    if (!c && !f && !u && !b) return 4;
    // Reached for gaps, such as coarse and ultra without fine.
    StopLine("Invalid state in GetChannelBitResolution()");
    return 1;
}

GdtfDmxLogicalChannel* GdtfDmxChannel::AddLogicalChannel()
{
    auto l = std::make_unique<GdtfDmxLogicalChannel>(this);
    if (!fLogicalChannels.empty()) {
        GdtfDmxLogicalChannel* last = fLogicalChannels.back().get();
        Check(last->fNextLogicalChannel == nullptr, "fNextLogicalChannel == nullptr");
        // The logical channels themselves are linked here because the new one has no functions
        // yet. ComputeDmxEnd follows this link when a function has no successor of its own.
        last->fNextLogicalChannel = l.get();
    }
    fLogicalChannels.push_back(std::move(l));
    return fLogicalChannels.back().get();
}

void GdtfDmxChannel::WriteContent(const XmlNode& node)
{
    node.SetAttribute("DMXBreak", ConvertDmxBreak(fDmxBreak));
    node.SetAttribute("Offset", ConvertDmxOffset(fCoarse, fFine, fUltra, fUber));
    // The none flag takes the place of the number when the highlight was read as "None". The
    // channel's own Default is read but not written; defaults are written by each channel
    // function.
    node.SetAttribute("Highlight", ConvertDmxValue(fHighlight, GetChannelBitResolution(), fHighlightNone));
    if (fGeomRef) node.SetAttribute("Geometry", fGeomRef->GetNodeReference());
    if (fInitialFunction) node.SetAttribute("InitialFunction", fInitialFunction->GetNodeReference());
    WriteListDirect(node, fLogicalChannels);
}

void GdtfDmxChannel::ReadContent(const XmlNode& node)
{
    ConvertDmxBreak(node.GetAttribute("DMXBreak"), node, fDmxBreak);
    std::string text;
    // Offset has to come first: the byte count for Default, for Highlight and for the DMX values
    // in the child elements is derived from it.
    if (node.GetAttribute("Offset", text)) ConvertDmxOffset(text, node, fCoarse, fFine, fUltra, fUber);
    if (node.GetAttribute("Default", text)) ConvertDmxValue(text, node, GetChannelBitResolution(), fDefault);
    if (node.GetAttribute("Highlight", text)) {
        // "None" is a keyword and not a number, so it is caught before the numeric conversion.
        if (text == "None") {
            fHighlightNone = true;
        } else {
            fHighlightNone = false;
            ConvertDmxValue(text, node, GetChannelBitResolution(), fHighlight);
        }
    }
    fUnresolvedGeometry = node.GetAttribute("Geometry");
    fUnresolvedInitialFunction = node.GetAttribute("InitialFunction");
    TraverseNodes(node, "", "LogicalChannel", [this](const XmlNode& child) {
        auto l = std::make_unique<GdtfDmxLogicalChannel>(this);
        l->ReadFromNode(child);
        if (!fLogicalChannels.empty()) {
            GdtfDmxLogicalChannel* prev = fLogicalChannels.back().get();
            // Joins the last function of the previous logical channel to the first one of this
            // channel, which is possible only now that both have been read. Either list may be
            // empty, and calling back() or front() on an empty list is undefined.
            if (!prev->GetDmxChannelFunctions().empty() && !l->GetDmxChannelFunctions().empty())
                prev->GetDmxChannelFunctions().back()->SetNextFunction(l->GetDmxChannelFunctions().front().get());
        }
        fLogicalChannels.push_back(std::move(l));
    });
}

void GdtfDmxChannel::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Geometry"}, {"InitialFunction", "DMXBreak", "Offset", "Highlight", "Default"});
}

// ---------------------------------------------------------------- relation

void GdtfDmxRelation::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Name", fName);
    // The two ends differ in kind: AddRelation takes a channel as master and a channel function as
    // follower.
    if (fMaster) node.SetAttribute("Master", fMaster->GetNodeReference());
    if (fFollower) node.SetAttribute("Follower", fFollower->GetNodeReference());
    node.SetAttribute("Type", ConvertRelationEnum(fType));
}

void GdtfDmxRelation::ReadContent(const XmlNode& node)
{
    fName = node.GetAttribute("Name");
    fUnresolvedMaster = node.GetAttribute("Master");
    fUnresolvedFollower = node.GetAttribute("Follower");
    ConvertRelationEnum(node.GetAttribute("Type"), node, fType);
}

void GdtfDmxRelation::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Name", "Master", "Follower", "Type"}, {});
}

// ---------------------------------------------------------------- mode

GdtfDmxChannel* GdtfDmxMode::AddChannel()
{
    // The mode owns the channel; the returned pointer stays valid as the list grows, because the
    // list holds pointers and not the channels themselves.
    fChannels.push_back(std::make_unique<GdtfDmxChannel>(this));
    return fChannels.back().get();
}

GdtfDmxRelation* GdtfDmxMode::AddRelation(GdtfDmxChannel* master, GdtfDmxChannelFunction* follower,
                                          const std::string& name)
{
    fRelations.push_back(std::make_unique<GdtfDmxRelation>(name, master, follower));
    return fRelations.back().get();
}

GdtfMacro* GdtfDmxMode::AddMacro(const std::string& name)
{
    fMacros.push_back(std::make_unique<GdtfMacro>(name));
    return fMacros.back().get();
}

void GdtfDmxMode::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Name", fName);
    node.SetAttribute("Description", fDescription);
    if (fGeometry) node.SetAttribute("Geometry", fGeometry->GetNodeReference());
    // Each list goes into its own container element, and the names must match those that
    // ReadContent passes to ReadList.
    WriteListInContainer(node, "DMXChannels", fChannels);
    WriteListInContainer(node, "Relations", fRelations);
    WriteListInContainer(node, "FTMacros", fMacros);
}

void GdtfDmxMode::ReadContent(const XmlNode& node)
{
    fName = node.GetAttribute("Name");
    fDescription = node.GetAttribute("Description");
    fUnresolvedGeometry = node.GetAttribute("Geometry");
    // Channels need the mode as their parent, which their constructor checks; relations and macros
    // are created without one.
    ReadList(node, "DMXChannels", "DMXChannel", fChannels, [this] { return std::make_unique<GdtfDmxChannel>(this); });
    ReadList(node, "Relations", "Relation", fRelations, [] { return std::make_unique<GdtfDmxRelation>(); });
    ReadList(node, "FTMacros", "FTMacro", fMacros, [] { return std::make_unique<GdtfMacro>(); });
}

void GdtfDmxMode::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Name", "Geometry"}, {"Description"});
}

// Builds and compares the reference of each function in turn and returns the first match. Building
// a reference can cache logical channel names, so call this only once the attributes are assigned.
// A failed search is reported through StopLine and returns null.
GdtfDmxChannelFunction* GdtfDmxMode::FindChannelFunction(const std::string& reference) const
{
    for (const auto& c : fChannels)
        for (const auto& l : c->GetLogicalChannelArray())
            for (const auto& f : l->GetDmxChannelFunctions())
                if (TextEquals(f->GetNodeReference(), reference)) return f.get();
    StopLine("Failed to resolve GdtfDmxChannelFuntionPtr.");
    return nullptr;
}

GdtfDmxChannel* GdtfDmxMode::FindDmxChannel(const std::string& reference) const
{
    for (const auto& c : fChannels)
        if (TextEquals(c->GetNodeReference(), reference)) return c.get();
    // No match is an ordinary result here and is not reported, unlike in FindChannelFunction, so
    // callers must test for null.
    return nullptr;
}

// Compares by pointer and not by name, and returns channels in list order. The mode still owns
// them. A null geometry selects the channels that have none assigned.
std::vector<GdtfDmxChannel*> GdtfDmxMode::FindChannelsOfGeometry(const GdtfGeometry* geometry) const
{
    std::vector<GdtfDmxChannel*> out;
    for (const auto& c : fChannels)
        if (c->GetGeomRef() == geometry) out.push_back(c.get());
    return out;
}

}  // namespace SceneData
