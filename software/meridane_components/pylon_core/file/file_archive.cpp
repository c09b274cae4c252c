/*
 * Moves files between the file system and an archive on a QIODevice, with libarchive calling back
 * for each block it reads, writes or seeks. open() comes first and fixes the mode. Reading then
 * runs through extract() or survey(), which both take headers from nextEntry() and data from
 * readEntryData(), so the same limits govern both. Writing runs through add(), which walks folders
 * recursively. The archive handle, mode, limits and last error are shared by these methods, while
 * the callbacks see only the State block. close() ends the session and is needed before another
 * open().
 */
#include "pylon_core/file/file_archive.h"

#include "pylon_core/log/debug_print.h"
#include "pylon_core/platform/os_platform.h"
#include "pylon_core/progress/progress_reporter.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace Pylon {

// The owner passes the raw address of this block to libarchive in open(), so it has to stay in
// place until the handle is freed.
struct FileArchive::State {
    QIODevice *device = nullptr;
    qint64 origin = 0;          // device position when the archive was opened
    // readCallback() lends this buffer to libarchive, and the next read overwrites it.
    char buffer[1024];
    ProgressReporter *reporter = nullptr;
};

namespace {

constexpr int kDeviceNotOpen = 9; // EBADF

// Runs inside the libarchive open call and opens nothing itself: the caller must have opened the
// device already. A fatal result here makes FileArchive::open() fail with this text.
int openCallback(struct archive *a, void *clientData)
{
    auto *state = static_cast<FileArchive::State *>(clientData);
    if (!state->device || !state->device->isOpen()) {
        archive_set_error(a, kDeviceNotOpen, "IO device isn't open");
        return ARCHIVE_FATAL;
    }
    return ARCHIVE_OK;
}

// Fills the shared buffer and returns the byte count. A count of 0 tells libarchive that the data
// has ended, so it must not stand for an error; those return -1.
la_ssize_t readCallback(struct archive *a, void *clientData, const void **buffer)
{
    auto *state = static_cast<FileArchive::State *>(clientData);
    *buffer = state->buffer;
    const qint64 n = state->device->read(state->buffer, sizeof state->buffer);
    if (n < 0) {
        archive_set_error(a, errno, "IO device read error");
        return -1;
    }
    return static_cast<la_ssize_t>(n);
}

la_ssize_t writeCallback(struct archive *a, void *clientData, const void *buffer, size_t length)
{
    auto *state = static_cast<FileArchive::State *>(clientData);
    const qint64 n = state->device->write(static_cast<const char *>(buffer), static_cast<qint64>(length));
    if (n < 0) {
        archive_set_error(a, errno, "IO device write error");
        return -1;
    }
    // The device may take fewer bytes than offered; libarchive uses this count to offer the rest
    // again.
    return static_cast<la_ssize_t>(n);
}

// Offsets are in the archive's own coordinates: 0 is where the archive starts on the
// device, so an archive that follows other data on the device reads correctly.
la_int64_t seekCallback(struct archive *a, void *clientData, la_int64_t offset, int whence)
{
    auto *state = static_cast<FileArchive::State *>(clientData);
    QIODevice *device = state->device;
    // `base` and `target` are device positions, while `offset` and the result count from the
    // archive's start. With an origin of 100, SEEK_SET with offset 20 seeks the device to 120 and
    // returns 20.
    qint64 base = 0;
    switch (whence) {
    case SEEK_SET:
        base = state->origin;
        break;
    case SEEK_CUR:
        base = device->pos();
        break;
    case SEEK_END:
        // The archive is taken to run to the end of the device, so data stored after it would
        // count as part of it.
        base = device->size();
        if (base <= 0) {
            archive_set_error(a, EIO, "File device reported zero or negative size");
            return ARCHIVE_FATAL;
        }
        break;
    default:
        return ARCHIVE_FATAL;
    }
    const qint64 target = base + offset;
    // Positions before the origin belong to whatever precedes the archive on the device.
    if (target < state->origin) {
        archive_set_error(a, EINVAL, "Tried to seek off start of file");
        return ARCHIVE_FATAL;
    }
    // A target equal to the size is allowed, since seeking to the very end is how a reader learns
    // the length.
    if (target > device->size()) {
        archive_set_error(a, EINVAL, "Tried to seek off end of file");
        return ARCHIVE_FATAL;
    }
    if (!device->seek(target)) {
        archive_set_error(a, errno, "File seek failed");
        return ARCHIVE_FATAL;
    }
    return target - state->origin;
}

int closeCallback(struct archive *, void *)
{
    return ARCHIVE_OK; // the caller closes the device
}

// A name that stays below the target once joined to it: relative, without parent steps,
// drive letters or backslashes.
bool isSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)))
        return false;
    // Only the second character is looked at, so "C:x" is refused and so is a plain name such as
    // "a:b".
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false;
    // Whole parts are compared: "a..b/c" passes, while "a/../b" is refused even though it would
    // resolve below the target.
    const QStringList parts = name.split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral(".."));
}

