/*
 * Sets out how show objects are saved and loaded. Subclasses of ObjectBase implement read and
 * write against the abstract InStream and OutStream, naming each value by a key. Compound values
 * sit between beginTag and endTag, called with the same type code. Containers give their element
 * count before the elements, so a reader knows how many to ask for, and the stream's version is
 * there for code whose layout depends on it.
 */
#pragma once
// Narrow stand-in for the archive's stream interface and object base, written
// against the archive's names so that the show classes can be built and tested
// before the archive library is linked in. Only what the show classes use.

#include <QByteArray>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <QVector>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace ShowObjects {

// Archive type codes of the built-in value types and containers.
namespace TypeCode {
// The numbers are set by hand and have gaps, such as 15, 19 and 20. A new code must differ from
// these and from the ShowType codes, which start at 100.
constexpr uint32_t Int32 = 0;
constexpr uint32_t Int16 = 1;
constexpr uint32_t Int8 = 2;
constexpr uint32_t UInt32 = 3;
constexpr uint32_t UInt16 = 4;
constexpr uint32_t UInt8 = 5;
constexpr uint32_t Vector = 6;
constexpr uint32_t List = 7;
constexpr uint32_t Map = 8;
constexpr uint32_t Set = 9;
constexpr uint32_t Float = 10;
constexpr uint32_t Double = 11;
constexpr uint32_t Bool = 12;
constexpr uint32_t String = 13;
constexpr uint32_t Uuid = 14;
constexpr uint32_t Pair = 16;
constexpr uint32_t Point = 17;
constexpr uint32_t Null = 18;
constexpr uint32_t ByteArray = 21;
constexpr uint32_t Rect = 26;
constexpr uint32_t Size = 27;
constexpr uint32_t UInt64 = 28;
constexpr uint32_t PointF = 29;
constexpr uint32_t ObjectBase = 52;
}  // namespace TypeCode

// This is the largest uint16_t, far above CURRENT_SHOW_VERSION, so a test such as getVersion() >=
// 281 also holds for it.
constexpr uint16_t kSnapshotVersion = 0xFFFF;

class InStream {
public:
    explicit InStream(uint16_t version) : m_version(version) {}
    virtual ~InStream() = default;

    // The type of the variable picks the overload, and a non-const reference does not bind to a
    // converted value. An enum therefore has to be read into an integer of the stored width and
    // then cast.
    virtual void read(QString& v, const QString& key) = 0;
    virtual void read(QByteArray& v, const QString& key) = 0;
    virtual void read(QUuid& v, const QString& key) = 0;
    virtual void read(QSize& v, const QString& key) = 0;
    virtual void read(QRect& v, const QString& key) = 0;
    virtual void read(QPoint& v, const QString& key) = 0;
    virtual void read(QPointF& v, const QString& key) = 0;
    virtual void read(bool& v, const QString& key) = 0;
    virtual void read(double& v, const QString& key) = 0;
    virtual void read(float& v, const QString& key) = 0;
    virtual void read(uint8_t& v, const QString& key) = 0;
    virtual void read(uint16_t& v, const QString& key) = 0;
    virtual void read(uint32_t& v, const QString& key) = 0;
    virtual void read(uint64_t& v, const QString& key) = 0;
    virtual void read(int8_t& v, const QString& key) = 0;
    virtual void read(int16_t& v, const QString& key) = 0;
    virtual void read(int32_t& v, const QString& key) = 0;

    virtual void beginTag(uint32_t code, const QString& key) = 0;
    virtual void endTag(uint32_t code) = 0;
    virtual uint32_t peekTag() = 0;
    // Does nothing unless a stream overrides it, so helpers such as endContainer can call it on
    // any stream.
    virtual void checkStatus() {}

    uint16_t getVersion() const { return m_version; }
    void setUserData(int index, const QVariant& value);
    QVariant getUserData(int index) const;

protected:
    // Lets a derived stream replace the version given to the constructor, for example once it has
    // learned the real one from its input.
    void setVersion(uint16_t version) { m_version = version; }

private:
    uint16_t m_version;
    QVector<QVariant> m_userData;
};

class OutStream {
public:
    explicit OutStream(uint16_t version) : m_version(version) {}
    virtual ~OutStream() = default;

    virtual void write(const QString& v, const QString& key) = 0;
    virtual void write(const QByteArray& v, const QString& key) = 0;
    virtual void write(const QUuid& v, const QString& key) = 0;
    virtual void write(const QSize& v, const QString& key) = 0;
    virtual void write(const QRect& v, const QString& key) = 0;
    virtual void write(const QPoint& v, const QString& key) = 0;
    virtual void write(const QPointF& v, const QString& key) = 0;
    // A bare string literal passed as v would land here, because pointer to bool is a standard
    // conversion and QString needs a user-defined one. Wrap text in a QString first.
    virtual void write(bool v, const QString& key) = 0;
    virtual void write(double v, const QString& key) = 0;
    virtual void write(float v, const QString& key) = 0;
    virtual void write(uint8_t v, const QString& key) = 0;
    virtual void write(uint16_t v, const QString& key) = 0;
    // Arguments are taken by value and may convert, so cast a size or a computed number to the
    // width that the matching read expects, as writeBitvector does for its count.
    virtual void write(uint32_t v, const QString& key) = 0;
    virtual void write(uint64_t v, const QString& key) = 0;
    virtual void write(int8_t v, const QString& key) = 0;
    virtual void write(int16_t v, const QString& key) = 0;
    virtual void write(int32_t v, const QString& key) = 0;

    virtual void beginTag(uint32_t code, const QString& key, bool lineBreak) = 0;
    virtual void endTag(uint32_t code) = 0;
    virtual void checkStatus() {}

    uint16_t getVersion() const { return m_version; }

private:
    uint16_t m_version;
};

// Base of every persistent show class. The id is -1 until the archive stores
// the object in a slot, and clones start at -1 again.
class ObjectBase {
public:
    virtual ~ObjectBase() = default;
    virtual void read(InStream& in) = 0;
    virtual void write(OutStream& out) const = 0;
    virtual uint32_t typeId() const = 0;
    // The caller owns the result. An implementation that uses the copy constructor gets the reset
    // id without further work.
    virtual std::unique_ptr<ObjectBase> clone() const = 0;

    int32_t objectId() const { return m_objectId; }
    void setObjectId(int32_t id) { m_objectId = id; }

protected:
    ObjectBase() = default;
    // Leaves the source's id behind, so that two objects do not claim one slot. No move
    // constructor is declared, so moving a subclass object comes through here as well and also
    // yields -1.
    ObjectBase(const ObjectBase&) : m_objectId(-1) {}
    // The target keeps its own id: assigning object 7 to object 3 changes the subclass's fields,
    // yet the target is still object 3.
    ObjectBase& operator=(const ObjectBase&) { return *this; }

private:
    int32_t m_objectId = -1;
};

void readBaseObject(InStream& in, ObjectBase& object, const QString& key = QString());
void writeBaseObject(OutStream& out, const ObjectBase& object, const QString& key = QString());

// Container helpers: a container is a group holding its "size" first.
uint32_t beginReadContainer(InStream& in, uint32_t code, const QString& key);
void beginWriteContainer(OutStream& out, uint32_t code, const QString& key, uint32_t size);
void endContainer(InStream& in, uint32_t code);
void endContainer(OutStream& out, uint32_t code);

// The element key of a vector or list entry: its index in decimal.
inline QString indexKey(uint32_t i) { return QString::number(i); }

}  // namespace ShowObjects
