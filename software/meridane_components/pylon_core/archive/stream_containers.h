#pragma once

// Stream layout of containers, pairs and object references shared by every show
// object. Element values go through streamRead/streamWrite, which a structure
// overloads in its own namespace to write itself as a nested group.

#include "pylon_core/archive/in_stream.h"
#include "pylon_core/archive/out_stream.h"

#include <QString>
#include <cstdint>

namespace Pylon {
class bitvector;
}
#include <list>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace Archive {

class ObjectBase;

// Throws "Error reading from file" (and where, when the stream can say) when a count read from
// the source could not be backed by the input that remains (each element needs at least
// minBytesPerElement).
void checkCount(const InStream &in, uint64_t count, uint64_t minBytesPerElement = 1);

template <typename T>
void streamWrite(OutStream &out, const T &value, const QString &key)
{
    out.write(value, key);
}

template <typename T>
void streamRead(InStream &in, T &value, const QString &key)
{
    in.read(value, key);
}

template <typename A, typename B>
void streamWrite(OutStream &out, const std::pair<A, B> &value, const QString &key);
template <typename A, typename B>
void streamRead(InStream &in, std::pair<A, B> &value, const QString &key);
template <typename T>
void streamWrite(OutStream &out, const std::vector<T> &value, const QString &key);
template <typename T>
void streamRead(InStream &in, std::vector<T> &value, const QString &key);
template <typename T>
void streamWrite(OutStream &out, const std::list<T> &value, const QString &key);
template <typename T>
void streamRead(InStream &in, std::list<T> &value, const QString &key);
template <typename K, typename V, typename C>
void streamWrite(OutStream &out, const std::map<K, V, C> &value, const QString &key);
template <typename K, typename V, typename C>
void streamRead(InStream &in, std::map<K, V, C> &value, const QString &key);
template <typename T, typename C>
void streamWrite(OutStream &out, const std::set<T, C> &value, const QString &key);
template <typename T, typename C>
void streamRead(InStream &in, std::set<T, C> &value, const QString &key);

namespace Detail {
template <typename Container>
void writeSequence(OutStream &out, int32_t code, const Container &value, const QString &key)
{
    out.beginTag(code, key, true);
    out.write(static_cast<uint32_t>(value.size()), QStringLiteral("size"));
    uint32_t index = 0;
    for (const auto &element : value)
        streamWrite(out, element, QString::number(index++));
    out.endTag(code);
    out.checkStatus();
}

template <typename Container>
void readSequence(InStream &in, int32_t code, Container &value, const QString &key)
{
    in.beginTag(code, key);
    uint32_t size = 0;
    in.read(size, QStringLiteral("size"));
    checkCount(in, size);
    value.clear();
    // Element by element: a count is only trusted as far as elements really follow.
    for (uint32_t index = 0; index < size; ++index) {
        typename Container::value_type element{};
        streamRead(in, element, QString::number(index));
        value.push_back(std::move(element));
    }
    in.endTag(code);
    in.checkStatus();
}
} // namespace Detail

template <typename A, typename B>
void streamWrite(OutStream &out, const std::pair<A, B> &value, const QString &key)
{
    out.beginTag(TypeCode::Pair, key, true);
    streamWrite(out, value.first, QStringLiteral("first"));
    streamWrite(out, value.second, QStringLiteral("second"));
    out.endTag(TypeCode::Pair);
    out.checkStatus();
}

template <typename A, typename B>
void streamRead(InStream &in, std::pair<A, B> &value, const QString &key)
{
    in.beginTag(TypeCode::Pair, key);
    streamRead(in, value.first, QStringLiteral("first"));
    streamRead(in, value.second, QStringLiteral("second"));
    in.endTag(TypeCode::Pair);
    in.checkStatus();
}

template <typename T>
void streamWrite(OutStream &out, const std::vector<T> &value, const QString &key)
{
    Detail::writeSequence(out, TypeCode::Vector, value, key);
}

template <typename T>
void streamRead(InStream &in, std::vector<T> &value, const QString &key)
{
    Detail::readSequence(in, TypeCode::Vector, value, key);
}

template <typename T>
void streamWrite(OutStream &out, const std::list<T> &value, const QString &key)
{
    Detail::writeSequence(out, TypeCode::List, value, key);
}

template <typename T>
void streamRead(InStream &in, std::list<T> &value, const QString &key)
{
    Detail::readSequence(in, TypeCode::List, value, key);
}

template <typename K, typename V, typename C>
void streamWrite(OutStream &out, const std::map<K, V, C> &value, const QString &key)
{
    out.beginTag(TypeCode::Map, key, true);
    out.write(static_cast<uint32_t>(value.size()), QStringLiteral("size"));
    for (const auto &entry : value) {
        streamWrite(out, entry.first, QStringLiteral("key"));
        streamWrite(out, entry.second, QStringLiteral("value"));
    }
    out.endTag(TypeCode::Map);
    out.checkStatus();
}

template <typename K, typename V, typename C>
void streamRead(InStream &in, std::map<K, V, C> &value, const QString &key)
{
    in.beginTag(TypeCode::Map, key);
    uint32_t size = 0;
    in.read(size, QStringLiteral("size"));
    checkCount(in, size);
    value.clear();
    for (uint32_t i = 0; i < size; ++i) {
        K entryKey{};
        V entryValue{};
        streamRead(in, entryKey, QStringLiteral("key"));
        streamRead(in, entryValue, QStringLiteral("value"));
        value[std::move(entryKey)] = std::move(entryValue);
    }
    in.endTag(TypeCode::Map);
    in.checkStatus();
}

template <typename T, typename C>
void streamWrite(OutStream &out, const std::set<T, C> &value, const QString &key)
{
    out.beginTag(TypeCode::Set, key, true);
    out.write(static_cast<uint32_t>(value.size()), QStringLiteral("size"));
    for (const auto &element : value)
        streamWrite(out, element, QStringLiteral("key"));
    out.endTag(TypeCode::Set);
    out.checkStatus();
}

template <typename T, typename C>
void streamRead(InStream &in, std::set<T, C> &value, const QString &key)
{
    in.beginTag(TypeCode::Set, key);
    uint32_t size = 0;
    in.read(size, QStringLiteral("size"));
    checkCount(in, size);
    value.clear();
    for (uint32_t i = 0; i < size; ++i) {
        T element{};
        streamRead(in, element, QStringLiteral("key"));
        value.insert(std::move(element));
    }
    in.endTag(TypeCode::Set);
    in.checkStatus();
}

// Bit count under "bitvectorSize", then the packed bytes keyed "0", "1", ...
void writeBitvector(OutStream &out, const Pylon::bitvector &bits, const QString &key);
void readBitvector(InStream &in, Pylon::bitvector &bits, const QString &key);

// A polymorphic object reference: a group of the object's type code holding what the
// object writes, or the empty group of code 18 for none.
void writeObject(OutStream &out, const ObjectBase *object);
// Creates the object through the type registry; null for the empty reference.
std::unique_ptr<ObjectBase> readObject(InStream &in);

// The empty base part of a derived object: a group of code 52 with an empty key.
void writeBaseObject(OutStream &out);
void readBaseObject(InStream &in);

} // namespace Archive
