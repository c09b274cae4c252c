/*
 * Converts between row indexes and row keys, and collects object ids in bit sets, so that selected
 * rows can be turned into one set of objects.
 */
#include "remote_control/control_rows.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_array.h"

namespace RemoteControl {

void setIndexRowKey(uint32_t row, RowKey& key)
{
    key.clear();
    key.append(Variant(new IntVarData(int32_t(row))));
}

int32_t rowIndexOf(const RowKey& key)
{
    if (key.isEmpty())
        return -1;
    const auto* index = key.first().as<IntVarData>();
    return index ? index->value : -1;
}

Pylon::bitvector idSetFor(uint32_t arrayId)
{
    const Archive::ArchiveArray* array = Archive::getArray(arrayId);
    return Pylon::bitvector(array ? array->capacity() : 0);
}

void markId(Pylon::bitvector& set, int64_t id)
{
    // A negative id names no object and would become a huge bit index in the unsigned cast.
    if (id < 0)
        return;
    set.set(uint64_t(id), true);
}

}  // namespace RemoteControl
