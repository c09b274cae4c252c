/*
 * Keeps the process's databases in a registry and applies edits to them as all-or-nothing commits.
 * The free functions find a database by id and forward to it. A thread opens a change context, and
 * its edits collect as records and in a view of its own until commitContext() checks them against
 * the committed slots and applies them together, or discardContext() drops them. Sequence numbers
 * on slots and handles reveal edits based on an outdated object. Locks are taken in the order
 * contexts, file, data, and observers are told after a commit has released them.
 */
#include "pylon_core/archive/archive.h"

#include "pylon_core/log/debug_print.h"
#include "pylon_core/threads/clocks.h"

#include <QDateTime>
#include <algorithm>
#include <map>

namespace Archive {

namespace {

struct Registry
{
    std::map<uint32_t, std::unique_ptr<Database>> databases;
    // -1 until the first database is created, which then becomes the default.
    int32_t defaultId = -1;
};

// Databases are created at start-up before other threads run, so the map is not locked.
Registry &registry()
{
    static Registry instance;
    return instance;
}

uint32_t secondsNow()
{
    // Unsigned 32-bit seconds last until the year 2106, where a signed count would end in 2038.
    return static_cast<uint32_t>(QDateTime::currentSecsSinceEpoch());
}

// Fills the id fields of an exception that do not apply to the failure.
constexpr uint32_t NoId = 0xFFFFFFFFu;
// Observers slower than this in one commit are reported.
constexpr uint64_t SlowDeliveryMicroseconds = 5000;

} // namespace

// ------------------------------------------------------------------ registry

uint32_t createDatabase(const DatabaseConfig &config, const ArrayTableRow *table, int32_t id)
{
    Registry &r = registry();
    uint32_t newId = 0;
    // -1 asks for the lowest free id, counted from 1 because getDatabase() takes 0 to mean the
    // default database. With 1, 2 and 4 in use the new id is 3. An explicit id that is already in
    // use throws instead of replacing the database.
    if (id == -1) {
        newId = 1;
        while (r.databases.count(newId) != 0)
            ++newId;
    } else {
        newId = static_cast<uint32_t>(id);
        if (r.databases.count(newId) != 0)
            throw archive_exception(2, NoId, NoId, newId);
    }
    auto database = std::make_unique<Database>();
    database->init(config, table, newId);
    // Registered only after init() has succeeded, so an exception there leaves no half-built
    // database behind.
    r.databases.emplace(newId, std::move(database));
    if (r.defaultId == -1)
        r.defaultId = static_cast<int32_t>(newId);
    return newId;
}

Database &getDatabase(uint32_t id)
{
    Registry &r = registry();
    // With no default yet, -1 turns into 0xFFFFFFFF, which is not found, and the exception carries
    // the 0 the caller passed.
    const uint32_t resolved = id == 0 ? static_cast<uint32_t>(r.defaultId) : id;
    const auto found = r.databases.find(resolved);
    if (found == r.databases.end())
        throw archive_exception(3, NoId, NoId, id);
    return *found->second;
}

int32_t defaultDatabaseId()
{
    return registry().defaultId;
}

void resetDatabasesForTest()
{
    // Destroys the databases, so references from getDatabase() and pointers from getArray() are
    // invalid afterwards.
    registry().databases.clear();
    registry().defaultId = -1;
}

ObjectPtr getObject(uint32_t arrayId, int64_t objectId, uint32_t databaseId)
{
    return getDatabase(databaseId).getObject(arrayId, objectId);
}

ObjectPtr getContextObject(uint32_t arrayId, int64_t objectId, uint32_t databaseId)
{
    return getDatabase(databaseId).getContextObject(arrayId, objectId);
}

// Like the add, remove and restore calls below, this needs a change context opened by the calling
// thread on the same database; without one the edit throws code 15.
ObjectPtr modifyObject(uint32_t arrayId, uint32_t objectId, uint32_t databaseId)
{
    return getDatabase(databaseId).modifyObject(arrayId, objectId);
}

uint32_t addObject(uint32_t arrayId, int64_t objectId, ObjectPtr handle, uint32_t databaseId)
{
    return getDatabase(databaseId).addObject(arrayId, objectId, std::move(handle));
}

void removeObject(uint32_t arrayId, const ObjectPtr &handle, uint32_t databaseId)
{
    getDatabase(databaseId).removeObject(arrayId, handle);
}

void restoreObject(uint32_t arrayId, const ObjectPtr &handle, uint32_t databaseId)
{
    getDatabase(databaseId).restoreObject(arrayId, handle);
}

uint32_t objectCount(uint32_t arrayId, uint32_t databaseId)
{
    return getDatabase(databaseId).array(arrayId).objectCount();
}

uint32_t arrayCapacity(uint32_t arrayId, uint32_t databaseId)
{
    return getDatabase(databaseId).array(arrayId).capacity();
}

// For callers that want to test for an array: an unknown database or array id gives null instead
// of an exception. The array stays owned by its database.
ArchiveArray *getArray(uint32_t arrayId, uint32_t databaseId)
{
    try {
        return &getDatabase(databaseId).array(arrayId);
    } catch (const archive_exception &) {
        return nullptr;
    }
}

void clearDatabase(uint32_t databaseId)
{
    getDatabase(databaseId).clear();
}

void openDatabase(OpenRequest &request, uint32_t databaseId)
{
    getDatabase(databaseId).open(request);
}

void probeDatabase(OpenRequest &request, uint32_t databaseId)
{
    getDatabase(databaseId).probe(request);
}

void saveDatabase(uint32_t databaseId, bool force)
{
    getDatabase(databaseId).save(force);
}

void saveDatabaseAs(const QString &path, uint16_t version, int format, int layout, uint32_t databaseId)
{
    getDatabase(databaseId).saveAs(path, version, format, layout);
}

QUuid saveDatabaseCopy(const QString &path, uint16_t version, int format, int layout, bool keepGuid,
                       uint32_t databaseId)
{
    return getDatabase(databaseId).saveTo(path, version, format, layout, keepGuid);
}

ArrayIterator<> iterate(uint32_t arrayId, uint32_t databaseId)
{
    Database &database = getDatabase(databaseId);
    // Held while the iterator is built and released on return, so the caller's loop does not run
    // under it.
    Pylon::RecursiveMutexLocker lock(&database.dataLock());
    return ArrayIterator<>(&database.array(arrayId), false);
}

ArrayIterator<> iterateInContext(uint32_t arrayId, uint32_t databaseId)
{
    Database &database = getDatabase(databaseId);
    Pylon::RecursiveMutexLocker lock(&database.dataLock());
    return ArrayIterator<>(&database.array(arrayId), true);
}

ContextArrayIterator contextIterator(uint32_t arrayId, uint32_t databaseId)
{
    Database &database = getDatabase(databaseId);
    // Uses the contexts lock, not the data lock, because the edits below change the threads' views
    // under that one.
    Pylon::RecursiveMutexLocker lock(&database.contextsLock());
    return ContextArrayIterator(&database.array(arrayId), true);
}

// ------------------------------------------------------------------ change context guard

ChangeContext::ChangeContext(uint32_t databaseId) : m_database(&getDatabase(databaseId))
{
    // Throws code 14 if this thread already has a context on the database. The destructor of this
    // guard then does not run, so the outer context and its records survive.
    m_database->openContext();
}

ChangeContext::~ChangeContext()
{
    try {
        // After a commit() or discard() the context is no longer registered and this does nothing.
        // A guard that goes out of scope without a commit drops its edits.
        m_database->discardContext();
    } catch (const std::exception &) {
        // The context is gone either way; a destructor must not throw.
    }
}

void ChangeContext::commit()
{
    m_database->commitContext();
}

void ChangeContext::discard()
{
    m_database->discardContext();
}

// ------------------------------------------------------------------ database

AutoSaveTimer::~AutoSaveTimer() = default;

uint64_t AutoSaveTimer::nowMs() const
{
    return Pylon::tickCountMs();
}

Database::Database() : m_clock(secondsNow) {}

Database::~Database() = default;

void Database::fail(int32_t code, uint32_t objectId, uint32_t arrayId) const
{
    // Does not return. Callers rely on that, for instance requireContext(), which dereferences its
    // pointer right after the check.
    throw archive_exception(code, objectId, arrayId, m_id);
}

void Database::init(const DatabaseConfig &config, const ArrayTableRow *table, uint32_t id)
{
    // The table ends at a row with array id -1; a null table gives a database without arrays.
    for (const ArrayTableRow *row = table; row && row->arrayId != -1; ++row) {
        const uint32_t arrayId = static_cast<uint32_t>(row->arrayId);
        // Arrays are looked up by id, so the vector grows to the highest id and gaps stay null:
        // ids 0 and 5 alone give six entries, four of them empty. Code that walks m_arrays has to
        // test for null.
        if (m_arrays.size() <= arrayId)
            m_arrays.resize(static_cast<size_t>(arrayId) + 1);
        const QString name = QString::fromUtf8(row->name);
        // A null or empty folder name falls back to one made from the id, such as "array7".
        const QString folderName = row->folderName && *row->folderName ? QString::fromUtf8(row->folderName)
                                                                       : QStringLiteral("array%1").arg(arrayId);
        m_arrays[arrayId] = std::make_unique<ArchiveArray>(*this, arrayId, row->capacity, row->flags, name,
                                                           folderName);
        // Keeps the order of the table rows, which can differ from id order. Commits notify arrays
        // in this order, and it has no gaps.
        m_tableOrder.push_back(arrayId);
        if (row->inEveryShow)
            m_inEveryShow.push_back(arrayId);
    }
    m_id = id;
    m_name = config.name;
    m_singleFile = config.singleFile;
    m_binary = config.binary;
    m_binarySuffix = config.binarySuffix;
    m_textSuffix = config.textSuffix;
    m_indexFileName = config.indexFileName;
    m_version = config.version;
    m_autoSaveInterval = config.autoSaveInterval;
    // The longest delay cannot be shorter than the interval: 60 with a configured maximum of 30
    // gives 60.
    m_autoSaveMaxDelay = std::max(config.autoSaveMaxDelay, config.autoSaveInterval);
    m_initialised = true;
    // The connection is Qt's automatic kind: a commit on another thread queues the slot to the
    // thread this object lives in, while a commit on that thread runs it at once.
    connect(this, &Database::requestAutoSaveTimer, this, &Database::startAutoSaveTimer);
}

QString Database::path() const
{
    // The lock covers the copy into the return value, so another thread cannot replace the path in
    // the middle of it. The getters below work the same way.
    Pylon::RecursiveMutexLocker lock(&m_fileLock);
    return m_path;
}

QUuid Database::dbGuid() const
{
    Pylon::RecursiveMutexLocker lock(&m_fileLock);
    return m_dbGuid;
}

QByteArray Database::callerData() const
{
    Pylon::RecursiveMutexLocker lock(&m_fileLock);
    return m_callerData;
}

void Database::setCallerData(const QByteArray &data)
{
    Pylon::RecursiveMutexLocker lock(&m_fileLock);
    m_callerData = data;
}

bool Database::isDirty() const
{
    Pylon::RecursiveMutexLocker lock(&m_fileLock);
    return m_dirty;
}

ArchiveArray &Database::array(uint32_t arrayId) const
{
    // Catches both an id past the end and one that falls in a gap of the table.
    if (arrayId >= m_arrays.size() || !m_arrays[arrayId])
        fail(8, NoId, arrayId);
    return *m_arrays[arrayId];
}

ObjectPtr Database::getObject(uint32_t arrayId, int64_t objectId) const
{
    // Asks for the committed entry, so edits still waiting in this thread's context do not show;
    // getContextObject() takes those into account.
    return array(arrayId).getEntry(objectId);
}

ObjectPtr Database::getContextObject(uint32_t arrayId, int64_t objectId) const
{
    ObjectPtr entry = array(arrayId).getContextEntry(objectId);
    // removeObject() leaves a deleted marker in the thread's view. It is turned into an empty
    // handle here, so callers see a removed object as missing.
    if (entry.isDeleted())
        return ObjectPtr();
    return entry;
}

// The caller must hold m_contextsLock for as long as it uses the result. Contexts are keyed by
// thread, so a thread finds only its own.
std::vector<ChangeRecord> *Database::context()
{
    const auto found = m_contexts.find(std::this_thread::get_id());
    return found == m_contexts.end() ? nullptr : &found->second;
}

std::vector<ChangeRecord> &Database::requireContext(uint32_t objectId, uint32_t arrayId)
{
    std::vector<ChangeRecord> *records = context();
    if (!records)
        fail(15, objectId, arrayId);
    return *records;
}

bool Database::hasContext() const
{
    Pylon::RecursiveMutexLocker lock(&m_contextsLock);
    return m_contexts.count(std::this_thread::get_id()) != 0;
}

void Database::openContext()
{
    Pylon::RecursiveMutexLocker lock(&m_contextsLock);
    // Contexts do not nest: one per thread and database.
    if (context())
        fail(14);
    m_contexts.emplace(std::this_thread::get_id(), std::vector<ChangeRecord>());
}

uint32_t Database::addObject(uint32_t arrayId, int64_t objectId, ObjectPtr handle)
{
    Pylon::RecursiveMutexLocker lock(&m_contextsLock);
    ArchiveArray &a = array(arrayId);
    // Fetched before an id is allocated, so a call without a context throws without using up an
    // id.
    std::vector<ChangeRecord> &records = requireContext(NoId, arrayId);
    // An empty handle would fill a slot with nothing and miscount the array.
    if (!handle)
        fail(19, NoId, arrayId);
    int64_t id = objectId;
    // The id is taken now and not at commit, which keeps other threads from choosing it meanwhile.
    // releaseRecordIds() gives it back if the context is discarded or its commit fails.
    if (!a.allocateId(id))
        fail(16, NoId, arrayId);
    const uint32_t newId = static_cast<uint32_t>(id);
    if (ObjectBase *object = handle.get())
        object->setObjectId(static_cast<int32_t>(newId));
    {
        Pylon::RecursiveMutexLocker dataLock(&m_dataLock);
        // A reused slot keeps counting: if deletion left it at 6, the handle starts at 6 and
        // commits as 7. An id beyond the slots starts at 0 and commits as 1.
        handle.setSequenceNum(newId < a.m_slots.size() ? a.m_slots[newId].sequenceNum() : 0);
    }
    records.push_back(ChangeRecord{ChangeKind::Add, arrayId, newId, handle, NoId});
    a.threadViewForWrite()[newId] = handle;
    return newId;
}

ObjectPtr Database::modifyObject(uint32_t arrayId, uint32_t objectId)
{
    Pylon::RecursiveMutexLocker lock(&m_contextsLock);
    ArchiveArray &a = array(arrayId);
    std::vector<ChangeRecord> &records = requireContext(objectId, arrayId);
    if (const ArchiveArray::View *view = a.threadView()) {
        const auto found = view->find(objectId);
        // A repeated call returns the working copy already made, with no second record. An object
        // added in this context is likewise returned for editing in place, and one removed in it
        // comes back empty.
        if (found != view->end())
            return found->second.isDeleted() ? ObjectPtr() : found->second;
    }
    const ObjectPtr committed = a.getEntry(objectId);
    if (!committed)
        return ObjectPtr();
    // The edits go to a copy, so other threads keep reading the committed object unchanged until
    // the commit.
    std::unique_ptr<ObjectBase> copy = committed->clone();
    if (!copy)
        return ObjectPtr();
    copy->setObjectId(static_cast<int32_t>(objectId));
    // Carries the sequence number the copy was taken at; the commit uses it to notice that someone
    // else changed the object in between.
    ObjectPtr handle(std::move(copy), committed.sequenceNum(), committed.timeStamp());
    records.push_back(ChangeRecord{ChangeKind::Modify, arrayId, objectId, handle, NoId});
    a.threadViewForWrite()[objectId] = handle;
    return handle;
}

void Database::removeObject(uint32_t arrayId, const ObjectPtr &handle)
{
    Pylon::RecursiveMutexLocker lock(&m_contextsLock);
    if (!handle)
        fail(19, NoId, arrayId);
    const uint32_t objectId = static_cast<uint32_t>(handle->objectId());
    ArchiveArray &a = array(arrayId);
    std::vector<ChangeRecord> &records = requireContext(objectId, arrayId);
    ObjectPtr entry;
    if (const ArchiveArray::View *view = a.threadView()) {
        const auto found = view->find(objectId);
        if (found != view->end())
            entry = found->second;
    }
    // Removing an object twice in one context is accepted and changes nothing.
    if (entry.isDeleted())
        return;
    // The handle must match the entry in this thread's view; one from an earlier state of the
    // object is refused.
    if (entry && entry.sequenceNum() != handle.sequenceNum())
        fail(20, objectId, arrayId);
    const auto record = std::find_if(records.begin(), records.end(), [&](const ChangeRecord &r) {
        return r.arrayId == arrayId && r.objectId == objectId;
    });
    if (record != records.end()) {
        // An object has one record per context, so the existing one is converted. A modified
        // object becomes a plain delete. One added or restored here was not committed, so all that
        // is left to do is to give back its id.
        if (record->kind == ChangeKind::Modify) {
            record->kind = ChangeKind::Delete;
            record->expectedSequenceNum = handle.sequenceNum();
        } else {
            record->kind = ChangeKind::ReleaseId;
            record->object = ObjectPtr();
        }
    } else {
        // Without an earlier edit here, the handle's sequence number is checked only at commit
        // time.
        records.push_back(ChangeRecord{ChangeKind::Delete, arrayId, objectId, ObjectPtr(), handle.sequenceNum()});
    }
    // The marker hides the object from this thread's lookups while the committed slot stays as it
    // is.
    a.threadViewForWrite()[objectId] = ObjectPtr::deletedMarker(handle.sequenceNum(), handle.timeStamp());
}

void Database::restoreObject(uint32_t arrayId, const ObjectPtr &handle)
{
    Pylon::RecursiveMutexLocker lock(&m_contextsLock);
    if (!handle)
        fail(23, NoId, arrayId);
    const uint32_t objectId = static_cast<uint32_t>(handle->objectId());
    ArchiveArray &a = array(arrayId);
    std::vector<ChangeRecord> &records = requireContext(objectId, arrayId);
    if (const ArchiveArray::View *view = a.threadView()) {
        // A deleted marker counts too, so an object removed in this context cannot be restored in
        // the same one.
        if (view->count(objectId) != 0)
            fail(21, objectId, arrayId);
    }
    {
        Pylon::RecursiveMutexLocker dataLock(&m_dataLock);
        if (objectId < a.m_slots.size() && a.m_slots[objectId])
            fail(22, objectId, arrayId);
    }
    int64_t id = objectId;
    // The object has to return under its old id, so the restore fails if that id is taken, for
    // example by an add still waiting in another context.
    if (!a.allocateId(id))
        fail(24, objectId, arrayId);
    a.threadViewForWrite()[objectId] = handle;
    records.push_back(ChangeRecord{ChangeKind::Restore, arrayId, objectId, handle, handle.sequenceNum()});
}

void Database::releaseRecordIds(std::vector<ChangeRecord> &records, size_t from)
{
    for (size_t i = from; i < records.size(); ++i) {
        const ChangeRecord &r = records[i];
        // These kinds took an id while the context was open. Modify and Delete refer to ids that
        // belong to committed objects and must stay allocated.
        if (r.kind == ChangeKind::Add || r.kind == ChangeKind::ReleaseId || r.kind == ChangeKind::Restore)
            array(r.arrayId).releaseId(r.objectId);
    }
}

void Database::discardContext()
{
    Pylon::RecursiveMutexLocker lock(&m_contextsLock);
    const auto found = m_contexts.find(std::this_thread::get_id());
    if (found == m_contexts.end())
        return;
    std::vector<ChangeRecord> records = std::move(found->second);
    // Erased before the ids are released, so the context is gone even if releasing them throws.
    m_contexts.erase(found);
    for (const auto &a : m_arrays)
        if (a)
            a->dropThreadView();
    try {
        releaseRecordIds(records, 0);
    } catch (const archive_exception &) {
        fail(0);
    }
}

void Database::commitContext()
{
    // Declared outside the locked block, so the changes outlive the locks and can be delivered
    // after them.
    std::vector<std::pair<ArchiveArray *, ObjectChangeMap>> notifications;
    {
        Pylon::RecursiveMutexLocker contextsLock(&m_contextsLock);
        Pylon::RecursiveMutexLocker fileLock(&m_fileLock);
        const auto found = m_contexts.find(std::this_thread::get_id());
        if (found == m_contexts.end())
            return;
        std::vector<ChangeRecord> records = std::move(found->second);
        // From here on the context is closed whatever the outcome: after a failed commit the
        // caller has to open a new one and repeat its edits.
        m_contexts.erase(found);
        // Every view entry is written together with a record, so without records there is no view
        // to drop.
        if (records.empty())
            return;

        Pylon::RecursiveMutexLocker dataLock(&m_dataLock);
        const uint32_t now = m_clock();
        for (uint32_t arrayId : m_tableOrder)
            m_arrays[arrayId]->dropThreadView();

        // Check every record against the committed slots.
        bool valid = true;
        try {
            // The index moves on only at the end of the body, because ReleaseId erases its record
            // and the next one slides into the same place.
            for (size_t i = 0; i < records.size();) {
                ChangeRecord &r = records[i];
                ArchiveArray &a = array(r.arrayId);
                const bool inRange = r.objectId < a.m_slots.size();
                const ObjectPtr empty;
                // An id past the end of the slots is treated as an empty slot, which is normal for
                // an add that will extend the array.
                const ObjectPtr &slot = inRange ? a.m_slots[r.objectId] : empty;
                switch (r.kind) {
                case ChangeKind::Modify:
                    r.object.setSequenceNum(r.object.sequenceNum() + 1);
                    // Say the copy was taken at 7, so it is now 8. If the slot is still at 7 the
                    // check holds; if another commit raised it to 8, the check wants 9 and the
                    // whole commit fails.
                    valid = valid && bool(slot) && r.object.sequenceNum() == slot.sequenceNum() + 1;
                    break;
                case ChangeKind::Add:
                    r.object.setSequenceNum(r.object.sequenceNum() + 1);
                    valid = valid && !slot && r.object.sequenceNum() == slot.sequenceNum() + 1;
                    break;
                case ChangeKind::Delete:
                    valid = valid && inRange && bool(slot) && slot.sequenceNum() == r.expectedSequenceNum;
                    break;
                case ChangeKind::Restore:
                    // A deletion raised the slot by one: an object deleted at 5 left it at 6. Any
                    // other number means the slot has been used again since.
                    valid = valid && inRange && !slot && slot.sequenceNum() == r.expectedSequenceNum + 1;
                    break;
                case ChangeKind::ReleaseId:
                    a.releaseId(r.objectId);
                    // Removed so that a failure further on does not release the same id a second
                    // time.
                    records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                default:
                    fail(0);
                }
                ++i;
            }
        } catch (const archive_exception &) {
            releaseRecordIds(records, 0);
            for (const auto &a : m_arrays)
                if (a)
                    a->m_pending.clear();
            throw;
        }
        if (!valid) {
            // No slot has been touched yet, so giving back the ids is enough to leave the database
            // as it was.
            releaseRecordIds(records, 0);
            for (const auto &a : m_arrays)
                if (a)
                    a->m_pending.clear();
            fail(1);
        }

        // Apply, all with one time stamp.
        bool touchedSaved = false;
        for (ChangeRecord &r : records) {
            ArchiveArray &a = array(r.arrayId);
            const uint32_t id = r.objectId;
            // Taken before putSlot() overwrites the slot; it becomes the old object that observers
            // receive.
            const ObjectPtr previous = id < a.m_slots.size() ? a.m_slots[id] : ObjectPtr();
            ObjectChange change;
            switch (r.kind) {
            case ChangeKind::Modify: {
                if (!previous || r.object.sequenceNum() != previous.sequenceNum() + 1)
                    continue; // error 11: skipped
                r.object.setTimeStamp(now);
                a.putSlot(id, r.object);
                change = ObjectChange(id, r.object, previous);
                break;
            }
            case ChangeKind::Add: {
                if (previous || r.object.sequenceNum() != previous.sequenceNum() + 1)
                    continue; // errors 17, 18: skipped
                r.object.setTimeStamp(now);
                a.putSlot(id, r.object);
                ++a.m_objectCount;
                change = ObjectChange(id, r.object, ObjectPtr());
                break;
            }
            case ChangeKind::Delete: {
                if (!previous || previous.sequenceNum() != r.expectedSequenceNum)
                    continue; // error 20: skipped
                ObjectPtr emptied;
                // The emptied slot keeps a number one above the deleted object's, so old handles
                // no longer match it and a later add or restore counts on from there.
                emptied.setSequenceNum(r.expectedSequenceNum + 1);
                emptied.setTimeStamp(now);
                a.putSlot(id, emptied);
                a.m_allocator.freeIds.push_back(id);
                --a.m_objectCount;
                change = ObjectChange(id, ObjectPtr(), previous);
                break;
            }
            case ChangeKind::Restore: {
                if (previous || id >= a.m_slots.size())
                    continue; // errors 22, 23: skipped
                ObjectPtr restored = r.object;
                // One step for the deletion and one for the restore: an object deleted at 5 left
                // the slot at 6 and returns as 7, so numbers of the slot do not repeat.
                restored.setSequenceNum(r.object.sequenceNum() + 2);
                restored.setTimeStamp(now);
                a.putSlot(id, restored);
                ++a.m_objectCount;
                change = ObjectChange(id, restored, ObjectPtr());
                break;
            }
            default:
                continue;
            }
            a.markChanged(id);
            a.m_pending.emplace(id, std::move(change));
            // Changes to runtime arrays alone neither mark the show as unsaved nor start an
            // autosave.
            touchedSaved = touchedSaved || !a.isRuntime();
        }
        if (touchedSaved) {
            m_dirty = true;
            // Emitted with the locks held. On the database's own thread the slot runs right here,
            // under locks this thread already owns.
            emit requestAutoSaveTimer();
        }
        for (uint32_t arrayId : m_tableOrder) {
            ArchiveArray &a = *m_arrays[arrayId];
            if (!a.m_pending.empty()) {
                notifications.emplace_back(&a, std::move(a.m_pending));
                // A moved-from map is valid but its contents are unspecified, so it is emptied
                // explicitly before the next commit uses it.
                a.m_pending.clear();
            }
        }
    }

    // Observers run after every database lock is released.
    const uint64_t start = Pylon::microsecondsNow();
    // With the locks released and this thread's context closed, an observer may open a context and
    // commit again. Another thread may also commit before delivery, so the slots can already be
    // newer than the changes passed on.
    for (auto &entry : notifications)
        entry.first->dispatchChanges(std::move(entry.second));
    const uint64_t elapsed = Pylon::microsecondsNow() - start;
    if (elapsed > SlowDeliveryMicroseconds)
        Pylon::debugPrint("WARNING - Database::commitContext() transponders took %lldus\n",
                          static_cast<long long>(elapsed));
}

void Database::clear()
{
    // One lock order for every operation (contexts, file, data) so that a clear can
    // never deadlock against a commit on another thread.
    Pylon::RecursiveMutexLocker contextsLock(&m_contextsLock);
    Pylon::RecursiveMutexLocker fileLock(&m_fileLock);
    Pylon::RecursiveMutexLocker dataLock(&m_dataLock);
    m_path.clear();
    m_diskStampKnown = false;
    m_dbGuid = QUuid();
    for (uint32_t arrayId : m_tableOrder)
        m_arrays[arrayId]->clearSlots();
    // Emptying the arrays is not an edit to be saved. It needs no change context, and the show
    // counts as unchanged afterwards.
    m_dirty = false;
    m_unsavedSince.reset();
    // A closed show has nothing to autosave: a tick left running would report a save of a show
    // that is gone, or fall due in the next one opened.
    if (m_autoSaveTimer)
        m_autoSaveTimer->stop();
}

} // namespace Archive
