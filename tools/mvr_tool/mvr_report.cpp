#include "mvr_report.h"

#include "mvr_gdtf/core/value_conversions.h"
#include "mvr_gdtf/interfaces/gdtf_interfaces.h"
#include "mvr_gdtf/interfaces/mvr_interfaces.h"

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace MvrTool {

namespace {

using namespace MvrGdtf;

std::string UuidText(const UuidValue& id)
{
    const uint32_t words[4] = {id.a, id.b, id.c, id.d};
    std::string text;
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
    const double values[12] = {m.ux, m.uy, m.uz, m.vx, m.vy, m.vz, m.wx, m.wy, m.wz, m.ox, m.oy, m.oz};
    for (int i = 0; i < 12; ++i)
        out << (i ? " " : "") << Number(values[i]);
    out << '\n';
}

// Calls back for every object of a container in order, going into groups.
template <class Visit>
void Walk(IMediaRessourceVectorInterface* file, ISceneObj* container, const Visit& visit)
{
    RefPtr<ISceneObj> child;
    if (file->GetFirstChild(container, &child) != 0)
        return;
    while (child) {
        visit(child.Get());
        RefPtr<ISceneObj> next;
        file->GetNextObject(child, &next);
        child = next;
    }
}

void ReportChildren(IMediaRessourceVectorInterface* file, ISceneObj* container, std::ostringstream& out)
{
    Walk(file, container, [&](ISceneObj* object) {
        ESceneObjType type;
        object->GetType(type);
        UuidValue id;
        object->GetGuid(id);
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

bool HasChildren(IMediaRessourceVectorInterface* file, ISceneObj* object)
{
    RefPtr<ISceneObj> child;
    return file->GetFirstChild(object, &child) == 0 && child;
}

void CountGeometries(ISceneObj* object, LeftOut& left)
{
    size_t geometries = 0;
    if (object->GetGeometryCount(geometries) == 0)
        left.geometries += geometries;
}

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
            ok = ok && to->CreateGroup(id, m, object->GetName(), target, &copy) == 0;
            if (copy)
                CopyChildren(from, object, to, copy, ok, left);
        } else if ((type == ESceneObjType::Truss || type == ESceneObjType::SceneObject) && HasChildren(from, object)) {
            // Kept as the place of the fixtures it holds; its own geometry is not copied.
            ok = ok && (type == ESceneObjType::Truss ? to->CreateTruss(id, m, object->GetName(), target, &copy)
                                                     : to->CreateSceneObject(id, m, object->GetName(), target, &copy)) == 0;
            CountGeometries(object, left);
            if (copy)
                CopyChildren(from, object, to, copy, ok, left);
        } else if (type == ESceneObjType::Fixture) {
            ok = ok && to->CreateFixture(id, m, object->GetName(), target, &copy) == 0;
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
            CopyChildren(from, object, to, copy, ok, left);
        } else if (type == ESceneObjType::Truss) {
            ++left.trusses;
            CountGeometries(object, left);
        } else if (type == ESceneObjType::SceneObject) {
            ++left.sceneObjects;
            CountGeometries(object, left);
        } else {
            ++left.others;
            CountGeometries(object, left);
        }
    });
}

// Two DMX channels of one geometry that claim one offset of one break (a channel moved onto
// another's place) drive one slot twice: an error row names both.
void ReportSharedOffsets(IGdtfDmxMode* mode, std::ostringstream& out)
{
    size_t count = 0;
    mode->GetDmxChannelCount(count);
    std::map<std::tuple<int32_t, std::string, uint16_t>, std::string> claimed;
    for (size_t i = 0; i < count; ++i) {
        RefPtr<IGdtfDmxChannel> channel;
        if (mode->GetDmxChannelAt(i, &channel) != 0)
            continue;
        int32_t dmxBreak = 0;
        channel->GetDmxBreak(dmxBreak);
        RefPtr<IGdtfGeometry> geometry;
        const std::string geometryName =
            channel->GetGeometry(&geometry) == 0 && geometry ? std::string(geometry->GetName()) : std::string();
        uint16_t offsets[4] = {0, 0, 0, 0};
        channel->GetCoarse(offsets[0]);
        channel->GetFine(offsets[1]);
        channel->GetUltra(offsets[2]);
        channel->GetUber(offsets[3]);
        // What the library only checks on its own output: a channel that drives nothing.
        size_t logical = 0;
        channel->GetLogicalChannelCount(logical);
        if (logical == 0)
            out << "error\t0\t0\t0\tDMXChannel\tmode \"" << mode->GetName() << "\": channel \"" << channel->GetName()
                << "\" has no logical channel\n";
        for (size_t l = 0; l < logical; ++l) {
            RefPtr<IGdtfDmxLogicalChannel> each;
            RefPtr<IGdtfAttribute> attribute;
            if (channel->GetLogicalChannelAt(l, &each) == 0 && each
                && (each->GetAttribute(&attribute) != 0 || !attribute))
                out << "error\t0\t0\t0\tLogicalChannel\tmode \"" << mode->GetName() << "\": channel \""
                    << channel->GetName() << "\" has a logical channel of no attribute\n";
        }
        for (const uint16_t offset : offsets) {
            if (offset == 0)
                continue; // no slot of that resolution
            const auto taken = claimed.emplace(std::make_tuple(dmxBreak, geometryName, offset), channel->GetName());
            if (!taken.second)
                out << "error\t0\t0\t0\tDMXChannel\tmode \"" << mode->GetName() << "\": channels \""
                    << taken.first->second << "\" and \"" << channel->GetName() << "\" share offset " << offset
                    << " of break " << dmxBreak << '\n';
        }
    }
}

// Nested geometries deeper than this are hostile, not a fixture.
constexpr int kMaxGeometryDepth = 64;

// The DMX breaks the mode's channels of `geometry` and the geometries under it are written for.
void CollectChannelBreaks(IGdtfGeometry* geometry, IGdtfDmxMode* mode, std::set<int32_t>& breaks, int depth)
{
    if (!geometry || depth > kMaxGeometryDepth)
        return;
    size_t count = 0;
    geometry->GetDmxChannelCount(count, mode);
    for (size_t i = 0; i < count; ++i) {
        RefPtr<IGdtfDmxChannel> channel;
        int32_t dmxBreak = 0;
        if (geometry->GetDmxChannelAt(i, &channel, mode) == 0 && channel && channel->GetDmxBreak(dmxBreak) == 0
            && dmxBreak > 0)
            breaks.insert(dmxBreak);
    }
    size_t children = 0;
    geometry->GetInternalGeometryCount(children);
    for (size_t i = 0; i < children; ++i) {
        RefPtr<IGdtfGeometry> child;
        if (geometry->GetInternalGeometryAt(i, &child) == 0)
            CollectChannelBreaks(child, mode, breaks, depth + 1);
    }
}

// A geometry reference places its geometry's channels by a Break for each DMX break they are
// written for: one without leaves those channels nowhere, and an error row names it.
void ReportMissingBreaks(IGdtfDmxMode* mode, std::ostringstream& out)
{
    RefPtr<IGdtfGeometry> top;
    if (mode->GetGeometry(&top) != 0 || !top)
        return;
    std::vector<std::pair<RefPtr<IGdtfGeometry>, int>> pending{{top, 0}};
    while (!pending.empty()) {
        auto [geometry, depth] = pending.back();
        pending.pop_back();
        if (depth > kMaxGeometryDepth)
            continue;
        RefPtr<IGdtfGeometry> referenced;
        if (geometry->GetReferencedGeometry(&referenced) == 0 && referenced) {
            std::set<int32_t> needed, given;
            CollectChannelBreaks(referenced, mode, needed, 0);
            size_t count = 0;
            geometry->GetBreakCount(count);
            for (size_t i = 0; i < count; ++i) {
                RefPtr<IGdtfBreak> each;
                int32_t dmxBreak = 0;
                if (geometry->GetBreakAt(i, &each) == 0 && each && each->GetDmxBreak(dmxBreak) == 0)
                    given.insert(dmxBreak);
            }
            for (const int32_t dmxBreak : needed)
                if (!given.count(dmxBreak))
                    out << "error\t0\t0\t0\tGeometryReference\tmode \"" << mode->GetName() << "\": reference \""
                        << geometry->GetName() << "\" has no Break for DMX break " << dmxBreak << '\n';
        }
        size_t children = 0;
        geometry->GetInternalGeometryCount(children);
        for (size_t i = 0; i < children; ++i) {
            RefPtr<IGdtfGeometry> child;
            if (geometry->GetInternalGeometryAt(i, &child) == 0 && child)
                pending.push_back({child, depth + 1});
        }
    }
}

}  // namespace

