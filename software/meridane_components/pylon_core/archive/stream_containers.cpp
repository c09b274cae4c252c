/*
 * Writes and reads bit vectors, polymorphic objects and the empty base part of an object. Each
 * piece sits between beginTag and endTag with the same type code, and a reader must repeat its
 * writer's calls in the same order. checkStatus comes last in each, so a stream failure is
 * reported piece by piece.
 */
#include "pylon_core/archive/stream_containers.h"

#include "pylon_core/archive/archive_registry.h"
#include "pylon_core/archive/object_base.h"
#include "pylon_core/containers/bitvector.h"

#include <stdexcept>

namespace Archive {

void checkCount(const InStream &in, uint64_t count, uint64_t minBytesPerElement)
{
    if (minBytesPerElement == 0)
        minBytesPerElement = 1;
    // Dividing avoids the overflow that count * minBytesPerElement could have. With 10 bytes left
    // and 4 per element, a count of 2 passes and 3 throws.
    if (count <= in.remainingBytes() / minBytesPerElement)
        return;
    const QString place = in.place();
    if (place.isEmpty())
        throw std::runtime_error("Error reading from file");
    throw std::runtime_error(QStringLiteral("Error reading from file at %1: a count of %2 is more than the rest of "
                                            "the file holds")
                                 .arg(place)
                                 .arg(count)
                                 .toStdString());
}

void writeBitvector(OutStream &out, const Pylon::bitvector &bits, const QString &key)
{
    out.beginTag(TypeCode::Bitvector, key, true);
    out.write(static_cast<uint32_t>(bits.size()), QStringLiteral("bitvectorSize"));
    std::vector<uint8_t> bytes(bits.byteCount());
    // data() of an empty vector may be null, so toBytes is skipped when there are no bits.
    if (!bytes.empty())
        bits.toBytes(bytes.data());
    for (size_t i = 0; i < bytes.size(); ++i)
        out.write(bytes[i], QString::number(i));
    out.endTag(TypeCode::Bitvector);
    out.checkStatus();
}

void readBitvector(InStream &in, Pylon::bitvector &bits, const QString &key)
{
    in.beginTag(TypeCode::Bitvector, key);
    uint32_t size = 0;
    in.read(size, QStringLiteral("bitvectorSize"));
    // Rounds up to whole bytes: 9 bits need 2. Widening first keeps the + 7 from wrapping for
    // sizes near the uint32_t limit.
    const uint64_t byteCount = (uint64_t(size) + 7) / 8;
    // Must come before the allocation, so that an impossible size throws before memory is reserved
    // for it.
    checkCount(in, byteCount);
    std::vector<uint8_t> bytes(static_cast<size_t>(byteCount));
    for (size_t i = 0; i < bytes.size(); ++i)
        in.read(bytes[i], QString::number(i));
    bits = Pylon::bitvector(size);
    bits.fromBytes(bytes.data(), bytes.size());
    in.endTag(TypeCode::Bitvector);
    in.checkStatus();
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
    // Peeking leaves the tag in place for beginTag to consume in either branch.
    const int32_t code = in.peekTag();
    if (code == TypeCode::Null) {
        in.beginTag(TypeCode::Null, QString());
        in.endTag(TypeCode::Null);
        in.checkStatus();
        return nullptr;
    }
    // create throws for a code that has no factory, which ends the read before the object's
    // contents are touched.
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
