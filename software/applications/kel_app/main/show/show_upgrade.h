#pragma once

// Brings the placements of a show read from an older file up to date, in one change
// context of the default database. Run after the show's fixed objects are complete.

#include <QString>
#include <QStringList>

#include <cstdint>

namespace ShowUpgrade {

// The steps for the file's stream version, then the "1:1" rescale, the feature clean-up and
// the completion of fixtures whose type gained layers (see Fixture::grownTypes, which this
// empties), which every show gets. False, with a text for the operator, when the show is
// damaged or the archive refused the change; nothing is changed then. `grownTypes` gets the
// names of the types that gained layers.
bool upgradeGeometry(uint16_t version, QString *error, QStringList *grownTypes = nullptr);

} // namespace ShowUpgrade
