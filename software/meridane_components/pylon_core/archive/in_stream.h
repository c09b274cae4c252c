#pragma once

#include "pylon_core/archive/stream_types.h"

#include <QVariant>
#include <QVector>
#include <cstdint>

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
class QByteArray;

namespace Archive {

// Reader side of the archive streams. Objects read the same ordered sequence of keyed
// values they wrote; the binary and text forms implement the calls.
class InStream
{
public:
    // Version a memory-snapshot stream reports so that readers take their newest branch.
    static constexpr uint16_t NewestVersion = 0xFFFF;

    explicit InStream(uint16_t version) : m_version(version) {}
    virtual ~InStream();

    InStream(const InStream &) = delete;
    InStream &operator=(const InStream &) = delete;

    virtual bool isOpen() const = 0;
    virtual bool isValid() const { return true; }

    virtual void read(QStringList &value, const QString &key) = 0;
    virtual void read(QVariant &value, const QString &key) = 0;
    virtual void read(QSizeF &value, const QString &key) = 0;
    virtual void read(QSize &value, const QString &key) = 0;
    virtual void read(QRect &value, const QString &key) = 0;
    virtual void read(QTime &value, const QString &key) = 0;
    virtual void read(QDate &value, const QString &key) = 0;
    virtual void read(QDateTime &value, const QString &key) = 0;
    virtual void read(QUuid &value, const QString &key) = 0;
    virtual void read(QByteArray &value, const QString &key) = 0;
    virtual void read(QPointF &value, const QString &key) = 0;
    virtual void read(QPoint &value, const QString &key) = 0;
    virtual void read(RGBColour &value, const QString &key) = 0;
    virtual void read(QString &value, const QString &key) = 0;
    virtual void read(bool &value, const QString &key) = 0;
    virtual void read(double &value, const QString &key) = 0;
    virtual void read(float &value, const QString &key) = 0;
    virtual void read(uint8_t &value, const QString &key) = 0;
    virtual void read(uint16_t &value, const QString &key) = 0;
    virtual void read(uint32_t &value, const QString &key) = 0;
    virtual void read(uint64_t &value, const QString &key) = 0;
    virtual void read(int8_t &value, const QString &key) = 0;
    virtual void read(int16_t &value, const QString &key) = 0;
    virtual void read(int32_t &value, const QString &key) = 0;
    virtual void read(int64_t &value, const QString &key) = 0;

    // Opens a group; throws when the next item is not a group of that code.
    virtual void beginTag(int32_t code, const QString &key) = 0;
    virtual void endTag(int32_t code) = 0;
    virtual int readRawData(char *buffer, int length) = 0;
    // Code of the next group without consuming it.
    virtual uint16_t peekTag() = 0;
    // Throws a runtime error when the source has failed.
    virtual void checkStatus() {}

    // Upper bound for a count read from the source: a reader never sizes anything
    // beyond what the remaining input could possibly hold.
    virtual uint64_t remainingBytes() const = 0;
    // Where the reading stands, for the failures that say where they stopped; empty where the
    // form has nothing a person could look up.
    virtual QString place() const;

    uint16_t getVersion() const { return m_version; }
    void setUserData(int index, const QVariant &value);
    QVariant getUserData(int index) const;

protected:
    void setVersion(uint16_t version) { m_version = version; }

private:
    uint16_t m_version;
    QVector<QVariant> m_userData;
};

} // namespace Archive
