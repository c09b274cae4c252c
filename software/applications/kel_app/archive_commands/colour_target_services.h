#pragma once

#include "show_objects/objects/colour/colour_targets.h"

#include <map>

// What the colour commands ask of the video engine's curve builder: the colour targets it
// currently holds. The video engine installs its own; the default holds none.
class ColourTargetServices
{
public:
    virtual ~ColourTargetServices();
    virtual std::map<ShowObjects::ColourTargetKey, ShowObjects::ColourGamut> currentTargets() const;

    static const ColourTargetServices &current();
    // Null puts the default back. The caller keeps ownership and uninstalls before it goes.
    static void install(const ColourTargetServices *services);
};
