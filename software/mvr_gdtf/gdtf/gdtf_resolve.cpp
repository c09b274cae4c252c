// Binding of the names by which the elements of a fixture type refer to each
// other, once the whole description has been read. Every look-up of the pass goes
// through an index built before it, so the work grows with the size of the file.

#include "mvr_gdtf/gdtf/gdtf_convert.h"
#include "mvr_gdtf/gdtf/gdtf_fixture.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace SceneData {

using namespace GdtfTextConvert;

namespace {

// Maps a lower-case name to an object owned elsewhere. Code that goes past IndexFirst and Lookup
// has to apply TextLower itself, or its keys will not match.
template <class T>
using NameIndex = std::unordered_map<std::string, T*>;

// Preorder: each geometry, then its children, then the next geometry.
template <class Visit>
void ForEachGeometry(const OwnedList<GdtfGeometry>& top, Visit visit)
{
    // An explicit stack takes the place of recursion, so deep nesting does not use up the call
    // stack. Siblings are pushed in reverse to come off in list order: with A holding a1 and a2,
    // followed by B, the stack starts as B, A and the visits run A, a1, a2, B. The children are
    // fetched after the visit.
    std::vector<GdtfGeometry*> stack;
    for (auto it = top.rbegin(); it != top.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        GdtfGeometry* g = stack.back();
        stack.pop_back();
        visit(g);
        const auto& children = g->GetInternalGeometries();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
    }
}

// Because emplace leaves an existing entry alone, the first object of a name wins, as it would in
// a walk from the front of the list. Key appears in no parameter and can't be deduced, so callers
// spell out both template arguments.
template <class T, class Key>
void IndexFirst(NameIndex<T>& index, const std::string& key, T* obj)
{
    index.emplace(TextLower(key), obj);
}

// Ignores case by folding the name just as IndexFirst does. A miss gives null and prints nothing;
// reporting is left to the caller.
template <class T>
T* Lookup(const NameIndex<T>& index, const std::string& name)
{
    auto it = index.find(TextLower(name));
    return it == index.end() ? nullptr : it->second;
}

// Both ends belong to the range. So 0 to 127 and 127 to 255 overlap, while 0 to 127 and 128 to 255
// do not.
bool RangesOverlap(uint64_t aStart, uint64_t aEnd, uint64_t bStart, uint64_t bEnd)
{
    return !(aStart > bEnd || bStart > aEnd);
}

// The largest size_t, which can't be a position in a list.
constexpr size_t kNone = static_cast<size_t>(-1);

// For each range i of a list, the first later range k that overlaps it (start k <= end i
// and end k >= start i), or kNone. The ranges are taken in the order of their ends; before
// each, every range that starts no later than its end is entered into a tree over the list
// positions that keeps the largest entered end below each node. The first position past i
// whose end reaches i's start is then found in a walk down that tree: the work grows with
// n log n, where comparing every pair grew with n squared. `steps` counts the nodes visited.
class FirstOverlaps {
public:
    // Keeps references to the two lists and the counter, so they have to outlive this object. The
    // number of leaves becomes the smallest power of two that holds the list: three ranges give 4
    // leaves and arrays of 8, with the root at 1, position p at 4 + p and slot 0 unused.
    FirstOverlaps(const std::vector<uint64_t>& starts, const std::vector<uint64_t>& ends, uint64_t& steps)
        : fStarts(starts), fEnds(ends), fSteps(steps)
    {
        while (fLeaves < starts.size()) fLeaves *= 2;
        fLargestEnd.assign(2 * fLeaves, 0);
        fEntered.assign(2 * fLeaves, false);
    }

    // With ranges 0-60, 100-200 and 50-120 the ends are taken as 60, 120, 200. For the first,
    // positions 0 and 2 are entered and the search after 0 finds 2. For the third, position 1 is
    // entered too, but nothing follows 2, so it gets kNone. For the second, position 2 ends at
    // 120, which reaches 100, so it gets 2. The result is 2, 2, kNone.
    std::vector<size_t> Find()
    {
        const size_t n = fStarts.size();
        std::vector<size_t> byStart(n), byEnd(n), first(n, kNone);
        for (size_t i = 0; i < n; ++i) byStart[i] = byEnd[i] = i;
        // Equal starts or equal ends may be sorted either way without changing the result, as the
        // entering loop takes in all starts up to the current end.
        std::sort(byStart.begin(), byStart.end(), [this](size_t a, size_t b) { return fStarts[a] < fStarts[b]; });
        std::sort(byEnd.begin(), byEnd.end(), [this](size_t a, size_t b) { return fEnds[a] < fEnds[b]; });
        size_t entered = 0;
        for (size_t i : byEnd) {
            // The ends only rise, so a range once entered qualifies for all later turns as well.
            // That is why `entered` never goes back and each range is entered at most once.
            for (; entered < n && fStarts[byStart[entered]] <= fEnds[i]; ++entered) Enter(byStart[entered]);
            // Starting at i + 1 keeps a range from matching itself, since it is usually in the
            // tree by now.
            first[i] = Search(1, 0, fLeaves, i + 1, fStarts[i]);
        }
        return first;
    }

private:
    void Enter(size_t position)
    {
        const uint64_t end = fEnds[position];
        // Goes from the leaf to the root by halving the index. After the root, 1 / 2 gives 0 and
        // ends the loop.
        for (size_t node = fLeaves + position; node >= 1; node /= 2) {
            ++fSteps;
            // The flag decides whether the stored end counts at all. A range may truly end at 0,
            // so the initial 0 of the array can't serve as the mark for an empty node.
            fLargestEnd[node] = fEntered[node] ? std::max(fLargestEnd[node], end) : end;
            fEntered[node] = true;
        }
    }

