#pragma once

// The light control of each fixture, by fixture object id: the first colour control of the show
// (in array order) that targets it. Export and import both patch through it.

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/colour_controls/colour_control.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Mvr {

class LightControls
{
public:
    // The controls of the open show.
    LightControls();
    // The fixture's light control, or null.
    const ShowObjects::ColourControl *find(uint32_t fixtureId) const;

private:
    // By fixture id, one per fixture: a table searched in one block, looked up once per fixture.
    std::vector<std::pair<uint32_t, Archive::TypedObjectPtr<ShowObjects::ColourControl>>> m_controls;
};

} // namespace Mvr
