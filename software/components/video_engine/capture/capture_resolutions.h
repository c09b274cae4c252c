#pragma once

#include "show_objects/objects/project/project_properties.h"

#include <set>

// The input resolutions a capture variant can offer in its EDID, and the base set every
// set-up input offers.
using EdidResolutionSet = std::set<ShowObjects::EdidResolution>;

// Variants 0 and 1 exist; asking for any other is a programming error and ends the program.
EdidResolutionSet supportedResolutionsForVariant(int variant);
EdidResolutionSet baseSetupResolutions();
