/*
 * Whole-set arithmetic worked one set bit at a time: each operation walks the bits of one operand
 * and writes them into the target or a new result.
 */
#include "bit_sets.h"

#include <algorithm>

namespace BitSets {

void unite(Pylon::bitvector &target, const Pylon::bitvector &other)
{
    // Grown first, so that every bit of the other set has a place.
    if (target.size() < other.size())
        target.resize(other.size());
    for (uint64_t bit : other)
        target.set(bit);
}

void subtract(Pylon::bitvector &target, const Pylon::bitvector &other)
{
    for (uint64_t bit : other)
        target.clear(bit);
}

Pylon::bitvector intersection(const Pylon::bitvector &a, const Pylon::bitvector &b)
{
    Pylon::bitvector result(std::max(a.size(), b.size()));
    for (uint64_t bit : a)
        if (b.test(bit))
            result.set(bit);
    return result;
}

bool any(const Pylon::bitvector &set) { return set.findFromWord(0) != Pylon::bitvector::none; }

} // namespace BitSets
