#include "pylon_core/archive/archive_exception.h"

#include <cstdio>

namespace Archive {

archive_exception::archive_exception(int32_t code, uint32_t objectId, uint32_t arrayId,
                                     uint32_t databaseId)
    : std::runtime_error("Archive error"),
      m_code(code),
      m_databaseId(databaseId),
      m_arrayId(arrayId),
      m_objectId(objectId)
{
    std::snprintf(m_message, sizeof m_message, "Archive error %d (ObjId %u, ArrayId %u, dbId %u)",
                  code, objectId, arrayId, databaseId);
}

} // namespace Archive
