#pragma once

#include "pylon_core/archive/object_ptr.h"

#include <QString>
#include <cstdint>

namespace Archive {

// One object alone in a file (small settings files).
class FileObjectPtr
{
public:
    // False when writing failed; the previous file is then left as it was.
    static bool save(const ObjectPtr &handle, const QString &path, bool binary, uint16_t version);
    // An empty handle when the file is missing or cannot be read.
    static ObjectPtr load(const QString &path, bool binary, uint16_t version);
};

} // namespace Archive