    // The first entered position in [from, end of list) below `node` (covering [low, high))
    // whose end is at least `reach`. A node wholly past `from` that holds such an end
    // leads straight down to one, so few nodes are visited.
    size_t Search(size_t node, size_t low, size_t high, size_t from, uint64_t reach)
    {
        ++fSteps;
        // Gives up on a node that lies wholly before `from`, holds no entered range, or whose
        // largest end falls short. Without the flag, an empty leaf would pass for a range when
        // `reach` is 0.
        if (high <= from || !fEntered[node] || fLargestEnd[node] < reach) return kNone;
        if (high - low == 1) return low;
        const size_t middle = low + (high - low) / 2;
        // The left half is tried first because it holds the lower positions. The right half is
        // searched only if the left has none, which makes the result the first match and not just
        // some match.
        const size_t left = Search(2 * node, low, middle, from, reach);
        return left != kNone ? left : Search(2 * node + 1, middle, high, from, reach);
    }

    const std::vector<uint64_t>& fStarts;
    const std::vector<uint64_t>& fEnds;
    // Belongs to the caller. The resolving pass hands in the fixture's own counter, so the nodes
    // visited here add up with its counted look-ups.
    uint64_t& fSteps;
    size_t fLeaves = 1;
    std::vector<uint64_t> fLargestEnd;
    std::vector<bool> fEntered;
};

}  // namespace

// ---------------------------------------------------------------- look-ups of the fixture type

GdtfAttribute* GdtfFixture::FindAttribute(const std::string& name)
{
    // Walks the list and remembers a NoFeature attribute it passes on the way. The walk stops at
    // the first match, so fNoFeature may still be null afterwards even though such an attribute
    // stands further back.
    for (const auto& a : fAttributes) {
        if (!fNoFeature && TextEquals(a->GetName(), "NoFeature")) fNoFeature = a.get();
        if (TextEquals(a->GetNodeReference(), name)) return a.get();
    }
    // An empty name stands for NoFeature, which is created on demand. Any other unknown name
    // prints a line and falls back to fNoFeature without creating it, so the result can be null.
    if (name.empty() || TextEquals(name, "NoFeature")) return fNoFeature ? fNoFeature : CreateNoFeatureAttribute();
    StopLine("Failed to resolve GdtfAttributePtr.");
    return fNoFeature;
}

// Makes the fallback attribute and ties it to the feature Control in the group Control. An
// existing group or feature of that name is reused, and whatever is missing is added. It must not
// be called once fNoFeature is set, which the check at the start tests for.
GdtfAttribute* GdtfFixture::CreateNoFeatureAttribute()
{
    Check(fNoFeature == nullptr, "fNoFeature == nullptr");
    // This appends to the fixture's attribute list, so a loop running over that list with
    // iterators could be left with invalid ones. ResolveAttributeLinks counts by index for this
    // reason.
    GdtfAttribute* attribute = AddAttribute("NoFeature", "NoFeature");
    fNoFeature = attribute;
    GdtfFeatureGroup* group = nullptr;
    for (const auto& g : fFeatureGroups)
        if (TextEquals(g->GetName(), "Control")) {
            group = g.get();
            break;
        }
    if (!group) group = AddFeatureGroup("Control", "Control");
    GdtfFeature* feature = nullptr;
    for (const auto& f : group->GetFeatureArray())
        if (TextEquals(f->GetName(), "Control")) {
            feature = f.get();
            break;
        }
    if (!feature) feature = group->AddFeature("Control");
    attribute->SetFeature(feature);
    return attribute;
}

// ---------------------------------------------------------------- the pass

class GdtfFixture::Resolver {
public:
    // As a nested class, the resolver may use the private members of the fixture. It keeps a
    // reference, so the fixture has to outlive it.
    explicit Resolver(GdtfFixture& f) : fFix(f) {}

