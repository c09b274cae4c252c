#pragma once

#include "curves/curve_sink.h"
#include "show_objects/objects/colour/colour_targets.h"

#include <map>

namespace Video {

// One colour profile as the colour targets page edits it: what the devices of that key
// report (native) and what they are asked to produce (target).
struct ColourProfile
{
    ShowObjects::ColourGamut native;
    ShowObjects::ColourGamut target;
    bool operator==(const ColourProfile &o) const { return native == o.native && target == o.target; }
};
using ColourProfileMap = std::map<ShowObjects::ColourTargetKey, ColourProfile>;

// A report without a luminance (-1) becomes 0xFFFFFFFF, the unusable marker.
ShowObjects::ColourGamut colourGamutOf(const ColourTarget &target);
ColourTarget colourTargetOf(const ShowObjects::ColourGamut &gamut);

} // namespace Video
