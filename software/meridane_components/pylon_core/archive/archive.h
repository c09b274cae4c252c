#pragma once

// What the rest of the program uses of the archive: the database registry, reads of
// committed objects, changes inside the calling thread's change context, iterators,
// and the show-file entry points. Database id 0 means the default database.

#include "pylon_core/archive/archive_exception.h"
#include "pylon_core/archive/database.h"
#include "pylon_core/archive/object_ptr.h"

namespace Archive {

uint32_t createDatabase(const DatabaseConfig &config, const ArrayTableRow *table, int32_t id = -1);
Database &getDatabase(uint32_t id = 0);
int32_t defaultDatabaseId();
// Drops every registered database; for tests that need a fresh registry.
void resetDatabasesForTest();

ObjectPtr getObject(uint32_t arrayId, int64_t objectId, uint32_t databaseId = 0);
ObjectPtr getContextObject(uint32_t arrayId, int64_t objectId, uint32_t databaseId = 0);
ObjectPtr modifyObject(uint32_t arrayId, uint32_t objectId, uint32_t databaseId = 0);
// objectId -1 takes the next free id; returns the id used.
uint32_t addObject(uint32_t arrayId, int64_t objectId, ObjectPtr handle, uint32_t databaseId = 0);
void removeObject(uint32_t arrayId, const ObjectPtr &handle, uint32_t databaseId = 0);
void restoreObject(uint32_t arrayId, const ObjectPtr &handle, uint32_t databaseId = 0);
uint32_t objectCount(uint32_t arrayId, uint32_t databaseId = 0);
uint32_t arrayCapacity(uint32_t arrayId, uint32_t databaseId = 0);
// Null when the database or the array is unknown.
ArchiveArray *getArray(uint32_t arrayId, uint32_t databaseId = 0);
void clearDatabase(uint32_t databaseId = 0);
void openDatabase(OpenRequest &request, uint32_t databaseId = 0);
void probeDatabase(OpenRequest &request, uint32_t databaseId = 0);
void saveDatabase(uint32_t databaseId = 0, bool force = false);
void saveDatabaseAs(const QString &path, uint16_t version, int format, int layout, uint32_t databaseId = 0);
QUuid saveDatabaseCopy(const QString &path, uint16_t version, int format, int layout, bool keepGuid,
                       uint32_t databaseId = 0);

template <typename T>
TypedObjectPtr<T> getObject(uint32_t arrayId, int64_t objectId, uint32_t databaseId = 0)
{
    return objectCast<T>(getObject(arrayId, objectId, databaseId));
}

template <typename T>
TypedObjectPtr<T> TypedObjectPtr<T>::modify(const ArchiveArray &array, uint32_t objectId) const
{
    return objectCast<T>(array.database().modifyObject(array.id(), objectId));
}

// Scope guard of a change context: opens one on construction, discards whatever was
// not committed when it goes out of scope.
class ChangeContext
{
public:
    explicit ChangeContext(uint32_t databaseId = 0);
    ~ChangeContext();
    ChangeContext(const ChangeContext &) = delete;
    ChangeContext &operator=(const ChangeContext &) = delete;

    void commit();
    void discard();

private:
    Database *m_database;
};

// Walks the occupied slots of one array, committed or as the calling thread's
// context sees them. A loop starts with next() and ends when current() is empty.
template <typename T = ObjectBase>
class ArrayIterator
{
public:
    ArrayIterator(ArchiveArray *array, bool contextView) : m_array(array), m_contextView(contextView) {}
    template <typename U>
    explicit ArrayIterator(const ArrayIterator<U> &other)
        : m_current(objectCast<T>(other.current())), m_array(other.array()), m_contextView(other.contextView())
    {
    }

    bool next()
    {
        const ObjectBase *object = m_current.get();
        const int64_t from = object ? object->objectId() : -1;
        ObjectPtr entry = m_contextView ? m_array->nextContextEntry(from) : m_array->nextEntry(from);
        // A typed walk skips objects of other classes.
        while (entry && !objectCast<T>(entry))
            entry = m_contextView ? m_array->nextContextEntry(entry->objectId())
                                  : m_array->nextEntry(entry->objectId());
        m_current = objectCast<T>(entry);
        return bool(m_current);
    }

    const TypedObjectPtr<T> &current() const { return m_current; }
    ArchiveArray *array() const { return m_array; }
    bool contextView() const { return m_contextView; }

private:
    TypedObjectPtr<T> m_current;
    ArchiveArray *m_array;
    bool m_contextView;
};

using ContextArrayIterator = ArrayIterator<ObjectBase>;

ArrayIterator<> iterate(uint32_t arrayId, uint32_t databaseId = 0);
ArrayIterator<> iterateInContext(uint32_t arrayId, uint32_t databaseId = 0);
ContextArrayIterator contextIterator(uint32_t arrayId, uint32_t databaseId = 0);

} // namespace Archive
