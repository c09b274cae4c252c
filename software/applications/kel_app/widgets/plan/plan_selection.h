#pragma once

#include "show_objects/fixture_library/fixture_type_key.h"

#include "pylon_core/containers/bitvector.h"

#include <cstdint>
#include <optional>

class KELSelectionManager;

// A value snapshot of the program selection, taken when an edit action or a menu needs
// it, with the facts about the fixtures behind it that decide which plan actions apply.
struct PlanSelection
{
    // Archive array of the ids: -1 nothing, 1 fixtures, 6 groups, 8 devices, 9 modules,
    // 10 flexible-fixture pixels.
    int32_t kind = -1;
    Pylon::bitvector ids;
    bool hasFlexiblePixels = false;
    bool singleFlexible = false;
    bool hasMultiLayer = false;
    bool hasSplit = false;
    bool hasUnsplit = false;
    bool allFreePixel = false;
    bool firstGrouped = false;

    static PlanSelection fromSelectionManager(const KELSelectionManager &manager);

    bool isEmpty() const { return ids.empty(); }
    // The fixtures the snapshot stands for (2000 bits).
    Pylon::bitvector fixtures() const;
    bool allFixturesLockedEquals(bool locked) const;
    bool allGroupsLockedEquals(bool locked) const;
    // The one fixture type the whole selection shares.
    std::optional<FixtureTypeKey> commonNodeType() const;
};
