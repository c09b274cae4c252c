/*
 * Stores and loads archive values as a bare sequence of binary fields with no keys, so a reader
 * has to ask for the same types in the same order as the writer gave them. The reader loads a
 * whole file into memory, checks its header and serves each read from that buffer; the lengths and
 * counts it reads itself are compared with the bytes left before memory is set aside. The writer
 * sends header and values to a save file that replaces the target when close() commits it. Either
 * side can work on a caller's device instead; checkStatus() then does nothing.
 */
#include "pylon_core/archive/binary_stream.h"
#include "pylon_core/archive/stream_failures.h"

#include "pylon_core/archive/archive_registry.h"

#include <QDate>
#include <QDateTime>
#include "pylon_core/log/debug_print.h"
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QStringList>
#include <QTime>
#include <QUuid>
#include <QVariant>
#include <QtEndian>
#include <cstdio>
#include <stdexcept>

namespace Archive {

namespace {

// Fixes how Qt lays out its own types, so the bytes do not depend on the Qt library in use. Reader
// and writer share it through prepare(), since two different values could disagree on a type's
// layout.
constexpr int DataStreamVersion = 19;
// QDataStream writes this length for a null string or byte array, which keeps null apart from
// empty (length 0).
constexpr quint32 NullLength = 0xFFFFFFFFu;
// Nesting of variant lists and maps accepted from a file.
constexpr int MaxVariantDepth = 32;

void prepare(QDataStream &stream)
{
    stream.setVersion(DataStreamVersion);
    stream.setByteOrder(QDataStream::BigEndian);
    // Only the starting state: the float and double overloads below switch the precision on the
    // same stream as they go.
    stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
}

} // namespace

// ---------------------------------------------------------------------------- reader

BinaryInStream::BinaryInStream(uint16_t version) : InStream(version) {}

BinaryInStream::~BinaryInStream()
{
    // Does nothing unless a file is open, so a device given to setDevice() is left alone.
    close();
}

void BinaryInStream::open(const QString &path, uint16_t supportedVersion, QByteArray *callerData)
{
    openFile(path);
    m_contents.setData(m_file.readAll());
    // readAll() has no error result of its own; a failed read would otherwise pass as a shorter
    // file.
    if (m_file.error() != QFileDevice::NoError)
        throwReadFailure();
    m_contents.open(QIODevice::ReadOnly);
    // Set directly and not through setDevice(): m_device stays null, so source() picks the buffer
    // and checkStatus() makes its full checks.
    m_stream.setDevice(&m_contents);
    prepare(m_stream);
    readHeader(supportedVersion, callerData);
}

// The file itself becomes m_device here, which switches checkStatus() off. That is why the file's
// error is tested at the end, and why readHeader() looks at the stream status itself.
void BinaryInStream::openHeader(const QString &path, uint16_t supportedVersion, QByteArray *callerData)
{
    openFile(path);
    // Straight from the file: only the first bytes are read.
    setDevice(&m_file);
    readHeader(supportedVersion, callerData);
    if (m_file.error() != QFileDevice::NoError)
        throwReadFailure();
}

void BinaryInStream::openFile(const QString &path)
{
    m_file.setFileName(path);
    if (!m_file.exists())
        throw std::runtime_error("Unable to open file, file doesn't exist");
    if (!m_file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Unable to open file");
    // Tested before anything is loaded. The limit is inclusive: a file of exactly 1 GiB (1 << 30
    // bytes) passes, one byte more fails.
    if (m_file.size() > MaxShowFileBytes)
        throwReadFailure();
}

// Layout: 8 bytes of magic, then, with the current magic only, a 4-byte length and the caller
// data, then a 2-byte version. A file shorter than 8 bytes reads as magic 0 and is refused as not
// in a valid format.
void BinaryInStream::readHeader(uint16_t supportedVersion, QByteArray *callerData)
{
    qint64 magic = 0;
    m_stream >> magic;
    QByteArray data;
    if (magic == BinaryMagic) {
        if (!readBoundedBytes(data))
            throwReadFailure();
    } else if (magic != BinaryMagicOld) {
        throw std::runtime_error("Error file not in valid format");
    }
    // The older header gives the caller an empty array instead of leaving old contents in place.
    // The data is handed over before the version is checked, so it arrives even when the version
    // turns out too new.
    if (callerData)
        *callerData = data;

    qint16 version = 0;
    m_stream >> version;
    checkStatus();
    // Needed as well as checkStatus(), which returns at once when the header is read straight from
    // the file.
    if (m_stream.status() != QDataStream::Ok)
        throwReadFailure();
    // The version is stored as a signed 16-bit number and cast back: 40000 is stored as -25536 and
    // becomes 40000 again. It is set before the comparison, so it is already in place when
    // version_exception is thrown.
    setVersion(static_cast<uint16_t>(version));
    if (supportedVersion < static_cast<uint16_t>(version))
        throw version_exception("File version too new", supportedVersion,
                                static_cast<uint16_t>(version));
}

void BinaryInStream::setDevice(QIODevice *device)
{
    m_device = device;
    m_stream.setDevice(device);
    prepare(m_stream);
}

void BinaryInStream::close()
{
    if (m_file.isOpen()) {
        // The stream lets go of its device before the buffer and the file are closed under it.
        m_stream.setDevice(nullptr);
        m_contents.close();
        // QBuffer refuses new data while it is open, hence the close() first. This also frees the
        // in-memory copy of the file.
        m_contents.setData(QByteArray());
        m_file.close();
    }
}

QIODevice *BinaryInStream::source() const
{
    // Must name the device m_stream reads from, because positions, seeks and the count of bytes
    // left are taken here while the values come through the stream. The cast lets const methods
    // such as remainingBytes() use it.
    return m_device ? m_device : const_cast<QBuffer *>(&m_contents);
}

bool BinaryInStream::isOpen() const
{
    return m_device != nullptr || (m_file.isOpen() && m_file.isReadable());
}

void BinaryInStream::checkStatus()
{
    // On a caller's device the errors are the caller's to judge; nothing is thrown for them here.
    if (m_device)
        return;
    if (!m_file.isOpen() || m_file.error() != QFileDevice::NoError)
        throwReadFailure();
    // Past the end the data stream yields zeros: the last record of a folder part has no next
    // tag whose check would fail, so the stream's own status tells a file cut short.
    if (m_stream.status() == QDataStream::ReadPastEnd)
        throw std::runtime_error("The file ends inside a record: it was cut short");
    if (m_stream.status() != QDataStream::Ok)
        throwReadFailure();
}

uint64_t BinaryInStream::remainingBytes() const
{
    const qint64 available = source()->bytesAvailable();
    // A negative count becomes 0; cast to unsigned it would turn into a huge number and defeat the
    // length checks built on it.
    return available > 0 ? static_cast<uint64_t>(available) : 0;
}

// A length prefix is trusted only as far as the input reaches.
bool BinaryInStream::readBoundedBytes(QByteArray &value)
{
    quint32 length = 0;
    m_stream >> length;
    if (length == NullLength) {
        value = QByteArray();
        return true;
    }
    // Refused before the array is sized: a length of 1000 with 12 bytes left allocates nothing.
    // For a file read from memory, the 1 GiB limit also means an accepted length fits in an int.
    if (length > remainingBytes())
        return false;
    value.resize(static_cast<int>(length));
    return m_stream.readRawData(value.data(), static_cast<int>(length))
           == static_cast<int>(length);
}

bool BinaryInStream::readBoundedString(QString &value)
{
    quint32 length = 0;
    m_stream >> length;
    if (length == NullLength) {
        value = QString();
        return true;
    }
    // The length counts bytes of UTF-16, two to a unit, so an odd one cannot be a string. A length
    // of 6 gives 3 units.
    if ((length & 1u) != 0 || length > remainingBytes())
        return false;
    // Left uninitialised because the read either fills all of it or the buffer is dropped.
    QByteArray bytes(static_cast<int>(length), Qt::Uninitialized);
    if (m_stream.readRawData(bytes.data(), bytes.size()) != bytes.size())
        return false;
    value.resize(bytes.size() / 2);
    const auto *units = reinterpret_cast<const uchar *>(bytes.constData());
    // Units are stored high byte first: the bytes 00 41 become U+0041, "A", whatever the byte
    // order of the machine.
    for (int i = 0; i < value.size(); ++i)
        value[i] = QChar(qFromBigEndian<quint16>(units + 2 * i));
    return true;
}

// Qt's own variant reader reserves list and map counts before it reads a single
// element, so the counted kinds are read here, each count bounded by the input.
void BinaryInStream::readBoundedVariant(QVariant &value, int depth)
{
    // Bounds the recursion. The outermost value has depth 0, so a value 32 levels down is still
    // read and one at level 33 fails.
    if (depth > MaxVariantDepth)
        throwReadFailure();
    QIODevice *device = source();
    // Kept so that the kinds left to Qt can be read again from their type id.
    const qint64 start = device->pos();
    quint32 typeId = 0;
    qint8 isNull = 0;
    m_stream >> typeId >> isNull;
    if (m_stream.status() != QDataStream::Ok)
        throwReadFailure();

    switch (typeId) {
    case QMetaType::QStringList: {
        QStringList list;
        read(list, QString());
        value = list;
        return;
    }
    case QMetaType::QVariantList: {
        quint32 count = 0;
        m_stream >> count;
        // An element takes at least 5 bytes, 4 of type id and 1 of null flag, so 20 bytes left
        // allow at most 4 elements.
        if (count > remainingBytes() / 5)
            throwReadFailure();
        QVariantList list;
        for (quint32 i = 0; i < count; ++i) {
            QVariant element;
            readBoundedVariant(element, depth + 1);
            list.append(element);
        }
        value = list;
        return;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        quint32 count = 0;
        m_stream >> count;
        // An entry takes at least 9 bytes, 4 for the key's length and 5 for the value's type id
        // and null flag: 27 bytes left allow at most 3 entries.
        if (count > remainingBytes() / 9)
            throwReadFailure();
        QVariantMap map;
        QVariantHash hash;
        for (quint32 i = 0; i < count; ++i) {
            QString key;
            if (!readBoundedString(key))
                throwReadFailure();
            QVariant element;
            readBoundedVariant(element, depth + 1);
            // insert() replaces, so a key that occurs twice keeps its last value.
            if (typeId == QMetaType::QVariantMap)
                map.insert(key, element);
            else
                hash.insert(key, element);
        }
        if (typeId == QMetaType::QVariantMap)
            value = map;
        else
            value = hash;
        return;
    }
    case QMetaType::QBitArray:
    case QMetaType::QByteArrayList:
    case QMetaType::QPolygon:
    case QMetaType::QPolygonF:
    case QMetaType::QRegion:
    case QMetaType::User:
        // Sized from an unchecked count, or of a type the file cannot vouch for.
        throwReadFailure();
    default:
        break;
    }
    // Qt's operator reads the type id and null flag itself, so the stream goes back to them. A
    // device passed to setDevice() therefore has to be seekable for variants, as it does for
    // peekTag().
    device->seek(start);
    m_stream >> value;
    if (m_stream.status() != QDataStream::Ok)
        throwReadFailure();
}

void BinaryInStream::read(QStringList &value, const QString &)
{
    quint32 count = 0;
    m_stream >> count;
    value.clear();
    // Each string takes at least its 4-byte length, so 12 bytes left allow at most 3 strings. The
    // list was cleared first and holds no old entries if this fails.
    if (count > remainingBytes() / 4)
        throwReadFailure();
    for (quint32 i = 0; i < count; ++i) {
        QString text;
        if (!readBoundedString(text)) {
            value.clear();
            break;
        }
        value.append(text);
    }
}

void BinaryInStream::read(QVariant &value, const QString &)
{
    readBoundedVariant(value, 0);
}

void BinaryInStream::read(QSizeF &value, const QString &)
{
    m_stream >> value;
}

void BinaryInStream::read(QSize &value, const QString &)
{
    m_stream >> value;
}

void BinaryInStream::read(QRect &value, const QString &)
{
    m_stream >> value;
}

void BinaryInStream::read(QTime &value, const QString &)
{
    m_stream >> value;
}

void BinaryInStream::read(QDate &value, const QString &)
{
    m_stream >> value;
}

void BinaryInStream::read(QDateTime &value, const QString &)
{
    m_stream >> value;
}

void BinaryInStream::read(QUuid &value, const QString &)
{
    m_stream >> value;
}

void BinaryInStream::read(QByteArray &value, const QString &)
{
    if (!readBoundedBytes(value))
        throwReadFailure();
}

void BinaryInStream::read(QPointF &value, const QString &)
{
    m_stream >> value;
}

void BinaryInStream::read(QPoint &value, const QString &)
{
    m_stream >> value;
}

void BinaryInStream::read(RGBColour &value, const QString &)
{
    quint32 packed = 0;
    m_stream >> packed;
    // The first colour byte is the highest of the packed number: 0x11223344 gives 0x11, 0x22,
    // 0x33, 0x44.
    value.bytes = {{static_cast<uint8_t>(packed >> 24), static_cast<uint8_t>(packed >> 16),
                    static_cast<uint8_t>(packed >> 8), static_cast<uint8_t>(packed)}};
}

void BinaryInStream::read(QString &value, const QString &)
{
    if (!readBoundedString(value))
        throwReadFailure();
}

void BinaryInStream::read(bool &value, const QString &key)
{
    // Taken before the read moves on, so that the message can point at the byte itself.
    const qint64 at = source()->pos();
    quint8 byte = 0;
    m_stream >> byte;
    value = byte == 1;
    // A failed read is left for checkStatus() to report; the errors below concern a byte that was
    // really there.
    if (byte <= 1 || m_stream.status() != QDataStream::Ok)
        return;
    // A save writes 0 or 1 and the text form reads nothing else: any other byte is damage, not
    // a "yes" the two forms would disagree on.
    if (key.isEmpty())
        throw std::runtime_error(QStringLiteral("Error reading from file at byte %1: it holds %2, which is not 0 or 1.")
                                     .arg(at)
                                     .arg(byte)
                                     .toStdString());
    throw std::runtime_error(
        QStringLiteral("The field \"%1\" holds %2, which is not 0 or 1.").arg(key).arg(byte).toStdString());
}

void BinaryInStream::read(double &value, const QString &)
{
    // The precision stays set on the stream after a call, so both this overload and the float one
    // set their own each time: 8 bytes here, 4 there.
    m_stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
    m_stream >> value;
}

void BinaryInStream::read(float &value, const QString &)
{
    m_stream.setFloatingPointPrecision(QDataStream::SinglePrecision);
    m_stream >> value;
}

void BinaryInStream::read(uint8_t &value, const QString &)
{
    qint8 byte = 0;
    m_stream >> byte;
    // Read as signed and cast back, the mirror of the writer: 200 is stored as -56 and returns as
    // 200.
    value = static_cast<uint8_t>(byte);
}

void BinaryInStream::read(uint16_t &value, const QString &)
{
    quint16 v = 0;
    m_stream >> v;
    value = v;
}

void BinaryInStream::read(uint32_t &value, const QString &)
{
    quint32 v = 0;
    m_stream >> v;
    value = v;
}

void BinaryInStream::read(uint64_t &value, const QString &)
{
    quint64 v = 0;
    m_stream >> v;
    value = v;
}

void BinaryInStream::read(int8_t &value, const QString &)
{
    qint8 v = 0;
    m_stream >> v;
    value = v;
}

void BinaryInStream::read(int16_t &value, const QString &)
{
    qint16 v = 0;
    m_stream >> v;
    value = v;
}

void BinaryInStream::read(int32_t &value, const QString &)
{
    qint32 v = 0;
    m_stream >> v;
    value = v;
}

void BinaryInStream::read(int64_t &value, const QString &)
{
    qint64 v = 0;
    m_stream >> v;
    value = v;
}

void BinaryInStream::beginTag(int32_t code, const QString &)
{
    qint16 stored = 0;
    m_stream >> stored;
    // Only the low 16 bits are stored and compared: code 65537 would match a stored 1, so codes
    // must differ in those bits.
    if (stored != static_cast<qint16>(code))
        throw std::runtime_error(
            QStringLiteral("Tag mismatch when trying to read opening tag %1")
                .arg(ArchiveRegistry::nameForCode(code))
                .toStdString());
}

// Groups have no closing mark in this form, so there is nothing to consume or check.
void BinaryInStream::endTag(int32_t) {}

int BinaryInStream::readRawData(char *buffer, int length)
{
    // No length is stored with raw bytes. The caller has to know it and compare the returned count
    // with what it asked for.
    return m_stream.readRawData(buffer, length);
}

uint16_t BinaryInStream::peekTag()
{
    QIODevice *device = source();
    const qint64 position = device->pos();
    qint16 code = 0;
    m_stream >> code;
    // At the end of a file this throws. On a caller's device it does nothing, and the end of the
    // input yields 0.
    checkStatus();
    // Puts the tag back, so the beginTag() that follows reads the same two bytes.
    device->seek(position);
    return static_cast<uint16_t>(code);
}

// ---------------------------------------------------------------------------- writer

BinaryOutStream::BinaryOutStream(uint16_t version) : OutStream(version) {}

BinaryOutStream::~BinaryOutStream()
{
    // Destruction does not commit, since only close() can report a failure: a save counts once
    // close() has returned.
    abandon();
}

void BinaryOutStream::open(const QString &path, const QByteArray *callerData)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly))
        throw std::runtime_error("Unable to open file: " + m_file.errorString().toStdString());
    m_stream.setDevice(m_file.writer());
    prepare(m_stream);
    m_stream << static_cast<qint64>(BinaryMagic);
    if (callerData)
        m_stream << *callerData;
    else
        m_stream << QByteArray();
    m_stream << static_cast<qint16>(getVersion());
}