    // Runs the steps in an order that later ones depend on. The indexes come first. Resolving a
    // mode names its channels and fills its ModeIndex, which the mode masters are then looked up
    // in. The overlap check comes last, because it compares the master pointers and master ranges
    // set by ResolveModeMasters.
    void Run()
    {
        fFix.fResolveSteps = 0;
        BuildIndexes();
        ResolveGeometryLinks();
        // Sized once before the loop, so that entry i belongs to mode i and no reference to an
        // entry is invalidated by growth.
        fModeIndexes.resize(fFix.fDmxModes.size());
        for (size_t i = 0; i < fFix.fDmxModes.size(); ++i) ResolveDmxMode(*fFix.fDmxModes[i], fModeIndexes[i]);
        for (size_t i = 0; i < fFix.fDmxModes.size(); ++i) ResolveModeMasters(*fFix.fDmxModes[i], fModeIndexes[i]);
        ResolveRdmPersonalities();
        ResolveAttributeLinks();
        for (const auto& w : fFix.fWheels)
            for (const auto& s : w->GetWheelSlotArray())
                if (!s->GetUnresolvedFilter().empty()) s->SetFilter(FindFilter(s->GetUnresolvedFilter()));
        for (const auto& m : fFix.fDmxModes) CheckChannelFunctionOverlaps(*m);
    }

private:
    // Keeps both the first and the last object of a name, because the users differ when names
    // repeat. Relations, mode masters and the function of a macro take the first. The DMX values
    // in macro steps take the last channel, and the visual values take the last function.
    struct ModeIndex {
        NameIndex<GdtfDmxChannel> firstChannel;
        NameIndex<GdtfDmxChannel> lastChannel;
        NameIndex<GdtfDmxChannelFunction> firstFunction;
        NameIndex<GdtfDmxChannelFunction> lastFunction;
    };

    // Fills the indexes that hold for the whole fixture. They are not rebuilt during the pass, so
    // an element added later has to be indexed by whoever adds it, as FindAttribute does with
    // NoFeature.
    void BuildIndexes()
    {
        for (const auto& a : fFix.fAttributes) IndexFirst<GdtfAttribute, std::string>(fAttributes, a->GetName(), a.get());
        for (const auto& m : fFix.fModels) IndexFirst<GdtfModel, std::string>(fModels, m->GetName(), m.get());
        for (const auto& w : fFix.fWheels) IndexFirst<GdtfWheel, std::string>(fWheels, w->GetName(), w.get());
        for (const auto& g : fFix.fActivationGroups)
            IndexFirst<GdtfActivationGroup, std::string>(fActivationGroups, g->GetName(), g.get());
        // Top-level geometries get an index of their own because a mode may refer to those alone.
        // Channels and geometry links are looked up among the geometries of all levels, indexed
        // just below.
        for (const auto& g : fFix.fGeometries) IndexFirst<GdtfGeometry, std::string>(fTopGeometries, g->GetName(), g.get());
        ForEachGeometry(fFix.fGeometries,
                        [this](GdtfGeometry* g) { IndexFirst<GdtfGeometry, std::string>(fAllGeometries, g->GetName(), g); });
        for (const auto& m : fFix.fDmxModes) IndexFirst<GdtfDmxMode, std::string>(fModes, m->GetName(), m.get());
        auto* pd = &fFix.fPhysicalDescriptions;
        for (const auto& c : pd->GetAdditionalColorSpaceArray())
            IndexFirst<GdtfColorSpace, std::string>(fColorSpaces, c->GetName(), c.get());
        for (const auto& g : pd->GetGamutArray()) IndexFirst<GdtfGamut, std::string>(fGamuts, g->GetName(), g.get());
        for (const auto& e : pd->GetPhysicalEmitterArray())
            IndexFirst<GdtfPhysicalEmitter, std::string>(fEmitters, e->GetNodeReference(), e.get());
        for (const auto& f : pd->GetFilterArray()) IndexFirst<GdtfFilter, std::string>(fFilters, f->GetNodeReference(), f.get());
        for (const auto& p : pd->GetDmxProfileArray())
            IndexFirst<GdtfDMXProfile, std::string>(fDmxProfiles, p->GetNodeReference(), p.get());
        // The units of all attributes share one index. If two attributes have units with the same
        // reference, the one of the earlier attribute is found.
        for (const auto& a : fFix.fAttributes)
            for (const auto& u : a->GetSubPhysicalUnitArray())
                IndexFirst<GdtfSubPhysicalUnit, std::string>(fSubPhysicalUnits, u->GetNodeReference(), u.get());
        // Features: the first match within a group, the match of the last group overall.
        for (const auto& group : fFix.fFeatureGroups) {
            std::unordered_set<std::string> inGroup;
            for (const auto& feature : group->GetFeatureArray()) {
                const std::string key = TextLower(feature->GetNodeReference());
                // A repeat within the group fails to insert and is skipped, while a feature from a
                // later group overwrites the entry. If two groups each hold two features with the
                // reference G.F, the first one of the second group is kept.
                if (inGroup.insert(key).second) fFeatures[key] = feature.get();
            }
        }
    }

