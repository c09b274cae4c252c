#include "capture/capture_resolutions.h"

#include "pylon_core/log/debug_print.h"

#include <map>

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

std::map<int, EdidResolutionSet> buildVariants()
{
    std::map<int, EdidResolutionSet> variants;
    addSizes(variants[0],
             {{800, 600}, {1024, 768}, {1600, 1200}, {2048, 1536}, {1280, 1024}, {2560, 2048}, {2048, 1080},
              {4096, 2160}, {1920, 1200}, {2560, 1600}, {1280, 720}, {1920, 1080}, {2560, 1440}, {3840, 2160}},
             {25, 30, 50, 60, 75});
    addSizes(variants[1], {{800, 600}, {1024, 768}, {1280, 1024}, {1280, 720}}, {25, 30, 50, 60, 75});
    addSizes(variants[1], {{1920, 1080}}, {25, 30, 50, 60});
    return variants;
}

const std::map<int, EdidResolutionSet> &supportedResolutionsByVariant()
{
    static const std::map<int, EdidResolutionSet> variants = buildVariants();
    return variants;
}

} // namespace

EdidResolutionSet supportedResolutionsForVariant(int variant)
{
    const auto iResolutions = supportedResolutionsByVariant().find(variant);
    if (iResolutions == supportedResolutionsByVariant().end())
        Pylon::fatalError("Assert: 'iResolutions != ::supportedResolutionsByVariant.end()' is FALSE", __LINE__,
                          __FILE__);
    return iResolutions->second;
}

EdidResolutionSet baseSetupResolutions()
{
    EdidResolutionSet set;
    addSizes(set, {{800, 600}, {1024, 768}, {1280, 1024}, {1280, 720}}, {50, 60});
    addSizes(set, {{1920, 1080}}, {25, 30, 50, 60});
    return set;
}
