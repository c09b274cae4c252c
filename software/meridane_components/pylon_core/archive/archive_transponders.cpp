/*
 * Connects the change hubs of an array to Qt signals. Construction resolves the database, picks
 * the array's object hub or array hub and registers the record types with Qt. A record delivered
 * to receive() is checked for its type, and on the object side for its object id, before it is
 * emitted.
 */
#include "pylon_core/archive/archive_transponders.h"

#include "pylon_core/archive/archive.h"

namespace Archive {

namespace {
uint32_t resolveDatabaseId(uint32_t databaseId)
{
    return databaseId == 0 ? getDatabase(0).id() : databaseId;
}

// Records travel through queued connections to receivers on other threads.
void registerSignalTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<Archive::ObjectChangeSignal>("Archive::ObjectChangeSignal");
        qRegisterMetaType<Archive::ArrayChangeSignal>("Archive::ArrayChangeSignal");
        return true;
    }();
    (void)registered;
}
} // namespace

// The hub lookup uses m_databaseId, which is declared first and therefore already resolved.
// Attaching is left to the derived class.
ObjectTransponderBase::ObjectTransponderBase(uint32_t arrayId, uint32_t objectId, uint32_t databaseId)
    : m_databaseId(resolveDatabaseId(databaseId)), m_arrayId(arrayId), m_objectId(objectId),
      m_objectHub(&getDatabase(m_databaseId).array(arrayId).objectHub())
{
    registerSignalTypes();
}

// A derived class has normally detached by now, so detach() must accept an observer that is no
// longer attached.
ObjectTransponderBase::~ObjectTransponderBase()
{
    detachFromHub();
}

void ObjectTransponderBase::attachToHub()
{
    m_objectHub->attach(this);
}

void ObjectTransponderBase::detachFromHub()
{
    m_objectHub->detach(this);
}

ObjectTransponder::ObjectTransponder(uint32_t arrayId, uint32_t objectId, uint32_t databaseId, QObject *parent)
    : QObject(parent), ObjectTransponderBase(arrayId, objectId, databaseId)
{
    attachToHub();
}

ObjectTransponder::~ObjectTransponder()
{
    detachFromHub();
}

// The hub serves the whole array, so records for other objects arrive here and are dropped.
void ObjectTransponder::receive(const Signal &signal)
{
    const auto *change = dynamic_cast<const ObjectChangeSignal *>(&signal);
    if (change && change->objectId == objectId())
        emit objectChanged(*change);
}

ArrayTransponder::ArrayTransponder(uint32_t arrayId, uint32_t databaseId, QObject *parent)
    : QObject(parent), m_databaseId(resolveDatabaseId(databaseId)), m_arrayId(arrayId),
      m_arrayHub(&getDatabase(m_databaseId).array(arrayId).arrayHub())
{
    registerSignalTypes();
    m_arrayHub->attach(this);
}

// No base class detaches for this one, so without this call the hub would keep a dangling pointer.
ArrayTransponder::~ArrayTransponder()
{
    m_arrayHub->detach(this);
}

void ArrayTransponder::receive(const Signal &signal)
{
    if (const auto *change = dynamic_cast<const ArrayChangeSignal *>(&signal))
        emit arrayChanged(*change);
}

} // namespace Archive