// Compares text only, so both paths must already be cleaned or canonical. The added slash keeps
// "/data/show2" from counting as inside "/data/show"; a root of "/" has its slash already and
// would otherwise become "//".
bool isInside(const QString &path, const QString &root)
{
    return path == root || path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

// Whether making `path` would create anything outside `canonicalRoot`: the deepest part
// of it that exists already must resolve inside the root (a folder link planted in the
// target would otherwise carry new folders and files elsewhere).
bool staysInside(const QString &path, const QString &canonicalRoot)
{
    // Climbs until something is there. exists() follows links and is false for a dangling one,
    // hence the separate link test: the climb stops at such a link, its canonical path is empty
    // and the path is refused. The last condition ends the loop at the top of the tree, where a
    // path is its own parent.
    QFileInfo existing(path);
    while (!existing.exists() && !existing.isSymLink() && existing.filePath() != existing.path())
        existing = QFileInfo(existing.path());
    const QString resolved = existing.canonicalFilePath();
    return !resolved.isEmpty() && isInside(resolved, canonicalRoot);
}

QString tooLarge(uint64_t limit, const QString &name)
{
    // The name is filled in last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("Archive would write more than %1 bytes (at %2); nothing was extracted").arg(limit).arg(name);
}

// What one extraction made, taken back unless the extraction completes: a failed one
// leaves the target as it found it, apart from files it overwrote.
class ExtractionRecord
{
public:
    ExtractionRecord() = default;
    ExtractionRecord(const ExtractionRecord &) = delete;
    ExtractionRecord &operator=(const ExtractionRecord &) = delete;
    // Runs on every return from extract(). Files go first and folders in reverse order of making,
    // because rmdir needs each folder empty before its parent can go.
    ~ExtractionRecord()
    {
        if (m_kept)
            return;
        for (auto it = m_files.crbegin(); it != m_files.crend(); ++it)
            QFile::remove(*it);
        for (auto it = m_folders.crbegin(); it != m_folders.crend(); ++it)
            QDir().rmdir(*it); // only when empty: a folder someone else filled stays
    }

    // Like mkpath, noting each folder it creates.
    bool makeFolders(const QString &folder)
    {
        // Collects the missing levels from the inside out, prepending so that parents come first.
        // With only "/t" present, "/t/a/b" gives "/t/a", then "/t/a/b". A link ends the climb even
        // when it dangles, so it is not taken for a missing folder.
        QStringList missing;
        QString path = folder;
        for (QFileInfo info(path); !info.exists() && !info.isSymLink(); info = QFileInfo(path)) {
            missing.prepend(path);
            const QString parent = info.path();
            // At the top of the tree path() returns the path itself, and the climb would not end.
            if (parent == path)
                break;
            path = parent;
        }
        for (const QString &path : qAsConst(missing)) {
            // A failed mkdir is accepted when a folder stands there by now, for example one that
            // another process made in the meantime.
            if (!QDir().mkdir(path) && !QFileInfo(path).isDir())
                return false;
            m_folders << path;
        }
        // Catches the case where nothing was missing but the path is a file or a dangling link.
        return QFileInfo(folder).isDir();
    }
    void madeFile(const QString &path) { m_files << path; }
    void keep() { m_kept = true; }

private:
    QStringList m_folders;
    QStringList m_files;
    bool m_kept = false;
};

} // namespace

FileArchive::FileArchive() : m_state(std::make_unique<State>()) {}

// The handle is closed while m_state still exists, because finishing a written archive calls
// writeCallback() with it. The device must therefore still be there too. The result is lost here,
// so a writer that needs to know whether the archive is complete calls close() itself.
FileArchive::~FileArchive()
{
    close();
}

