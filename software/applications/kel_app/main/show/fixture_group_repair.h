#pragma once

// Puts right fixtures and groups that disagree about membership, as a show written before a
// rule tightened (or a hand-edited one) may hold. Grouping refuses a fixture that names a
// group, and Ungroup is reached only through a group, so a fixture naming a group the show
// does not hold could never be regrouped. A fixture belongs to a group only when both say so;
// a claim made by one side alone is let go.

#include <QStringList>

namespace FixtureGroupRepair {

// Repairs the default database in the calling change context (nothing is changed when the
// two sides agree); one line per repair, for the operator, naming fixtures by their numbers.
QStringList repair();

} // namespace FixtureGroupRepair
