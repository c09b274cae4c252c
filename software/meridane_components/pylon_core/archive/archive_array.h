#pragma once

#include "pylon_core/archive/change_signals.h"
#include "pylon_core/archive/object_ptr.h"
#include "pylon_core/archive/transponder.h"
#include "pylon_core/containers/bitvector.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <deque>
#include <map>
#include <thread>
#include <vector>

class QDir;

namespace Archive {

class Database;
class InStream;
class OutStream;

// Flags word of an array: these low bits all set mark a run-time array.
constexpr uint32_t RuntimeArrayFlags = 0x3FFFFFFFu;
constexpr uint32_t BinaryFilesFlag = 0x80000000u;
constexpr uint32_t TextFilesFlag = 0x40000000u;
constexpr uint32_t SlotsPerFileMask = 0x3FFFFFFFu;

// The SHA-256 of each file a save wrote, by its path inside the show folder.
using PartDigests = std::map<QString, QByteArray>;

// Hands out object ids: ascending, and freed ids only once more than reuseThreshold
// of them have piled up or the top has been reached.
struct IdAllocator
{
    uint32_t next = 0;
    uint32_t maxId = 0;
    uint32_t reuseThreshold = 100;
    std::deque<uint32_t> freeIds;
};

// One numbered array of the show: slots, each with at most one object.
class ArchiveArray
{
public:
    using View = std::map<uint32_t, ObjectPtr>;

    ArchiveArray(Database &database, uint32_t arrayId, uint32_t capacity, uint32_t flags,
                 const QString &name, const QString &folderName);
    ArchiveArray(const ArchiveArray &) = delete;
    ArchiveArray &operator=(const ArchiveArray &) = delete;

    uint32_t id() const { return m_id; }
    uint32_t flags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    const QString &name() const { return m_name; }
    // Name of the array's file or sub-folder in the folder form.
    const QString &folderName() const { return m_folderName; }
    bool isRuntime() const { return (m_flags & SlotsPerFileMask) == RuntimeArrayFlags; }
    uint32_t capacity() const { return m_allocator.maxId + 1; }
    Database &database() const { return m_database; }

    // Copies of a committed slot (under the data lock); id -1 gives an empty handle.
    ObjectPtr getEntry(int64_t id) const;
    ObjectPtr getContextEntry(int64_t id) const;
    // The next occupied slot after id (from slot 0 for -1); error 12 beyond the array.
    ObjectPtr nextEntry(int64_t id) const;
    ObjectPtr nextContextEntry(int64_t id) const;

    uint32_t objectCount() const;
    uint32_t slotCount() const;
    uint32_t checksum();

    // In/out id: -1 asks for the next free id. Caller holds the contexts or data lock.
    bool allocateId(int64_t &id);
    void releaseId(uint32_t id);
    const IdAllocator &allocator() const { return m_allocator; }

    TransponderHub &objectHub() { return m_objectHub; }
    TransponderHub &arrayHub() { return m_arrayHub; }
    void dispatchChanges(ObjectChangeMap changes);

    // Stream form of a range of slots [first, last).
    void writeSlots(OutStream &out, uint32_t first, uint32_t last) const;
    void readSlots(InStream &in);
    // Whole-array read and write for the single-file (stream) and folder forms.
    void read(InStream *in, const QDir &folder, uint16_t version, uint16_t &fileVersion);
    // A folder write notes each file it writes in `written`, when given.
    void write(OutStream *out, uint16_t version, const QDir &folder, bool force, PartDigests *written = nullptr);


private:
    friend class Database;

    ObjectPtr nextEntryLocked(int64_t id) const;
    const View *threadView() const;
    View &threadViewForWrite();
    void dropThreadView();
    void putSlot(uint32_t id, ObjectPtr handle);
    void markChanged(uint32_t id);
    void clearSlots();
    // Refuses (error 5, naming it) a chunk missing between the part's first chunk and its last.
    void checkChunks(const QDir &folder, const QStringList &files, const QString &suffix) const;
    // The file's SHA-256.
    QByteArray writeFile(const QString &path, bool binary, uint16_t version, uint32_t first, uint32_t last) const;

    Database &m_database;
    uint32_t m_id;
    uint32_t m_flags;
    QString m_name;
    QString m_folderName;
    std::vector<ObjectPtr> m_slots;
    uint32_t m_objectCount = 0;
    IdAllocator m_allocator;
    std::map<std::thread::id, View> m_threadViews;
    Pylon::bitvector m_changed;
    TransponderHub m_objectHub;
    TransponderHub m_arrayHub;
    ObjectChangeMap m_pending;
    bool m_checksumDirty = true;
    uint32_t m_checksum = 0;
};

} // namespace Archive
