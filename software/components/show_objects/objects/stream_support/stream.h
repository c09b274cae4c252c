#pragma once
// The archive's stream interface and object base as the show classes use them,
// plus the small helpers every show class shares.

#include "pylon_core/archive/in_stream.h"
#include "pylon_core/archive/object_base.h"
#include "pylon_core/archive/out_stream.h"
#include "pylon_core/archive/stream_containers.h"
#include "pylon_core/archive/stream_types.h"

#include <QByteArray>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <QVector>

#include <cstdint>
#include <memory>

namespace ShowObjects {

using Archive::InStream;
using Archive::ObjectBase;
using Archive::OutStream;
namespace TypeCode = Archive::TypeCode;

constexpr uint16_t kSnapshotVersion = Archive::InStream::NewestVersion;

// A heap copy of every field with object id -1.
template <typename T>
std::unique_ptr<ObjectBase> cloneObject(const T& object)
{
    auto copy = std::make_unique<T>(object);
    copy->setObjectId(-1);
    return copy;
}

inline void readBaseObject(InStream& in, ObjectBase&) { Archive::readBaseObject(in); }
inline void writeBaseObject(OutStream& out, const ObjectBase&) { Archive::writeBaseObject(out); }

// Container helpers: a container is a group holding its "size" first. The size
// is checked against what the input can still hold before anything is read.
uint32_t beginReadContainer(InStream& in, int32_t code, const QString& key, uint64_t minBytesPerElement = 1);
void beginWriteContainer(OutStream& out, int32_t code, const QString& key, uint32_t size);
void endContainer(InStream& in, int32_t code);
void endContainer(OutStream& out, int32_t code);

// The element key of a vector or list entry: its index in decimal.
inline QString indexKey(uint32_t i) { return QString::number(i); }

}  // namespace ShowObjects

#include "pylon_core/containers/bitvector.h"

namespace ShowObjects {
using Archive::readBitvector;
using Archive::writeBitvector;
}  // namespace ShowObjects
