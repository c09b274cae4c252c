#pragma once
// Group steps: make a group, place it in the presets, take back a group a command made,
// put it back, and remove whole groups with what is needed to restore them exactly.

#include "archive_commands/operations/fixture_placements.h"

#include "show_objects/objects/creation/fixture_create_info.h"
#include "show_objects/objects/presets/transformations.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "pylon_core/archive/object_ptr.h"
#include "pylon_core/containers/bitvector.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QVector>
#include <limits>
#include <map>

// One group to make. A NaN coordinate in offset or anchor is taken from the members.
struct GroupCreateInfo {
    QPointF offset{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    QPointF rotationAnchor{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    int32_t rotation = 0;
    bool locked = false;
    Pylon::bitvector fixtureIds{2000};
    uint32_t colour = 0x000000FF;  // red in the top byte, then green, blue, the fourth byte
    QString name;
};

// A copied group with the fixtures to make for it (plan space); its fixtureIds stay empty.
struct PlanClipboardGroup : GroupCreateInfo {
    QVector<ShowObjects::FixtureCreateInfo> fixtures;
};

// New group colours come from a 15-bit generator of our own, seeded once at start-up.
void seedGroupColours(uint32_t seed);
int nextGroupColourValue();  // 0 to 32767

int createGroup(const GroupCreateInfo& info);
void storeGroupTransformations(const GroupCreateInfo& info, int groupId);
// With `convert`, the members' placements are converted out of (into) the group's space and a
// recreated group's placement is worked out anew; without, the caller puts back the placements
// the step recorded.
void removeCreatedGroup(const Archive::ObjectPtr& group, bool convert = true);
void recreateGroup(const GroupCreateInfo& info, const Archive::ObjectPtr& savedGroup, bool convert = true);

// Groups removed together, restored under their ids, at their places in the group list,
// with their placements in every preset; removed and restored any number of times.
class GroupRemoval {
public:
    explicit GroupRemoval(const Pylon::bitvector& groupIds);

    const Pylon::bitvector& groupIds() const { return m_groupIds; }
    void remove();
    void restore();

private:
    Pylon::bitvector m_groupIds;
    std::map<uint32_t, Archive::ObjectPtr> m_removedGroups;
    QVector<uint32_t> m_savedGroupList;
    // group -> preset -> placement; only presets that held one (restore puts back what existed)
    std::map<uint32_t, std::map<uint32_t, ShowObjects::GroupTransformation>> m_removedTransformations;
    // The thermal settings keyed by a removed group: a group made later under its id starts
    // from the defaults.
    std::map<uint32_t, ShowObjects::ThermalGroupSettings> m_removedThermal;
};
