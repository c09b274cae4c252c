#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QIODevice;
struct archive;
struct archive_entry;

namespace Pylon {

class ProgressReporter;

// Reads tar, gzip-compressed tar and ZIP archives, and writes those and 7-Zip archives, over
// any QIODevice. The caller owns and closes the device.
class FileArchive
{
public:
    enum Mode { Read = 0, Write = 1 };
    enum Format { TarGzip = 0, Tar = 1, Zip = 2, SevenZip = 3 };
    enum Compression { DefaultCompression = 0, NoCompression = 1 };

    FileArchive();
    ~FileArchive();
    FileArchive(const FileArchive &) = delete;
    FileArchive &operator=(const FileArchive &) = delete;

    // False when already open, for an unknown mode or format, for reading 7-Zip, or when the
    // archive cannot be opened. Writing with a compression the format does not offer is a
    // programming error.
    bool open(int mode, QIODevice *device, int format, int compression = DefaultCompression);

    // What one extract() or survey() call may take; a small archive can inflate without bound,
    // and each folder level makes every entry below it dearer to place.
    struct ExtractionLimits {
        uint64_t maxTotalBytes = uint64_t(4) << 30; // file data, over all entries
        uint64_t maxEntries = 100000;               // folders and files
        uint32_t maxDepth = 64;                     // parts of an entry's name: "a/b/c" has three
    };
    void setExtractionLimits(const ExtractionLimits &limits) { m_limits = limits; }
    const ExtractionLimits &extractionLimits() const { return m_limits; }

    // Extracts every folder and regular file below `target`. Links and special files are
    // skipped. An entry whose name would lead outside `target`, a link that carries data, a
    // sparse entry, an entry whose data differs from the size its header gives, or going past
    // a limit ends the extraction with false and errorString() set; the files and folders this
    // call made are removed.
    bool extract(const QString &target);

    // Reads every entry as extract() does and writes nothing: the same names, limits and data
    // lengths end the reading with false and errorString() set, so a caller can refuse an
    // archive before extracting any of it. The data of each regular file whose name (cleaned)
    // `keep` takes is put in `kept` under that name, cut after `keepLimit` + 1 bytes so that a
    // caller can tell a longer file; a later entry of the same name replaces it, as on disk.
    bool survey(const std::function<bool(const QString &name)> &keep = {},
                std::map<QString, QByteArray> *kept = nullptr, uint64_t keepLimit = 0);

    // The entries whose headers the last extract() or survey() read, the one that ended it
    // included.
    uint64_t entriesRead() const { return m_entriesRead; }

    // Writing: adds a regular file or a whole folder under `name` (the path's own file name
    // when empty). False when not open for writing, or the path is neither. Links are never
    // followed: a link given or met inside a folder is left out.
    bool add(const QString &path, const QString &name = QString());
    // Entry name: prefix + "/" when the prefix is not empty, then the name, else the path's
    // file name. A file that cannot be read whole fails the entry.
    bool addFile(const QString &path, const QString &prefix, const QString &name);
    // The folder's entry, then its files and folders below it; the first that fails ends
    // the walk with false.
    bool addDirectory(const QString &path, const QString &prefix, const QString &name);

    // True when closing succeeded, and when nothing was open.
    bool close();

    bool isOpen() const { return m_archive != nullptr; }
    void setProgressReporter(ProgressReporter *reporter);
    // The libarchive error text of the last failure, if any.
    QString errorString() const;

    static bool formatSupportsCompressionMode(int format, int compression);

    // Device, origin and buffer shared with the libarchive callbacks.
    struct State;

private:
    enum class EntryStep { Entry, Skip, End, Fault };
    // The next header, checked as every read checks it: the entry limit, links (skipped, or
    // refused when they carry data), sparse entries (refused), names that lead outside the
    // target, the depth limit.
    EntryStep nextEntry(struct archive_entry **entry, QString *name, bool report);
    // Whether the data the header declares still fits the limit on all data; if so it is
    // added to `totalBytes`, so that declared sizes add up before any data is read.
    bool declaredSizeFits(struct archive_entry *entry, const QString &name, uint64_t &totalBytes);
    // The entry's data in blocks to `sink`, checked against the size its header gives (more or
    // less ends the reading), or against the limit on all data where it gives none; false with
    // errorString() set, or when the sink refuses a block.
    bool readEntryData(struct archive_entry *entry, const QString &name, uint64_t &totalBytes,
                       std::vector<char> &buffer, const std::function<bool(const char *, size_t)> &sink);

    std::unique_ptr<State> m_state;
    struct archive *m_archive = nullptr;
    int m_mode = Read;
    QString m_lastError;
    ExtractionLimits m_limits;
    uint64_t m_entriesRead = 0;
};

} // namespace Pylon
