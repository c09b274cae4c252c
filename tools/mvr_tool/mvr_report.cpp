/*
 * Turns scenes and fixture types into tab-separated text rows and copies a scene into a second
 * file object. ReportScene and CopyScene both go from layer to layer and descend through Walk,
 * whose callbacks recurse into the objects that hold others. ReportFixtureType writes a row per
 * mode and then checks the mode's channels, using ReferencesOf and BreakFor to work out where
 * geometry references place them. Problems become error rows in the returned text, while CopyScene
 * gathers what it does not carry over in a LeftOut that the caller can print with Text.
 */
#include "mvr_report.h"

#include "mvr_gdtf/core/parsing_error.h"
#include "mvr_gdtf/core/value_conversions.h"
#include "mvr_gdtf/interfaces/gdtf_interfaces.h"
#include "mvr_gdtf/interfaces/mvr_interfaces.h"

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace MvrTool {

namespace {

using namespace MvrGdtf;

// Writes the 16 bytes as uppercase hex in groups of 8-4-4-4-12 digits. Index i / 4 picks the word
// and i % 4 the byte in it, lowest byte first, so a first word of 0x04030201 begins the text with
// "01020304".
std::string UuidText(const UuidValue& id)
{
    const uint32_t words[4] = {id.a, id.b, id.c, id.d};
    std::string text;
    // Two hex digits and the terminating null.
    char hex[3];
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        std::snprintf(hex, sizeof(hex), "%02X", (words[i / 4] >> (8 * (i % 4))) & 0xFF);
        text += hex;
    }
    return text;
}

std::string Number(double v) { return SceneData::GdtfConverter::ConvertDouble(v).ToStdString(); }

// Writes one row: name, UUID, fixture id, GDTF spec, mode, addresses, matrix. Addresses are
// break:address pairs joined by commas, such as "1:25,2:101". A fixture without addresses leaves
// that column empty, so the matrix keeps its place in the row.
void ReportFixture(ISceneObj* f, std::ostringstream& out)
{
    UuidValue id;
    f->GetGuid(id);
    out << "fixture\t" << f->GetName() << '\t' << UuidText(id) << '\t' << f->GetFixtureId() << '\t'
        << f->GetGdtfSpec() << '\t' << f->GetGdtfMode() << '\t';
    size_t count = 0;
    f->GetAddressCount(count);
    for (size_t i = 0; i < count; ++i) {
        DmxAddressValue a;
        f->GetAddressAt(i, a);
        out << (i ? "," : "") << a.breakId << ':' << a.address;
    }
    out << '\t';
    TransformMatrixValue m;
    f->GetTransformMatrix(m);
    // The three axes u, v and w come first and the origin o last; readers of the row depend on
    // this order.
    const double values[12] = {m.ux, m.uy, m.uz, m.vx, m.vy, m.vz, m.wx, m.wy, m.wz, m.ox, m.oy, m.oz};
    for (int i = 0; i < 12; ++i)
        out << (i ? " " : "") << Number(values[i]);
    out << '\n';
}

// Calls back for every object of a container in order, going into groups.
template <class Visit>
void Walk(IMediaRessourceVectorInterface* file, ISceneObj* container, const Visit& visit)
{
    // Only the direct children are visited here. Depth comes from the callbacks, which call
    // ReportChildren or CopyChildren on the object they are given.
    RefPtr<ISceneObj> child;
    if (file->GetFirstChild(container, &child) != 0)
        return;
    while (child) {
        visit(child.Get());
        // Declared inside the loop so that it starts empty each time: a call that fills in nothing
        // then ends the walk.
        RefPtr<ISceneObj> next;
        file->GetNextObject(child, &next);
        child = next;
    }
}

// Writes rows depth first, a fixture ahead of the fixtures it holds. The rows carry no nesting
// level, and groups, trusses and scene objects get no row of their own.
void ReportChildren(IMediaRessourceVectorInterface* file, ISceneObj* container, std::ostringstream& out)
{
    Walk(file, container, [&](ISceneObj* object) {
        ESceneObjType type;
        object->GetType(type);
        UuidValue id;
        object->GetGuid(id);
        // Returning here also passes over whatever the object holds.
        if (id.IsZero())
            return;  // objects without identity are not part of the report
        if (type == ESceneObjType::Fixture)
            ReportFixture(object, out);
        // Groups hold objects, and so may fixtures, trusses and scene objects.
        if (type == ESceneObjType::Group || type == ESceneObjType::Fixture || type == ESceneObjType::Truss ||
            type == ESceneObjType::SceneObject)
            ReportChildren(file, object, out);
    });
}

// Lets CopyChildren tell a truss or scene object that must be kept as a container from one that
// can be left out. A failed lookup counts as having no children.
bool HasChildren(IMediaRessourceVectorInterface* file, ISceneObj* object)
{
    RefPtr<ISceneObj> child;
    return file->GetFirstChild(object, &child) == 0 && child;
}

// Adds to the running total; an object whose count cannot be read adds nothing.
void CountGeometries(ISceneObj* object, LeftOut& left)
{
    size_t geometries = 0;
    if (object->GetGeometryCount(geometries) == 0)
        left.geometries += geometries;
}

// Recreates the objects under source below target, keeping their UUIDs, matrices and nesting. The
// flag ok is shared by the whole recursion: after the first failed creation the && stops every
// later one, copy stays empty, and nothing is descended into. The walk over the remaining siblings
// goes on, so the counts in left still grow.
void CopyChildren(IMediaRessourceVectorInterface* from, ISceneObj* source, IMediaRessourceVectorInterface* to,
                  ISceneObj* target, bool& ok, LeftOut& left)
{
    Walk(from, source, [&](ISceneObj* object) {
        ESceneObjType type;
        object->GetType(type);
        UuidValue id;
        object->GetGuid(id);
        TransformMatrixValue m;
        object->GetTransformMatrix(m);
        RefPtr<ISceneObj> copy;
        if (type == ESceneObjType::Group) {
            // The new group, returned in copy, becomes the target for the objects inside it.
            ok = ok && to->CreateGroup(id, m, object->GetName(), target, &copy) == 0;
            if (copy)
                CopyChildren(from, object, to, copy, ok, left);
        } else if ((type == ESceneObjType::Truss || type == ESceneObjType::SceneObject) && HasChildren(from, object)) {
            // Kept as the place of the fixtures it holds; its own geometry is not copied.
            ok = ok && (type == ESceneObjType::Truss ? to->CreateTruss(id, m, object->GetName(), target, &copy)
                                                     : to->CreateSceneObject(id, m, object->GetName(), target, &copy)) == 0;
            // Counted although the object itself is copied, because the create calls pass only
            // identity, matrix, name and parent.
            CountGeometries(object, left);
            if (copy)
                CopyChildren(from, object, to, copy, ok, left);
        } else if (type == ESceneObjType::Fixture) {
            // Creation covers identity, matrix, name and parent; the remaining fixture data is
            // carried over value by value below. A field added to the copy later needs its own
            // getter and setter pair here.
            ok = ok && to->CreateFixture(id, m, object->GetName(), target, &copy) == 0;
            // Without a new fixture there is nothing to set values on, and no parent for the
            // objects it holds.
            if (!copy)
                return;
            copy->SetGdtfSpec(object->GetGdtfSpec());
            copy->SetGdtfMode(object->GetGdtfMode());
            copy->SetFixtureId(object->GetFixtureId());
            copy->SetFixtureIdNumeric(object->GetFixtureIdNumeric());
            copy->SetMultipatch(object->GetMultipatch());
            size_t count = 0;
            object->GetAddressCount(count);
            for (size_t i = 0; i < count; ++i) {
                DmxAddressValue a;
                object->GetAddressAt(i, a);
                // The address goes first and the break second, the reverse of how ReportFixture
                // prints them.
                copy->AddAddress(a.address, a.breakId);
            }
            int32_t unit = 0;
            object->GetUnitNumber(unit);
            copy->SetUnitNumber(unit);
            CieColorValue colour;
            object->GetColor(colour);
            copy->SetColor(colour);
            int64_t custom = 0;
            object->GetCustomId(custom);
            copy->SetCustomId(custom);
            // Fixtures can hold objects too, and these go under the new fixture.
            CopyChildren(from, object, to, copy, ok, left);
        } else if (type == ESceneObjType::Truss) {
            // Reached only by a truss without children, as the branch above takes those that hold
            // something.
            ++left.trusses;
            CountGeometries(object, left);
        } else if (type == ESceneObjType::SceneObject) {
            ++left.sceneObjects;
            CountGeometries(object, left);
        } else {
            // Counts the object alone; anything it might hold is neither copied nor counted.
            ++left.others;
            CountGeometries(object, left);
        }
    });
}

// Nested geometries deeper than this are hostile, not a fixture.
constexpr int kMaxGeometryDepth = 64;

// Calls back for `top` and every geometry under it, references not followed, depth-bounded.
template <class Visit>
void WalkGeometries(const RefPtr<IGdtfGeometry>& top, const Visit& visit)
{
    // An empty start is allowed and simply visits nothing.
    if (!top)
        return;
    // Uses its own stack in place of recursion, so deep nesting does not use up the call stack.
    // Each entry carries its depth, with top at 0: depths 0 to 64 are visited and an entry at 65
    // is dropped together with all below it. Since the last entry is taken first, later siblings
    // are visited before earlier ones.
    std::vector<std::pair<RefPtr<IGdtfGeometry>, int>> pending{{top, 0}};
    while (!pending.empty()) {
        // Copies the entry, since pop_back destroys the one in the vector.
        auto [geometry, depth] = pending.back();
        pending.pop_back();
        if (depth > kMaxGeometryDepth)
            continue;
        visit(geometry);
        size_t children = 0;
        geometry->GetInternalGeometryCount(children);
        for (size_t i = 0; i < children; ++i) {
            RefPtr<IGdtfGeometry> child;
            if (geometry->GetInternalGeometryAt(i, &child) == 0 && child)
                pending.push_back({child, depth + 1});
        }
    }
}

// A geometry reference of the mode's tree with the names of the geometries it repeats, and
// whether their channels include Overwrite ones (DMX break 0).
struct Reference
{
    // The referencing geometry itself, whose Breaks and name are used later.
    RefPtr<IGdtfGeometry> geometry;
    // Channels are matched to references by geometry name, so names are enough here.
    std::set<std::string> repeated;
    // Tells BreakFor that the last Break may be set aside for the Overwrite channels.
    bool overwrite = false;
};

// Works in two passes. The first finds the references in the mode's tree and collects the names
// each one repeats; the second goes through the mode's channels and marks the references whose
// repeated geometries carry channels of DMX break 0. The order of the list follows WalkGeometries,
// not the file.
std::vector<Reference> ReferencesOf(IGdtfDmxMode* mode)
{
    std::vector<Reference> references;
    RefPtr<IGdtfGeometry> top;
    if (mode->GetGeometry(&top) != 0 || !top)
        return references;
    WalkGeometries(top, [&](const RefPtr<IGdtfGeometry>& geometry) {
        RefPtr<IGdtfGeometry> referenced;
        // Only geometries that refer to another one are of interest; the rest of the tree is
        // passed over.
        if (geometry->GetReferencedGeometry(&referenced) != 0 || !referenced)
            return;
        Reference reference{geometry, {}, false};
        // The names include the referenced geometry itself and all it contains within the depth
        // limit. A reference met inside it adds its own name, but not the names it refers to.
        WalkGeometries(referenced,
                       [&](const RefPtr<IGdtfGeometry>& each) { reference.repeated.insert(each->GetName()); });
        references.push_back(reference);
    });
    size_t count = 0;
    mode->GetDmxChannelCount(count);
    for (size_t i = 0; i < count; ++i) {
        RefPtr<IGdtfDmxChannel> channel;
        RefPtr<IGdtfGeometry> geometry;
        int32_t dmxBreak = 1;
        // Lets through only channels that have a geometry and whose break was read as 0.
        if (mode->GetDmxChannelAt(i, &channel) != 0 || !channel || channel->GetGeometry(&geometry) != 0 || !geometry
            || channel->GetDmxBreak(dmxBreak) != 0 || dmxBreak != 0)
            continue;
        for (Reference& reference : references)
            if (reference.repeated.count(geometry->GetName()))
                reference.overwrite = true;
    }
    return references;
}

// The Breaks of a reference, (DMX break, DMX offset) in file order.
std::vector<std::pair<int32_t, uint16_t>> BreaksOf(IGdtfGeometry* reference)
{
    // Keeps file order and duplicates, because BreakFor gives a meaning to the last entry. A Break
    // with an unreadable number or offset is left out, so the last entry here is the last readable
    // one.
    std::vector<std::pair<int32_t, uint16_t>> breaks;
    size_t count = 0;
    reference->GetBreakCount(count);
    for (size_t i = 0; i < count; ++i) {
        RefPtr<IGdtfBreak> each;
        int32_t dmxBreak = 0;
        uint16_t offset = 0;
        if (reference->GetBreakAt(i, &each) == 0 && each && each->GetDmxBreak(dmxBreak) == 0
            && each->GetDmxOffset(offset) == 0)
            breaks.emplace_back(dmxBreak, offset);
    }
    return breaks;
}

// The Break a reference places the channels written for `dmxBreak` by: the one of that DMX
// break number; for the Overwrite channels (0) its last, which then serves them alone where it
// gives more than one. None where the reference gives no such Break.
std::optional<std::pair<int32_t, uint16_t>> BreakFor(const Reference& reference, int32_t dmxBreak)
{
    const std::vector<std::pair<int32_t, uint16_t>> breaks = BreaksOf(reference.geometry);
    if (breaks.empty())
        return std::nullopt;
    // The pair holds a real break number, so the Overwrite channel ends up on the break this entry
    // names.
    if (dmxBreak == 0)
        return breaks.back();
    // With Breaks (1,1), (2,5), (1,20) and Overwrite channels, numbered is 2: break 1 gives (1,1),
    // break 2 gives (2,5), and break 0 gives (1,20). A single Break is not set aside and serves
    // both kinds of channel.
    const size_t numbered = reference.overwrite && breaks.size() > 1 ? breaks.size() - 1 : breaks.size();
    // Where a break number occurs twice, the earlier entry wins.
    for (size_t i = 0; i < numbered; ++i)
        if (breaks[i].first == dmxBreak)
            return breaks[i];
    return std::nullopt;
}

// Two DMX channels that take one slot of one break once every geometry reference has placed
// its channels at its Break's address (a channel moved onto another's place, on its own
// geometry or another, or repeated by a reference over another) drive it twice: an error row
// names both. A channel without a logical channel drives nothing: named by its place, as its
// name is then its geometry's alone.
void ReportSharedOffsets(IGdtfDmxMode* mode, std::ostringstream& out)
{
    const std::vector<Reference> references = ReferencesOf(mode);
    size_t count = 0;
    mode->GetDmxChannelCount(count);
    // Maps a break and slot to the label of the channel that took it first.
    std::map<std::pair<int32_t, uint32_t>, std::string> claimed;
    // emplace leaves an existing entry alone, so the first claimer keeps the slot. If a third
    // channel takes it as well, that row again names the first one.
    const auto claim = [&](int32_t dmxBreak, uint32_t slot, const std::string& label) {
        const auto taken = claimed.emplace(std::make_pair(dmxBreak, slot), label);
        if (!taken.second)
            out << "error\t0\t0\t0\tDMXChannel\tmode \"" << mode->GetName() << "\": channels "
                << taken.first->second << " and " << label << " share offset " << slot << " of break " << dmxBreak
                << '\n';
    };
    for (size_t i = 0; i < count; ++i) {
        RefPtr<IGdtfDmxChannel> channel;
        if (mode->GetDmxChannelAt(i, &channel) != 0)
            continue;
        // Keeps the break as written, where 0 marks an Overwrite channel; BreakFor turns it into a
        // real break for channels that a reference repeats.
        int32_t dmxBreak = 0;
        channel->GetDmxBreak(dmxBreak);
        RefPtr<IGdtfGeometry> geometry;
        const std::string geometryName =
            channel->GetGeometry(&geometry) == 0 && geometry ? std::string(geometry->GetName()) : std::string();
        // Coarse, fine, ultra and uber offset in that order. Each starts at 0, the value the
        // claims below pass over.
        uint16_t offsets[4] = {0, 0, 0, 0};
        channel->GetCoarse(offsets[0]);
        channel->GetFine(offsets[1]);
        channel->GetUltra(offsets[2]);
        channel->GetUber(offsets[3]);
        // A channel that drives nothing, or whose first logical channel has no function, has no
        // initial function: one row names it by its place (the library's own row for it, with no
        // place, is left out; see IsChannelNamedHere).
        size_t logical = 0;
        channel->GetLogicalChannelCount(logical);
        RefPtr<IGdtfDmxChannelFunction> initial;
        // A failed call and an empty result are treated alike.
        const bool noInitial = channel->GetInitialFunction(&initial) != 0 || !initial;
        RefPtr<IGdtfDmxLogicalChannel> first;
        size_t functions = 0;
        // Only the first logical channel is looked at, so functions stays 0 when there is none or
        // it cannot be fetched.
        if (logical > 0 && channel->GetLogicalChannelAt(0, &first) == 0 && first)
            first->GetChannelFunctionCount(functions);
        const std::string place = "mode \"" + std::string(mode->GetName()) + "\": DMX channel " + std::to_string(i + 1)
            + " (geometry \"" + geometryName + "\", offset " + std::to_string(offsets[0]) + ")";
        // At most one of the two rows is written. A channel that lacks an initial function but has
        // functions in its first logical channel gets neither.
        if (logical == 0)
            out << "error\t0\t0\t0\tDMXChannel\t" << place << " has no logical channel\n";
        else if (noInitial && functions == 0)
            out << "error\t0\t0\t0\tDMXChannel\t" << place
                << " names no initial function and its first logical channel has no channel function\n";
        // Each logical channel is checked by itself, so one channel can bring several of these
        // rows.
        for (size_t l = 0; l < logical; ++l) {
            RefPtr<IGdtfDmxLogicalChannel> each;
            RefPtr<IGdtfAttribute> attribute;
            if (channel->GetLogicalChannelAt(l, &each) == 0 && each
                && (each->GetAttribute(&attribute) != 0 || !attribute))
                out << "error\t0\t0\t0\tLogicalChannel\tmode \"" << mode->GetName() << "\": channel \""
                    << channel->GetName() << "\" has a logical channel of no attribute\n";
        }
        const std::string name = "\"" + std::string(channel->GetName()) + "\"";
        // Once a reference repeats the channel's geometry, its offsets count only where references
        // place them, not as written. Several references can repeat the same geometry, and each
        // makes its own claims.
        bool repeated = false;
        for (const Reference& reference : references) {
            if (!reference.repeated.count(geometryName))
                continue;
            repeated = true;
            // A reference without the Break is named by the check of missing Breaks.
            if (const auto placed = BreakFor(reference, dmxBreak))
                for (const uint16_t offset : offsets)
                    if (offset != 0)
                        claim(placed->first, uint32_t(offset) + placed->second - 1,
                              name + " through \"" + reference.geometry->GetName() + "\"");
        }
        // No reference is involved, so the written break and offsets are already the final place.
        if (!repeated)
            for (const uint16_t offset : offsets)
                if (offset != 0) // no slot of that resolution
                    claim(dmxBreak, offset, name);
    }
}

// A geometry reference places its geometry's channels by a Break for each DMX break they are
// written for, and its Overwrite channels by its last: one without leaves those channels
// nowhere, and an error row names it.
void ReportMissingBreaks(IGdtfDmxMode* mode, std::ostringstream& out)
{
    const std::vector<Reference> references = ReferencesOf(mode);
    // A mode without references has nothing to place, so the channels need not be read.
    if (references.empty())
        return;
    // A set per name, as the channels of one geometry may be written for several breaks.
    std::map<std::string, std::set<int32_t>> written; // DMX breaks by geometry name
    size_t count = 0;
    mode->GetDmxChannelCount(count);
    for (size_t i = 0; i < count; ++i) {
        RefPtr<IGdtfDmxChannel> channel;
        RefPtr<IGdtfGeometry> geometry;
        // Inserted only after every lookup has succeeded, so this starting value never reaches the
        // map.
        int32_t dmxBreak = 1;
        if (mode->GetDmxChannelAt(i, &channel) == 0 && channel && channel->GetGeometry(&geometry) == 0 && geometry
            && channel->GetDmxBreak(dmxBreak) == 0)
            written[geometry->GetName()].insert(dmxBreak);
    }
    for (const Reference& reference : references) {
        // The union over all repeated geometries: however many channels share a break, a reference
        // gets one row for it. Names without channels ask for nothing.
        std::set<int32_t> needed;
        for (const std::string& name : reference.repeated)
            if (written.count(name))
                needed.insert(written[name].begin(), written[name].end());
        for (const int32_t dmxBreak : needed) {
            // Asks the same BreakFor that ReportSharedOffsets places channels with, so a row
            // appears exactly for the channels passed over there. With Breaks (1,1) and (2,5) and
            // Overwrite channels, channels written for break 2 are reported, since the last Break
            // serves the Overwrite ones.
            if (BreakFor(reference, dmxBreak))
                continue;
            out << "error\t0\t0\t0\tGeometryReference\tmode \"" << mode->GetName() << "\": reference \""
                << reference.geometry->GetName() << "\" has no Break for ";
            if (dmxBreak == 0)
                out << "its Overwrite channels\n";
            else
                out << "DMX break " << dmxBreak << '\n';
        }
    }
}

}  // namespace

