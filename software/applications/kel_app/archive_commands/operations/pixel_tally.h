#pragma once
// The show's pixel tally (`ShowObjects::totalPixelCount`): what one fixture adds to it, and
// the tally worked out again from the show once what it is counted from changed.

#include <cstdint>

namespace ShowObjects {
class Fixture;
}

namespace PixelTally {

// Its own pixel list, else per layer of its type the type's free pixels or the layer's size
// (the fixture's own, or the type's); a type the library lacks counts the fixture's own sizes.
uint64_t ofFixture(const ShowObjects::Fixture& fixture);

// The tally set from the committed show's fixtures, as reading the show sets it.
void recount();

} // namespace PixelTally
