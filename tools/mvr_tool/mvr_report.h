#pragma once

#include <string>

namespace MvrGdtf {
class IGdtfFixture;
class IMediaRessourceVectorInterface;
}  // namespace MvrGdtf

namespace MvrTool {

// One line per layer and per fixture (those held by a truss, scene object or
// fixture included), tab-separated, in document order:
//   layer   <name> <uuid>
//   fixture <name> <uuid> <fixture id> <GDTF spec> <GDTF mode> <break:address,...> <12 matrix numbers>
std::string ReportScene(MvrGdtf::IMediaRessourceVectorInterface* file);

// The fixture type and one line per DMX mode with its channel count:
//   fixturetype <name> <manufacturer> <fixture type id>
//   mode        <name> <channel count>
std::string ReportFixtureType(MvrGdtf::IGdtfFixture* fixture);

// Copies layers, groups and fixtures of a read scene into a scene being
// written, with the files that came with it; a truss or scene object that holds
// fixtures is kept as their place.
bool CopyScene(MvrGdtf::IMediaRessourceVectorInterface* from, MvrGdtf::IMediaRessourceVectorInterface* to);

}  // namespace MvrTool
