#pragma once

// The light control of each fixture, by fixture object id: the first colour control of the show
// (in array order) that targets it. Export and import both patch through it.

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/colour_controls/colour_control.h"

#include <cstdint>
#include <map>

namespace Mvr {

std::map<uint32_t, Archive::TypedObjectPtr<ShowObjects::ColourControl>> lightControlsByFixture();

} // namespace Mvr
