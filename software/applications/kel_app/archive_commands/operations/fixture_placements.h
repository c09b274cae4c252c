#pragma once
// The stored placements of some fixtures in every set-up preset, kept so that an undo
// or a redo puts back exactly what a group conversion had changed (converting into a
// group's space and back out again is exact only within floating-point precision).
// A step keeps two, before and after; putting one back over the other sets only the fields in
// which they differ, so a level or any other field a console changed since keeps its value.

#include "show_objects/objects/presets/transformations.h"

#include "pylon_core/containers/bitvector.h"

#include <map>
#include <vector>

class FixturePlacements {
public:
    // As the calling thread's change context sees them.
    static FixturePlacements capture(const Pylon::bitvector& fixtures);
    // Puts every captured placement back whole (a created fixture's).
    void apply() const;
    // Sets, in each preset, the fields in which this capture differs from `other`, taken of the
    // same fixtures; a placement one of them lacks is added or removed whole. A fixture `other`
    // did not capture is put back whole.
    void applyOver(const FixturePlacements& other) const;
    bool empty() const { return m_byPreset.empty() && m_missing.empty(); }

private:
    std::map<uint32_t, std::map<uint32_t, ShowObjects::LayerTransformations>> m_byPreset;
    // Fixtures a preset held no placement for: a conversion may have added one since.
    std::map<uint32_t, std::vector<uint32_t>> m_missing;
};

// The same for one group's placement.
class GroupPlacements {
public:
    static GroupPlacements capture(uint32_t groupId);
    void apply() const;

private:
    uint32_t m_groupId = 0;
    std::map<uint32_t, ShowObjects::GroupTransformation> m_byPreset;
};