    // FindAttribute with the index in place of the walk.
    GdtfAttribute* FindAttribute(const std::string& name)
    {
        if (GdtfAttribute* a = Lookup(fAttributes, name)) return a;
        // Looked up only after a miss and then remembered in the fixture, so the fallback below
        // uses an existing attribute before a new one is made.
        if (!fFix.fNoFeature) fFix.fNoFeature = Lookup(fAttributes, "NoFeature");
        if (name.empty() || TextEquals(name, "NoFeature")) {
            if (!fFix.fNoFeature) {
                fFix.CreateNoFeatureAttribute();
                // Without this entry the new attribute would be missing from the index, which was
                // built before it existed.
                IndexFirst<GdtfAttribute, std::string>(fAttributes, "NoFeature", fFix.fNoFeature);
            }
            return fFix.fNoFeature;
        }
        // An unknown name gives NoFeature if there is one, and null otherwise. The not-found
        // errors that callers record for attributes therefore arise only while the fixture has no
        // NoFeature attribute.
        StopLine("Failed to resolve GdtfAttributePtr.");
        return fFix.fNoFeature;
    }

    // Look-ups of the physical descriptions and sub-physical units: the first element of
    // the name, or a printed line and none.
    template <class T>
    T* FindOrSay(const NameIndex<T>& index, const std::string& name, const char* missing)
    {
        // Counts one step for each look-up that goes through here. Direct calls of Lookup are not
        // counted.
        ++fFix.fResolveSteps;
        T* found = Lookup(index, name);
        if (!found) StopLine(missing);
        return found;
    }
    GdtfPhysicalEmitter* FindEmitter(const std::string& name)
    {
        return FindOrSay(fEmitters, name, "Failed to resolve GdtfPhysicalEmitterPtr.");
    }
    GdtfFilter* FindFilter(const std::string& name) { return FindOrSay(fFilters, name, "Failed to resolve GdtfFilter."); }
    GdtfDMXProfile* FindDmxProfile(const std::string& name)
    {
        return FindOrSay(fDmxProfiles, name, "Failed to resolve GdtfDMXProfile.");
    }
    GdtfSubPhysicalUnit* FindSubPhysicalUnit(const std::string& name)
    {
        return FindOrSay(fSubPhysicalUnits, name, "Failed to resolve GdtfSubPhysicalUnit.");
    }

    // Links each geometry to its model and then, by kind, to an emitter or to other geometries. A
    // missing model or referenced geometry is recorded as an error. Missing emitters print a line,
    // and missing targets of pin patches and structures just leave a null link.
    void ResolveGeometryLinks()
    {
        ForEachGeometry(fFix.fGeometries, [this](GdtfGeometry* g) {
            if (!g->GetUnresolvedModelRef().empty()) {
                GdtfModel* model = Lookup(fModels, g->GetUnresolvedModelRef());
                if (model) {
                    g->SetModel(model);
                } else {
                    CheckLine("linkedModel != nullptr");
                    RecordError(eGeometryModelNotFound, g->GetNode());
                }
            }
            switch (g->GetObjectType()) {
            case eGdtfGeometryReference: {
                auto* ref = static_cast<GdtfGeometryReference*>(g);
                // An empty name is looked up as well, so a reference without a target is normally
                // recorded as an error. The other links in this switch skip empty names.
                GdtfGeometry* target = Lookup(fAllGeometries, ref->GetUnresolvedLinkedGeometry());
                if (!target) {
                    CheckLine("geo != nullptr");
                    RecordError(eReferencedGeometryNotFound, g->GetNode());
                }
                ref->SetLinkedGeometry(target);
                break;
            }
            case eGdtfGeometryLamp: {
                auto* lamp = static_cast<GdtfGeometryLamp*>(g);
                if (!lamp->GetUnresolvedEmitterRef().empty())
                    lamp->SetEmitterSpectrum(FindEmitter(lamp->GetUnresolvedEmitterRef()));
                break;
            }
            case eGdtfGeometryLaser: {
                auto* laser = static_cast<GdtfGeometryLaser*>(g);
                if (!laser->GetUnresolvedEmitterRef().empty())
                    laser->SetEmitter(FindEmitter(laser->GetUnresolvedEmitterRef()));
                break;
            }
            case eGdtfGeometryWiringObject:
                for (const auto& p : static_cast<GdtfGeometryWiringObject*>(g)->GetPinPatchArray())
                    if (!p->GetUnresolvedWiringObject().empty())
                        p->SetLinkedWiringObject(Lookup(fAllGeometries, p->GetUnresolvedWiringObject()));
                break;
            case eGdtfGeometryStructure: {
                auto* s = static_cast<GdtfGeometryStructure*>(g);
                if (!s->GetUnresolvedLinkedGeometry().empty())
                    s->SetLinkedGeometry(Lookup(fAllGeometries, s->GetUnresolvedLinkedGeometry()));
                break;
            }
            default: break;
            }
        });
    }