void FileArchive::setProgressReporter(ProgressReporter *reporter)
{
    // Only the pointer is kept, so the reporter has to outlive the reading that uses it; null
    // turns reporting off.
    m_state->reporter = reporter;
}

QString FileArchive::errorString() const
{
    return m_lastError;
}

bool FileArchive::formatSupportsCompressionMode(int format, int compression)
{
    if (format < TarGzip || format > SevenZip)
        return false;
    // NoCompression means gzip at level 0, so it applies to TarGzip alone; a plain Tar takes
    // DefaultCompression.
    return compression == DefaultCompression || (compression == NoCompression && format == TarGzip);
}

bool FileArchive::open(int mode, QIODevice *device, int format, int compression)
{
    // Opening twice is refused before anything is changed, so the archive already open carries on.
    if (m_archive || (mode != Read && mode != Write) || !device)
        return false;
    m_state->device = device;
    // The archive starts wherever the device stands now; seekCallback() measures from here.
    m_state->origin = device->pos();
    m_mode = mode;
    m_lastError.clear();

    if (mode == Read) {
        m_archive = archive_read_new();
        int result = ARCHIVE_OK;
        // Only the requested format is enabled, so an archive of another kind fails instead of
        // being detected. Results other than ARCHIVE_OK, warnings included, stop the setup.
        switch (format) {
        case TarGzip:
            result = archive_read_support_filter_gzip(m_archive);
            if (result == ARCHIVE_OK)
                result = archive_read_support_format_tar(m_archive);
            break;
        case Tar: result = archive_read_support_format_tar(m_archive); break;
        case Zip: result = archive_read_support_format_zip(m_archive); break;
        case SevenZip:
            // The 7-Zip reader loads a link's target whole while it reads the header, before
            // any limit can refuse the entry: a small archive can hold a target of gigabytes.
            archive_read_free(m_archive);
            m_archive = nullptr;
            m_lastError = QStringLiteral("7-Zip archives are not read: their links are loaded before they can be refused");
            return false;
        default:
            archive_read_free(m_archive);
            m_archive = nullptr;
            return false;
        }
        // Has to be set before the archive is opened. The ZIP reader seeks to the central
        // directory at the end of the archive.
        if (result == ARCHIVE_OK)
            result = archive_read_set_seek_callback(m_archive, &seekCallback);
        if (result == ARCHIVE_OK)
            result = archive_read_open(m_archive, m_state.get(), &openCallback, &readCallback, &closeCallback);
        // The error text belongs to the handle, so it is copied before close() frees it.
        if (result != ARCHIVE_OK) {
            m_lastError = QString::fromUtf8(archive_error_string(m_archive));
            close();
            return false;
        }
        return true;
    }

    // The default case of the switch below writes 7-Zip, so a format outside the enum has to be
    // stopped here.
    PYLON_ASSERT(formatSupportsCompressionMode(format, compression));
    m_archive = archive_write_new();
    int result = ARCHIVE_OK;
    switch (format) {
    case TarGzip:
        result = archive_write_add_filter_gzip(m_archive);
        if (result == ARCHIVE_OK)
            result = archive_write_set_format_gnutar(m_archive);
        // Level 0 still writes a gzip stream, only with stored data, so the result opens as
        // TarGzip like any other.
        if (result == ARCHIVE_OK && compression == NoCompression)
            result = archive_write_set_filter_option(m_archive, "gzip", "compression-level", "0");
        break;
    case Tar: result = archive_write_set_format_gnutar(m_archive); break;
    case Zip: result = archive_write_set_format_zip(m_archive); break;
    default: result = archive_write_set_format_7zip(m_archive); break;
    }
    // A value of 1 turns off padding of the last block, so the output stops at the last byte the
    // format itself writes.
    if (result == ARCHIVE_OK)
        result = archive_write_set_bytes_in_last_block(m_archive, 1);
    if (result == ARCHIVE_OK)
        result = archive_write_open(m_archive, m_state.get(), &openCallback, &writeCallback, &closeCallback);
    if (result != ARCHIVE_OK) {
        m_lastError = QString::fromUtf8(archive_error_string(m_archive));
        close();
        return false;
    }
    return true;
}

