#pragma once

// The whole numbers of a show that stand for a choice the operator made (a mode, a part of a
// preset, a layout) or for another object of the show, judged against what the program's
// controls and the library reader can give. A number outside them is damage: the show is
// refused naming the field, as the floating numbers are (show_numbers.h).

#include <QString>

#include <cstdint>

namespace ShowObjects {

// The first whole number of the show in the database that no control could have given, named
// by its field, with where it is and what the field takes; empty when there is none.
QString unusableChoiceReason(uint32_t databaseId);

}  // namespace ShowObjects
