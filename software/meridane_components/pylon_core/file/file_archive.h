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

    // Extracts every folder and regular file below `target`. Links and special files are
    // skipped; an entry whose name would lead outside `target` ends the extraction with false.
    bool extract(const QString &target);

    // Bounds what one extract may write: the bytes of all files, each entry counting at
    // least one 512-byte block so that a flood of empty entries is bounded too. Passing
    // the bound ends the extraction with false. 0 (the default) means no bound.
    void setExtractLimit(uint64_t totalBytes) { m_extractLimit = totalBytes; }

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
    bool chargeExtractBudget(uint64_t bytes, uint64_t *written);

    std::unique_ptr<State> m_state;
    struct archive *m_archive = nullptr;
    int m_mode = Read;
    QString m_lastError;
    uint64_t m_extractLimit = 0;
};

} // namespace Pylon
