#pragma once

// Puts right a fixture directory that disagrees with the show's fixtures, as a show written
// before a rule tightened (or a hand-edited one) may hold: a fixture with two numbers keeps
// one, a number naming no fixture goes, and the number-to-fixture and fixture-to-number maps
// agree again. The pages look fixtures up both ways and count them by the directory.

#include <QStringList>

namespace FixtureDirectoryRepair {

// Repairs the directory of the default database in the calling change context (nothing is
// changed when it agrees); one line per repair, for the operator.
QStringList repair();

} // namespace FixtureDirectoryRepair
