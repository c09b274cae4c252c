// Reading and writing a database as one show file or as a folder.

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/binary_stream.h"
#include "pylon_core/archive/digesting_save_file.h"
#include "pylon_core/file/regular_file.h"
#include "pylon_core/archive/file_object_ptr.h"
#include "pylon_core/archive/folder_commit.h"
#include "pylon_core/archive/stream_containers.h"
#include "pylon_core/archive/stream_failures.h"
#include "pylon_core/archive/text_stream.h"
#include "pylon_core/log/log.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QObject>

#include <sys/stat.h>

namespace Archive {

namespace {

// Doubles as the end marker of a single file: writeDatabase writes it after the last array and
// open stops on it before checking the range, so no array may carry this id. In archive_exception
// it fills the id arguments that have no value to give.
constexpr uint32_t NoStoredId = 0xFFFFFFFFu;

const QString &arrayIdKey()
{
    static const QString key = QStringLiteral("arrayId");
    return key;
}

// Keeps each array's format bits for a save in another format and puts them back.
class FormatOverride
{
public:
    // Keeps the bits under SlotsPerFileMask, drops the others and sets one format flag, on arrays
    // that are not runtime ones. The database must outlive this object, which holds a reference to
    // it.
    FormatOverride(Database &database, bool binary) : m_database(database)
    {
        for (uint32_t arrayId : database.tableOrder()) {
            ArchiveArray &a = database.array(arrayId);
            // Runtime arrays are saved too, though their flags stay as they are: the destructor
            // walks the same table order with a plain counter, and a skipped entry would shift the
            // flags of the arrays after it.
            m_saved.push_back(a.flags());
            if (!a.isRuntime())
                a.setFlags((a.flags() & SlotsPerFileMask) | (binary ? BinaryFilesFlag : TextFilesFlag));
        }
    }
    // Runs on an exception as well, so a copy that fails halfway still leaves the open show with
    // its own formats.
    ~FormatOverride()
    {
        size_t i = 0;
        for (uint32_t arrayId : m_database.tableOrder())
            m_database.array(arrayId).setFlags(m_saved[i++]);
    }

private:
    Database &m_database;
    std::vector<uint32_t> m_saved;
};

} // namespace

QStringList Database::diskPartNames() const
{
    return diskPartNames(m_path, m_singleFile);
}

// Lists the files whose state stands for the show on disk. A single file is one part with an empty
// name. A folder gives its index, then per stored array the files named after it and the chunk
// files in its subfolder: "fixtures" with suffix "t6show" may give "fixtures.t6show" and
// "fixtures/" followed by a chunk's name.
QStringList Database::diskPartNames(const QString &path, bool singleFile) const
{
    if (singleFile)
        return {QString()};
    // A folder's saves replace its index last and rewrite only the parts that changed: each
    // part tells of another program's hand on the show as the index does.
    const QDir folder(path);
    // The index is listed even when it is missing, so its loss shows as a stamp that does not
    // exist rather than as a shorter list.
    QStringList names{m_indexFileName};
    const QStringList suffixes{m_binarySuffix, m_textSuffix};
    QStringList chunkFilters;
    for (const QString &suffix : suffixes)
        chunkFilters << QStringLiteral("*.") + suffix;
    for (uint32_t arrayId : m_tableOrder) {
        const ArchiveArray &a = *m_arrays[arrayId];
        if (a.isRuntime())
            continue;
        for (const QString &suffix : suffixes) {
            const QString file = a.folderName() + QLatin1Char('.') + suffix;
            const QFileInfo info(folder.filePath(file));
            // exists() follows links and is false for a dangling one; the second test keeps such a
            // link in the list.
            if (info.exists() || info.isSymLink())
                names << file;
        }
        const QDir chunks(folder.filePath(a.folderName()));
        const QFileInfo chunksInfo(chunks.path());
        // A linked subfolder is not entered, so the files behind it are not taken for parts of
        // this show.
        if (chunksInfo.isSymLink() || !chunksInfo.isDir())
            continue;
        for (const QString &file : chunks.entryList(chunkFilters, QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
            names << a.folderName() + QLatin1Char('/') + file;
    }
    return names;
}

QString Database::diskPartPath(const QString &part) const
{
    return m_singleFile ? m_path : QDir(m_path).filePath(part);
}

Database::DiskStamp Database::stampOnDisk(const QString &part) const
{
    return stampOfFile(diskPartPath(part));
}

// lstat describes a link itself, not its target, so swapping a file for a link changes the stamp.
// When the call fails the stamp is returned as built, with exists not set.
Database::DiskStamp Database::stampOfFile(const QString &file)
{
    struct stat st {};
    Database::DiskStamp stamp;
    if (::lstat(QFile::encodeName(file).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = uint64_t(st.st_dev);
    stamp.inode = uint64_t(st.st_ino);
    stamp.size = int64_t(st.st_size);
    // Seconds and nanoseconds are joined into one number: 2 s and 5 ns give 2000000005. The cast
    // comes first so that the product is computed in 64 bits.
    stamp.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
    return stamp;
}

// An empty result means the content is not known. changedOnDisk then has nothing to compare and
// reports a change as soon as the stamp differs.
QByteArray Database::digestOnDisk(const QString &part) const
{
    // Not through a link, whose stamp is its own, and never from a pipe, which would block.
    const QString path = diskPartPath(part);
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return QByteArray();
    QFile file(path);
    QCryptographicHash digest(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !digest.addData(&file))
        return QByteArray();
    return digest.result();
}

void Database::noteDiskStamp()
{
    // Parts that have gone from the disk must not stay in the record, since changedOnDisk compares
    // the number of names first.
    m_diskParts.clear();
    for (const QString &part : diskPartNames()) {
        DiskPart &record = m_diskParts[part];
        record.stamp = stampOnDisk(part);
        // The stamp is taken before and after the digest. A missing part keeps its record, with no
        // digest, so that its later appearance counts as a change.
        if (record.stamp.exists) {
            record.digest = digestOnDisk(part);
            // Written while it was digested: which bytes the digest holds is not known.
            if (!(stampOnDisk(part) == record.stamp))
                record.digest.clear();
        }
    }
    m_diskStampKnown = true;
}

// Path and layout are arguments because open calls this while m_path still holds its earlier
// value. Stamps suffice here; the digests are taken once the reading is over.
Database::ReadStamps Database::stampsBeforeReading(const QString &path, bool singleFile) const
{
    ReadStamps stamps;
    for (const QString &part : diskPartNames(path, singleFile))
        stamps[part] = stampOfFile(singleFile ? path : QDir(path).filePath(part));
    return stamps;
}

void Database::noteDiskStampAsRead(const ReadStamps &read)
{
    noteDiskStamp();
    // A part another program wrote, added or removed between the reading and the note is not
    // what was read: it is kept as it was before the reading, without a digest, so that the
    // next save finds the show changed on disk rather than writing over that version.
    for (const auto &[part, stamp] : read) {
        const auto noted = m_diskParts.find(part);
        if (noted == m_diskParts.end() || !(noted->second.stamp == stamp))
            m_diskParts[part] = DiskPart{stamp, QByteArray()};
    }
    // A part that turned up after the reading gets a blank record. The file now exists and the
    // record says it does not, so changedOnDisk reports a change and the next save stops.
    for (auto &[part, record] : m_diskParts) {
        if (read.find(part) == read.end())
            record = DiskPart{};
    }
}

// Records what a save has just written, with digests computed by the writers rather than by
// reading the files back. In a folder, parts the save left alone keep their earlier records, so
// another program's change to one of them is still found later.
void Database::noteWrittenParts(const PartDigests &written)
{
    // Parts kept from before need what was noted of them; without it, everything is read.
    if (!m_singleFile && !m_diskStampKnown) {
        noteDiskStamp();
        return;
    }
    if (m_singleFile)
        m_diskParts.clear();
    for (const auto &[part, digest] : written)
        m_diskParts[part] = DiskPart{stampOnDisk(part), digest};
    m_diskStampKnown = true;
}

// Goes from cheap to costly: number of names, names, stamps, sizes, and last the content. Without
// a path or a noted state it answers false. It is const but refreshes stamps in the record, which
// is why it needs the file lock.
bool Database::changedOnDisk() const
{
    Pylon::RecursiveMutexLocker lock(&m_fileLock);
    if (!m_diskStampKnown || m_path.isEmpty())
        return false;
    const QStringList names = diskPartNames();
    // Equal counts plus a successful lookup of each name below prove that both sets are the same.
    // One part removed and another added keeps the count, but the lookup of the new name fails.
    if (size_t(names.size()) != m_diskParts.size())
        return true;
    for (const QString &part : names) {
        const auto known = m_diskParts.find(part);
        if (known == m_diskParts.end())
            return true;
        DiskPart &record = known->second;
        const DiskStamp now = stampOnDisk(part);
        if (now == record.stamp)
            continue;
        // The digest is read last, when a file of equal size has a new stamp. A file that was
        // merely touched, or copied over itself, has the same digest and does not count as
        // changed.
        if (!now.exists || !record.stamp.exists || now.size != record.stamp.size || record.digest.isEmpty()
            || digestOnDisk(part) != record.digest)
            return true;
        // The same bytes under a new stamp: the next check need not read them again.
        record.stamp = now;
    }
    return false;
}

// Writes no file: it takes the present state of the disk as the known one, so that the next save
// passes its changedOnDisk test and replaces what is there.
void Database::overwriteChangedFile()
{
    Pylon::RecursiveMutexLocker lock(&m_fileLock);
    noteDiskStamp();
}

// ------------------------------------------------------------------ open

void Database::open(OpenRequest &request)
{
    if (!m_initialised)
        fail(4);
    // The locks are taken in the order contexts, file, data and held to the end of the function,
    // hook included. Code that needs several of them must keep this order, or two threads can
    // block each other.
    Pylon::RecursiveMutexLocker contextsLock(&m_contextsLock);
    Pylon::RecursiveMutexLocker fileLock(&m_fileLock);
    Pylon::RecursiveMutexLocker dataLock(&m_dataLock);

    const QFileInfo info(request.path);
    // Records of the file opened before stop counting here. They become valid again at the very
    // end for an existing show; a new show has none, so its first save is not compared with the
    // disk.
    m_diskStampKnown = false;
    ReadStamps read;
    if (!request.openExisting) {
        // A new show must not take over a path in use; a dangling link counts as in use although
        // exists() is false for it.
        if (info.exists() || info.isSymLink())
            fail(5);
        m_dbGuid = QUuid::createUuid();
        // Nothing is on disk yet, so the show counts as changed and a save without force writes
        // it.
        m_dirty = true;
        emit requestAutoSaveTimer();
    } else if (info.isFile()) {
        const bool binary = binaryFileForm(info);
        m_binary = binary;
        // Taken before the stream opens the file, so that a replacement made during the reading is
        // noticed by noteDiskStampAsRead.
        read = stampsBeforeReading(request.path, true);
        std::unique_ptr<InStream> stream;
        // A second pointer to the object that stream owns, needed for charactersAfterClose further
        // down. It stays null for the binary form.
        TextInStream *text = nullptr;
        if (binary) {
            auto in = std::make_unique<BinaryInStream>();
            in->open(request.path, request.version, &request.callerData);
            stream = std::move(in);
        } else {
            auto in = std::make_unique<TextInStream>();
            in->open(request.path, request.version, &request.callerData);
            text = in.get();
            stream = std::move(in);
        }
        request.fileVersion = stream->getVersion();
        // The reads mirror writeDatabase step by step: tag, show id, pairs of array id and array,
        // end marker, end tag. A change to one side needs the same change on the other.
        stream->beginTag(TypeCode::ArchiveDatabase, m_name);
        stream->read(m_dbGuid, QStringLiteral("dbGuid"));
        m_singleFile = true;
        const QDir none;
        for (;;) {
            uint32_t arrayId = 0;
            stream->read(arrayId, arrayIdKey());
            // Checked before the id is used: arrayId starts at 0, which is a valid array, so a
            // failed read could otherwise pass for one.
            stream->checkStatus();
            if (arrayId == NoStoredId)
                break;
            // The id is used directly as an index and ids may have gaps: the program's table has 0
            // to 8 and 11 to 13, so 9 can be inside the range and still have no array.
            if (arrayId >= m_arrays.size() || !m_arrays[arrayId])
                throw archive_exception(6, NoStoredId, arrayId, NoStoredId,
                                        QStringLiteral("The showfile is damaged: it holds an array numbered %1, "
                                                       "which no show has.")
                                            .arg(arrayId)
                                            .toStdString());
            // In this form the version comes from the stream and was stored above; what an array
            // reports is dropped. In a folder the arrays are handed request.fileVersion itself.
            uint16_t ignored = 0;
            m_arrays[arrayId]->read(stream.get(), none, request.version, ignored);
        }
        stream->endTag(TypeCode::ArchiveDatabase);
        stream->checkStatus();
        // A file holding more than its show (a second copy, bytes appended) was not written by
        // a save: the next one would drop what follows.
        if (binary && stream->remainingBytes() != 0)
            throw archive_exception(5, NoStoredId, NoStoredId, m_id,
                                    QStringLiteral("\"%1\" holds %2 bytes after the end of its show: it was not "
                                                   "written whole by a save.")
                                        .arg(info.fileName())
                                        .arg(stream->remainingBytes())
                                        .toStdString());
        if (text) {
            // Negative means the closing was not reached, zero a file that ends with its show, and
            // a positive number the characters that follow it.
            const int after = text->charactersAfterClose();
            if (after < 0)
                throw archive_exception(5, NoStoredId, NoStoredId, m_id,
                                        QStringLiteral("\"%1\" ends before its closing line: it was cut short, "
                                                       "not written whole by a save.")
                                            .arg(info.fileName())
                                            .toStdString());
            if (after != 0)
                throw archive_exception(5, NoStoredId, NoStoredId, m_id,
                                        QStringLiteral("\"%1\" holds %2 characters after the end of its show: it "
                                                       "was not written whole by a save.")
                                            .arg(info.fileName())
                                            .arg(after)
                                            .toStdString());
        }
    } else if (info.isDir()) {
        // A save that died after its commit point is finished first, one that died before
        // it is dropped: either way the files read below are of one save.
        const FolderCommit commit(QDir(request.path), m_indexFileName);
        commit.recover();
        checkFolderParts(commit);
        // The index and the list of parts are checked before the first array is read, so a folder
        // refused here has not replaced the arrays' contents.
        m_dbGuid = readFolderIndex(request.path, request.callerData);
        checkMissingParts(request.path);
        m_singleFile = false;
        // Must follow recover, which may finish an earlier save and so change the files; stamps
        // taken before it would make the show look changed by another program.
        read = stampsBeforeReading(request.path, false);
        const QDir folder(request.path);
        for (uint32_t arrayId : m_tableOrder)
            m_arrays[arrayId]->read(nullptr, folder, request.version, request.fileVersion);
    } else {
        // Named, never opened: a FIFO would block the reader, a device would never end.
        const QString kind = Pylon::specialFileRefusal(request.path);
        throw archive_exception(5, NoStoredId, NoStoredId, m_id,
                                (kind.isEmpty() ? QStringLiteral("\"%1\" does not exist.").arg(request.path)
                                                : QStringLiteral("\"%1\" cannot be opened: %2.").arg(request.path, kind))
                                    .toStdString());
    }
    // Path and caller data are taken over once the reading has succeeded; an exception above
    // leaves the former ones.
    m_path = request.path;
    m_callerData = request.callerData;
    // Runs after the reading and before the disk is noted, so a part that the hook alters is
    // recorded as changed since it was read.
    if (m_openReadHook)
        m_openReadHook();
    if (request.openExisting)
        noteDiskStampAsRead(read);
}

// The name alone decides the form. suffix() is the text after the last dot, so "tour.old.t6show"
// has the suffix "t6show", and the comparison is case-sensitive.
bool Database::binaryFileForm(const QFileInfo &file) const
{
    const QString suffix = file.suffix();
    if (suffix == m_binarySuffix)
        return true;
    if (suffix != m_textSuffix)
        throw archive_exception(5, NoStoredId, NoStoredId, m_id,
                                QStringLiteral("\"%1\" is no show file: its name does not end in \".%2\" or \".%3\"")
                                    .arg(file.fileName(), m_binarySuffix, m_textSuffix)
                                    .toStdString());
    return false;
}

// Passes on the names of the stored arrays with both suffixes and turns a plain runtime error into
// an archive_exception, which carries the database's id.
void Database::checkFolderParts(const FolderCommit &commit) const
{
    QStringList partNames;
    for (uint32_t arrayId : m_tableOrder) {
        if (!m_arrays[arrayId]->isRuntime())
            partNames << m_arrays[arrayId]->folderName();
    }
    try {
        commit.checkParts(partNames, {m_binarySuffix, m_textSuffix});
    } catch (const std::runtime_error &e) {
        throw archive_exception(5, NoStoredId, NoStoredId, m_id, e.what());
    }
}

// Reads what writeIndexFile writes: caller data, show id, then optionally a count and that many
// part names. Each defect ends in refuse, which throws, so the code after a check can rely on it.
// callerData may already be overwritten when a later check fails.
QUuid Database::readFolderIndex(const QString &folder, QByteArray &callerData, QStringList *parts) const
{
    QFile file(QDir(folder).filePath(m_indexFileName));
    // Named, with what stopped the reading: "error 5" tells nobody which file to look at.
    const auto refuse = [&](const QString &why) {
        throw archive_exception(5, NoStoredId, NoStoredId, m_id,
                                QStringLiteral("The show folder %1 has an index \"%2\" that cannot be read: %3. "
                                               "Nothing was opened.")
                                    .arg(QDir::toNativeSeparators(folder), m_indexFileName, why)
                                    .toStdString());
    };
    if (!file.open(QIODevice::ReadOnly))
        refuse(file.exists() ? file.errorString() : QStringLiteral("it is missing"));
    // Neither this reader nor writeIndexFile sets a stream version; setting one on one side alone
    // could make the two disagree on the encoding.
    QDataStream in(&file);
    QUuid guid;
    in >> callerData >> guid;
    if (in.status() != QDataStream::Ok)
        refuse(QStringLiteral("it ends before the show's id"));
    if (guid.isNull())
        refuse(QStringLiteral("it holds no show id"));
    // The list of parts follows; an index written before it ends here.
    QStringList listed;
    // With an older index the list stays empty, and checkMissingParts falls back on the arrays
    // that are in every show.
    if (!in.atEnd()) {
        quint32 count = 0;
        in >> count;
        // Each name takes at least its length.
        if (in.status() != QDataStream::Ok)
            refuse(QStringLiteral("it ends inside the count of its list of parts"));
        // partsAfterSave lists an array at most once, so the table's size is the upper limit: with
        // 12 arrays a count of 13 is refused. This also bounds the loop below.
        if (count > m_tableOrder.size())
            refuse(QStringLiteral("its list of parts holds a count of %1, which no save writes (at most %2)")
                       .arg(count)
                       .arg(m_tableOrder.size()));
        // QDataStream puts a 4-byte length before each string, so 3 names need at least 12 bytes
        // even if they were empty.
        if (qint64(count) * 4 > file.bytesAvailable())
            refuse(QStringLiteral("its list of parts counts %1 parts, but only %2 bytes follow: it was cut short")
                       .arg(count)
                       .arg(file.bytesAvailable()));
        for (quint32 i = 0; i < count; ++i) {
            QString name;
            in >> name;
            if (in.status() != QDataStream::Ok || name.size() > 256)
                refuse(QStringLiteral("its list of parts ends inside part name %1").arg(i + 1));
            listed << name;
        }
        if (!in.atEnd())
            refuse(QStringLiteral("%1 bytes follow its list of parts").arg(file.bytesAvailable()));
    }
    if (parts)
        *parts = listed;
    return guid;
}

// A part counts as present in whichever form it is found, subfolder, binary file or text file,
// whatever format the array is set to.
bool Database::holdsPart(const QDir &folder, const ArchiveArray &array) const
{
    const QString name = array.folderName();
    return QFileInfo(folder.filePath(name)).isDir()
        || QFileInfo(folder.filePath(name + QLatin1Char('.') + m_binarySuffix)).isFile()
        || QFileInfo(folder.filePath(name + QLatin1Char('.') + m_textSuffix)).isFile();
}

// Tells an incomplete copy from a show that simply has no such part. The index is read again for
// its list of names; the caller data that comes with it is thrown away.
void Database::checkMissingParts(const QString &folderPath) const
{
    QByteArray ignored;
    QStringList listed;
    readFolderIndex(folderPath, ignored, &listed);
    const QDir folder(folderPath);
    // The missing part is named as the folder's other parts are written.
    const auto holdsForm = [&](const QString &suffix) {
        for (uint32_t arrayId : m_tableOrder) {
            const ArchiveArray &array = *m_arrays[arrayId];
            if (!array.isRuntime() && QFileInfo(folder.filePath(array.folderName() + QLatin1Char('.') + suffix)).isFile())
                return true;
        }
        return false;
    };
    // Affects the wording of the message alone. The text suffix is named when the folder has text
    // files and no binary ones; with both or neither it is the binary suffix.
    const QString &suffix = !holdsForm(m_binarySuffix) && holdsForm(m_textSuffix) ? m_textSuffix : m_binarySuffix;
    for (uint32_t arrayId : m_tableOrder) {
        const ArchiveArray &array = *m_arrays[arrayId];
        if (array.isRuntime() || holdsPart(folder, array))
            continue;
        // If the index lists parts, that list decides: an absent "gammas" is accepted when it is
        // not listed and refused when it is. With an empty list m_inEveryShow decides.
        const bool required = listed.isEmpty()
                                  ? std::find(m_inEveryShow.begin(), m_inEveryShow.end(), arrayId) != m_inEveryShow.end()
                                  : listed.contains(array.folderName());
        if (required)
            throw archive_exception(5, NoStoredId, arrayId, m_id,
                                    QStringLiteral("The show folder %1 is missing its part \"%2.%3\": it may not have "
                                                   "been copied or synchronised completely. Nothing was opened.")
                                        .arg(QDir::toNativeSeparators(folderPath), array.folderName(), suffix)
                                        .toStdString());
    }
}

// Foretells the folder's contents after the commit, as the index must be written before it.
// Staging may hold just some of the parts: with "groups" staged and "fixtures" already in the
// folder, both are listed. The arrays must therefore be staged before this call.
QStringList Database::partsAfterSave(const QString &folderPath, const QDir &staging) const
{
    const QDir folder(folderPath);
    QStringList parts;
    for (uint32_t arrayId : m_tableOrder) {
        const ArchiveArray &array = *m_arrays[arrayId];
        if (!array.isRuntime() && (holdsPart(staging, array) || holdsPart(folder, array)))
            parts << array.folderName();
    }
    return parts;
}

// Makes the checks that need no array data and fills the request, leaving the database itself as
// it is. Files are opened by their header; folders are checked in the same order as in open, but a
// pending save is not finished here.
void Database::probe(OpenRequest &request) const
{
    if (!m_initialised)
        fail(4);
    const QFileInfo info(request.path);
    if (info.isFile()) {
        if (binaryFileForm(info)) {
            BinaryInStream in;
            in.openHeader(request.path, request.version, &request.callerData);
            request.fileVersion = in.getVersion();
        } else {
            TextInStream in;
            in.openHeader(request.path, request.version, &request.callerData);
            request.fileVersion = in.getVersion();
        }
    } else if (info.isDir()) {
        const FolderCommit commit(QDir(request.path), m_indexFileName);
        // A committed save not yet finished brings parts of its own: the opening checks them.
        if (!commit.checkRecovery()) {
            checkFolderParts(commit);
            readFolderIndex(request.path, request.callerData);
            checkMissingParts(request.path);
        }
    } else {
        fail(5);
    }
}

// ------------------------------------------------------------------ save

void Database::writeDatabase(OutStream &out, const QUuid &guid) const
{
    out.beginTag(TypeCode::ArchiveDatabase, m_name, true);
    out.write(guid, QStringLiteral("dbGuid"));
    const QDir none;
    for (uint32_t arrayId : m_tableOrder) {
        out.write(arrayId, arrayIdKey());
        m_arrays[arrayId]->write(&out, m_version, none, false);
    }
    // Without this marker the loop in open would take the end tag for another array id.
    out.write(NoStoredId, arrayIdKey());
    out.endTag(TypeCode::ArchiveDatabase);
    out.checkStatus();
}

namespace {

// The file's SHA-256.
template <typename Stream>
QByteArray writeSingleFile(const QString &path, uint16_t version, const QByteArray &callerData,
                           const std::function<void(OutStream &)> &body)
{
    Stream out(version);
    out.open(path, &callerData);
    body(out);
    // The file is closed before the digest is asked for, so that it covers everything written. If
    // body throws, neither step is reached.
    out.close();
    return out.digest();
}

// The file's SHA-256.
QByteArray writeIndexFile(const QString &path, const QByteArray &callerData, const QUuid &guid, const QStringList &parts)
{
    DigestingSaveFile file;
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("Unable to open file");
    QDataStream out(&file);
    // The count is given a fixed width of 32 bits because the reader takes a quint32, whatever
    // type size() returns.
    out << callerData << guid << quint32(parts.size());
    for (const QString &part : parts)
        out << part;
    // The order matters: after a failed write the commit is not attempted, so a partial index does
    // not become the file at this path.
    if (out.status() != QDataStream::Ok || !file.commit())
        throwWriteFailure(file.failureReason());
    return file.digest();
}

} // namespace

// Folder steps belong to no single array, so the hook gets NoStoredId in place of an array id. The
// returned function holds this and must not outlive the database.
FolderCommit::StepHook Database::folderStepHook() const
{
    if (!m_saveFaultHook)
        return {};
    return [this](uint32_t file) { m_saveFaultHook(NoStoredId, file); };
}

void Database::writeFolder(const QString &folderPath, const QUuid &guid, uint16_t version, bool force,
                           PartDigests *written)
{
    // The result of mkpath is not needed: the next test also catches a path that is taken by
    // something other than a folder.
    QDir().mkpath(folderPath);
    if (!QFileInfo(folderPath).isDir())
        fail(7);
    // The new files go to a staging folder; only its commit replaces the show's files, so
    // that a save cut short at any file leaves the old show or the new one, never a mix.
    const FolderCommit commit(QDir(folderPath), m_indexFileName);
    // An earlier save that was cut short is settled before a new staging folder is begun, so the
    // remains of two saves do not mix.
    commit.recover(folderStepHook());
    const QDir staging = commit.beginStaging();
    try {
        PartDigests staged;
        for (uint32_t arrayId : m_tableOrder)
            m_arrays[arrayId]->write(nullptr, version, staging, force, &staged);
        // Written after the arrays, because its list of parts depends on what they have put into
        // staging.
        staged[m_indexFileName] = writeIndexFile(staging.filePath(m_indexFileName), m_callerData, guid,
                                                  partsAfterSave(folderPath, staging));
        // A commit refused before its commit point leaves no staging folder behind either;
        // past that point there is none left to drop.
        commit.commit(folderStepHook());
        // The committed files keep their paths in the folder.
        if (written)
            written->insert(staged.begin(), staged.end());
    } catch (...) {
        commit.dropStaging();
        throw;
    }
}

// Call this after a save has succeeded. The marks tell the next save which slots to write, and
// clearing them too early would lose those changes.
void Database::forgetSavedChanges()
{
    for (uint32_t arrayId : m_tableOrder)
        m_arrays[arrayId]->m_changed = Pylon::bitvector();
}

// Opening picks the reader by the suffix, so a file written in the other form under this name
// could not be read back.
void Database::checkSingleFileSuffix(const QString &path, bool binary) const
{
    if (QFileInfo(path).suffix() != (binary ? m_binarySuffix : m_textSuffix))
        fail(7);
}

void Database::save(bool force)
{
    if (!m_initialised)
        fail(4);
    Pylon::RecursiveMutexLocker lock(&m_fileLock);
    if (m_dirty || force) {
        // Tested before anything is written. overwriteChangedFile is the way past it when the
        // other program's version is to be replaced.
        if (changedOnDisk())
            throw archive_exception(7, NoStoredId, NoStoredId, m_id,
                                    "The show file was replaced or removed by another program");
        PartDigests written;
        try {
            if (m_singleFile) {
                auto body = [&](OutStream &out) { writeDatabase(out, m_dbGuid); };
                written[QString()] = m_binary
                    ? writeSingleFile<BinaryOutStream>(m_path, m_version, m_callerData, body)
                    : writeSingleFile<TextOutStream>(m_path, m_version, m_callerData, body);
            } else {
                // The force given to save only gets past the dirty test; the arrays receive false
                // here, while writeCopy passes true.
                writeFolder(m_path, m_dbGuid, m_version, false, &written);
            }
        } catch (const archive_exception &) {
            // Passed on unchanged, so its own code and ids survive; the handler below would
            // replace them with code 7.
            throw;
        } catch (const std::runtime_error &e) {
            throw archive_exception(7, NoStoredId, NoStoredId, m_id, e.what());
        }
        // Comes after the writing, as the stamps must be those of the new files. A failed save
        // skips it and leaves the old records in place.
        noteWrittenParts(written);
        // Only now: a save that failed must write the same slots again.
        forgetSavedChanges();
    }
    m_dirty = false;
}

// Writes a copy and leaves the open show attached to its own path, format and noted disk state;
// saveAs is the variant that moves over to the new file.
QUuid Database::saveTo(const QString &path, uint16_t version, int format, int layout, bool keepGuid)
{
    return writeCopy(path, version, format, layout, keepGuid, nullptr);
}

// For format, 0 keeps the show's own, 1 is binary and other values are text. For layout, 0 keeps
// the show's own, 1 is a single file and other values are a folder. Returns the id written, which
// is a new one unless keepGuid is set.
QUuid Database::writeCopy(const QString &path, uint16_t version, int format, int layout, bool keepGuid,
                          PartDigests *written)
{
    Pylon::RecursiveMutexLocker lock(&m_fileLock);
    const bool singleFile = layout == 0 ? m_singleFile : layout == 1;
    QUuid guid = keepGuid ? m_dbGuid : QUuid::createUuid();
    // The folder reader refuses an index without an id, so a show that never had one
    // (written by a tool without being opened) gets one rather than an unopenable folder.
    if (!singleFile && guid.isNull())
        guid = QUuid::createUuid();
    const bool binary = format == 0 ? m_binary : format == 1;
    const uint16_t savedVersion = m_version;
    // writeDatabase takes the version from this member rather than from an argument, so it is
    // switched for the length of the copy. RestoreVersion puts it back on return and on an
    // exception.
    m_version = version;
    struct RestoreVersion {
        Database &database;
        uint16_t version;
        ~RestoreVersion() { database.m_version = version; }
    } restoreVersion{*this, savedVersion};

    if (singleFile) {
        checkSingleFileSuffix(path, binary);
        auto body = [&](OutStream &out) { writeDatabase(out, guid); };
        const QByteArray digest = binary ? writeSingleFile<BinaryOutStream>(path, version, m_callerData, body)
                                         : writeSingleFile<TextOutStream>(path, version, m_callerData, body);
        if (written)
            (*written)[QString()] = digest;
    } else {
        const QFileInfo info(path);
        // A folder copy goes to a new path or an empty folder. Hidden and system entries count
        // too, so a folder that merely looks empty is refused.
        if (info.isDir() && !QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                                  | QDir::System).isEmpty())
            fail(7);
        if (info.exists() && !info.isDir())
            fail(7);
        // Must stay alive until writeFolder returns, since the arrays choose their file form by
        // these flags.
        FormatOverride formats(*this, binary);
        writeFolder(path, guid, version, true, written);
    }
    return guid;
}

// Writes the copy first and moves the database over to it afterwards, so an exception from
// writeCopy leaves the show on its old file. The file lock is recursive, which lets writeCopy take
// it again.
void Database::saveAs(const QString &path, uint16_t version, int format, int layout)
{
    Pylon::RecursiveMutexLocker lock(&m_fileLock);
    PartDigests written;
    const QUuid guid = writeCopy(path, version, format, layout, false, &written);
    m_dbGuid = guid;
    m_path = path;
    if (format != 0)
        m_binary = format == 1;
    if (layout != 0)
        m_singleFile = layout == 1;
    // FormatOverride has put the old flags back by now, so the chosen format is set again here,
    // this time to stay. Runtime arrays are left out, as they are there.
    if (!m_singleFile) {
        // The arrays' files now have the chosen format.
        for (uint32_t arrayId : m_tableOrder) {
            ArchiveArray &a = *m_arrays[arrayId];
            if (!a.isRuntime())
                a.setFlags((a.flags() & SlotsPerFileMask) | (m_binary ? BinaryFilesFlag : TextFilesFlag));
        }
    }
    // writeCopy restored the former version on its way out; from here on saves use the new one.
    m_version = version;
    // Everything at the new path is what was just written.
    m_diskParts.clear();
    // Set before the call: for a folder with no known state noteWrittenParts would read and digest
    // the parts from disk instead of using the digests at hand.
    m_diskStampKnown = true;
    noteWrittenParts(written);
    forgetSavedChanges();
    m_dirty = false;
}

// ------------------------------------------------------------------ single-object files

bool FileObjectPtr::save(const ObjectPtr &handle, const QString &path, bool binary, uint16_t version)
{
    // The same steps serve both stream types, so the binary and text forms cannot drift apart.
    // load reads them back in this order: tag, object, end tag.
    auto body = [&](OutStream &out) {
        out.beginTag(TypeCode::ArchiveFileObjectPtr, QStringLiteral("FileObjectPtr"), true);
        writeObject(out, handle.get());
        out.checkStatus();
        out.endTag(TypeCode::ArchiveFileObjectPtr);
    };
    // Runtime errors from opening, writing or closing become false, so the caller learns that the
    // save failed but not why. Other exceptions pass through.
    try {
        if (binary) {
            BinaryOutStream out(version);
            out.open(path);
            body(out);
            out.close();
        } else {
            TextOutStream out(version);
            out.open(path);
            body(out);
            out.close();
        }
    } catch (const std::runtime_error &) {
        return false;
    }
    return true;
}

ObjectPtr FileObjectPtr::load(const QString &path, bool binary, uint16_t version)
{
    // Also turns away folders and pipes, so the streams below are given regular files or links to
    // them.
    if (!QFileInfo(path).isFile())
        return ObjectPtr();
    auto body = [](InStream &in) {
        in.beginTag(TypeCode::ArchiveFileObjectPtr, QStringLiteral("FileObjectPtr"));
        std::unique_ptr<ObjectBase> object = readObject(in);
        in.checkStatus();
        in.endTag(TypeCode::ArchiveFileObjectPtr);
        return object;
    };
    try {
        std::unique_ptr<ObjectBase> object;
        if (binary) {
            BinaryInStream in;
            in.open(path, version);
            object = body(in);
        } else {
            TextInStream in;
            in.open(path, version);
            object = body(in);
        }
        // Ownership moves from the unique_ptr to the returned handle; the object belongs to no
        // database array at this point.
        return ObjectPtr(std::move(object), 0, 0);
    } catch (const std::runtime_error &) {
        // A damaged file gives the same empty handle as a missing one; a caller that must tell
        // them apart has to look at the path itself.
        return ObjectPtr();
    }
}

} // namespace Archive
