#include "archive_commands/colour_target_services.h"

namespace {
const ColourTargetServices *g_installed = nullptr;
} // namespace

ColourTargetServices::~ColourTargetServices() = default;

std::map<ShowObjects::ColourTargetKey, ShowObjects::ColourGamut> ColourTargetServices::currentTargets() const
{
    return {};
}

const ColourTargetServices &ColourTargetServices::current()
{
    static const ColourTargetServices none;
    return g_installed ? *g_installed : none;
}

void ColourTargetServices::install(const ColourTargetServices *services) { g_installed = services; }
