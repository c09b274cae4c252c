/*
 * Renumbers a removed object's handle to suit its emptied slot.
 */
#include "archive_commands/operations/restorable_handle.h"

#include "pylon_core/archive/archive.h"

Archive::ObjectPtr restorableHandle(uint32_t arrayId, const Archive::ObjectPtr& removed)
{
    Archive::ObjectPtr handle = removed;
    if (!handle)
        return handle;
    const Archive::ObjectPtr slot = Archive::getObject(arrayId, handle->objectId());
    // A slot emptied at sequence 7 gives the handle 6.
    if (!slot && !slot.isDeleted() && slot.sequenceNum() > 0)
        handle.setSequenceNum(slot.sequenceNum() - 1);
    return handle;
}