    // Resolves one mode and fills its index. The channels come first, then the names, then the
    // index built from them, and finally the relations and macros that search it.
    void ResolveDmxMode(GdtfDmxMode& mode, ModeIndex& index)
    {
        // A mode without a geometry name and one with an unknown name end up the same way: the
        // error is recorded and the geometry reference is left untouched.
        GdtfGeometry* modeGeometry =
            mode.GetUnresolvedGeometryRef().empty() ? nullptr : Lookup(fTopGeometries, mode.GetUnresolvedGeometryRef());
        if (modeGeometry) {
            mode.SetGeometryRef(modeGeometry);
        } else {
            CheckLine("geomPtr != nullptr");
            RecordError(eModeGeometryNotFound, mode.GetNode());
        }

        // Geometry and attribute names already used by a logical channel of this mode.
        std::unordered_set<std::string> used;
        // The set is shared by all channels of the mode, so a repeated pair of geometry and
        // attribute is noticed across channels too.
        for (const auto& channel : mode.GetChannelArray()) ResolveChannel(*channel, used);
        // Has to come before the index, so that the references used as keys are read after the
        // names are in place.
        NameChannels(mode);

        for (const auto& c : mode.GetChannelArray()) {
            const std::string key = TextLower(c->GetNodeReference());
            // Here emplace keeps the first object of a key, while the assignment through the
            // brackets lets the last one stand.
            index.firstChannel.emplace(key, c.get());
            index.lastChannel[key] = c.get();
            for (const auto& l : c->GetLogicalChannelArray())
                for (const auto& f : l->GetDmxChannelFunctions()) {
                    const std::string fk = TextLower(f->GetNodeReference());
                    index.firstFunction.emplace(fk, f.get());
                    index.lastFunction[fk] = f.get();
                }
        }

        for (const auto& r : mode.GetDmxRelations()) {
            // A missing master or follower prints a line and stores null in the relation. No error
            // is recorded, so code that uses relations has to expect null.
            GdtfDmxChannel* master = Lookup(index.firstChannel, r->GetUnresolvedMaster());
            if (!master) StopLine("Failed to resolve GdtfDmxChannelPtr.");
            r->SetMasterChannel(master);
            GdtfDmxChannelFunction* follower = Lookup(index.firstFunction, r->GetUnresolvedFollower());
            if (!follower) StopLine("Failed to resolve GdtfDmxChannelFuntionPtr.");
            r->SetSlaveChannel(follower);
        }
        ResolveMacros(mode, index);
    }

    // Links a channel to its geometry, then its logical channels and functions to their
    // attributes, and finally picks the initial function. The geometry comes first because the
    // test for duplicates needs it.
    void ResolveChannel(GdtfDmxChannel& channel, std::unordered_set<std::string>& used)
    {
        if (channel.GetUnresolvedGeomRef().empty()) {
            CheckLine("! unresolvedGeoRef.IsEmpty()");
            RecordError(eChannelGeometryNotFound, channel.GetNode());
        } else {
            GdtfGeometry* g = Lookup(fAllGeometries, channel.GetUnresolvedGeomRef());
            if (!g) {
                CheckLine("geomPtr != nullptr");
                RecordError(eChannelGeometryNotFound, channel.GetNode());
            }
            // Also stores null after a failed look-up. NameChannels later skips such a channel.
            channel.SetGeomRef(g);
        }

        for (const auto& logical : channel.GetLogicalChannelArray()) {
            GdtfAttribute* attribute = FindAttribute(logical->GetUnresolvedAttribute());
            if (!attribute) {
                CheckLine("attrPtr != nullptr");
                RecordError(eLogicalChannelAttributeNotFound, logical->GetNode());
            } else {
                if (channel.GetGeomRef()) {
                    // The separator keeps different pairs apart: without it, geometry "ab" with
                    // attribute "c" would give the same key as "a" with "bc".
                    const std::string key =
                        TextLower(channel.GetGeomRef()->GetName()) + '\x1f' + TextLower(attribute->GetName());
                    // The duplicate is recorded, but the attribute is set all the same and the
                    // pass goes on.
                    if (!used.insert(key).second) RecordError(eDuplicateGeometryAttribute, logical->GetNode());
                }
                logical->SetAttribute(attribute);
            }
            // Runs even if the logical channel has no attribute, since each function names an
            // attribute of its own.
            for (const auto& function : logical->GetDmxChannelFunctions()) ResolveFunction(channel, *function);
        }

        if (!channel.GetUnresolvedInitialFunction().empty()) {
            // Searches the functions of this channel alone and takes the first match. The inner
            // break leaves just one loop, hence the second test after it.
            GdtfDmxChannelFunction* initial = nullptr;
            for (const auto& l : channel.GetLogicalChannelArray()) {
                for (const auto& f : l->GetDmxChannelFunctions())
                    if (TextEquals(f->GetNodeReference(), channel.GetUnresolvedInitialFunction())) {
                        initial = f.get();
                        break;
                    }
                if (initial) break;
            }
            if (initial) {
                channel.SetInitialFunction(initial);
            } else {
                CheckLine("initialFunctionPtr != nullptr");
                RecordError(eInitialFunctionNotFound, channel.GetNode());
            }
        } else {
            // Without a name, the first function of the first logical channel is taken. If that
            // logical channel has no functions the error is recorded, even when a later one has
            // some.
            const auto& logicals = channel.GetLogicalChannelArray();
            if (!logicals.empty() && !logicals.front()->GetDmxChannelFunctions().empty())
                channel.SetInitialFunction(logicals.front()->GetDmxChannelFunctions().front().get());
            else
                RecordError(eNoInitialFunction, channel.GetNode());
        }
    }

