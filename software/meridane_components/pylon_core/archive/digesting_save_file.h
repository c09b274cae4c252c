#pragma once
// A QSaveFile that digests its bytes as they go out: what a save put on disk is known without
// reading the file back.

#include <QByteArray>
#include <QCryptographicHash>
#include <QSaveFile>
#include <QString>

#include <cerrno>

namespace Archive {

class DigestingSaveFile : public QSaveFile
{
public:
    DigestingSaveFile() : m_digest(QCryptographicHash::Sha256) {}

    bool open(OpenMode mode) override
    {
        m_digest.reset();
        m_systemError = 0;
        return QSaveFile::open(mode);
    }
    // SHA-256 of the bytes written since open(): the file's content once commit() succeeded.
    QByteArray digest() const { return m_digest.result(); }

    // Writes out what is buffered, noting the system's reason when that fails.
    bool flush()
    {
        errno = 0;
        const bool flushed = QSaveFile::flush();
        if (!flushed)
            noteSystemError();
        return flushed;
    }

    // Why writing failed, in the system's words: a write the disk cut short part-way (a full
    // disk) leaves the file's own error without a reason, so the reason the system gave for
    // the first failed write comes first. Empty when nothing failed.
    QString failureReason() const
    {
        if (m_systemError != 0)
            return qt_error_string(m_systemError);
        return error() != NoError ? errorString() : QString();
    }

protected:
    qint64 writeData(const char *data, qint64 length) override
    {
        errno = 0;
        const qint64 written = QSaveFile::writeData(data, length);
        if (written != length)
            noteSystemError();
        // Show files stay below 2^30 bytes, and so does every piece written.
        if (written > 0)
            m_digest.addData(data, int(written));
        return written;
    }

private:
    // errno was cleared before the call that failed: what it holds now is that call's reason.
    void noteSystemError()
    {
        if (m_systemError == 0)
            m_systemError = errno;
    }

    QCryptographicHash m_digest;
    int m_systemError = 0;
};

} // namespace Archive