// Entry and Skip let the caller go on, End and Fault finish its loop. The entry belongs to the
// archive handle and is reused by the next call, so callers must not free or keep it. Data the
// caller leaves unread is passed over by the next header read.
FileArchive::EntryStep FileArchive::nextEntry(struct archive_entry **entry, QString *name, bool report)
{
    const int result = archive_read_next_header(m_archive, entry);
    if (result == ARCHIVE_EOF)
        return EntryStep::End;
    // A warning is treated as a fault too, so no entry is used whose header was read only in part.
    if (result != ARCHIVE_OK) {
        m_lastError = QString::fromUtf8(archive_error_string(m_archive));
        return EntryStep::Fault;
    }
    if (report && m_state->reporter)
        m_state->reporter->advance(1);
    // Skipped entries count as well. With a limit of 100000, the header numbered 100001 is the one
    // that faults.
    if (++m_entriesRead > m_limits.maxEntries) {
        m_lastError = QStringLiteral("Archive holds more than %1 entries; nothing was extracted").arg(m_limits.maxEntries);
        return EntryStep::Fault;
    }

    // The UTF-8 form is null when the stored name cannot be converted; the raw bytes are then
    // decoded instead. With neither, the name is empty and isSafeEntryName() refuses it.
    const char *rawName = archive_entry_pathname_utf8(*entry);
    if (!rawName)
        rawName = archive_entry_pathname(*entry);
    *name = QString::fromUtf8(rawName ? rawName : "");
    // A hard link can carry the type of a regular file, so the type alone does not reveal it.
    const auto type = archive_entry_filetype(*entry);
    const bool link = type == AE_IFLNK || archive_entry_hardlink(*entry);
    // A link's data would be read (or skipped, which inflates it all the same) without counting
    // towards any limit; no real archive has a link carry any.
    if (link && archive_entry_size_is_set(*entry) != 0 && archive_entry_size(*entry) != 0) {
        m_lastError = QStringLiteral("Archive link entry carries data: %1").arg(*name);
        return EntryStep::Fault;
    }
    if (type != AE_IFDIR && type != AE_IFREG)
        return EntryStep::Skip; // links, devices, pipes
    if (link)
        return EntryStep::Skip; // a hard link is a link too
    // Known from the header alone: refused before any of its data is read, rather than for the
    // data its map leaves out.
    if (archive_entry_sparse_count(*entry) > 0) {
        m_lastError = QStringLiteral("Archive entry is stored sparse, which is not read: %1").arg(*name);
        return EntryStep::Fault;
    }

    // Comes after the skips, so a link or device with such a name is passed over and does not end
    // the reading.
    if (!isSafeEntryName(*name)) {
        debugPrint("Refusing archive entry outside the target: %s\n", qUtf8Printable(*name));
        m_lastError = QStringLiteral("Archive entry leads outside the target folder: %1").arg(*name);
        return EntryStep::Fault;
    }
    // Counted before any folder of it is made: placing an entry checks every level above it.
    if (uint64_t(QDir::cleanPath(*name).count(QLatin1Char('/'))) + 1 > m_limits.maxDepth) {
        // A cleaned "a/b/c" has two slashes and counts as three levels; with a limit of 64, a name
        // of 65 parts ends here.
        m_lastError = QStringLiteral("Archive entry lies more than %1 levels deep: %2").arg(m_limits.maxDepth).arg(*name);
        return EntryStep::Fault;
    }
    return EntryStep::Entry;
}

bool FileArchive::declaredSizeFits(struct archive_entry *entry, const QString &name, uint64_t &totalBytes)
{
    // Without a declared size nothing is added here; readEntryData() then counts the bytes as they
    // arrive.
    if (archive_entry_size_is_set(entry) == 0)
        return true;
    const uint64_t declared = uint64_t(std::max<la_int64_t>(0, archive_entry_size(entry)));
    // Relies on `totalBytes` never exceeding the limit, so the subtraction cannot wrap, whereas
    // adding a huge declared size could. With a limit of 100 and 70 counted, 30 more fits and 31
    // does not.
    if (declared <= m_limits.maxTotalBytes - totalBytes) {
        totalBytes += declared;
        return true;
    }
    m_lastError = tooLarge(m_limits.maxTotalBytes, name);
    return false;
}

