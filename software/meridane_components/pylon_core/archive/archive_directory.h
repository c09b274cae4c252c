/*
 * Stores a directory as a typed archive object, iterates over the objects it numbers and reports
 * renumbering. The iterator takes ids from the number map and fetches the object for each position
 * it reaches from array N of the chosen database. On the observing side, the template receives a
 * change record, casts both states to its directory type and passes them to the non-template base,
 * which compares them and emits the signal.
 */
#pragma once

// A directory as an archive object: user-visible numbers for the objects of one array,
// its iterator in number order and the transponder that reports renumbering.

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"
#include "pylon_core/archive/directory_base.h"
#include "pylon_core/archive/stream_containers.h"

#include <QObject>
#include <limits>
#include <map>
#include <memory>
#include <utility>

namespace Archive {

// Object id -> (new number, old number); +infinity stands for a missing side.
using DirectoryChanges = std::map<int32_t, std::pair<double, double>>;

// An added object has +infinity as its old number, a removed one has it as its new number, and an
// object with an unchanged number is left out.
DirectoryChanges directoryChanges(const DirectoryBase &oldDirectory, const DirectoryBase &newDirectory);

// The ids hold 0xFFFFFFFF and changes is null until emitChanges fills them in, so a
// default-constructed record must not have its map dereferenced.
struct DirectoryChangeSignal : Transponder::Signal
{
    uint32_t databaseId = 0xFFFFFFFFu;
    uint32_t arrayId = 0xFFFFFFFFu;
    uint32_t objectId = 0xFFFFFFFFu;
    std::shared_ptr<const DirectoryChanges> changes;

    // Qt's metatype system needs a public default constructor and copy constructor to carry the
    // record through queued connections.
    DirectoryChangeSignal() = default;
    DirectoryChangeSignal(const DirectoryChangeSignal &) = default;
    DirectoryChangeSignal &operator=(const DirectoryChangeSignal &) = default;
};

// Adds no state; T and N just tie the untyped number map to an element type and the array that
// holds the elements.
template <typename T, uint32_t N>
class Directory : public DirectoryBase
{
};

// Code is the type code that typeId() reports, so it has to match the code the class is registered
// under.
template <typename T, uint32_t N, int32_t Code>
class ArchiveDirectory : public ObjectBase, public Directory<T, N>
{
public:
    // Has to be requested, because the copy constructor declared below suppresses the implicit
    // one.
    ArchiveDirectory() = default;

    int32_t typeId() const override { return Code; }
    std::unique_ptr<ObjectBase> clone() const override
    {
        // std::make_unique cannot reach the private copy constructor, hence the plain new.
        auto copy = std::unique_ptr<ArchiveDirectory>(new ArchiveDirectory(*this));
        // The copy must not carry the id of the original, whose place in the array it does not
        // hold.
        copy->setObjectId(INVALID_OBJECT);
        return copy;
    }
    void write(OutStream &out) const override
    {
        // read() takes the same parts in the same order: base object first, then the directory
        // group. A change here needs its counterpart there.
        writeBaseObject(out);
        out.beginTag(TypeCode::DirectoryBase, QStringLiteral("directory"), true);
        DirectoryBase::write(out);
        out.endTag(TypeCode::DirectoryBase);
        out.checkStatus();
    }
    void read(InStream &in) override
    {
        readBaseObject(in);
        in.beginTag(TypeCode::DirectoryBase, QStringLiteral("directory"));
        DirectoryBase::read(in);
        in.endTag(TypeCode::DirectoryBase);
        in.checkStatus();
    }

    // Walks the directory's objects in ascending number.
    class iterator
    {
    public:
        using MapIterator = std::map<double, int32_t>::const_iterator;

        // Holds positions inside the directory's map, so the directory must outlive the iterator
        // and the current entry must not be erased.
        iterator(MapIterator end, MapIterator position, uint32_t databaseId, bool contextView)
            : m_array(&getDatabase(databaseId).array(N)), m_contextView(contextView), m_position(position),
              m_end(end)
        {
            load();
        }