// Writes a row per layer, followed by the rows of the fixtures in it. A scene whose first layer
// cannot be fetched gives an empty text.
std::string ReportScene(IMediaRessourceVectorInterface* file)
{
    std::ostringstream out;
    RefPtr<ISceneObj> layer;
    if (file->GetFirstLayer(&layer) != 0)
        return out.str();
    while (layer) {
        UuidValue id;
        layer->GetGuid(id);
        // A layer with a zero UUID is passed over with everything in it, as ReportChildren does
        // for objects.
        if (!id.IsZero()) {
            out << "layer\t" << layer->GetName() << '\t' << UuidText(id) << '\n';
            ReportChildren(file, layer, out);
        }
        RefPtr<ISceneObj> next;
        file->GetNextObject(layer, &next);
        layer = next;
    }
    return out.str();
}

// Writes the type's row, then for each mode its row followed directly by that mode's error rows. A
// mode that cannot be fetched is passed over.
std::string ReportFixtureType(IGdtfFixture* fixture)
{
    std::ostringstream out;
    UuidValue id;
    fixture->GetFixtureTypeId(id);
    out << "fixturetype\t" << fixture->GetName() << '\t' << fixture->GetManufacturer() << '\t' << UuidText(id)
        << '\n';
    size_t modes = 0;
    fixture->GetDmxModeCount(modes);
    for (size_t i = 0; i < modes; ++i) {
        RefPtr<IGdtfDmxMode> mode;
        if (fixture->GetDmxModeAt(i, &mode) != 0)
            continue;
        // A DMX channel element may take several slots (16-bit and finer) and a geometry
        // reference repeats its channels: the mode's channels are the slots of all its breaks.
        size_t breaks = 0, channels = 0;
        mode->GetBreakCount(breaks);
        for (size_t b = 0; b < breaks; ++b) {
            int32_t dmxBreak = 0;
            size_t footprint = 0;
            // A mode with 12 slots on one break and 4 on another is listed with 16 channels. A
            // break whose footprint cannot be read adds nothing.
            if (mode->GetBreakAt(b, dmxBreak) == 0 && mode->GetFootprintForBreak(dmxBreak, footprint) == 0)
                channels += footprint;
        }
        out << "mode\t" << mode->GetName() << '\t' << channels << '\n';
        // Runs before the check of missing Breaks; both name the mode in their rows, so a row can
        // be understood without the mode row above it.
        ReportSharedOffsets(mode, out);
        ReportMissingBreaks(mode, out);
    }
    return out.str();
}