    // Replaces the names held by one channel function with pointers. An empty name leaves its link
    // as it was, apart from the attribute, where an empty name means NoFeature. A name that is not
    // found stores null.
    void ResolveFunction(GdtfDmxChannel& channel, GdtfDmxChannelFunction& f)
    {
        GdtfAttribute* attribute = FindAttribute(f.GetUnresolvedAttribute());
        if (!attribute) {
            CheckLine("attrPtr != nullptr");
            RecordError(eFunctionAttributeNotFound, f.GetNode());
        }
        f.SetAttribute(attribute);
        if (!f.GetUnresolvedWheel().empty()) {
            GdtfWheel* wheel = Lookup(fWheels, f.GetUnresolvedWheel());
            if (!wheel) StopLine("Failed to resolve GdtfWheelPtr.");
            f.SetOnWheel(wheel);
        }
        if (!f.GetUnresolvedEmitter().empty()) f.SetEmitter(FindEmitter(f.GetUnresolvedEmitter()));
        if (!f.GetUnresolvedFilter().empty()) f.SetFilter(FindFilter(f.GetUnresolvedFilter()));
        // A default of 0 is taken as not set. With a channel default of 128, a function at 0
        // becomes 128 while a function at 10 keeps its 10.
        if (f.GetDefault() == 0 && channel.GetDefault() != 0) f.SetDefault(channel.GetDefault());
        if (!f.GetUnresolvedColorSpace().empty()) {
            GdtfColorSpace* space = Lookup(fColorSpaces, f.GetUnresolvedColorSpace());
            if (!space) StopLine("Failed to resolve GdtfColorSpace.");
            f.SetColorSpace(space);
        }
        if (!f.GetUnresolvedGamut().empty()) {
            GdtfGamut* gamut = Lookup(fGamuts, f.GetUnresolvedGamut());
            if (!gamut) StopLine("Failed to resolve GdtfGamut.");
            f.SetGamut(gamut);
        }
        if (!f.GetUnresolvedDMXProfile().empty()) f.SetDMXProfile(FindDmxProfile(f.GetUnresolvedDMXProfile()));
        // Sub-channel sets carry references of their own to units and profiles, independent of
        // those of the function.
        for (const auto& s : f.GetSubChannelSets()) {
            if (!s->GetUnresolvedSubPhysicalUnit().empty())
                s->SetSubPhysicalUnit(FindSubPhysicalUnit(s->GetUnresolvedSubPhysicalUnit()));
            if (!s->GetUnresolvedDMXProfile().empty()) s->SetDMXProfile(FindDmxProfile(s->GetUnresolvedDMXProfile()));
        }
    }

    // Derives names from the resolved links, so it needs the geometries and attributes that
    // ResolveChannel has set. Logical channels are named after their attribute, and functions
    // without a name get attribute and number.
    void NameChannels(GdtfDmxMode& mode)
    {
        for (const auto& channel : mode.GetChannelArray()) {
            if (!channel->GetGeomRef()) {
                CheckLine("dmxChannel->GetGeomRef() != nullptr");
                // Skips the whole channel, so its logical channels and unnamed functions stay
                // without derived names too.
                continue;
            }
            GdtfAttribute* firstAttribute = nullptr;
            for (const auto& logical : channel->GetLogicalChannelArray()) {
                if (!logical->GetAttribute()) {
                    CheckLine("logicalChannel->GetAttribute() != nullptr");
                } else {
                    logical->SetName(logical->GetAttribute()->GetName());
                    if (!firstAttribute) firstAttribute = logical->GetAttribute();
                }
                // Starts again at 1 for each logical channel and counts the named functions along.
                // For three functions with the attribute Dimmer of which the second is already
                // called Spot, the names become Dimmer 1, Spot and Dimmer 3.
                size_t counter = 1;
                for (const auto& function : logical->GetDmxChannelFunctions()) {
                    if (!function->GetName().empty()) {
                        ++counter;
                    } else if (function->GetAttribute()) {
                        function->SetName(function->GetAttribute()->GetName() + " " + std::to_string(counter));
                        ++counter;
                    } else {
                        CheckLine("function->GetAttribute() != nullptr");
                        RecordError(eFunctionNameUnderivable, function->GetNode());
                    }
                }
            }
            if (!firstAttribute) {
                CheckLine("firstAttr != nullptr");
                continue;
            }
            // Joins geometry and attribute, for example Head_Pan. The attribute is that of the
            // first logical channel that has one; later logical channels don't affect the name.
            channel->SetName(channel->GetGeomRef()->GetName() + "_" + firstAttribute->GetName());
        }
    }

