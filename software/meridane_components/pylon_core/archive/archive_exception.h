#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Archive {

// Every failure of the archive itself; the codes are listed with the operations.
class archive_exception : public std::runtime_error
{
public:
    // -1 stands for an id that does not apply.
    archive_exception(int32_t code, uint32_t objectId, uint32_t arrayId, uint32_t databaseId);
    // A failure whose cause lies outside the archive (a full disk, a refused entry): the
    // message ends with it.
    archive_exception(int32_t code, uint32_t objectId, uint32_t arrayId, uint32_t databaseId,
                      const std::string &reason);

    int32_t code() const { return m_code; }
    uint32_t objectId() const { return m_objectId; }
    uint32_t arrayId() const { return m_arrayId; }
    uint32_t databaseId() const { return m_databaseId; }
    // What the operator is told: the cause alone when one is known, else the message.
    const std::string &reason() const { return m_reason.empty() ? m_message : m_reason; }
    const char *what() const noexcept override { return m_message.c_str(); }

private:
    int32_t m_code;
    uint32_t m_databaseId;
    uint32_t m_arrayId;
    uint32_t m_objectId;
    std::string m_reason;
    std::string m_message;
};

} // namespace Archive
