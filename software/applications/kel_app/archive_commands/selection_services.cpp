/*
 * Gives commands one selection object to call at any time: a replaceable pointer, with a
 * base-class instance whose handlers do nothing behind it.
 */
#include "archive_commands/selection_services.h"

namespace {
SelectionServices *g_installed = nullptr;
} // namespace

SelectionServices::~SelectionServices() = default;

void SelectionServices::selectFixtures(const Pylon::bitvector &, int) {}
void SelectionServices::selectLayers(const Pylon::bitvector &, int) {}
void SelectionServices::deselectFixtures(const Pylon::bitvector &) {}
void SelectionServices::deselectGroup(uint32_t) {}
void SelectionServices::deselectGroups(const Pylon::bitvector &) {}

SelectionServices &SelectionServices::current()
{
    static SelectionServices noSelection;
    return g_installed ? *g_installed : noSelection;
}

// The pointer is stored as given; one installed earlier is replaced, not deleted.
void SelectionServices::install(SelectionServices *services) { g_installed = services; }