std::string ReportScene(IMediaRessourceVectorInterface* file)
{
    std::ostringstream out;
    RefPtr<ISceneObj> layer;
    if (file->GetFirstLayer(&layer) != 0)
        return out.str();
    while (layer) {
        UuidValue id;
        layer->GetGuid(id);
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
            if (mode->GetBreakAt(b, dmxBreak) == 0 && mode->GetFootprintForBreak(dmxBreak, footprint) == 0)
                channels += footprint;
        }
        out << "mode\t" << mode->GetName() << '\t' << channels << '\n';
        ReportSharedOffsets(mode, out);
        ReportMissingBreaks(mode, out);
    }
    return out.str();
}

std::string LeftOut::Text() const
{
    std::ostringstream out;
    const std::pair<size_t, const char*> parts[] = {{trusses, "trusses"},
                                                     {sceneObjects, "scene objects"},
                                                     {others, "other objects"},
                                                     {geometries, "geometries of copied and left-out objects"},
                                                     {symbolDefinitions, "symbol definitions"},
                                                     {files, "model and other files"}};
    for (const auto& part : parts)
        if (part.first > 0)
            out << (out.tellp() > 0 ? ", " : "") << part.first << ' ' << part.second;
    return out.str();
}

bool CopyScene(IMediaRessourceVectorInterface* from, IMediaRessourceVectorInterface* to, LeftOut& left)
{
    bool ok = true;
    RefPtr<ISceneObj> layer;
    if (from->GetFirstLayer(&layer) == 0) {
        while (layer) {
            UuidValue id;
            layer->GetGuid(id);
            RefPtr<ISceneObj> copy;
            ok = ok && to->CreateLayer(id, layer->GetName(), &copy) == 0;
            if (copy)
                CopyChildren(from, layer, to, copy, ok, left);
            RefPtr<ISceneObj> next;
            from->GetNextObject(layer, &next);
            layer = next;
        }
    }
    size_t symbols = 0;
    if (from->GetSymDefCount(symbols) == 0)
        left.symbolDefinitions = symbols;
    // The fixture types that came with the scene go back beside it; the models of what is not
    // copied stay behind.
    size_t attached = 0;
    from->GetAttachedFileCount(attached);
    for (size_t i = 0; i < attached; ++i) {
        const std::string path = from->GetAttachedFileAt(i);
        if (path.size() > 5 && path.compare(path.size() - 5, 5, ".gdtf") == 0)
            ok = ok && to->AddFile(path.c_str()) == 0;
        else
            ++left.files;
    }
    return ok;
}

}  // namespace MvrTool
