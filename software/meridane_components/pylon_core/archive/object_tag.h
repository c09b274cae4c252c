#pragma once

#include "pylon_core/archive/object_base.h"
#include "pylon_core/archive/stream_types.h"

#include <array>

namespace Archive {

// The registered record of three 32-bit numbers (type code 55), each -1 when made by
// the type registry. No stream call of the program writes it.
class ObjectTag : public ObjectBase
{
public:
    std::array<int32_t, 3> values{{-1, -1, -1}};

    int32_t typeId() const override { return TypeCode::ObjectTag; }
    std::unique_ptr<ObjectBase> clone() const override
    {
        auto copy = std::make_unique<ObjectTag>();
        copy->values = values;
        return copy;
    }
};

} // namespace Archive