void BinaryOutStream::setDevice(QIODevice *device)
{
    m_device = device;
    m_stream.setDevice(device);
    prepare(m_stream);
}

void BinaryOutStream::close()
{
    // Nothing is open in device mode or after abandon(), so the call is harmless there.
    if (!m_file.isOpen())
        return;
    m_stream.setDevice(nullptr);
    // The system's reason goes with the error: the operator has to know why nothing was saved.
    std::string reason;
    if (!m_file.flush()) {
        Pylon::debugPrint("BinaryOutStream file flush failed\n");
        // The reason is taken before cancelWriting(). The cancelled file then makes commit() fail,
        // so a failed flush ends in the exception below.
        reason = m_file.failureReason().toStdString();
        // Data that did not reach the disk (a full disk) must not replace the file's old content.
        m_file.cancelWriting();
    }
    std::fflush(nullptr);
    if (!m_file.commit())
        throw std::runtime_error("Error writing to file: " + (reason.empty() ? m_file.errorString().toStdString() : reason));
}

void BinaryOutStream::abandon()
{
    if (m_file.isOpen()) {
        m_stream.setDevice(nullptr);
        // Has to come before commit(), which would otherwise put the half-written file in place.
        m_file.cancelWriting();
        m_file.commit(); // removes the temporary file; the target is untouched
    }
}

