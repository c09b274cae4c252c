#pragma once

#include "pylon_core/archive/object_base.h"

#include <cstdint>
#include <memory>
#include <type_traits>

namespace Archive {

class ArchiveArray;

// A shared handle to an archive object with the SequenceNum and TimeStamp of the slot
// it came from. Besides empty and holding an object it can be the marker of an object
// deleted in the calling thread's open context; get() yields null for both.
template <typename T>
class TypedObjectPtr
{
public:
    TypedObjectPtr() = default;
    // Takes ownership of a newly created object.
    template <typename U, typename = std::enable_if_t<std::is_base_of<T, U>::value>>
    explicit TypedObjectPtr(std::unique_ptr<U> object, uint32_t sequenceNum = 0, uint32_t timeStamp = 0)
        : m_object(std::move(object)), m_sequenceNum(sequenceNum), m_timeStamp(timeStamp)
    {
    }

    static TypedObjectPtr deletedMarker(uint32_t sequenceNum = 0, uint32_t timeStamp = 0)
    {
        TypedObjectPtr marker;
        marker.m_deleted = true;
        marker.m_sequenceNum = sequenceNum;
        marker.m_timeStamp = timeStamp;
        return marker;
    }

    T *get() const { return m_deleted ? nullptr : m_object.get(); }
    T *operator->() const { return get(); }
    T &operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool isDeleted() const { return m_deleted; }
    bool isEmpty() const { return !m_deleted && !m_object; }

    // Drops the object; SequenceNum and TimeStamp stay.
    void reset()
    {
        m_object.reset();
        m_deleted = false;
    }

    uint32_t sequenceNum() const { return m_sequenceNum; }
    uint32_t timeStamp() const { return m_timeStamp; }
    void setSequenceNum(uint32_t value) { m_sequenceNum = value; }
    void setTimeStamp(uint32_t value) { m_timeStamp = value; }

    const std::shared_ptr<T> &shared() const { return m_object; }

    // Shares the object when it is a T (or the handle is the deleted marker); else empty.
    template <typename U>
    TypedObjectPtr &operator=(const TypedObjectPtr<U> &other)
    {
        *this = cast(other);
        return *this;
    }
    template <typename U, typename = std::enable_if_t<!std::is_same<U, T>::value>>
    TypedObjectPtr(const TypedObjectPtr<U> &other) : TypedObjectPtr(cast(other))
    {
    }
    TypedObjectPtr(const TypedObjectPtr &) = default;
    TypedObjectPtr &operator=(const TypedObjectPtr &) = default;
    TypedObjectPtr(TypedObjectPtr &&) noexcept = default;
    TypedObjectPtr &operator=(TypedObjectPtr &&) noexcept = default;

    // The writable copy of this object inside the calling thread's change context.
    TypedObjectPtr modify(const ArchiveArray &array, uint32_t objectId) const;

private:
    template <typename U>
    friend class TypedObjectPtr;

    template <typename U>
    static TypedObjectPtr cast(const TypedObjectPtr<U> &other)
    {
        TypedObjectPtr result;
        result.m_sequenceNum = other.m_sequenceNum;
        result.m_timeStamp = other.m_timeStamp;
        if (other.m_deleted)
            result.m_deleted = true;
        else
            result.m_object = std::dynamic_pointer_cast<T>(other.m_object);
        return result;
    }

    std::shared_ptr<T> m_object;
    bool m_deleted = false;
    uint32_t m_sequenceNum = 0;
    uint32_t m_timeStamp = 0;
};

using ObjectPtr = TypedObjectPtr<ObjectBase>;

template <typename T, typename U>
TypedObjectPtr<T> objectCast(const TypedObjectPtr<U> &handle)
{
    return TypedObjectPtr<T>(handle);
}

} // namespace Archive
