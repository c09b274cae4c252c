/*
 * Declares the abstract sink that objects write themselves to as an ordered sequence of keyed
 * values, with a form-specific subclass doing the output. Groups are bracketed by beginTag() and
 * endTag() with the same code, and checkStatus() can follow, as DirectoryBase::write does. Objects
 * can ask for the version to decide which layout to write.
 */
#pragma once

#include "pylon_core/archive/stream_types.h"

#include <cstdint>

// Forward declarations are enough here, since these types are only passed by reference.
class QByteArray;
class QDate;
class QDateTime;
class QPoint;
class QPointF;
class QRect;
class QSize;
class QSizeF;
class QString;
class QStringList;
class QTime;
class QUuid;
class QVariant;

namespace Archive {

// Writer side of the archive streams; see InStream.
class OutStream
{
public:
    explicit OutStream(uint16_t version) : m_version(version) {}
    virtual ~OutStream();

    // Not copyable, so a stream is handed on by reference.
    OutStream(const OutStream &) = delete;
    OutStream &operator=(const OutStream &) = delete;

    virtual bool isOpen() const = 0;
    virtual bool isValid() const { return true; }

    virtual void write(const QStringList &value, const QString &key) = 0;
    virtual void write(const QVariant &value, const QString &key) = 0;
    virtual void write(const QSizeF &value, const QString &key) = 0;
    virtual void write(const QSize &value, const QString &key) = 0;
    virtual void write(const QRect &value, const QString &key) = 0;
    virtual void write(const QTime &value, const QString &key) = 0;
    virtual void write(const QDate &value, const QString &key) = 0;
    virtual void write(const QDateTime &value, const QString &key) = 0;
    virtual void write(const QUuid &value, const QString &key) = 0;
    virtual void write(const QByteArray &value, const QString &key) = 0;
    virtual void write(const QPointF &value, const QString &key) = 0;
    virtual void write(const QPoint &value, const QString &key) = 0;
    virtual void write(const RGBColour &value, const QString &key) = 0;
    virtual void write(const QString &value, const QString &key) = 0;
    virtual void write(bool value, const QString &key) = 0;
    virtual void write(double value, const QString &key) = 0;
    virtual void write(float value, const QString &key) = 0;
    virtual void write(uint8_t value, const QString &key) = 0;
    virtual void write(uint16_t value, const QString &key) = 0;
    // The static type of the argument picks the overload, and it must match the type the reader
    // asks for. DirectoryBase casts map.size() to uint32_t because its read() takes the count into
    // a uint32_t.
    virtual void write(uint32_t value, const QString &key) = 0;
    virtual void write(uint64_t value, const QString &key) = 0;
    virtual void write(int8_t value, const QString &key) = 0;
    virtual void write(int16_t value, const QString &key) = 0;
    virtual void write(int32_t value, const QString &key) = 0;
    virtual void write(int64_t value, const QString &key) = 0;

    // lineBreak asks the text form to put the group's content on lines of its own.
    virtual void beginTag(int32_t code, const QString &key, bool lineBreak) = 0;
    virtual void endTag(int32_t code) = 0;
    virtual int writeRawData(const char *data, int length) = 0;
    // Does nothing unless a subclass overrides it, so returning from here proves success only for
    // a form that does.
    virtual void checkStatus() {}

    uint16_t getVersion() const { return m_version; }

    // A string literal must not pick the bool overload.
    void write(const char *value, const QString &key) = delete;

private:
    // Set once by the constructor; unlike InStream there is no setter, so the version cannot
    // change halfway through the output.
    uint16_t m_version;
};

} // namespace Archive