// Has to stay in step with ReportSharedOffsets: the caller drops the library's rows of this kind
// because that function writes its own. If those rows went away, the problem would no longer be
// reported.
bool IsChannelNamedHere(int32_t kind)
{
    return kind == SceneData::eValueError_NoInitialFunction;
}

// The library's own message comes first, then a fixed text for the kind, and last a general text
// that keeps the number so an unlisted kind can still be told apart.
std::string ErrorMessage(int32_t kind, const std::string& message)
{
    if (!message.empty())
        return message;
    // Static, so the table is built once, on the first call that gets this far.
    static const std::map<int32_t, const char*> kinds = {
        {SceneData::eValueError_MissingAttribute, "an attribute the element must have is missing"},
        {SceneData::eValueError_UnexpectedAttribute, "the element has an attribute it may not have"},
        {SceneData::eValueError_GeometryNotCreatable, "the geometry cannot be made"},
        {SceneData::eValueError_BreakOutsideReference, "a Break outside a geometry reference"},
        {SceneData::eValueError_NoDescriptionXml, "the archive holds no description.xml"},
        {SceneData::eValueError_DmxChannelGeometryMissing, "the DMX channel names no geometry the type has"},
        {SceneData::eValueError_LogicalChannelAttributeMissing, "the logical channel names no attribute the type has"},
        {SceneData::eValueError_ChannelFunctionNameMissing, "the channel function has no name"},
        {SceneData::eValueError_ModelMissing, "the geometry names no model the type has"},
        {SceneData::eValueError_ReferencedGeometryMissing, "the reference names no geometry the type has"},
        {SceneData::eValueError_ActivationGroupMissing, "the attribute names no activation group the type has"},
        {SceneData::eValueError_FeatureMissing, "the attribute names no feature the type has"},
        {SceneData::eValueError_MainAttributeMissing, "the attribute names no main attribute the type has"},
        {SceneData::eValueError_DmxModeGeometryMissing, "the DMX mode names no geometry the type has"},
        {SceneData::eValueError_ModeMasterUnresolved, "the mode master names nothing the mode has"},
        {SceneData::eValueError_UuidHasWrongFormat, "a UUID is not written as one"},
        {SceneData::eValueError_ColorFormatWrong, "a colour is not written as one"},
        {SceneData::eValueError_DmxAddressOutOfRange, "a DMX address is out of its range"},
        {SceneData::eValueError_DmxValueWrong, "a DMX value is not written as one"},
        {SceneData::eValueError_MatrixNotFourGroups, "a matrix does not have four rows"},
        {SceneData::eValueError_RotationNotThreeGroups, "a rotation does not have three rows"},
        {SceneData::eXmlParsingError, "the XML cannot be read"},
        {SceneData::eValueError_DateFormatWrong, "a date is not written as one"},
        {SceneData::eValueError_ChannelFunctionAttributeMissing, "the channel function names no attribute the type has"},
        {SceneData::eValueError_ZipMethodUnsupported, "an archive entry is packed in a way that cannot be read"},
        {SceneData::eValueError_ChannelFunctionsOverlap, "channel functions overlap"},
        {SceneData::eValueError_NoInitialFunction,
         "the DMX channel names no initial function and its first logical channel has no channel function"},
        {SceneData::eValueError_NestingTooDeep, "elements are nested too deep"},
        {SceneData::eValueError_ArchiveEntryRefused, "an archive entry was refused unread"},
        {SceneData::eValueError_BudgetExceeded, "the file holds more than may be read"},
    };
    const auto known = kinds.find(kind);
    if (known != kinds.end())
        return known->second;
    return "a value of the element cannot be read (error " + std::to_string(kind) + ")";
}

