/*
 * Looks up a show object, testing for a default database before the array, so neither lookup runs
 * without one.
 */
#include "kel_app/main/show_access.h"

#include "pylon_core/archive/archive.h"

Archive::ObjectPtr showObject(uint32_t arrayId, int64_t objectId, bool contextView)
{
    if (Archive::defaultDatabaseId() < 0 || !Archive::getArray(arrayId))
        return Archive::ObjectPtr();
    return contextView ? Archive::getContextObject(arrayId, objectId) : Archive::getObject(arrayId, objectId);
}
