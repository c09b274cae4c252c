#pragma once

// What each device of a wall shows while two controllers take it from each other, as one rule
// under random interleavings: this program's wall A beside another running program that takes
// it and gives it back, devices passing to a third controller one at a time (first, middle or
// last of a unit), single messages lost on the way to a unit, brightness (the gamma curve) and
// Light All changed on both sides. A seed fixes the order of the steps and which messages are
// lost, not the timing. Checked from the emulator's log, which names each device's holder as
// each message arrives: nothing of this program but reads, and the Joins of a Take Over its
// operator asked for, reaches a device after this program learnt that another holds it; at the
// end every device this program holds runs the show's curve and pattern.

#include "operator_two_walls.h"

#include <vector>

namespace Operator {
namespace TwoWalls {

// The seeds kept as rows, and the one KEL_HOLDERS_SEED names (a fresh run when it is "random").
std::vector<TwoWallsRow> seededHolderRows();

} // namespace TwoWalls
} // namespace Operator