// Joins the counts that are not zero in the fixed order below: 2 trusses and 3 files give "2
// trusses, 3 model and other files". All zero gives an empty text, which the caller takes as
// nothing to tell.
std::string LeftOut::Text() const
{
    std::ostringstream out;
    const std::pair<size_t, const char*> parts[] = {{trusses, "trusses"},
                                                     {sceneObjects, "scene objects"},
                                                     {others, "other objects"},
                                                     {geometries, "geometries of copied and left-out objects"},
                                                     {symbolDefinitions, "symbol definitions"},
                                                     {files, "model and other files"}};
    // A write position above 0 means a part has been written already, so only then is a comma
    // needed.
    for (const auto& part : parts)
        if (part.first > 0)
            out << (out.tellp() > 0 ? ", " : "") << part.first << ' ' << part.second;
    return out.str();
}

// Copies layers with their contents, then counts symbol definitions, then adds the attached
// fixture types. The target must already be open for writing and is not closed here; that is left
// to the caller. The result is false once a creation or an added file has failed, and nothing
// already added is taken back.
bool CopyScene(IMediaRessourceVectorInterface* from, IMediaRessourceVectorInterface* to, LeftOut& left)
{
    bool ok = true;
    RefPtr<ISceneObj> layer;
    if (from->GetFirstLayer(&layer) == 0) {
        while (layer) {
            UuidValue id;
            layer->GetGuid(id);
            RefPtr<ISceneObj> copy;
            // As in CopyChildren, one failure stops all later creations through the shared ok.
            ok = ok && to->CreateLayer(id, layer->GetName(), &copy) == 0;
            if (copy)
                CopyChildren(from, layer, to, copy, ok, left);
            RefPtr<ISceneObj> next;
            from->GetNextObject(layer, &next);
            layer = next;
        }
    }
    size_t symbols = 0;
    // Set, not added to, unlike the counts that grow during the walk.
    if (from->GetSymDefCount(symbols) == 0)
        left.symbolDefinitions = symbols;
    // The fixture types that came with the scene go back beside it; the models of what is not
    // copied stay behind.
    size_t attached = 0;
    from->GetAttachedFileCount(attached);
    for (size_t i = 0; i < attached; ++i) {
        const std::string path = from->GetAttachedFileAt(i);
        // The size test keeps the subtraction from wrapping and also turns away a bare ".gdtf":
        // "a.gdtf" with 6 characters passes. The suffix must be lowercase; all other files are
        // counted as left out.
        if (path.size() > 5 && path.compare(path.size() - 5, 5, ".gdtf") == 0)
            ok = ok && to->AddFile(path.c_str()) == 0;
        else
            ++left.files;
    }
    return ok;
}

}  // namespace MvrTool
