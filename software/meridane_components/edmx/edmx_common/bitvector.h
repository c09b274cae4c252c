#pragma once
// Universe sets (subscribed, received, syncing, released) are the core bit vector.
#include "pylon_core/containers/bitvector.h"

#include <cstdint>

namespace Edmx {

using bitvector = Pylon::bitvector;

// Calls f(universe) for every set bit in ascending order.
template <typename F>
void forEachBit(const bitvector& bits, F&& f)
{
    for (uint64_t bit : bits)
        f(uint32_t(bit));
}

} // namespace Edmx
