#pragma once
// The order of remote controls by their target: fixtures by number, then groups by name.

#include <QString>
#include <climits>
#include <tuple>

namespace ShowObjects {
class ColourControl;
class MotionControl;
}  // namespace ShowObjects

namespace RemoteControl {

struct TargetSortKey {
    int number = INT_MAX;  // groups and other targets sort after every fixture
    QString name;
    bool operator<(const TargetSortKey& o) const { return std::tie(number, name) < std::tie(o.number, o.name); }
    bool operator==(const TargetSortKey& o) const { return number == o.number && name == o.name; }
};

// Reads the committed fixture directory, fixtures and groups.
TargetSortKey targetSortKey(const ShowObjects::ColourControl& control);
TargetSortKey targetSortKey(const ShowObjects::MotionControl& control);

}  // namespace RemoteControl
