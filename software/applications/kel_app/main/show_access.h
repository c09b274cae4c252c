#pragma once

#include "pylon_core/archive/object_ptr.h"

#include <cstdint>

// An object of the open show, committed or as the calling thread's change context sees
// it; empty when no show database exists or the slot is free.
Archive::ObjectPtr showObject(uint32_t arrayId, int64_t objectId, bool contextView);
