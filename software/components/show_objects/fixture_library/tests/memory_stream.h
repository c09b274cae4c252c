/*
 * Keeps an archive as a vector of items instead of bytes. MemoryOutStream turns typed writes and
 * tag calls into items through value, begin and end; MemoryInStream takes such a vector and passes
 * its typed reads and tag calls through next, which checks the item at the current position and
 * steps on. Both sides share the type codes, so a width that differs between writer and reader,
 * such as uint16_t against uint32_t, is refused and not converted.
 */
#pragma once

// In-memory archive streams for tests: the writer records every call as an item
// (value with its type code and key, group begin or end) and the reader replays them,
// refusing any item whose kind, type code or key differs from the one asked for, as the
// text form of the archive does. Tests can also build the items of older file versions
// by hand.

#include "pylon_core/archive/in_stream.h"
#include "pylon_core/archive/out_stream.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QUuid>
#include <QVariant>
#include <QVector>

#include <stdexcept>

namespace TestStreams {

// For a begin or end the value stays an invalid QVariant; an end also has an empty key.
struct Item
{
    enum Kind { Value, Begin, End };
    Kind kind = Value;
    int32_t code = 0;
    QString key;
    QVariant value;

    // Comparing the codes matters: QVariant can treat equal numbers of different types as equal,
    // and the code keeps a uint16_t 5 apart from a uint32_t 5.
    bool operator==(const Item &o) const
    {
        return kind == o.kind && code == o.code && key == o.key && value == o.value;
    }
};

using Items = QVector<Item>;

// The general template has no definition, so a type without a code below fails to compile instead
// of getting a wrong number.
template<typename T> struct Code;
#define TEST_STREAM_CODE(type, number) template<> struct Code<type> { static constexpr int32_t value = number; };
TEST_STREAM_CODE(QStringList, 33)
TEST_STREAM_CODE(QVariant, 32)
TEST_STREAM_CODE(QSizeF, 30)
TEST_STREAM_CODE(QSize, 27)
TEST_STREAM_CODE(QRect, 26)
TEST_STREAM_CODE(QTime, 25)
TEST_STREAM_CODE(QDate, 23)
TEST_STREAM_CODE(QDateTime, 22)
TEST_STREAM_CODE(QUuid, 14)
TEST_STREAM_CODE(QByteArray, 21)
TEST_STREAM_CODE(QPointF, 29)
TEST_STREAM_CODE(QPoint, 17)
TEST_STREAM_CODE(QString, 13)
TEST_STREAM_CODE(bool, 12)
TEST_STREAM_CODE(double, 11)
TEST_STREAM_CODE(float, 10)
TEST_STREAM_CODE(uint8_t, 5)
TEST_STREAM_CODE(uint16_t, 4)
TEST_STREAM_CODE(uint32_t, 3)
TEST_STREAM_CODE(uint64_t, 28)
TEST_STREAM_CODE(int8_t, 2)
TEST_STREAM_CODE(int16_t, 1)
TEST_STREAM_CODE(int32_t, 0)
TEST_STREAM_CODE(int64_t, 36)
#undef TEST_STREAM_CODE

template<typename T>
Item value(const QString &key, const T &v)
{
    // fromValue keeps the exact type, which value<type>() on the reading side gets back
    // unconverted.
    return Item{Item::Value, Code<T>::value, key, QVariant::fromValue(v)};
}
inline Item begin(int32_t code, const QString &key = QString())
{
    return Item{Item::Begin, code, key, QVariant()};
}
inline Item end(int32_t code)
{
    return Item{Item::End, code, QString(), QVariant()};
}

class MemoryOutStream : public Archive::OutStream
{
public:
    explicit MemoryOutStream(uint16_t version = 280) : OutStream(version) {}
    Items items;

