/*
 * Keeps one program-wide pointer to the installed services and falls back to a default with an
 * empty target map, so current() gives a usable reference even when nothing is installed.
 */
#include "archive_commands/colour_target_services.h"

namespace {
const ColourTargetServices *g_colourTargetsInstalled = nullptr;
} // namespace

ColourTargetServices::~ColourTargetServices() = default;

std::map<ShowObjects::ColourTargetKey, ShowObjects::ColourGamut> ColourTargetServices::currentTargets() const
{
    return {};
}

const ColourTargetServices &ColourTargetServices::current()
{
    static const ColourTargetServices none;
    return g_colourTargetsInstalled ? *g_colourTargetsInstalled : none;
}

void ColourTargetServices::install(const ColourTargetServices *services) { g_colourTargetsInstalled = services; }
