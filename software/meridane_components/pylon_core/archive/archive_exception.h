#pragma once

#include <cstdint>
#include <stdexcept>

namespace Archive {

// Every failure of the archive itself; the codes are listed with the operations.
class archive_exception : public std::runtime_error
{
public:
    // -1 stands for an id that does not apply.
    archive_exception(int32_t code, uint32_t objectId, uint32_t arrayId, uint32_t databaseId);

    int32_t code() const { return m_code; }
    uint32_t objectId() const { return m_objectId; }
    uint32_t arrayId() const { return m_arrayId; }
    uint32_t databaseId() const { return m_databaseId; }
    const char *what() const noexcept override { return m_message; }

private:
    int32_t m_code;
    uint32_t m_databaseId;
    uint32_t m_arrayId;
    uint32_t m_objectId;
    char m_message[128];
};

} // namespace Archive