bool BinaryOutStream::isOpen() const
{
    return m_device != nullptr || (m_file.isOpen() && m_file.isWritable());
}

// For a file this has to be called before close(), as a file that is no longer open counts as a
// failure.
void BinaryOutStream::checkStatus()
{
    if (m_device)
        return;
    // A write cut short part-way sets no file error, only the stream's status.
    if (!m_file.isOpen() || m_file.error() != QFileDevice::NoError || m_stream.status() != QDataStream::Ok)
        throwWriteFailure(m_file.failureReason());
}

void BinaryOutStream::write(const QStringList &value, const QString &)
{
    m_stream << value;
}

void BinaryOutStream::write(const QVariant &value, const QString &)
{
    // Nothing is checked here, yet readBoundedVariant() refuses some kinds, such as bit arrays and
    // polygons, and nesting beyond 32 levels. Callers should pass only what it takes back.
    m_stream << value;
}

void BinaryOutStream::write(const QSizeF &value, const QString &)
{
    m_stream << value;
}

void BinaryOutStream::write(const QSize &value, const QString &)
{
    m_stream << value;
}

void BinaryOutStream::write(const QRect &value, const QString &)
{
    m_stream << value;
}

void BinaryOutStream::write(const QTime &value, const QString &)
{
    m_stream << value;
}

