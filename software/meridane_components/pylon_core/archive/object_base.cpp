/*
 * Defaults for persistent objects: reading and writing do nothing, and clone() gives null, so a
 * copyable class must override it.
 */
#include "pylon_core/archive/object_base.h"

#include "pylon_core/archive/stream_types.h"

namespace Archive {

ObjectBase::~ObjectBase() = default;

void ObjectBase::read(InStream &) {}

void ObjectBase::write(OutStream &) const {}

int32_t ObjectBase::typeId() const
{
    return TypeCode::ObjectBase;
}

std::unique_ptr<ObjectBase> ObjectBase::clone() const
{
    return nullptr;
}

} // namespace Archive
