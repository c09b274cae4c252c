#pragma once

#include "pylon_core/archive/object_ptr.h"
#include "pylon_core/archive/transponder.h"

#include <QMetaType>
#include <cstdint>
#include <map>
#include <memory>

namespace Archive {

// One object's change in a commit: old empty for an add or restore, new empty for a
// delete, both for a change.
struct ObjectChange : Transponder::Signal
{
    uint32_t objectId = 0xFFFFFFFFu;
    ObjectPtr newObject;
    ObjectPtr oldObject;

    ObjectChange() = default;
    ObjectChange(uint32_t id, ObjectPtr now, ObjectPtr before)
        : objectId(id), newObject(std::move(now)), oldObject(std::move(before))
    {
    }
    ObjectChange(const ObjectChange &) = default;
    ObjectChange &operator=(const ObjectChange &) = default;
};

using ObjectChangeMap = std::map<uint32_t, ObjectChange>;

struct ObjectChangeSignal : Transponder::Signal
{
    uint32_t databaseId = 0xFFFFFFFFu;
    uint32_t arrayId = 0xFFFFFFFFu;
    uint32_t objectId = 0xFFFFFFFFu;
    ObjectPtr newObject;
    ObjectPtr oldObject;

    ObjectChangeSignal() = default;
    ObjectChangeSignal(const ObjectChangeSignal &) = default;
    ObjectChangeSignal &operator=(const ObjectChangeSignal &) = default;
};

// The whole change map of one array in one commit; copies share the map.
struct ArrayChangeSignal : Transponder::Signal
{
    uint32_t databaseId = 0xFFFFFFFFu;
    uint32_t arrayId = 0xFFFFFFFFu;
    std::shared_ptr<const ObjectChangeMap> changes;

    ArrayChangeSignal() = default;
    ArrayChangeSignal(const ArrayChangeSignal &) = default;
    ArrayChangeSignal &operator=(const ArrayChangeSignal &) = default;
};

} // namespace Archive

Q_DECLARE_METATYPE(Archive::ObjectChangeSignal)
Q_DECLARE_METATYPE(Archive::ArrayChangeSignal)
