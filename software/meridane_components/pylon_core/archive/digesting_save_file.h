#pragma once
// A QSaveFile that digests its bytes as they go out: what a save put on disk is known without
// reading the file back.

#include <QByteArray>
#include <QCryptographicHash>
#include <QIODevice>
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
        if (!m_writer.isOpen())
            m_writer.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        m_systemError = 0;
        return QSaveFile::open(mode);
    }
    // SHA-256 of the bytes written since open(): the file's content once commit() succeeded.
    QByteArray digest() const { return m_digest.result(); }
    // The device a QDataStream writes the file through. A buffered file takes the single bytes of
    // putChar() straight into its buffer, past writeData(), where they would go undigested.
    QIODevice *writer() { return &m_writer; }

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
    // Hands every byte to the file by write(), which always reaches writeData().
    class Writer : public QIODevice
    {
    public:
        explicit Writer(QIODevice *file) : m_file(file) {}

    protected:
        qint64 readData(char *, qint64) override { return -1; }
        qint64 writeData(const char *data, qint64 length) override { return m_file->write(data, length); }

    private:
        QIODevice *m_file;
    };

    // errno was cleared before the call that failed: what it holds now is that call's reason.
    void noteSystemError()
    {
        if (m_systemError == 0)
            m_systemError = errno;
    }

    QCryptographicHash m_digest;
    Writer m_writer{this};
    int m_systemError = 0;
};

} // namespace Archive
