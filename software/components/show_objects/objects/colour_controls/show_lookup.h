#pragma once
// Typed reads of fixtures and groups through the calling thread's change context.

#include "pylon_core/archive/object_ptr.h"

#include <cstdint>

namespace ShowObjects {

class Fixture;
class Group;

namespace ShowLookup {
// Null when the object is missing or the id is outside its array; the holder
// keeps the object alive while it is used.
const Fixture* fixture(uint32_t id, Archive::ObjectPtr& holder);
const Group* group(uint32_t id, Archive::ObjectPtr& holder);
}  // namespace ShowLookup

}  // namespace ShowObjects