void BinaryOutStream::write(const QDate &value, const QString &)
{
    m_stream << value;
}

void BinaryOutStream::write(const QDateTime &value, const QString &)
{
    m_stream << value;
}

void BinaryOutStream::write(const QUuid &value, const QString &)
{
    m_stream << value;
}

void BinaryOutStream::write(const QByteArray &value, const QString &)
{
    m_stream << value;
}

void BinaryOutStream::write(const QPointF &value, const QString &)
{
    m_stream << value;
}

void BinaryOutStream::write(const QPoint &value, const QString &)
{
    m_stream << value;
}

void BinaryOutStream::write(const RGBColour &value, const QString &)
{
    // Each byte is widened to quint32 first: as a plain int, a byte of 0x80 or more shifted by 24
    // would run into the sign bit.
    const quint32 packed = (quint32(value.bytes[0]) << 24) | (quint32(value.bytes[1]) << 16)
                           | (quint32(value.bytes[2]) << 8) | quint32(value.bytes[3]);
    m_stream << packed;
}

void BinaryOutStream::write(const QString &value, const QString &)
{
    m_stream << value;
}

void BinaryOutStream::write(bool value, const QString &)
{
    // The two values written are the only ones read(bool) accepts.
    m_stream << static_cast<qint8>(value ? 1 : 0);
}