        const TypedObjectPtr<T> &current() const { return m_current; }
        // Must not be called at the end, where there is no entry to read.
        double number() const { return m_position->first; }
        bool atEnd() const { return m_position == m_end; }
        iterator &operator++()
        {
            ++m_position;
            load();
            return *this;
        }
        // Compares positions alone, so the view and database given to end() do not matter, but
        // both iterators must come from the same directory.
        bool operator==(const iterator &other) const { return m_position == other.m_position; }
        bool operator!=(const iterator &other) const { return m_position != other.m_position; }

    private:
        void load()
        {
            // Cleared first so that the end position holds an empty handle instead of the last
            // object.
            m_current = TypedObjectPtr<T>();
            if (m_position == m_end)
                return;
            const ObjectPtr slot = m_contextView ? m_array->getContextEntry(m_position->second)
                                                 : m_array->getEntry(m_position->second);
            m_current = objectCast<T>(slot);
        }

        TypedObjectPtr<T> m_current;
        ArchiveArray *m_array;
        bool m_contextView;
        MapIterator m_position;
        MapIterator m_end;
    };

    iterator begin(uint32_t databaseId = 0, bool contextView = false) const
    {
        return iterator(this->map.end(), this->map.begin(), databaseId, contextView);
    }
    iterator end(uint32_t databaseId = 0) const
    {
        return iterator(this->map.end(), this->map.end(), databaseId, false);
    }

    // Goes from id to number through reverseMap, then from number to position, so no scan is
    // needed. An unknown id gives end(); otherwise incrementing goes on to the next higher number.
    iterator find(int32_t objectId, uint32_t databaseId = 0) const
    {
        const auto reverse = this->reverseMap.find(objectId);
        if (reverse == this->reverseMap.end())
            return end(databaseId);
        const auto position = this->map.find(reverse->second);
        return iterator(this->map.end(), position, databaseId, false);
    }

private:
    // Private so that outside code copies through clone(), which resets the object id.
    ArchiveDirectory(const ArchiveDirectory &) = default;
};

// Emits directoryChanged with the renumbering of each commit that changes the
// directory object (nothing when the directory itself is created or deleted).
class DirectoryTransponderBase : public QObject, public ObjectTransponderBase
{
    Q_OBJECT
public:
    // Does not attach to the hub; the derived class does that once it is complete.
    DirectoryTransponderBase(uint32_t arrayId, uint32_t objectId, uint32_t databaseId = 0,
                             QObject *parent = nullptr);

signals:
    void directoryChanged(const Archive::DirectoryChangeSignal &change);

protected:
    void emitChanges(const ObjectChangeSignal &change, const DirectoryBase &newDirectory,
                     const DirectoryBase &oldDirectory);
};

// Qt's moc does not support templates with Q_OBJECT, so the signal lives in the base and just the
// casts depend on D.
template <typename D>
class DirectoryTransponder : public DirectoryTransponderBase
{
public:
    explicit DirectoryTransponder(uint32_t objectId, uint32_t databaseId = 0, QObject *parent = nullptr)
        : DirectoryTransponderBase(0, objectId, databaseId, parent)
    {
        attachToHub();
    }

    // The base destructor detaches as well, but by then receive() of this class is gone.
    ~DirectoryTransponder() override { detachFromHub(); }

    void receive(const Signal &signal) override
    {
        const auto *change = dynamic_cast<const ObjectChangeSignal *>(&signal);
        if (!change || change->objectId != objectId())
            return;
        const auto *now = dynamic_cast<const D *>(change->newObject.get());
        const auto *before = dynamic_cast<const D *>(change->oldObject.get());
        // A missing state or one of another type casts to null, so it ends here without a signal.
        if (now && before)
            emitChanges(*change, *now, *before);
    }
};

} // namespace Archive

// Must stand at global scope with the full type name.
Q_DECLARE_METATYPE(Archive::DirectoryChangeSignal)
