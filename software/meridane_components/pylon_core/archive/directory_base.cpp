/*
 * Saves and restores a two-way number directory as two tagged groups, first number to id, then id
 * to number. Reading mirrors writing call for call, so a change to the order, keys or integer
 * widths on one side must be made on the other. Entries with a non-finite number are skipped, and
 * both that and a repeated key are noted in the directory rather than thrown.
 */
#include "pylon_core/archive/directory_base.h"

#include "pylon_core/archive/in_stream.h"
#include "pylon_core/archive/out_stream.h"
#include "pylon_core/archive/stream_containers.h"

#include <QString>

#include <cmath>
#include <set>

namespace Archive {

DirectoryBase::~DirectoryBase() = default;

void DirectoryBase::write(OutStream &out) const
{
    out.beginTag(TypeCode::Map, QStringLiteral("map"), true);
    out.write(static_cast<uint32_t>(map.size()), QStringLiteral("size"));
    for (const auto &entry : map) {
        out.write(entry.first, QStringLiteral("key"));
        // Ids travel as unsigned: -1 goes out as 4294967295, and the cast in read() turns it back
        // into -1.
        out.write(static_cast<uint32_t>(entry.second), QStringLiteral("value"));
    }
    out.endTag(TypeCode::Map);
    out.checkStatus();

    out.beginTag(TypeCode::Map, QStringLiteral("reverseMap"), true);
    out.write(static_cast<uint32_t>(reverseMap.size()), QStringLiteral("size"));
    for (const auto &entry : reverseMap) {
        out.write(static_cast<uint32_t>(entry.first), QStringLiteral("key"));
        out.write(entry.second, QStringLiteral("value"));
    }
    out.endTag(TypeCode::Map);
    out.checkStatus();
}

bool DirectoryBase::keepUsable(double number, uint32_t objectId)
{
    if (std::isfinite(number))
        return true;
    // Only the first bad number is noted; read() never clears it, so it outlasts later reads.
    if (!unusableNumber)
        unusableNumber = UnusableNumber{static_cast<int32_t>(objectId), number};
    return false;
}

void DirectoryBase::read(InStream &in)
{
    // What this read met, apart from what the maps held before it.
    std::set<double> numbersRead;
    std::set<int32_t> idsRead;
    in.beginTag(TypeCode::Map, QStringLiteral("map"));
    uint32_t size = 0;
    in.read(size, QStringLiteral("size"));
    // 12 is the 8 bytes of a double key plus the 4 of an id.
    checkCount(in, size, 12);
    for (uint32_t i = 0; i < size; ++i) {
        double number = 0;
        uint32_t id = 0;
        in.read(number, QStringLiteral("key"));
        in.read(id, QStringLiteral("value"));
        // Both values are already taken from the stream here, so skipping leaves it at the next
        // entry.
        if (!keepUsable(number, id))
            continue;
        map[number] = static_cast<int32_t>(id);
        // The insert must come first in the condition so that it runs for each entry. With keys 1,
        // 2, 1 the third insert fails, 1 is noted, and map[1] holds the third id.
        if (!numbersRead.insert(number).second && !repeatedKey)
            repeatedKey = number;
    }
    in.endTag(TypeCode::Map);
    in.checkStatus();

    in.beginTag(TypeCode::Map, QStringLiteral("reverseMap"));
    in.read(size, QStringLiteral("size"));
    checkCount(in, size, 12);
    for (uint32_t i = 0; i < size; ++i) {
        uint32_t id = 0;
        double number = 0;
        in.read(id, QStringLiteral("key"));
        in.read(number, QStringLiteral("value"));
        if (!keepUsable(number, id))
            continue;
        reverseMap[static_cast<int32_t>(id)] = number;
        if (!idsRead.insert(static_cast<int32_t>(id)).second && !repeatedKey)
            repeatedKey = double(id);
    }
    in.endTag(TypeCode::Map);
    in.checkStatus();
}

} // namespace Archive