    // Links the macros of a mode and converts their values. The value texts could not be converted
    // on reading, because the conversion needs the bit resolution of the channel, which is known
    // only after the link is made.
    void ResolveMacros(GdtfDmxMode& mode, const ModeIndex& index)
    {
        for (const auto& macro : mode.GetDmxMacrosArray()) {
            if (!macro->GetUnresolvedChannelFunction().empty())
                macro->SetChannelFunction(Lookup(index.firstFunction, macro->GetUnresolvedChannelFunction()));
            if (GdtfMacroDMX* dmx = macro->GetMacroDMX()) {
                for (GdtfMacroDMXStep* step : dmx->GetStepArray())
                    for (const auto& value : step->GetDMXValueArray()) {
                        GdtfDmxChannel* channel = Lookup(index.lastChannel, value->GetUnresolvedDMXChannel());
                        if (!channel) {
                            // An unknown channel is an error and its value is left unconverted. A
                            // visual value with an unknown function, further down, is passed over
                            // without a record.
                            RecordError(eMacroChannelNotFound, value->GetNode());
                            continue;
                        }
                        value->SetDMXChannel(channel);
                        uint64_t v = 0;
                        ConvertDmxValue(value->GetUnresolvedValue(), value->GetNode(), channel->GetChannelBitResolution(), v);
                        value->SetDmxValue(v);
                    }
            }
            if (GdtfMacroVisual* visual = macro->GetMacroVisual()) {
                for (GdtfMacroVisualStep* step : visual->GetStepArray())
                    for (const auto& value : step->GetVisualValueArray()) {
                        GdtfDmxChannelFunction* f = Lookup(index.lastFunction, value->GetUnresolvedChannelFunction());
                        if (!f) continue;
                        value->SetChannelFunctionRef(f);
                        GdtfDmxChannel* channel = f->GetOwnerChannel();
                        uint64_t v = 0;
                        // The resolution comes from the channel that owns the function. If there
                        // is no owner, 1 is passed instead.
                        ConvertDmxValue(value->GetUnresolvedValue(), value->GetNode(),
                                        channel ? channel->GetChannelBitResolution() : 1, v);
                        value->SetDmxValue(v);
                    }
            }
        }
    }

    // Finds the master of each function that names one, then converts the range in which the
    // master enables it. Both ends are read with the resolution of the master and not with that of
    // the function's own channel.
    void ResolveModeMasters(GdtfDmxMode& mode, const ModeIndex& index)
    {
        for (const auto& channel : mode.GetChannelArray())
            for (const auto& logical : channel->GetLogicalChannelArray())
                for (const auto& f : logical->GetDmxChannelFunctions()) {
                    const std::string& name = f->GetUnresolvedModeMaster();
                    if (name.empty()) continue;
                    int32_t resolution = 0;
                    // Channels are tried before functions, so a name that fits both gives a master
                    // channel.
                    if (GdtfDmxChannel* masterChannel = Lookup(index.firstChannel, name)) {
                        f->SetModeMasterChannel(masterChannel);
                        resolution = masterChannel->GetChannelBitResolution();
                    } else if (GdtfDmxChannelFunction* masterFunction = Lookup(index.firstFunction, name)) {
                        f->SetModeMasterFunction(masterFunction);
                        GdtfDmxChannel* owner = masterFunction->GetOwnerChannel();
                        resolution = owner ? owner->GetChannelBitResolution() : 1;
                    } else {
                        CheckLine("resolved");
                        RecordError(eModeMasterNotFound, channel->GetNode());
                        // Without a master there is no resolution to convert with, so the stored
                        // range stays as it is.
                        continue;
                    }
                    // Both ends start from the values already stored in the function, so the
                    // variables hold a defined number before the conversion.
                    uint64_t from = f->GetModeMasterDmxStart(), to = f->GetModeMasterDmxEnd();
                    ConvertDmxValue(f->GetUnresolvedModeFrom(), f->GetNode(), resolution, from);
                    ConvertDmxValue(f->GetUnresolvedModeTo(), f->GetNode(), resolution, to);
                    f->SetModeMasterDmxStart(from);
                    f->SetModeMasterDmxEnd(to);
                }
    }

    void ResolveRdmPersonalities()
    {
        GdtfFTRDM* rdm = fFix.fProtocols.GetRDM();
        // RDM is optional, and a fixture without it has nothing to link.
        if (!rdm) return;
        for (const auto& version : rdm->GetSoftwareVersionIDs())
            for (const auto& p : version->GetDMXPersonalityArray()) {
                GdtfDmxMode* mode = Lookup(fModes, p->GetUnresolvedDMXMode());
                if (!mode) {
                    CheckLine("dmxMode != nullptr");
                    RecordError(ePersonalityModeNotFound, p->GetNode());
                }
                // Stores null when the mode is unknown. The personality still keeps the name it
                // read and writes that one back.
                p->SetDmxMode(mode);
            }
    }