void BinaryOutStream::write(double value, const QString &)
{
    m_stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
    m_stream << value;
}

void BinaryOutStream::write(float value, const QString &)
{
    // Matches the reader's float overload: both must switch at the same point, or one would use 4
    // bytes where the other uses 8.
    m_stream.setFloatingPointPrecision(QDataStream::SinglePrecision);
    m_stream << value;
}

void BinaryOutStream::write(uint8_t value, const QString &)
{
    m_stream << static_cast<qint8>(value);
}

void BinaryOutStream::write(uint16_t value, const QString &)
{
    m_stream << static_cast<quint16>(value);
}

void BinaryOutStream::write(uint32_t value, const QString &)
{
    m_stream << static_cast<quint32>(value);
}

void BinaryOutStream::write(uint64_t value, const QString &)
{
    m_stream << static_cast<quint64>(value);
}

void BinaryOutStream::write(int8_t value, const QString &)
{
    m_stream << static_cast<qint8>(value);
}

void BinaryOutStream::write(int16_t value, const QString &)
{
    m_stream << static_cast<qint16>(value);
}

void BinaryOutStream::write(int32_t value, const QString &)
{
    m_stream << static_cast<qint32>(value);
}

void BinaryOutStream::write(int64_t value, const QString &)
{
    m_stream << static_cast<qint64>(value);
}

void BinaryOutStream::beginTag(int32_t code, const QString &, bool)
{
    // The line-break flag has no meaning in binary and is ignored. The code is cut to 16 bits, as
    // beginTag() of the reader expects.
    m_stream << static_cast<qint16>(code);
}

void BinaryOutStream::endTag(int32_t) {}

int BinaryOutStream::writeRawData(const char *data, int length)
{
    // Writes the bytes without a length, so a length the reader needs must be written separately.
    return m_stream.writeRawData(data, length);
}

} // namespace Archive
