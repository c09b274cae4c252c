#include "pylon_core/archive/stream_containers.h"

#include "pylon_core/archive/archive_registry.h"
#include "pylon_core/archive/object_base.h"

#include <stdexcept>

namespace Archive {

void checkCount(const InStream &in, uint64_t count, uint64_t minBytesPerElement)
{
    if (minBytesPerElement == 0)
        minBytesPerElement = 1;
    if (count > in.remainingBytes() / minBytesPerElement)
        throw std::runtime_error("Error reading from file");
}

void writeObject(OutStream &out, const ObjectBase *object)
{
    if (!object) {
        out.beginTag(TypeCode::Null, QString(), false);
        out.endTag(TypeCode::Null);
    } else {
        const int32_t code = object->typeId();
        out.beginTag(code, QString(), true);
        object->write(out);
        out.endTag(code);
    }
    out.checkStatus();
}

std::unique_ptr<ObjectBase> readObject(InStream &in)
{
    const int32_t code = in.peekTag();
    if (code == TypeCode::Null) {
        in.beginTag(TypeCode::Null, QString());
        in.endTag(TypeCode::Null);
        in.checkStatus();
        return nullptr;
    }
    std::unique_ptr<ObjectBase> object = ArchiveRegistry::create(code);
    in.beginTag(code, QString());
    object->read(in);
    in.endTag(code);
    in.checkStatus();
    return object;
}

void writeBaseObject(OutStream &out)
{
    out.beginTag(TypeCode::ObjectBase, QString(), true);
    out.endTag(TypeCode::ObjectBase);
    out.checkStatus();
}

void readBaseObject(InStream &in)
{
    in.beginTag(TypeCode::ObjectBase, QString());
    in.endTag(TypeCode::ObjectBase);
    in.checkStatus();
}

} // namespace Archive