bool FileArchive::readEntryData(struct archive_entry *entry, const QString &name, uint64_t &totalBytes,
                                std::vector<char> &buffer, const std::function<bool(const char *, size_t)> &sink)
{
    const bool sizeKnown = archive_entry_size_is_set(entry) != 0;
    const uint64_t declared = sizeKnown ? uint64_t(std::max<la_int64_t>(0, archive_entry_size(entry))) : 0;
    uint64_t entryBytes = 0;
    for (;;) {
        // `buffer` must not be empty: a request for 0 bytes would return 0 and look like the end
        // of the entry.
        const la_ssize_t n = archive_read_data(m_archive, buffer.data(), buffer.size());
        if (n == 0) {
            // A damaged archive can end an entry before the size its header gives.
            if (sizeKnown && entryBytes < declared) {
                m_lastError = QStringLiteral("Archive entry holds less data than its header gives: %1").arg(name);
                return false;
            }
            return true;
        }
        // Negative results include libarchive's warning and retry codes; each of them ends the
        // reading.
        if (n < 0) {
            m_lastError = QString::fromUtf8(archive_error_string(m_archive));
            return false;
        }
        entryBytes += uint64_t(n);
        // Checked before the block reaches the sink, so the sink never receives more than the
        // header declared.
        if (sizeKnown && entryBytes > declared) {
            m_lastError = QStringLiteral("Archive entry holds more data than its header gives: %1").arg(name);
            return false;
        }
        // What the header gives was counted with it.
        if (!sizeKnown) {
            // The same subtraction as in declaredSizeFits(), applied block by block because the
            // final size is unknown.
            if (uint64_t(n) > m_limits.maxTotalBytes - totalBytes) {
                m_lastError = tooLarge(m_limits.maxTotalBytes, name);
                return false;
            }
            totalBytes += uint64_t(n);
        }
        // A refusing sink sets the error text itself, as the one in extract() does.
        if (!sink(buffer.data(), size_t(n)))
            return false;
    }
}

bool FileArchive::extract(const QString &target)
{
    if (!m_archive || m_mode != Read)
        return false;
    ProgressReporter *reporter = m_state->reporter;
    if (reporter)
        reporter->pushIndeterminateRange(0);
    ProgressScope scope(reporter);

    // Absolute and cleaned, as isInside() compares text.
    const QString root = QDir::cleanPath(QDir(target).absolutePath());
    // From here on each early return takes back what was made, the target folder included when
    // this call created it.
    ExtractionRecord record;
    if (!record.makeFolders(root))
        return false;
    // Asked only now because canonicalFilePath() is empty for a path that does not exist.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    std::vector<char> buffer(64 * 1024);
    uint64_t totalBytes = 0;
    // The entry and byte limits apply to each call, so both counts start again from zero.
    m_entriesRead = 0;

    for (;;) {
        struct archive_entry *entry = nullptr;
        QString name;
        const EntryStep step = nextEntry(&entry, &name, true);
        if (step == EntryStep::End) {
            // Reaching the end of the archive is the only way out that keeps the extracted files.
            record.keep();
            return true;
        }
        if (step == EntryStep::Fault)
            return false;
        if (step == EntryStep::Skip)
            continue;

        const auto type = archive_entry_filetype(entry);
        const QString path = QDir::cleanPath(root + QLatin1Char('/') + name);
        // Checks the joined path once more, independently of the name rules in nextEntry().
        if (!isInside(path, root)) {
            debugPrint("Refusing archive entry outside the target: %s\n", qUtf8Printable(name));
            m_lastError = QStringLiteral("Archive entry leads outside the target folder: %1").arg(name);
            return false;
        }

        const QString folder = type == AE_IFDIR ? path : QFileInfo(path).path();
        // Must come before makeFolders(), which would otherwise create folders through a link that
        // leads out of the target.
        if (!staysInside(folder, canonicalRoot)) {
            debugPrint("Refusing archive entry outside the target: %s\n", qUtf8Printable(name));
            return false;
        }
        if (!record.makeFolders(folder))
            return false;
        // Folders keep the permissions they were made with; the archive's mode is applied to files
        // only.
        if (type == AE_IFDIR)
            continue;
        // Checked again once made, in case a link appeared in between.
        if (!isInside(QFileInfo(folder).canonicalFilePath(), canonicalRoot)) {
            debugPrint("Refusing archive entry outside the target: %s\n", qUtf8Printable(name));
            return false;
        }
        // Counted before the file is created, so an entry that declares too much does not touch an
        // existing file of that name.
        if (!declaredSizeFits(entry, name, totalBytes))
            return false;
        // Has to be asked before the file is created. The record deletes its files on failure, so
        // one that was there before must not be listed.
        const bool existed = QFileInfo::exists(path);
        const QByteArray nativePath = QFile::encodeName(path);
        const int fd = Platform::createFileNoFollow(nativePath.constData());
        if (fd < 0)
            return false;
        if (!existed)
            record.madeFile(path);
        // `fd` is open from here until closeFile(), so the outcome is held in `copied` instead of
        // returning at once, which would leak the descriptor.
        const bool copied = readEntryData(entry, name, totalBytes, buffer, [&](const char *block, size_t n) {
            // writeAll() gives 0 on success, else an error number for strerror().
            if (const int error = Platform::writeAll(fd, block, n)) {
                m_lastError = QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(strerror(error)));
                return false;
            }
            return true;
        });
        Platform::setFilePermissions(fd, static_cast<unsigned>(archive_entry_perm(entry)));
        // The result counts, since a write error can surface as late as the close. It is closed
        // whether or not the copy succeeded.
        const bool closed = Platform::closeFile(fd) == 0;
        if (!copied || !closed)
            return false;
    }
}

