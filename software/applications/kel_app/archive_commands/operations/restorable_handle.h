#pragma once
// Putting a removed object back under its id after its slot has been reused: an id freed by
// a removal can be handed to a later addition, and undoing that addition empties the slot
// again with a later sequence number, which the archive's restore check would refuse.

#include "pylon_core/archive/object_ptr.h"

#include <cstdint>

// The handle with the sequence number the committed, empty slot now expects; unchanged when
// the slot holds an object (the restore is then refused as it should be).
Archive::ObjectPtr restorableHandle(uint32_t arrayId, const Archive::ObjectPtr& removed);
