#pragma once

#include <cstdint>

// The fixture's user-visible number from the show's fixture directory; +infinity for none.
double fixtureNumber(uint32_t fixtureId);