    bool isOpen() const override { return true; }
// decay_t strips const and the reference, because Code is defined for the plain types only.
#define TEST_STREAM_WRITE(type) \
    void write(type v, const QString &key) override { items.append(value(key, std::decay_t<type>(v))); }
    TEST_STREAM_WRITE(const QStringList &)
    TEST_STREAM_WRITE(const QVariant &)
    TEST_STREAM_WRITE(const QSizeF &)
    TEST_STREAM_WRITE(const QSize &)
    TEST_STREAM_WRITE(const QRect &)
    TEST_STREAM_WRITE(const QTime &)
    TEST_STREAM_WRITE(const QDate &)
    TEST_STREAM_WRITE(const QDateTime &)
    TEST_STREAM_WRITE(const QUuid &)
    TEST_STREAM_WRITE(const QByteArray &)
    TEST_STREAM_WRITE(const QPointF &)
    TEST_STREAM_WRITE(const QPoint &)
    TEST_STREAM_WRITE(const QString &)
    TEST_STREAM_WRITE(bool)
    TEST_STREAM_WRITE(double)
    TEST_STREAM_WRITE(float)
    TEST_STREAM_WRITE(uint8_t)
    TEST_STREAM_WRITE(uint16_t)
    TEST_STREAM_WRITE(uint32_t)
    TEST_STREAM_WRITE(uint64_t)
    TEST_STREAM_WRITE(int8_t)
    TEST_STREAM_WRITE(int16_t)
    TEST_STREAM_WRITE(int32_t)
    TEST_STREAM_WRITE(int64_t)
#undef TEST_STREAM_WRITE
    void write(const Archive::RGBColour &v, const QString &key) override
    {
        // The colour has no entry in Code, so 15 is written out here and again in the reader.
        // QByteArray copies the four bytes, so the item does not depend on v afterwards.
        items.append(Item{Item::Value, 15, key,
                          QByteArray(reinterpret_cast<const char *>(v.bytes.data()), 4)});
    }
    void beginTag(int32_t code, const QString &key, bool) override { items.append(begin(code, key)); }
    void endTag(int32_t code) override { items.append(end(code)); }
    // Raw bytes have no form as an item; throwing exposes a caller that needs them.
    int writeRawData(const char *, int) override { throw std::logic_error("raw data not supported"); }
};

class MemoryInStream : public Archive::InStream
{
public:
    MemoryInStream(Items items, uint16_t version) : InStream(version), m_items(std::move(items)) {}

    bool isOpen() const override { return true; }
    // False after a read means that the reader stopped short of the stored items.
    bool atEnd() const { return m_position == m_items.size(); }

#define TEST_STREAM_READ(type) \
    void read(type &v, const QString &key) override { v = next(Item::Value, Code<type>::value, key).value.value<type>(); }
    TEST_STREAM_READ(QStringList)
    TEST_STREAM_READ(QVariant)
    TEST_STREAM_READ(QSizeF)
    TEST_STREAM_READ(QSize)
    TEST_STREAM_READ(QRect)
    TEST_STREAM_READ(QTime)
    TEST_STREAM_READ(QDate)
    TEST_STREAM_READ(QDateTime)
    TEST_STREAM_READ(QUuid)
    TEST_STREAM_READ(QByteArray)
    TEST_STREAM_READ(QPointF)
    TEST_STREAM_READ(QPoint)
    TEST_STREAM_READ(QString)
    TEST_STREAM_READ(bool)
    TEST_STREAM_READ(double)
    TEST_STREAM_READ(float)
    TEST_STREAM_READ(uint8_t)
    TEST_STREAM_READ(uint16_t)
    TEST_STREAM_READ(uint32_t)
    TEST_STREAM_READ(uint64_t)
    TEST_STREAM_READ(int8_t)
    TEST_STREAM_READ(int16_t)
    TEST_STREAM_READ(int32_t)
    TEST_STREAM_READ(int64_t)
#undef TEST_STREAM_READ
    void read(Archive::RGBColour &v, const QString &key) override
    {
        // Fewer than four bytes leave the remaining components of v as they were.
        const QByteArray bytes = next(Item::Value, 15, key).value.toByteArray();
        for (int i = 0; i < 4 && i < bytes.size(); ++i)
            v.bytes[size_t(i)] = uint8_t(bytes[i]);
    }
    void beginTag(int32_t code, const QString &key) override { next(Item::Begin, code, key); }
    void endTag(int32_t code) override { next(Item::End, code, QString()); }
    int readRawData(char *, int) override { throw std::logic_error("raw data not supported"); }
    // Looks at the next item without consuming it; 0xFFFF stands for a value, an end or no item
    // left.
    uint16_t peekTag() override
    {
        return m_position < m_items.size() && m_items[m_position].kind == Item::Begin
            ? uint16_t(m_items[m_position].code)
            : uint16_t(0xFFFF);
    }
    // The unit here is items, not bytes.
    uint64_t remainingBytes() const override { return uint64_t(m_items.size() - m_position); }

private:
    // All checks come before the step, so a refused item stays current. The reference points into
    // m_items and must not outlive the stream. Ends are compared without a key, since they carry
    // none.
    const Item &next(Item::Kind kind, int32_t code, const QString &key)
    {
        if (m_position >= m_items.size())
            throw std::runtime_error("Unexpected end of stream");
        const Item &item = m_items[m_position];
        if (item.kind != kind || item.code != code || (kind != Item::End && item.key != key)) {
            throw std::runtime_error(QStringLiteral("Expected %1 '%2' (code %3) at item %4, found '%5' (code %6)")
                                         .arg(kind).arg(key).arg(code).arg(m_position)
                                         .arg(item.key).arg(item.code).toStdString());
        }
        ++m_position;
        return item;
    }

    Items m_items;
    int m_position = 0;
};

} // namespace TestStreams
