#pragma once
// Editing steps of the fixture directory (number <-> fixture id), inside the calling thread's
// change context. Failures throw the archive's exception with the directory codes 28 to 31.

#include "show_objects/objects/catalogue/archive_directory.h"

#include "pylon_core/archive/object_ptr.h"

#include <limits>

namespace FixtureDirectoryOps {

// A requested number of "none": the fixture gets the first free number from 1.
constexpr double MAX_DECIMAL = std::numeric_limits<double>::infinity();

// The first of start, start+1, ... that no fixture holds; MAX_DECIMAL when there is none (a
// start that is no number, or so large that adding one does not move it).
double nextFreeNumber(const ShowObjects::FixtureDirectory &directory, double start = 1);
// Adds the object to the fixture array (the archive assigns the id) under the number;
// returns the number used. Code 28 when the number is taken or is no number.
double add(ShowObjects::FixtureDirectory &directory, double number, const Archive::ObjectPtr &fixture,
           uint32_t &objectId, uint32_t databaseId = 0);
// Takes the fixture of that number out of the array and the directory; empty when no
// fixture holds the number.
Archive::ObjectPtr remove(ShowObjects::FixtureDirectory &directory, double number, uint32_t databaseId = 0);
// Code 31 when from is not held, 30 when to is taken.
void renumber(ShowObjects::FixtureDirectory &directory, double from, double to);
// Puts a removed fixture back under its old id and the number. Code 29 when the handle is
// empty or the number is taken.
void restore(ShowObjects::FixtureDirectory &directory, const Archive::ObjectPtr &fixture, double number,
             uint32_t databaseId = 0);
// The fixture's number, +infinity when it has none.
double numberOf(const ShowObjects::FixtureDirectory &directory, uint32_t fixtureId);

} // namespace FixtureDirectoryOps
