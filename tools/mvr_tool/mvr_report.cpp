#include "mvr_report.h"

#include "mvr_gdtf/mvr/mvr_scene_file.h"

#include <sstream>

namespace MvrTool {

namespace {

using SceneData::GdtfConverter;

void ReportGroup(const SceneData::SceneDataGroupObj& group, std::ostringstream& out)
{
    for (const auto& child : group.GetChildren()) {
        if (child->GetObjectType() == SceneData::eGroup) {
            ReportGroup(static_cast<const SceneData::SceneDataGroupObj&>(*child), out);
            continue;
        }
        if (child->GetObjectType() != SceneData::eFixture)
            continue;
        const auto& f = static_cast<const SceneData::SceneDataFixtureObj&>(*child);
        out << "fixture\t" << f.GetName().ToStdString() << '\t' << f.getGuid().ToReferenceText().ToStdString() << '\t'
            << f.GetFixtureId().ToStdString() << '\t' << f.GetGdtfSpec().ToStdString() << '\t'
            << f.GetGdtfMode().ToStdString() << '\t';
        bool first = true;
        for (const auto& a : f.GetAddresses()) {
            out << (first ? "" : ",") << a.fBreakId << ':' << a.fAbsoluteAddress;
            first = false;
        }
        out << '\t';
        const auto m = f.GetTransformMatrix();
        first = true;
        for (const auto* row : {&m.u, &m.v, &m.w, &m.o}) {
            for (double v : {row->x, row->y, row->z}) {
                out << (first ? "" : " ") << GdtfConverter::ConvertDouble(v).ToStdString();
                first = false;
            }
        }
        out << '\n';
    }
}

}  // namespace

std::string ReportScene(const SceneData::MvrSceneFile& scene)
{
    std::ostringstream out;
    for (const auto& layer : scene.GetLayers()) {
        out << "layer\t" << layer->GetName().ToStdString() << '\t'
            << layer->getGuid().ToReferenceText().ToStdString() << '\n';
        ReportGroup(*layer, out);
    }
    return out.str();
}

}  // namespace MvrTool
