#pragma once
// Helpers shared by the remote-control data sets: the row key and id sets.

#include "spreadsheet/var_data.h"

#include "pylon_core/containers/bitvector.h"

#include <QList>

namespace RemoteControl {

// Every remote-control data set names its rows by index: one IntVarData.
void setIndexRowKey(uint32_t row, RowKey& key);
// The row index a row key names; -1 when it names none.
int32_t rowIndexOf(const RowKey& key);

// An id set as large as the array can hold, so that no id is dropped.
Pylon::bitvector idSetFor(uint32_t arrayId);
// Sets the id, growing the set when an id lies past its end.
void markId(Pylon::bitvector& set, int64_t id);

}  // namespace RemoteControl
