#pragma once

#include "pylon_core/archive/digesting_save_file.h"
#include "pylon_core/archive/in_stream.h"
#include "pylon_core/archive/out_stream.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QSaveFile>
#include <functional>

class QIODevice;

namespace Archive {

// Magic numbers of the binary form: the current header carries caller data, the
// older one goes straight on to the version.
constexpr int64_t BinaryMagic = 0x5C5CFF335C5C3301LL;
constexpr int64_t BinaryMagicOld = 0x5C5CFF335C5C33FFLL;

// Positional binary form over a big-endian Qt data stream (format of data-stream
// version 19): no keys, no codes for single values; groups carry their type code.
class BinaryInStream : public InStream
{
public:
    explicit BinaryInStream(uint16_t version = NewestVersion);
    ~BinaryInStream() override;

    void open(const QString &path, uint16_t supportedVersion, QByteArray *callerData = nullptr);
    // Reads the file's header alone (magic, caller data, version), as open() does and with
    // its failures: whether the file is a show of a version this program reads, told without
    // reading the rest.
    void openHeader(const QString &path, uint16_t supportedVersion, QByteArray *callerData = nullptr);
    // Reads from a caller-owned, open device; no header, and the device stays open.
    void setDevice(QIODevice *device);
    void close();

    bool isOpen() const override;

    void read(QStringList &value, const QString &key) override;
    void read(QVariant &value, const QString &key) override;
    void read(QSizeF &value, const QString &key) override;
    void read(QSize &value, const QString &key) override;
    void read(QRect &value, const QString &key) override;
    void read(QTime &value, const QString &key) override;
    void read(QDate &value, const QString &key) override;
    void read(QDateTime &value, const QString &key) override;
    void read(QUuid &value, const QString &key) override;
    void read(QByteArray &value, const QString &key) override;
    void read(QPointF &value, const QString &key) override;
    void read(QPoint &value, const QString &key) override;
    void read(RGBColour &value, const QString &key) override;
    void read(QString &value, const QString &key) override;
    void read(bool &value, const QString &key) override;
    void read(double &value, const QString &key) override;
    void read(float &value, const QString &key) override;
    void read(uint8_t &value, const QString &key) override;
    void read(uint16_t &value, const QString &key) override;
    void read(uint32_t &value, const QString &key) override;
    void read(uint64_t &value, const QString &key) override;
    void read(int8_t &value, const QString &key) override;
    void read(int16_t &value, const QString &key) override;
    void read(int32_t &value, const QString &key) override;
    void read(int64_t &value, const QString &key) override;

    void beginTag(int32_t code, const QString &key) override;
    void endTag(int32_t code) override;
    int readRawData(char *buffer, int length) override;
    uint16_t peekTag() override;
    void checkStatus() override;
    uint64_t remainingBytes() const override;

private:
    void openFile(const QString &path);
    void readHeader(uint16_t supportedVersion, QByteArray *callerData);
    QIODevice *source() const;
    bool readBoundedString(QString &value);
    bool readBoundedBytes(QByteArray &value);
    void readBoundedVariant(QVariant &value, int depth);

    QFile m_file;
    // The file's bytes: reading from memory keeps peeks and seeks cheap.
    QBuffer m_contents;
    QDataStream m_stream;
    QIODevice *m_device = nullptr;
};

// Largest show file either reader loads into memory.
constexpr qint64 MaxShowFileBytes = qint64(1) << 30;

class BinaryOutStream : public OutStream
{
public:
    explicit BinaryOutStream(uint16_t version);
    // Without a successful close() the target file is left as it was.
    ~BinaryOutStream() override;

    // Writes to a temporary file beside path; close() puts it in place.
    void open(const QString &path, const QByteArray *callerData = nullptr);
    void setDevice(QIODevice *device);
    // Flushes and renames the finished file over the target; throws
    // "Error writing to file: <the system's reason>" when that fails.
    void close();
    // SHA-256 of the file close() put in place.
    QByteArray digest() const { return m_file.digest(); }
    // Drops a half-written file; the target stays untouched.
    void abandon();

    bool isOpen() const override;

    void write(const QStringList &value, const QString &key) override;
    void write(const QVariant &value, const QString &key) override;
    void write(const QSizeF &value, const QString &key) override;
    void write(const QSize &value, const QString &key) override;
    void write(const QRect &value, const QString &key) override;
    void write(const QTime &value, const QString &key) override;
    void write(const QDate &value, const QString &key) override;
    void write(const QDateTime &value, const QString &key) override;
    void write(const QUuid &value, const QString &key) override;
    void write(const QByteArray &value, const QString &key) override;
    void write(const QPointF &value, const QString &key) override;
    void write(const QPoint &value, const QString &key) override;
    void write(const RGBColour &value, const QString &key) override;
    void write(const QString &value, const QString &key) override;
    void write(bool value, const QString &key) override;
    void write(double value, const QString &key) override;
    void write(float value, const QString &key) override;
    void write(uint8_t value, const QString &key) override;
    void write(uint16_t value, const QString &key) override;
    void write(uint32_t value, const QString &key) override;
    void write(uint64_t value, const QString &key) override;
    void write(int8_t value, const QString &key) override;
    void write(int16_t value, const QString &key) override;
    void write(int32_t value, const QString &key) override;
    void write(int64_t value, const QString &key) override;
    using OutStream::write;

    void beginTag(int32_t code, const QString &key, bool lineBreak) override;
    void endTag(int32_t code) override;
    int writeRawData(const char *data, int length) override;
    void checkStatus() override;

private:
    DigestingSaveFile m_file;
    QDataStream m_stream;
    QIODevice *m_device = nullptr;
};

} // namespace Archive
