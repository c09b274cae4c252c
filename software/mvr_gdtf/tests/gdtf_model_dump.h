/*
 * Turns a fixture type model into plain text, about one line per object, so that two models can be
 * compared as whole strings or line by line. Dump walks the lists of the fixture in a fixed order
 * and hands the top-level geometries to DumpGeometry, which recurses into their children. Links
 * between objects go through Ref, which prints the node reference of the target and not its
 * address, so two separately read models give equal text when their links agree. Leading spaces
 * show the nesting and are part of the text that a test may match on.
 */
#pragma once
// A text dump of a fixture type model, for comparing two reads of one file.

#include "mvr_gdtf/gdtf/gdtf_convert.h"
#include "mvr_gdtf/gdtf/gdtf_fixture.h"

#include <sstream>
#include <string>

namespace GdtfTest {

using namespace SceneData;
using namespace SceneData::GdtfTextConvert;

// An unresolved link prints as "-", so a link that gets lost shows up as a changed line and
// callers may pass null.
inline std::string Ref(GdtfObject* o)
{
    return o ? o->GetNodeReference() : std::string("-");
}

inline std::string Mat(const TransformMatrix& m)
{
    return ConvertMatrix(m, true);
}

// Writes a geometry before its children, so sibling order and nesting both take part in the
// comparison. The depth is the number of leading spaces: 0 for a top-level geometry, 1 for its
// child. It must not be negative, since the cast to size_t would then ask for a huge string.
inline void DumpGeometry(std::ostringstream& s, GdtfGeometry& g, int depth)
{
    s << std::string(static_cast<size_t>(depth), ' ') << "geometry " << g.GetNodeName() << " " << g.GetName()
      << " model=" << Ref(g.GetModel()) << " " << Mat(g.GetTransformation());
    // The static_cast below is unchecked, so it relies on this object type belonging to exactly
    // that class. The same holds for the geometry reference further down.
    if (g.GetObjectType() == eGdtfGeometryLamp) {
        auto& l = static_cast<GdtfGeometryLamp&>(g);
        s << " lamp=" << ConvertLampType(l.GetLampType()) << "," << l.GetPowerConsumption() << ","
          << l.GetLuminousIntensity() << "," << l.GetColorTemperature() << "," << l.GetBeamAngle() << ","
          << l.GetFieldAngle() << "," << l.GetBeamRadius() << "," << ConvertBeamType(l.GetBeamType()) << ","
          << l.GetColorIndex() << " emitter=" << Ref(l.GetEmitterSpectrum());
    }
    if (g.GetObjectType() == eGdtfGeometryReference) {
        auto& r = static_cast<GdtfGeometryReference&>(g);
        s << " ref=" << Ref(r.GetLinkedGeometry());
        // Breaks are appended in array order, for example " break=2/11" for address 11 in break 2,
        // so swapping two breaks changes the line.
        for (auto* b : r.GetBreakArray()) s << " break=" << b->GetDmxBreak() << "/" << b->GetDmxAddress();
    }
    s << "\n";
    for (const auto& c : g.GetInternalGeometries()) DumpGeometry(s, *c, depth + 1);
}

// Floating point numbers are streamed with the default six significant digits, so values that
// differ only beyond that give the same text.
inline std::string Dump(GdtfFixture& f)
{
    std::ostringstream s;
    s << "fixture " << f.GetName() << "|" << f.GetShortName() << "|" << f.GetLongName() << "|" << f.GetManufacturer()
      << "|" << f.GetFixtureTypeDescription() << "|" << ConvertUuid(f.GetFixtureTypeID()) << "|"
      << f.GetFixtureThumbnail() << "|" << f.GetCanHaveChildren() << "|" << f.HasLinkedGuid() << "\n";
    // Only the number of linked attributes is printed here and for features; which attributes they
    // are shows from the other side, in the group= and feature= parts of the attribute lines.
    for (const auto& a : f.GetActivationGroupList()) s << "activation " << a->GetName() << " " << a->GetLinkedAttributes().size() << "\n";
    for (const auto& g : f.GetFeatureGroupList()) {
        s << "featuregroup " << g->GetName() << " " << g->GetPrettyName() << "\n";
        for (const auto& x : g->GetFeatureArray()) s << " feature " << x->GetNodeReference() << " " << x->GetLinkedAttributes().size() << "\n";
    }
    for (const auto& a : f.GetAttributeList()) {
        // HasColor is asked first so that an attribute without a colour prints "none" and differs
        // from one whose colour happens to equal a default.
        s << "attribute " << a->GetName() << " " << a->GetPrettyName() << " group=" << Ref(a->GetActivationGroup())
          << " feature=" << Ref(a->GetFeature()) << " main=" << Ref(a->GetMainAttribute())
          << " unit=" << ConvertPhysicalUnit(a->GetPhysicalUnit())
          << " color=" << (a->HasColor() ? ConvertColor(a->GetColor()) : std::string("none")) << "\n";
        for (const auto& u : a->GetSubPhysicalUnitArray())
            s << " subunit " << u->GetNodeReference() << " " << u->GetPhysicalFrom() << " " << u->GetPhysicalTo() << "\n";
    }
    for (const auto& w : f.GetWheelList()) {
        s << "wheel " << w->GetName() << "\n";
        for (const auto& sl : w->GetWheelSlotArray()) {
            s << " slot " << sl->GetNodeReference() << " " << ConvertColor(sl->GetColor()) << " media="
              << sl->GetMediaFileName() << " filter=" << Ref(sl->GetFilter()) << " facets=" << sl->GetPrismFacets().size();
            for (auto* facet : sl->GetPrismFacets()) s << " " << ConvertRotation(facet->GetRotation());
            s << "\n";
        }
    }
    // The descriptions and their colour space are used without a null test, so the fixture must
    // have both.
    auto* pd = f.GetPhysicalDescriptions();
    s << "colorspace " << pd->GetColorSpace()->GetName() << " " << ConvertColorSpace(pd->GetColorSpace()->GetColorSpace()) << "\n";
    for (const auto& e : pd->GetPhysicalEmitterArray()) {
        s << "emitter " << e->GetName() << " " << ConvertColor(e->GetColor()) << " " << e->GetDominantWaveLength() << "\n";
        // Measurement points are only counted, so a changed value inside a point does not alter
        // the dump.
        for (const auto& m : e->GetMeasurements())
            s << " measurement " << m->GetPhysical() << " " << m->GetLuminousIntensity() << " " << m->GetMeasurementPoints().size() << "\n";
    }
    for (const auto& x : pd->GetFilterArray()) s << "filter " << x->GetName() << " " << ConvertColor(x->GetColor()) << "\n";
    s << "properties " << pd->GetOperatingTemperatureLow() << " " << pd->GetOperatingTemperatureHigh() << " "
      << pd->GetWeight() << " " << pd->GetLegHeight() << "\n";
    // The model files appear by buffer size alone; two files of equal length but different content
    // look the same here.
    for (const auto& m : f.GetModelList())
        s << "model " << m->GetName() << " " << m->GetGeometryFileName() << " " << m->GetLength() << "x" << m->GetWidth()
          << "x" << m->GetHeight() << " " << ConvertPrimitiveType(m->GetPrimitiveType()) << " 3ds=" << m->Get3DSBuffer().size()
          << " svg=" << m->GetSVGBuffer().size() << " glb=" << m->GetGLTFBuffer().size() << "\n";
    for (const auto& g : f.GetGeometryList()) DumpGeometry(s, *g, 0);
    for (const auto& m : f.GetDmxModeList()) {
        s << "mode " << m->GetName() << " geometry=" << Ref(m->GetGeometryRef()) << "\n";
        for (const auto& c : m->GetChannelArray()) {
            // The highlight value is converted together with the channel resolution and its none
            // flag, so a change in any of the three can show in this line.
            s << " channel " << c->GetName() << " break=" << c->GetDmxBreak() << " offset="
              << ConvertDmxOffset(c->GetCoarse(), c->GetFine(), c->GetUltra(), c->GetUber()) << " highlight="
              << ConvertDmxValue(c->GetHighlight(), c->GetChannelBitResolution(), c->IsHighlightNone())
              << " geometry=" << Ref(c->GetGeomRef()) << " initial=" << Ref(c->GetInitialFunction()) << "\n";
            for (const auto& l : c->GetLogicalChannelArray()) {
                s << "  logical " << l->GetNodeReference() << " attribute=" << Ref(l->GetAttribute()) << " snap="
                  << ConvertSnapEnum(l->GetDmxSnap()) << " master=" << ConvertMasterEnum(l->GetDmxMaster()) << "\n";
                for (const auto& fn : l->GetDmxChannelFunctions()) {
                    // The end is computed from the functions that follow, so moving one start also
                    // changes the line of the function before it: starts 0 and 100 print end=99
                    // for the first. The two mode masters stand side by side without a space, and
                    // a function with neither prints "--".
                    s << "   function " << fn->GetNodeReference() << " attr=" << Ref(fn->GetAttribute())
                      << " from=" << fn->GetStartAdress() << " end=" << fn->ComputeDmxEnd() << " default=" << fn->GetDefault()
                      << " phys=" << fn->GetPhysicalStart() << ".." << fn->GetPhysicalEnd() << " wheel=" << Ref(fn->GetOnWheel())
                      << " emitter=" << Ref(fn->GetEmitter()) << " master=" << Ref(fn->GetModeMaster_Channel())
                      << Ref(fn->GetModeMaster_Function()) << " mode=" << fn->GetModeMasterDmxStart() << ".."
                      << fn->GetModeMasterDmxEnd() << "\n";
                    // An unnamed set leaves two spaces after "set", because the empty name still
                    // has a space on both sides. The write test recognises added sets by exactly
                    // that prefix, so keep the spacing when editing this line.
                    for (const auto& set : fn->GetChannelSets())
                        s << "    set " << set->GetName() << " " << set->GetDmxStart() << ".." << set->GetDmxEnd() << " slot="
                          << set->GetWheelSlotIndex() << " phys=" << set->HasPhysicalValues() << "\n";
                }
            }
        }
        for (const auto& r : m->GetDmxRelations())
            s << " relation " << r->GetName() << " " << Ref(r->GetMasterChannel()) << " " << Ref(r->GetSlaveChannel()) << "\n";
        for (const auto& mc : m->GetDmxMacrosArray()) s << " macro " << mc->GetName() << "\n";
    }
    for (const auto& r : f.GetRevisionList())
        s << "revision " << r->GetText() << " " << ConvertDate(r->GetDate()) << " " << r->GetUserId() << "\n";
    return s.str();
}

}  // namespace GdtfTest
