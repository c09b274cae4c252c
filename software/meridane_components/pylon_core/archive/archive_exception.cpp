/*
 * Builds the full message once in the constructor, so that what() can return stored text without
 * allocating.
 */
#include "pylon_core/archive/archive_exception.h"

#include <cstdio>

namespace Archive {

archive_exception::archive_exception(int32_t code, uint32_t objectId, uint32_t arrayId,
                                     uint32_t databaseId)
    : archive_exception(code, objectId, arrayId, databaseId, std::string())
{
}

archive_exception::archive_exception(int32_t code, uint32_t objectId, uint32_t arrayId, uint32_t databaseId,
                                     const std::string &reason)
    : std::runtime_error("Archive error"),
      m_code(code),
      m_databaseId(databaseId),
      m_arrayId(arrayId),
      m_objectId(objectId),
      m_reason(reason)
{
    // The longest text, with an 11-character code and three 10-digit ids, has 81 characters and
    // fits. An id passed as -1 prints as 4294967295.
    char head[128];
    std::snprintf(head, sizeof head, "Archive error %d (ObjId %u, ArrayId %u, dbId %u)", code, objectId, arrayId,
                  databaseId);
    m_message = reason.empty() ? std::string(head) : std::string(head) + ": " + reason;
}

} // namespace Archive
