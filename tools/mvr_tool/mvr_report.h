#pragma once

#include <string>

namespace SceneData {
class MvrSceneFile;
}

namespace MvrTool {

// One line per layer and per fixture, tab-separated, in document order:
//   layer   <name> <uuid>
//   fixture <name> <uuid> <fixture id> <GDTF spec> <GDTF mode> <break:address,...> <12 matrix numbers>
std::string ReportScene(const SceneData::MvrSceneFile& scene);

}  // namespace MvrTool