// Reads through to the end of the archive, so extracting afterwards takes a new open() with the
// device back at the start. When it returns false, `kept` may already hold entries read before the
// fault.
bool FileArchive::survey(const std::function<bool(const QString &)> &keep, std::map<QString, QByteArray> *kept,
                         uint64_t keepLimit)
{
    if (!m_archive || m_mode != Read)
        return false;
    std::vector<char> buffer(64 * 1024);
    uint64_t totalBytes = 0;
    m_entriesRead = 0;
    for (;;) {
        struct archive_entry *entry = nullptr;
        QString name;
        const EntryStep step = nextEntry(&entry, &name, false);
        if (step == EntryStep::End)
            return true;
        if (step == EntryStep::Fault)
            return false;
        if (step == EntryStep::Skip || archive_entry_filetype(entry) == AE_IFDIR)
            continue;
        if (!declaredSizeFits(entry, name, totalBytes))
            return false;
        // Names are compared and stored in cleaned form: "a//b/./c" becomes "a/b/c".
        const QString cleaned = QDir::cleanPath(name);
        QByteArray *data = nullptr;
        if (kept && keep && keep(cleaned)) {
            // Clearing matters when a name occurs twice: the later entry would otherwise be
            // appended to the earlier one.
            data = &(*kept)[cleaned];
            data->clear();
        }
        const bool read = readEntryData(entry, name, totalBytes, buffer, [&](const char *block, size_t n) {
            // With a keepLimit of 10 and 8 bytes held, a block of 20 adds min(20, 11 - 8) = 3,
            // giving 11, and later blocks add nothing. The rest is still read, so the size checks
            // cover the whole entry.
            if (data && uint64_t(data->size()) <= keepLimit)
                data->append(block, int(std::min<uint64_t>(n, keepLimit + 1 - uint64_t(data->size()))));
            return true;
        });
        if (!read)
            return false;
    }
}

namespace {

enum class PathKind { Missing, File, Folder, Other };

// What the path itself is, without following a link.
PathKind kindOf(const QString &path)
{
    struct stat info {};
    // Any lstat failure counts as Missing, a folder that may not be searched included.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return PathKind::Missing;
    if (S_ISREG(info.st_mode))
        return PathKind::File;
    if (S_ISDIR(info.st_mode))
        return PathKind::Folder;
    return PathKind::Other;
}

QString entryName(const QString &path, const QString &prefix, const QString &name)
{
    // With prefix "show" and path "/x/a.txt", an empty name gives "show/a.txt"; with an empty
    // prefix it is just "a.txt".
    const QString own = name.isEmpty() ? QFileInfo(path).fileName() : name;
    return prefix.isEmpty() ? own : prefix + QLatin1Char('/') + own;
}

using EntryPointer = std::unique_ptr<struct archive_entry, void (*)(struct archive_entry *)>;

// The caller owns the entry through the returned pointer. libarchive copies the name, so the
// temporary UTF-8 bytes may go at once. Only name, size, type and permissions are set; the
// source's times and owner are not carried over.
EntryPointer makeEntry(const QString &name, la_int64_t size, unsigned type, unsigned permissions)
{
    EntryPointer entry(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), name.toUtf8().constData());
    archive_entry_set_size(entry.get(), size);
    archive_entry_set_filetype(entry.get(), type);
    archive_entry_set_perm(entry.get(), permissions);
    return entry;
}

} // namespace

