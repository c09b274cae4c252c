#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class QIODevice;
struct archive;

namespace Pylon {

class ProgressReporter;

// Reads (and opens for writing) tar, gzip-compressed tar, ZIP and 7-Zip archives over any
// QIODevice. The caller owns and closes the device.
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

    // False when already open, for an unknown mode or format, or when the archive cannot
    // be opened. Writing with a compression the format does not offer is a programming error.
    bool open(int mode, QIODevice *device, int format, int compression = DefaultCompression);

    // What one extract() call may write; a small archive can inflate without bound.
    struct ExtractionLimits {
        uint64_t maxTotalBytes = uint64_t(4) << 30; // file data, over all entries
        uint64_t maxEntries = 100000;               // folders and files
    };
    void setExtractionLimits(const ExtractionLimits &limits) { m_limits = limits; }
    const ExtractionLimits &extractionLimits() const { return m_limits; }

    // Extracts every folder and regular file below `target`. Links and special files are
    // skipped. An entry whose name would lead outside `target`, an entry whose data
    // differs from the size its header gives, or going past a limit ends the extraction
    // with false and errorString() set; the files and folders this call made are removed.
    bool extract(const QString &target);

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
    std::unique_ptr<State> m_state;
    struct archive *m_archive = nullptr;
    int m_mode = Read;
    QString m_lastError;
    ExtractionLimits m_limits;
};

} // namespace Pylon
