#pragma once

#include "pylon_core/containers/bitvector.h"

// Whole-set operations on bit vectors of possibly different lengths.
namespace BitSets {

// Sets every bit of `other` in `target`, growing the target to the other's length.
void unite(Pylon::bitvector &target, const Pylon::bitvector &other);
// Clears in `target` every bit set in `other`.
void subtract(Pylon::bitvector &target, const Pylon::bitvector &other);
// The bits set in both.
Pylon::bitvector intersection(const Pylon::bitvector &a, const Pylon::bitvector &b);
bool any(const Pylon::bitvector &set);

} // namespace BitSets