bool FileArchive::add(const QString &path, const QString &name)
{
    if (!m_archive || m_mode != Write)
        return false;
    // The empty prefix puts the entry at the top level of the archive. A path that is neither file
    // nor folder is refused before anything is written, so the archive can still take further
    // entries.
    switch (kindOf(path)) {
    case PathKind::File: return addFile(path, QString(), name);
    case PathKind::Folder: return addDirectory(path, QString(), name);
    default: return false;
    }
}

bool FileArchive::addFile(const QString &path, const QString &prefix, const QString &name)
{
    if (!m_archive || m_mode != Write || kindOf(path) != PathKind::File)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The size is fixed here and promised in the header; a file that grows during the copy is cut
    // at this length.
    const qint64 size = file.size();
    const EntryPointer entry = makeEntry(entryName(path, prefix, name), size, AE_IFREG, 0644);
    if (archive_write_header(m_archive, entry.get()) != ARCHIVE_OK) {
        m_lastError = QString::fromUtf8(archive_error_string(m_archive));
        return false;
    }
    // Streamed in blocks; the header promised `size` bytes, so a file that ends early or
    // cannot be read fails its entry rather than leaving a short copy.
    char block[8192];
    qint64 copied = 0;
    while (copied < size) {
        const qint64 n = file.read(block, qMin<qint64>(sizeof block, size - copied));
        if (n <= 0)
            return false;
        // The count must match exactly, as both an error code and a short write would leave the
        // entry incomplete.
        if (archive_write_data(m_archive, block, size_t(n)) != n) {
            m_lastError = QString::fromUtf8(archive_error_string(m_archive));
            return false;
        }
        copied += n;
    }
    return archive_write_finish_entry(m_archive) == ARCHIVE_OK;
}

bool FileArchive::addDirectory(const QString &path, const QString &prefix, const QString &name)
{
    if (!m_archive || m_mode != Write || kindOf(path) != PathKind::Folder)
        return false;
    const QString folderName = entryName(path, prefix, name);
    // The folder gets an entry of its own, ahead of its children, so an empty folder is kept as
    // well.
    const EntryPointer entry = makeEntry(folderName, 0, AE_IFDIR, 0755);
    if (archive_write_header(m_archive, entry.get()) != ARCHIVE_OK) {
        m_lastError = QString::fromUtf8(archive_error_string(m_archive));
        return false;
    }
    const QDir folder(path);
    const QStringList children = folder.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    for (const QString &child : children) {
        const QString childPath = folder.filePath(child);
        // The kind is asked again for each child, as it may have changed since the listing was
        // made.
        switch (kindOf(childPath)) {
        case PathKind::File:
            if (!addFile(childPath, folderName, QString()))
                return false;
            break;
        case PathKind::Folder:
            // The name so far becomes the prefix one level down: "show", then "show/cues", then
            // "show/cues/a.txt". An empty name makes the child use its own.
            if (!addDirectory(childPath, folderName, QString()))
                return false;
            break;
        case PathKind::Missing:
            return false; // gone while we walked
        case PathKind::Other:
            break; // links, sockets, pipes and devices are not part of a show
        }
    }
    return true;
}

bool FileArchive::close()
{
    if (!m_archive)
        return true;
    bool ok = false;
    if (m_mode == Read) {
        ok = archive_read_free(m_archive) == ARCHIVE_OK;
    } else {
        // Closing writes what is still outstanding, such as the ZIP central directory, through
        // writeCallback(), so the device must still be open. The handle is freed even when this
        // fails.
        ok = archive_write_close(m_archive) == ARCHIVE_OK;
        archive_write_free(m_archive);
    }
    // A null handle is what marks the object as closed: close() may be repeated and open() works
    // again.
    m_archive = nullptr;
    return ok;
}

} // namespace Pylon
