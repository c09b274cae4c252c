#pragma once

#include <cstddef>
#include <cstdint>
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

// Whether the fixture type's report names each fault of that kind itself, by its place: the
// library's row of it is then left out, so that a fault is one row.
bool IsChannelNamedHere(int32_t kind);

// The message of an error row the library wrote: its own where it gave one, else what its kind
// says, so no row is left without words.
std::string ErrorMessage(int32_t kind, const std::string& message);

// What a copy did not take from the scene it read.
struct LeftOut
{
    size_t trusses = 0;
    size_t sceneObjects = 0;
    size_t others = 0;      // focus points, video screens, projectors, supports
    size_t geometries = 0;  // of every truss, scene object and other object
    size_t symbolDefinitions = 0;
    size_t files = 0;  // packed files other than fixture types
    // "13 trusses, 2078 scene objects, ..."; empty when nothing was left out.
    std::string Text() const;
};

// Copies layers, groups and fixtures of a read scene into a scene being
// written, with the fixture types that came with it; a truss or scene object that
// holds fixtures is kept as their place. What it does not copy is counted in `left`.
bool CopyScene(MvrGdtf::IMediaRessourceVectorInterface* from, MvrGdtf::IMediaRessourceVectorInterface* to,
               LeftOut& left);

}  // namespace MvrTool
