#pragma once

#include "pylon_core/archive/change_signals.h"
#include "pylon_core/archive/transponder.h"

#include <QObject>
#include <cstdint>

namespace Archive {

// Observer of single objects of one array; database id 0 is resolved to the default
// database when the transponder is made.
class ObjectTransponderBase : public Transponder
{
public:
    ObjectTransponderBase(uint32_t arrayId, uint32_t objectId, uint32_t databaseId = 0);
    ~ObjectTransponderBase() override;

    uint32_t databaseId() const { return m_databaseId; }
    uint32_t arrayId() const { return m_arrayId; }
    uint32_t objectId() const { return m_objectId; }

protected:
    // The most derived class attaches at the end of its constructor and detaches first
    // thing in its destructor: a commit on another thread may deliver at any moment, and
    // must never reach a half-built or half-destroyed observer.
    void attachToHub();
    void detachFromHub();

private:
    uint32_t m_databaseId;
    uint32_t m_arrayId;
    uint32_t m_objectId;
    TransponderHub *m_objectHub;
};

// Emits objectChanged for the commits that change its object.
class ObjectTransponder : public QObject, public ObjectTransponderBase
{
    Q_OBJECT
public:
    ObjectTransponder(uint32_t arrayId, uint32_t objectId, uint32_t databaseId = 0, QObject *parent = nullptr);
    ~ObjectTransponder() override;
    void receive(const Signal &signal) override;

signals:
    void objectChanged(const Archive::ObjectChangeSignal &change);
};

// Emits arrayChanged once per commit that changes anything in its array.
class ArrayTransponder : public QObject, public Transponder
{
    Q_OBJECT
public:
    ArrayTransponder(uint32_t arrayId, uint32_t databaseId = 0, QObject *parent = nullptr);
    ~ArrayTransponder() override;
    void receive(const Signal &signal) override;

    uint32_t databaseId() const { return m_databaseId; }
    uint32_t arrayId() const { return m_arrayId; }

signals:
    void arrayChanged(const Archive::ArrayChangeSignal &change);

private:
    uint32_t m_databaseId;
    uint32_t m_arrayId;
    TransponderHub *m_arrayHub;
};

} // namespace Archive
