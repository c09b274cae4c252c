#pragma once
// A QSaveFile that digests its bytes as they go out: what a save put on disk is known without
// reading the file back.

#include <QByteArray>
#include <QCryptographicHash>
#include <QSaveFile>

namespace Archive {

class DigestingSaveFile : public QSaveFile
{
public:
    DigestingSaveFile() : m_digest(QCryptographicHash::Sha256) {}

    bool open(OpenMode mode) override
    {
        m_digest.reset();
        return QSaveFile::open(mode);
    }
    // SHA-256 of the bytes written since open(): the file's content once commit() succeeded.
    QByteArray digest() const { return m_digest.result(); }

protected:
    qint64 writeData(const char *data, qint64 length) override
    {
        const qint64 written = QSaveFile::writeData(data, length);
        // Show files stay below 2^30 bytes, and so does every piece written.
        if (written > 0)
            m_digest.addData(data, int(written));
        return written;
    }

private:
    QCryptographicHash m_digest;
};

} // namespace Archive
