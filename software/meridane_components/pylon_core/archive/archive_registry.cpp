/*
 * Keeps the archive's type registrations in two maps, one by code and one by name, and creates
 * objects from them. Both maps live in one function-local instance that is built with the
 * archive's own codes on first access. Further types join through add(), which rejects a code
 * already in use. The lookups throw std::runtime_error for an unknown key, and contains() is the
 * way to ask without an exception.
 */
#include "pylon_core/archive/archive_registry.h"

#include "pylon_core/archive/object_base.h"
#include "pylon_core/archive/object_tag.h"
#include "pylon_core/archive/stream_types.h"

#include <stdexcept>

namespace Archive {

namespace {

struct Maps
{
    ArchiveRegistry::ByCode byCode;
    ArchiveRegistry::ByName byName;
};

// Unlike add(), this does not report a duplicate: emplace keeps the first entry and drops the
// later one, so the built-in codes must differ from one another.
void insert(Maps &maps, int32_t code, const QString &name, ArchiveRegistry::Factory factory)
{
    ArchiveRegistry::Registration registration{code, name, std::move(factory)};
    // Copied here and moved on the next line; the order matters because the move empties the
    // registration.
    maps.byCode.emplace(code, registration);
    maps.byName.emplace(name, std::move(registration));
}

// The archive's own codes are part of the maps from their first use on, so they
// cannot be lost to the order of static initialisation or to the linker dropping
// an unreferenced unit.
Maps makeMaps()
{
    Maps maps;
    // The position in this list is the type code: int32 is 0, int16 is 1, QStringList is 33.
    // Inserting or reordering a name shifts the codes after it and changes the meaning of data
    // already written with them.
    static const char *const valueNames[] = {
        "int32", "int16", "int8", "uint32", "uint16", "uint8", "vector", "list", "map",
        "set", "float", "double", "bool", "string", "QUuid", "RGBColour", "pair", "QPoint",
        "NULL", "bitset", "QHash", "QByteArray", "QDateTime", "QDate", "bitvector", "QTime",
        "QRect", "QSize", "uint64", "QPointF", "QSizeF", "QList", "QVariant", "QStringList"};
    int32_t code = 0;
    for (const char *name : valueNames)
        insert(maps, code++, QString::fromLatin1(name), {});
    // An empty factory marks a type that has a name and a code but cannot be made through
    // create().
    insert(maps, TypeCode::Int64, QStringLiteral("int64"), {});
    insert(maps, TypeCode::Optional, QStringLiteral("optional"), {});
    insert(maps, TypeCode::ArchiveDatabase, QStringLiteral("ArchiveDatabase"), {});
    insert(maps, TypeCode::ArchiveArray, QStringLiteral("ArchiveArray"), {});
    insert(maps, TypeCode::ObjectBase, QStringLiteral("ObjectBase"),
           [] { return std::make_unique<ObjectBase>(); });
    // Directories are created as their archive subclasses, never as the bare map.
    insert(maps, TypeCode::DirectoryBase, QStringLiteral("DirectoryBase"), {});
    insert(maps, TypeCode::ArchiveFileObjectPtr, QStringLiteral("ArchiveFileObjectPtr"), {});
    insert(maps, TypeCode::ObjectTag, QStringLiteral("ObjectTag"),
           [] { return std::unique_ptr<ObjectBase>(new ObjectTag()); });
    // The capture-input resolution record is written as a group of this code; the
    // text form needs a name for it.
    insert(maps, TypeCode::EdidResolution, QStringLiteral("EdidResolution"), {});
    return maps;
}

Maps &maps()
{
    // C++ runs this initialisation once, on the first call, so add() can be called from static
    // initialisers in any order.
    static Maps instance = makeMaps();
    return instance;
}

} // namespace

ArchiveRegistry::ByCode &ArchiveRegistry::codes()
{
    return maps().byCode;
}

ArchiveRegistry::ByName &ArchiveRegistry::names()
{
    return maps().byName;
}

// The built-in codes are already in the map when the check runs, so reusing one of them throws
// too. Thrown from a static initialiser, the exception ends the program before main.
bool ArchiveRegistry::add(int32_t code, const QString &name, Factory factory)
{
    ByCode &byCode = codes();
    if (byCode.count(code) != 0)
        throw std::logic_error(
            QStringLiteral("Duplicate registration for code %1").arg(code).toStdString());
    Registration registration{code, name, std::move(factory)};
    byCode.emplace(code, registration);
    names().emplace(name, std::move(registration));
    return true;
}

QString ArchiveRegistry::nameForCode(int32_t code)
{
    const ByCode &byCode = codes();
    const auto found = byCode.find(code);
    if (found == byCode.end())
        throw std::runtime_error(
            QStringLiteral("Bad registry lookup, number %1").arg(code).toStdString());
    return found->second.name;
}

// Not a strict inverse of nameForCode(): if two codes share a name, both give that name, but the
// name gives back the code registered first.
int32_t ArchiveRegistry::codeForName(const QString &name)
{
    const ByName &byName = names();
    const auto found = byName.find(name);
    if (found == byName.end())
        throw std::runtime_error(
            QStringLiteral("Bad registry lookup, string %1").arg(name).toStdString());
    return found->second.code;
}

std::unique_ptr<ObjectBase> ArchiveRegistry::create(int32_t code)
{
    const ByCode &byCode = codes();
    const auto found = byCode.find(code);
    if (found == byCode.end())
        throw std::runtime_error(
            QStringLiteral("Bad registry lookup, id %1").arg(code).toStdString());
    // Calling an empty std::function would throw std::bad_function_call, which would not tell
    // which type was asked for.
    if (!found->second.factory)
        throw std::runtime_error(
            QStringLiteral("Trying to make an abstract object, id %1").arg(code).toStdString());
    return found->second.factory();
}

// True also for types without a factory, so it does not promise that create() will succeed.
bool ArchiveRegistry::contains(int32_t code)
{
    return codes().count(code) != 0;
}

const ArchiveRegistry::ByCode &ArchiveRegistry::instance()
{
    return codes();
}

const ArchiveRegistry::ByName &ArchiveRegistry::byName()
{
    return names();
}

} // namespace Archive
