#pragma once
// Deleting fixtures and putting them back: the fixtures themselves under their ids and
// numbers with their placements in every preset, and the groups and controls that go
// with them.

#include "archive_commands/operations/colour_control_operations.h"
#include "archive_commands/operations/group_operations.h"
#include "archive_commands/operations/motion_control_operations.h"

#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/fixture_library/fixture_type_key.h"
#include "show_objects/objects/presets/transformations.h"

#include <map>
#include <memory>
#include <optional>

class FixtureRemoval {
public:
    explicit FixtureRemoval(const Pylon::bitvector& fixtures);

    const Pylon::bitvector& fixtures() const { return m_fixtures; }
    void remove();
    void restore();

private:
    struct Record {
        double number = 0;
        uint64_t pixelCount = 0;
        FixtureTypeKey typeKey;
        // The show's own copy of the type, for a type the library no longer holds.
        std::optional<FixtureTemplate> showTemplate;
        std::map<uint32_t, ShowObjects::LayerTransformations> placements;
    };

    Pylon::bitvector m_fixtures;
    std::map<uint32_t, Record> m_records;
    std::map<uint32_t, Archive::ObjectPtr> m_removed;
};

// What deleting a set of fixtures takes with it: the groups it empties, and the colour
// and motion controls of the fixtures and of those groups.
class FixtureDeletion {
public:
    explicit FixtureDeletion(const Pylon::bitvector& fixtures);
    ~FixtureDeletion();

    bool prepare();
    void remove();
    void restore();

    bool hasGroupRemoval() const { return bool(m_groups); }
    bool hasColourControlRemoval() const { return bool(m_colourControls); }
    bool hasMotionControlRemoval() const { return bool(m_motionControls); }

private:
    Pylon::bitvector m_fixtures;
    std::unique_ptr<GroupRemoval> m_groups;
    std::unique_ptr<FixtureRemoval> m_fixtureRemoval;
    std::unique_ptr<ColourControlRemoval> m_colourControls;
    std::unique_ptr<MotionControlRemoval> m_motionControls;
};
