#pragma once

#include "pylon_core/containers/bitvector.h"

#include <cstdint>

// What commands ask of the plan view's selection: selecting what a command made visible
// again, and dropping what it took out of the show. The plan view installs its own; the
// default does nothing, so commands run the same without a plan view (tools, tests).
class SelectionServices
{
public:
    // Selection flags as the plan view takes them.
    enum Flag : int { ClearFirst = 1, Select = 4, ClearAndSelect = ClearFirst | Select };

    virtual ~SelectionServices();

    // Fixture sets hold 2000 bits by fixture id; layer sets 8000 bits by fixture id x 4 + layer.
    virtual void selectFixtures(const Pylon::bitvector &fixtures, int flags);
    virtual void selectLayers(const Pylon::bitvector &layers, int flags);
    virtual void deselectFixtures(const Pylon::bitvector &fixtures);
    virtual void deselectGroup(uint32_t groupId);
    virtual void deselectGroups(const Pylon::bitvector &groups);

    // The installed services, or the default that does nothing.
    static SelectionServices &current();
    // Null puts the default back. The caller keeps ownership and uninstalls before it goes.
    static void install(SelectionServices *services);
};
