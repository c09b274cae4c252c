#pragma once
// Numbers no editor writes, in the fields of a show that the plans, the geometry and the video
// engine divide by, size with or convert to integers, and in the whole-number choices no menu
// or slot gives; each with the part of the reason the
// program gives when it refuses such a show. One table for every test that opens, draws,
// prints or exports shows: the program, plan_tool, show_tool and the fuzzing of the plans.

#include <QString>

#include <vector>

namespace ShowObjectsTest {

struct HostileNumber
{
    const char *why;
    // Puts the number into the show of the default database, in its own change; false when
    // the show has no such field (no fixture, preset entry, flexible pixel or type copy).
    bool (*apply)();
    // Found in the reason the program gives.
    QString reason;
};

const std::vector<HostileNumber> &hostileShowNumbers();

}  // namespace ShowObjectsTest
