#include "curves/colour_profile.h"

namespace Video {

ShowObjects::ColourGamut colourGamutOf(const ColourTarget &t)
{
    ShowObjects::ColourGamut g;
    g.luminance = t.luminance < 0 ? 0xFFFFFFFFu : uint32_t(t.luminance);
    g.whiteX = t.xy[0];
    g.whiteY = t.xy[1];
    g.redX = t.xy[2];
    g.redY = t.xy[3];
    g.greenX = t.xy[4];
    g.greenY = t.xy[5];
    g.blueX = t.xy[6];
    g.blueY = t.xy[7];
    return g;
}

ColourTarget colourTargetOf(const ShowObjects::ColourGamut &g)
{
    ColourTarget t;
    // The device field is signed; values past its range mean "none" rather than a negative level.
    t.luminance = g.luminance > 0x7FFFFFFFu ? -1 : int32_t(g.luminance);
    t.xy = {g.whiteX, g.whiteY, g.redX, g.redY, g.greenX, g.greenY, g.blueX, g.blueY};
    return t;
}

} // namespace Video
