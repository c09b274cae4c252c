/*
 * Keeps the committed slots of one array, the uncommitted views that threads lay over them, and
 * the ids still to be handed out, and moves the slots to and from streams and files. Context
 * lookups consult the calling thread's view first and fall back to the committed slots, taking the
 * database's contexts lock before its data lock. Loading runs from read() through the part readers
 * to readSlots(), which claims each object's id and fills its slot. Saving runs from write()
 * through writeFile() to writeSlots(), and without force a folder save writes just the parts that
 * markChanged() has marked.
 */
#include "pylon_core/archive/archive_array.h"

#include "pylon_core/archive/archive_exception.h"
#include "pylon_core/archive/archive_registry.h"
#include "pylon_core/archive/binary_stream.h"
#include "pylon_core/archive/database.h"
#include "pylon_core/archive/stream_containers.h"
#include "pylon_core/archive/text_stream.h"
#include "pylon_core/crc/crc32.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <map>

namespace Archive {

namespace {
// Shared by writeSlots() and readSlots(), so the count is written and read under the same key.
const QString &arraySizeKey()
{
    static const QString key = QStringLiteral("ArchiveArraySize");
    return key;
}
} // namespace

ArchiveArray::ArchiveArray(Database &database, uint32_t arrayId, uint32_t capacity, uint32_t flags,
                           const QString &name, const QString &folderName)
    : m_database(database), m_id(arrayId), m_flags(flags), m_name(name), m_folderName(folderName)
{
    // Ids run from 0 to capacity - 1, so a capacity of 64 gives a highest id of 63.
    m_allocator.maxId = capacity - 1;
}

// The slot vector grows on demand, so an id past its end is simply empty here, whereas nextEntry()
// throws for it.
ObjectPtr ArchiveArray::getEntry(int64_t id) const
{
    if (id < 0)
        return ObjectPtr();
    Pylon::RecursiveMutexLocker lock(&m_database.dataLock());
    if (id >= static_cast<int64_t>(m_slots.size()))
        return ObjectPtr();
    return m_slots[static_cast<size_t>(id)];
}

ObjectPtr ArchiveArray::getContextEntry(int64_t id) const
{
    if (id < 0)
        return ObjectPtr();
    Pylon::RecursiveMutexLocker lock(&m_database.contextsLock());
    // The view's entry wins over the committed slot and is returned as it stands, even when it is
    // marked deleted; nextContextEntry() skips such entries.
    if (const View *view = threadView()) {
        const auto found = view->find(static_cast<uint32_t>(id));
        if (found != view->end())
            return found->second;
    }
    return getEntry(id);
}

// Takes no lock itself; the lookups in this file hold the contexts lock when they call it. Null
// means that the thread has no view and sees the committed slots unchanged.
const ArchiveArray::View *ArchiveArray::threadView() const
{
    const auto found = m_threadViews.find(std::this_thread::get_id());
    return found == m_threadViews.end() ? nullptr : &found->second;
}

ArchiveArray::View &ArchiveArray::threadViewForWrite()
{
    // Indexing creates an empty view on the thread's first write; from then on threadView() finds
    // it.
    return m_threadViews[std::this_thread::get_id()];
}

void ArchiveArray::dropThreadView()
{
    m_threadViews.erase(std::this_thread::get_id());
}

// The caller holds the data lock. Any negative id starts the walk, and the slot at id itself may
// be empty. With slots 0 and 3 filled, -1 gives 0, 0 gives 3 and 3 gives an empty handle.
ObjectPtr ArchiveArray::nextEntryLocked(int64_t id) const
{
    size_t index = 0;
    if (id >= 0) {
        if (id >= static_cast<int64_t>(m_slots.size()))
            throw archive_exception(12, static_cast<uint32_t>(id), m_id, m_database.id());
        index = static_cast<size_t>(id) + 1;
    }
    for (; index < m_slots.size(); ++index) {
        if (m_slots[index])
            return m_slots[index];
    }
    return ObjectPtr();
}

ObjectPtr ArchiveArray::nextEntry(int64_t id) const
{
    Pylon::RecursiveMutexLocker lock(&m_database.dataLock());
    return nextEntryLocked(id);
}

// Merges two ascending sequences, the committed slots and the thread's view. With slots 1 and 4
// committed and a view that deletes 1 and adds 2, a walk from -1 returns 2 and then 4.
ObjectPtr ArchiveArray::nextContextEntry(int64_t id) const
{
    Pylon::RecursiveMutexLocker lock(&m_database.contextsLock());
    const View *view = threadView();
    if (!view)
        return nextEntry(id);
    const uint64_t start = id < 0 ? 0 : static_cast<uint64_t>(id) + 1;
    // The walk may stand on an object that so far exists only in the view, past the committed
    // slots, so the id is refused only when the view has nothing at or after it either.
    if (id >= 0 && id >= static_cast<int64_t>(m_slots.size())
        && view->lower_bound(static_cast<uint32_t>(id)) == view->end())
        throw archive_exception(12, static_cast<uint32_t>(id), m_id, m_database.id());

    // After id 0xFFFFFFFF the start no longer fits in 32 bits. The clamp keeps the cast from
    // wrapping to 0 and beginning again, and the next check then ends the view's side.
    auto viewIt = view->lower_bound(static_cast<uint32_t>(std::min<uint64_t>(start, 0xFFFFFFFFu)));
    if (start > 0xFFFFFFFFu)
        viewIt = view->end();
    uint64_t slot = start;
    while (true) {
        // Next committed candidate at or after slot.
        while (slot < m_slots.size() && !m_slots[slot])
            ++slot;
        const bool slotLeft = slot < m_slots.size();
        const bool viewLeft = viewIt != view->end();
        if (!slotLeft && !viewLeft)
            return ObjectPtr();
        // On equal ids the view goes first, because its entry replaces the committed one.
        if (viewLeft && (!slotLeft || viewIt->first <= slot)) {
            const uint32_t viewId = viewIt->first;
            const ObjectPtr &entry = viewIt->second;
            ++viewIt;
            if (slotLeft && slot == viewId)
                ++slot; // the view's entry stands in for the committed slot
            if (entry.isDeleted() || !entry)
                continue;
            return entry;
        }
        return m_slots[slot];
    }
}

uint32_t ArchiveArray::objectCount() const
{
    Pylon::RecursiveMutexLocker lock(&m_database.dataLock());
    return m_objectCount;
}

uint32_t ArchiveArray::slotCount() const
{
    Pylon::RecursiveMutexLocker lock(&m_database.dataLock());
    return static_cast<uint32_t>(m_slots.size());
}

// The result is cached until a slot change sets m_checksumDirty. Words are fed in big-endian
// order, so the value does not depend on the machine's byte order.
uint32_t ArchiveArray::checksum()
{
    Pylon::RecursiveMutexLocker lock(&m_database.dataLock());
    if (m_checksumDirty) {
        auto feed = [](uint32_t crc, uint32_t word) {
            uchar bytes[4];
            qToBigEndian(word, bytes);
            return Pylon::crc32Msb(bytes, 4, crc);
        };
        uint32_t crc = feed(0, m_objectCount);
        // Empty slots are fed in as well, since they keep a sequence number and a time stamp; two
        // arrays with equal objects can therefore differ here.
        for (size_t i = 0; i < m_slots.size(); ++i) {
            crc = feed(crc, static_cast<uint32_t>(i));
            crc = feed(crc, m_slots[i].sequenceNum());
            crc = feed(crc, m_slots[i].timeStamp());
        }
        m_checksum = crc;
        m_checksumDirty = false;
    }
    return m_checksum;
}

// With -1 picks an id and stores it in id; with any other value claims exactly that one. False
// means that the array is full or the id is out of range or taken. It reserves the number but does
// not fill the slot.
bool ArchiveArray::allocateId(int64_t &id)
{
    IdAllocator &a = m_allocator;
    if (id == -1) {
        // Freed ids wait in a queue and are reused oldest first, once more than reuseThreshold of
        // them are waiting. With a threshold of 2, a queue of 5, 6 still yields a fresh id, while
        // 5, 6, 7 yields 5.
        if (a.freeIds.size() > a.reuseThreshold) {
            id = a.freeIds.front();
            a.freeIds.pop_front();
        } else if (a.next <= a.maxId) {
            id = a.next++;
        } else if (!a.freeIds.empty()) {
            // No fresh ids are left, so the queue is used even below the threshold.
            id = a.freeIds.front();
            a.freeIds.pop_front();
        } else {
            return false;
        }
        return true;
    }
    if (id < 0 || id > a.maxId)
        return false;
    const uint32_t wanted = static_cast<uint32_t>(id);
    if (wanted < m_slots.size() && m_slots[wanted])
        return false;
    // Below next, an id is either in the free queue or already handed out, perhaps with its slot
    // not yet filled. One that is not in the queue is refused.
    if (wanted < a.next) {
        const auto found = std::find(a.freeIds.begin(), a.freeIds.end(), wanted);
        if (found == a.freeIds.end())
            return false;
        a.freeIds.erase(found);
        return true;
    }
    // Jumping ahead must not lose the ids in between. With next at 3 and 6 wanted, 3, 4 and 5
    // become free and next moves to 7.
    for (uint32_t skipped = a.next; skipped < wanted; ++skipped)
        a.freeIds.push_back(skipped);
    a.next = wanted + 1;
    return true;
}

// The slot must be emptied first: a number whose slot still holds an object is refused, because
// allocateId() could hand it out again.
void ArchiveArray::releaseId(uint32_t id)
{
    if (id < m_slots.size() && m_slots[id])
        throw archive_exception(10, id, m_id, m_database.id());
    m_allocator.freeIds.push_back(id);
}

// Grows the vector as needed but leaves the object count, the id allocator and the change bits to
// the caller, as readSlots() shows.
void ArchiveArray::putSlot(uint32_t id, ObjectPtr handle)
{
    if (id >= m_slots.size())
        m_slots.resize(static_cast<size_t>(id) + 1);
    m_slots[id] = std::move(handle);
    m_checksumDirty = true;
}

void ArchiveArray::markChanged(uint32_t id)
{
    m_checksumDirty = true;
    // write() returns at once for runtime arrays, so they need no change bits; their checksum
    // still has to be marked stale.
    if (!isRuntime())
        m_changed.set(id, true);
}

// Ids start again from 0, and the sequence numbers of the slots are lost with them. The highest id
// and the views of the threads stay as they are.
void ArchiveArray::clearSlots()
{
    m_slots.clear();
    m_objectCount = 0;
    m_allocator.freeIds.clear();
    m_allocator.next = 0;
    m_changed = Pylon::bitvector();
    m_checksumDirty = true;
}

void ArchiveArray::dispatchChanges(ObjectChangeMap changes)
{
    ArrayChangeSignal arraySignal;
    arraySignal.databaseId = m_database.id();
    arraySignal.arrayId = m_id;
    if (changes.empty())
        return;
    // One immutable map is shared by reference count, so a listener can keep the array signal
    // without copying the changes.
    auto shared = std::make_shared<const ObjectChangeMap>(std::move(changes));
    arraySignal.changes = shared;
    // Nobody watches single objects of this array: no records to build.
    if (!m_objectHub.isEmpty()) {
        for (const auto &entry : *shared) {
            ObjectChangeSignal objectSignal;
            objectSignal.databaseId = m_database.id();
            objectSignal.arrayId = m_id;
            objectSignal.objectId = entry.first;
            objectSignal.newObject = entry.second.newObject;
            objectSignal.oldObject = entry.second.oldObject;
            m_objectHub.notify(objectSignal);
        }
    }
    // Sent last, so listeners to single objects are notified before those of the whole array.
    m_arrayHub.notify(arraySignal);
}

// ------------------------------------------------------------------ stream form

void ArchiveArray::writeSlots(OutStream &out, uint32_t first, uint32_t last) const
{
    // Both ends are clamped to the existing slots, so a range past the end writes a valid group
    // with a count of 0.
    last = std::min<uint32_t>(last, static_cast<uint32_t>(m_slots.size()));
    first = std::min(first, last);
    // In the single file the group keeps the table's (empty) name.
    out.beginTag(TypeCode::ArchiveArray, m_name, true);
    out.write(last - first, arraySizeKey());
    const SaveFaultHook &hook = m_database.saveFaultHook();
    for (uint32_t id = first; id < last; ++id) {
        if (hook)
            hook(m_id, id);
        const ObjectPtr &slot = m_slots[id];
        // The tag counts from the start of this part while Id is the slot number in the array: a
        // part for slots 50 to 99 has tags 0 to 49. readSlots() expects the same numbering.
        out.beginTag(TypeCode::ObjectBase, QString::number(id - first), true);
        out.write(id, QStringLiteral("Id"));
        out.write(slot.sequenceNum(), QStringLiteral("SequenceNum"));
        out.write(slot.timeStamp(), QStringLiteral("TimeStamp"));
        writeObject(out, slot.get());
        out.endTag(TypeCode::ObjectBase);
    }
    out.endTag(TypeCode::ArchiveArray);
    out.checkStatus();
}

// Adds to what the array already holds, so the chunks of a folder can be read one after another.
// Ids come from the records and not from their position, and each is checked before it sizes the
// slot vector.
void ArchiveArray::readSlots(InStream &in)
{
    in.beginTag(TypeCode::ArchiveArray, m_name);
    uint32_t count = 0;
    in.read(count, arraySizeKey());
    // A slot record takes at least its tag, three numbers and the object's tag.
    checkCount(in, count, 16);
    for (uint32_t i = 0; i < count; ++i) {
        in.beginTag(TypeCode::ObjectBase, QString::number(i));
        uint32_t id = 0, sequenceNum = 0, timeStamp = 0;
        in.read(id, QStringLiteral("Id"));
        in.read(sequenceNum, QStringLiteral("SequenceNum"));
        in.read(timeStamp, QStringLiteral("TimeStamp"));
        if (id > m_allocator.maxId)
            throw archive_exception(13, id, m_id, m_database.id(),
                                    QStringLiteral("The showfile is damaged: array %1 holds an object numbered %2, "
                                                   "past its last slot %3.")
                                        .arg(m_id)
                                        .arg(id)
                                        .arg(m_allocator.maxId)
                                        .toStdString());
        // The slot number is attached to the stream just while the object is read, and cleared
        // again before the next record.
        in.setUserData(0, id);
        std::unique_ptr<ObjectBase> object = readObject(in);
        in.checkStatus();
        in.setUserData(0, QVariant());

        if (!object) {
            if (id < m_slots.size() && m_slots[id])
                throw archive_exception(9, id, m_id, m_database.id());
            if (id >= m_slots.size())
                m_slots.resize(static_cast<size_t>(id) + 1);
            // An empty slot keeps its sequence number and time stamp, which the checksum includes.
            // Its id is not claimed here; a later object with a higher id puts it in the free
            // queue.
            m_slots[id].setSequenceNum(sequenceNum);
            m_slots[id].setTimeStamp(timeStamp);
        } else {
            object->setObjectId(static_cast<int32_t>(id));
            int64_t claimed = id;
            // Claiming the id also queues the gaps before it. It fails when an earlier record has
            // already filled this slot, so a repeated object number refuses the file.
            if (!allocateId(claimed))
                throw archive_exception(13, id, m_id, m_database.id(),
                                        QStringLiteral("The showfile is damaged: array %1 cannot hold an object "
                                                       "numbered %2.")
                                            .arg(m_id)
                                            .arg(id)
                                            .toStdString());
            if (id < m_slots.size() && m_slots[id])
                throw archive_exception(9, id, m_id, m_database.id());
            putSlot(id, ObjectPtr(std::move(object), sequenceNum, timeStamp));
            ++m_objectCount;
        }
        in.endTag(TypeCode::ObjectBase);
    }
    in.endTag(TypeCode::ArchiveArray);
    in.checkStatus();
    m_checksumDirty = true;
}

// ------------------------------------------------------------------ whole array

namespace {

// Chunk file name of the folder form: "first.suffix" or "first-last.suffix".
QString chunkFileName(uint32_t first, uint32_t slotsPerFile, const QString &suffix)
{
    // The name gives the full range of the chunk even when the array ends sooner: first 100 with
    // 50 slots per file is "100-149". The 64-bit sum keeps the last number from wrapping.
    if (slotsPerFile == 1)
        return QStringLiteral("%1.%2").arg(first).arg(suffix);
    return QStringLiteral("%1-%2.%3").arg(first).arg(uint64_t(first) + slotsPerFile - 1).arg(suffix);
}

void readPart(ArchiveArray &array, const QString &path, bool binary, uint16_t version, uint16_t &fileVersion)
{
    if (binary) {
        BinaryInStream in;
        in.open(path, version);
        // Set right after opening, so the caller has the file's version even if reading the slots
        // then throws.
        fileVersion = in.getVersion();
        array.readSlots(in);
        // A part holding more than its array (a second copy, bytes appended) was not written
        // by a save: what follows would be lost by the next one.
        if (in.remainingBytes() != 0)
            throw std::runtime_error(QStringLiteral("%1 bytes follow the end of its array").arg(in.remainingBytes())
                                         .toStdString());
    } else {
        TextInStream in;
        in.open(path, version);
        fileVersion = in.getVersion();
        array.readSlots(in);
        const int after = in.charactersAfterClose();
        if (after < 0)
            throw std::runtime_error("The file ends before its closing line: it was cut short");
        if (after != 0)
            throw std::runtime_error(QStringLiteral("%1 characters follow the end of its array").arg(after)
                                         .toStdString());
    }
}

// A part that cannot be read refuses the show, named: the operator must know which file of
// the folder to look at (a sync not finished, a copy stopped).
void readStreamFile(ArchiveArray &array, const QString &path, bool binary, uint16_t version,
                    uint16_t &fileVersion)
{
    // Throws on every call. The object id is 0xFFFFFFFF because the whole part is refused and not
    // one object in it.
    const auto refuse = [&](const std::string &why) {
        const QFileInfo part(path);
        throw archive_exception(5, 0xFFFFFFFFu, array.id(), array.database().id(),
                                QStringLiteral("The show part \"%1\" cannot be read: %2")
                                    .arg(part.dir().dirName() + QLatin1Char('/') + part.fileName(),
                                         QString::fromStdString(why))
                                    .toStdString());
    };
    try {
        readPart(array, path, binary, version, fileVersion);
    } catch (const version_exception &) {
        throw;
    } catch (const archive_exception &e) {
        refuse(e.reason());
    } catch (const std::runtime_error &e) {
        refuse(e.what());
    }
}

} // namespace

void ArchiveArray::checkChunks(const QDir &folder, const QStringList &files, const QString &suffix) const
{
    // A save writes a part's chunks from slot 0 on, each beside the next: a gap is a chunk that
    // a copy or a sync did not bring, and the show would open without its slots.
    std::map<uint64_t, uint64_t> bounds;
    for (const QString &file : files) {
        const QStringList numbers = file.section(QLatin1Char('.'), 0, 0).split(QLatin1Char('-'));
        bool okFirst = false;
        bool okLast = numbers.size() == 1;
        const uint64_t first = numbers[0].toULongLong(&okFirst);
        const uint64_t last = numbers.size() == 2 ? numbers[1].toULongLong(&okLast) : first;
        // Names that are not one number or an ascending pair are left out of the gap check.
        if (okFirst && okLast && numbers.size() <= 2 && last >= first)
            bounds[first] = last;
    }
    uint64_t next = 0;
    const uint64_t span = std::max<uint64_t>(1, m_flags & SlotsPerFileMask);
    for (const auto &[first, last] : bounds) {
        // With chunks 0-49 and 100-149, next is 50 when first is 100, so the part "50-99" is
        // reported as missing.
        if (first > next) {
            const QString missing = span == 1 ? QStringLiteral("%1.%2").arg(next).arg(suffix)
                                              : QStringLiteral("%1-%2.%3").arg(next).arg(next + span - 1).arg(suffix);
            throw archive_exception(5, 0xFFFFFFFFu, m_id, m_database.id(),
                                    QStringLiteral("The show folder %1 is missing its part \"%2/%3\": it may not "
                                                   "have been copied or synchronised completely. Nothing was opened.")
                                        .arg(QDir::toNativeSeparators(folder.path()), m_folderName, missing)
                                        .toStdString());
        }
        next = std::max(next, last + 1);
    }
}

// A given stream holds the array directly. Otherwise the array's subfolder of chunks is preferred
// to a single file, and binary to text. If none of them exists, the slots and fileVersion are left
// alone.
void ArchiveArray::read(InStream *in, const QDir &folder, uint16_t version, uint16_t &fileVersion)
{
    if (isRuntime())
        return;
    m_checksumDirty = true;
    if (in) {
        readSlots(*in);
        return;
    }
    const QString &binarySuffix = m_database.binarySuffix();
    const QString &textSuffix = m_database.textSuffix();
    const uint32_t slotsPerFileBits = m_flags & SlotsPerFileMask;
    const QFileInfo subFolder(folder.filePath(m_folderName));
    if (subFolder.isDir()) {
        const QDir dir(subFolder.filePath());
        bool binary = true;
        QStringList files = dir.entryList({QStringLiteral("*.") + binarySuffix}, QDir::Files, QDir::Name);
        if (files.isEmpty()) {
            binary = false;
            files = dir.entryList({QStringLiteral("*.") + textSuffix}, QDir::Files, QDir::Name);
        }
        uint32_t slotsPerFile = slotsPerFileBits;
        // Any chunk's name tells the chunk size, because names carry the full range: "0-49" gives
        // 50. A single number means one slot per file, and an empty folder keeps the configured
        // size.
        if (!files.isEmpty()) {
            const QString stem = files.first().section(QLatin1Char('.'), 0, 0);
            const QStringList bounds = stem.split(QLatin1Char('-'));
            slotsPerFile = 1;
            if (bounds.size() == 2) {
                bool okFirst = false, okLast = false;
                const uint32_t first = bounds[0].toUInt(&okFirst);
                const uint32_t last = bounds[1].toUInt(&okLast);
                // The limit keeps the size within the bits that m_flags reserves for it.
                if (okFirst && okLast && last >= first && last - first < SlotsPerFileMask)
                    slotsPerFile = last - first + 1;
            }
        }
        // Later saves then use the format and chunk size found on disk. This has to come before
        // checkChunks(), which takes the chunk size from m_flags.
        m_flags = (binary ? BinaryFilesFlag : TextFilesFlag) | (slotsPerFile & SlotsPerFileMask);
        checkChunks(folder, files, binary ? binarySuffix : textSuffix);
        for (const QString &file : files)
            readStreamFile(*this, dir.filePath(file), binary, version, fileVersion);
        return;
    }
    const QString binaryPath = folder.filePath(m_folderName + QLatin1Char('.') + binarySuffix);
    const QString textPath = folder.filePath(m_folderName + QLatin1Char('.') + textSuffix);
    if (QFileInfo(binaryPath).isFile()) {
        // Replaces the flags with the format alone, dropping any configured chunk size.
        m_flags = BinaryFilesFlag;
        readStreamFile(*this, binaryPath, true, version, fileVersion);
    } else if (QFileInfo(textPath).isFile()) {
        m_flags = TextFilesFlag;
        readStreamFile(*this, textPath, false, version, fileVersion);
    }
}

// Returns the stream's digest, taken after close(), when the whole part has been written.
QByteArray ArchiveArray::writeFile(const QString &path, bool binary, uint16_t version, uint32_t first,
                                   uint32_t last) const
{
    if (binary) {
        BinaryOutStream out(version);
        out.open(path);
        writeSlots(out, first, last);
        out.close();
        return out.digest();
    }
    TextOutStream out(version);
    out.open(path);
    writeSlots(out, first, last);
    out.close();
    return out.digest();
}

// A given stream receives every slot, changed or not. The folder form reports the digest of each
// file it writes through written, which may be null. The change bits are not cleared here.
void ArchiveArray::write(OutStream *out, uint16_t version, const QDir &folder, bool force, PartDigests *written)
{
    if (isRuntime())
        return;
    const uint32_t slotCount = static_cast<uint32_t>(m_slots.size());
    const auto note = [written](const QString &part, const QByteArray &digest) {
        if (written)
            (*written)[part] = digest;
    };
    if (out) {
        writeSlots(*out, 0, slotCount);
    } else if (force || m_changed.count() != 0) {
        const bool binary = (m_flags & BinaryFilesFlag) != 0;
        const QString &suffix = binary ? m_database.binarySuffix() : m_database.textSuffix();
        const uint32_t slotsPerFile = m_flags & SlotsPerFileMask;
        if (slotsPerFile == 0) {
            const QString part = m_folderName + QLatin1Char('.') + suffix;
            note(part, writeFile(folder.filePath(part), binary, version, 0, slotCount));
        } else {
            if (!folder.mkpath(m_folderName))
                throw archive_exception(7, 0xFFFFFFFFu, 0xFFFFFFFFu, m_database.id());
            // With 120 slots and 50 per file the parts start at 0, 50 and 100, and the last one
            // holds slots 100 to 119. If only slot 57 has changed, an unforced save writes just
            // "50-99". The 64-bit counter cannot wrap when the last step passes the 32-bit range.
            for (uint64_t first = 0; first < slotCount; first += slotsPerFile) {
                const uint32_t last = static_cast<uint32_t>(std::min<uint64_t>(first + slotsPerFile, slotCount));
                bool changed = force;
                for (uint32_t id = static_cast<uint32_t>(first); id < last && !changed; ++id)
                    changed = m_changed.test(id);
                if (!changed)
                    continue;
                const QString part =
                    m_folderName + QLatin1Char('/') + chunkFileName(static_cast<uint32_t>(first), slotsPerFile, suffix);
                note(part, writeFile(folder.filePath(part), binary, version, static_cast<uint32_t>(first), last));
            }
        }
    }
}

} // namespace Archive