    void ResolveAttributeLinks()
    {
        // The list may grow by the NoFeature attribute while it is walked.
        for (size_t i = 0; i < fFix.fAttributes.size(); ++i) {
            // Stays valid if the list grows below, because the list holds pointers to the
            // attributes and growth does not move the objects.
            GdtfAttribute* a = fFix.fAttributes[i].get();
            if (!a->GetUnresolvedActivationGroup().empty()) {
                if (GdtfActivationGroup* g = Lookup(fActivationGroups, a->GetUnresolvedActivationGroup())) {
                    a->SetActivationGroup(g);
                } else {
                    CheckLine("actGrpPtr != nullptr");
                    RecordError(eActivationGroupNotFound, a->GetNode());
                }
            }
            if (!a->GetUnresolvedFeature().empty()) {
                // This map is searched directly and not through Lookup, so the name has to be
                // lowered here to match the keys.
                auto it = fFeatures.find(TextLower(a->GetUnresolvedFeature()));
                if (it != fFeatures.end()) {
                    a->SetFeature(it->second);
                } else {
                    CheckLine("featPtr != nullptr");
                    RecordError(eFeatureNotFound, a->GetNode());
                }
            }
            if (!a->GetUnresolvedMainAttribute().empty()) {
                // Can create NoFeature and so lengthen the list. An unknown name yields NoFeature
                // if the fixture has one, which then becomes the main attribute without an error
                // being recorded.
                GdtfAttribute* main = FindAttribute(a->GetUnresolvedMainAttribute());
                if (main) {
                    a->SetMainAttribute(main);
                } else {
                    CheckLine("mainAttribute != nullptr");
                    RecordError(eMainAttributeNotFound, a->GetNode());
                }
            }
        }
    }

    // A function is judged against the first later function of its logical channel whose
    // range overlaps its own: an error where it has no mode master, or shares the master
    // and an overlapping master range with that one.
    void CheckChannelFunctionOverlaps(const GdtfDmxMode& mode)
    {
        for (const auto& channel : mode.GetChannelArray())
            for (const auto& logical : channel->GetLogicalChannelArray()) {
                const auto& fs = logical->GetDmxChannelFunctions();
                // An overlap needs two functions, so shorter lists skip the sorting and the tree.
                if (fs.size() < 2) continue;
                std::vector<uint64_t> starts(fs.size()), ends(fs.size());
                for (size_t i = 0; i < fs.size(); ++i) {
                    starts[i] = fs[i]->GetStartAdress();
                    ends[i] = fs[i]->ComputeDmxEnd();
                }
                const std::vector<size_t> first = FirstOverlaps(starts, ends, fFix.fResolveSteps).Find();
                // Stops before the last function, which has no later one to be compared with.
                for (size_t i = 0; i + 1 < fs.size(); ++i) {
                    if (first[i] == kNone) continue;
                    const GdtfDmxChannelFunction& F = *fs[i];
                    const GdtfDmxChannelFunction& G = *fs[first[i]];
                    const bool noMaster = !F.GetModeMaster_Channel() && !F.GetModeMaster_Function();
                    // Two null masters don't count as the same one, hence the test of F's pointer
                    // before each comparison.
                    const bool sameMaster =
                        (F.GetModeMaster_Channel() && F.GetModeMaster_Channel() == G.GetModeMaster_Channel()) ||
                        (F.GetModeMaster_Function() && F.GetModeMaster_Function() == G.GetModeMaster_Function());
                    // Functions may share DMX values if the master keeps them apart. With one
                    // master channel, F active for 0 to 127 and G for 128 to 255 pass; if G began
                    // at 100, the error would be recorded. Functions with different masters pass
                    // as well.
                    if (noMaster || (sameMaster && RangesOverlap(F.GetModeMasterDmxStart(), F.GetModeMasterDmxEnd(),
                                                                 G.GetModeMasterDmxStart(), G.GetModeMasterDmxEnd())))
                        RecordError(eFunctionOverlap);
                }
            }
    }

    GdtfFixture& fFix;
    // The indexes point to objects owned by the fixture and own nothing themselves. They serve a
    // single run and vanish with the resolver.
    NameIndex<GdtfAttribute> fAttributes;
    NameIndex<GdtfModel> fModels;
    NameIndex<GdtfWheel> fWheels;
    NameIndex<GdtfActivationGroup> fActivationGroups;
    NameIndex<GdtfGeometry> fTopGeometries;
    NameIndex<GdtfGeometry> fAllGeometries;
    NameIndex<GdtfDmxMode> fModes;
    NameIndex<GdtfColorSpace> fColorSpaces;
    NameIndex<GdtfGamut> fGamuts;
    NameIndex<GdtfPhysicalEmitter> fEmitters;
    NameIndex<GdtfFilter> fFilters;
    NameIndex<GdtfDMXProfile> fDmxProfiles;
    NameIndex<GdtfSubPhysicalUnit> fSubPhysicalUnits;
    // Filled with its own rule for repeated names in BuildIndexes, and so not through IndexFirst.
    std::unordered_map<std::string, GdtfFeature*> fFeatures;
    std::vector<ModeIndex> fModeIndexes;
};

// Works on a temporary resolver, so the indexes are built anew for each call and freed at its end.
// The elements must have been read before, since the pass starts from the names they stored.
void GdtfFixture::ResolveReferences()
{
    Resolver(*this).Run();
}

}  // namespace SceneData
