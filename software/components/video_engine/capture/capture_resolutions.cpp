#include "capture/capture_resolutions.h"

#include "pylon_core/archive/startup/program_constants.h"

namespace {

struct Size {
    uint32_t width;
    uint32_t height;
};

void addSizes(EdidResolutionSet &set, std::initializer_list<Size> sizes, std::initializer_list<float> rates)
{
    for (const Size &size : sizes) {
        for (float rate : rates)
            set.insert(ShowObjects::EdidResolution{size.width, size.height, rate, false});
    }
}

} // namespace

// The variants' tables are the program's constant tables, so the EDID and every other reader
// of them offer the same modes.
EdidResolutionSet supportedResolutionsForVariant(int variant)
{
    EdidResolutionSet set;
    for (const Pylon::DisplayMode &mode : Pylon::supportedResolutions(variant))
        set.insert(ShowObjects::EdidResolution{uint32_t(mode.width), uint32_t(mode.height), mode.refreshRate, false});
    return set;
}

EdidResolutionSet baseSetupResolutions()
{
    EdidResolutionSet set;
    addSizes(set, {{800, 600}, {1024, 768}, {1280, 1024}, {1280, 720}}, {50, 60});
    addSizes(set, {{1920, 1080}}, {25, 30, 50, 60});
    return set;
}
