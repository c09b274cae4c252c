/*
 * Streams four record classes field by field, each after its ObjectBase part. Every read takes its
 * fields in the order in which the matching write puts them, so a field added or moved in one must
 * change in the other. DmxControl nests the whole ObsoleteControl content in a tag of its own
 * before its own fields. Only ObsoleteControl2 looks at the stream version, to cope with a
 * differently stored guid and with fields that came in later versions.
 */
#include "show_objects/objects/obsolete/obsolete_classes.h"

#include "show_objects/objects/catalogue/show_types.h"

#include <QDataStream>
#include <QIODevice>

namespace ShowObjects {

// These ids come from the type catalogue; ObsoleteControlType also serves as the tag around the
// base part inside a DmxControl.
int32_t ObsoleteVariable::typeId() const { return ObsoleteVariableType; }
int32_t ObsoleteControl::typeId() const { return ObsoleteControlType; }
int32_t DmxControl::typeId() const { return DmxControlType; }
int32_t ObsoleteControl2::typeId() const { return ObsoleteControl2Type; }

// The member value is not in the stream and keeps what it held before the call.
void ObsoleteVariable::read(InStream& in)
{
    readBaseObject(in, *this);
    in.read(userName, QStringLiteral("userName"));
    in.read(controlId, QStringLiteral("controlId"));
    in.read(type, QStringLiteral("type"));
    in.read(negMaxOffset, QStringLiteral("negMaxOffset"));
    in.read(posMaxOffset, QStringLiteral("posMaxOffset"));
}

void ObsoleteVariable::write(OutStream& out) const
{
    writeBaseObject(out, *this);
    out.write(userName, QStringLiteral("userName"));
    out.write(controlId, QStringLiteral("controlId"));
    out.write(type, QStringLiteral("type"));
    out.write(negMaxOffset, QStringLiteral("negMaxOffset"));
    out.write(posMaxOffset, QStringLiteral("posMaxOffset"));
}

void ObsoleteControl::read(InStream& in)
{
    readBaseObject(in, *this);
    in.read(name, QStringLiteral("name"));
}

void ObsoleteControl::write(OutStream& out) const
{
    writeBaseObject(out, *this);
    out.write(name, QStringLiteral("name"));
}

void DmxControl::read(InStream& in)
{
    in.beginTag(ObsoleteControlType, QString());
    // The qualified call reads the base object and the name. An unqualified read(in) would
    // dispatch back to this method and recurse without end.
    ObsoleteControl::read(in);
    in.endTag(ObsoleteControlType);
    in.checkStatus();
    in.read(channel, QStringLiteral("channel"));
    in.read(highChannel, QStringLiteral("highChannel"));
    in.read(startRange, QStringLiteral("startRange"));
    in.read(endRange, QStringLiteral("endRange"));
}

// Mirrors read: the base part has to be closed and checked before the four channel and range
// fields follow.
void DmxControl::write(OutStream& out) const
{
    out.beginTag(ObsoleteControlType, QString(), true);
    ObsoleteControl::write(out);
    out.endTag(ObsoleteControlType);
    out.checkStatus();
    out.write(channel, QStringLiteral("channel"));
    out.write(highChannel, QStringLiteral("highChannel"));
    out.write(startRange, QStringLiteral("startRange"));
    out.write(endRange, QStringLiteral("endRange"));
}

// Fields that an older stream lacks are not touched, so they keep their defaults only in a freshly
// made object.
void ObsoleteControl2::read(InStream& in)
{
    const uint16_t v = in.getVersion();
    readBaseObject(in, *this);
    if (v < 80) {
        QByteArray bytes;
        // Versions before 80 hold the guid as four 32-bit numbers. Writing them big-endian yields
        // the 16 bytes in the order fromRfc4122 expects: a part 0x00112233 becomes 00 11 22 33.
        // With any other length fromRfc4122 would return a null id.
        QDataStream ds(&bytes, QIODevice::WriteOnly);  // big-endian by default
        for (int i = 0; i < 4; ++i) {
            uint32_t part = 0;
            in.read(part, QString());
            ds << quint32(part);
        }
        guid = QUuid::fromRfc4122(bytes);
    } else {
        in.read(guid, QStringLiteral("guid"));
    }
    in.read(name, QStringLiteral("name"));
    in.read(type, QStringLiteral("type"));
    in.read(channel, QStringLiteral("channel"));
    in.read(highChannel, QStringLiteral("highChannel"));
    in.read(controlledArrayId, QStringLiteral("controlledArrayId"));
    in.read(controlledObjectId, QStringLiteral("controlledObjectId"));
    in.read(negMaxOffset, QStringLiteral("negMaxOffset"));
    in.read(posMaxOffset, QStringLiteral("posMaxOffset"));
    if (v >= 40) {
        in.read(constructNumber, QStringLiteral("contructNumber"));
        in.read(constructOffset, QStringLiteral("constructOffset"));
        in.read(axis, QStringLiteral("axis"));
    }
    if (v >= 92) {
        // The stream holds one byte although the member is a signed 32-bit number, hence the
        // detour through a local.
        uint8_t in8 = 0;
        in.read(in8, QStringLiteral("input"));
        input = in8;
    }
}

// Writes every field without looking at a version, which is the layout read expects from version
// 92 on.
void ObsoleteControl2::write(OutStream& out) const
{
    writeBaseObject(out, *this);
    out.write(guid, QStringLiteral("guid"));
    out.write(name, QStringLiteral("name"));
    out.write(type, QStringLiteral("type"));
    out.write(channel, QStringLiteral("channel"));
    out.write(highChannel, QStringLiteral("highChannel"));
    out.write(controlledArrayId, QStringLiteral("controlledArrayId"));
    out.write(controlledObjectId, QStringLiteral("controlledObjectId"));
    out.write(negMaxOffset, QStringLiteral("negMaxOffset"));
    out.write(posMaxOffset, QStringLiteral("posMaxOffset"));
    out.write(constructNumber, QStringLiteral("contructNumber"));
    out.write(constructOffset, QStringLiteral("constructOffset"));
    out.write(axis, QStringLiteral("axis"));
    // Only the low byte is stored, so input comes back unchanged just for values from 0 to 255.
    out.write(uint8_t(input), QStringLiteral("input"));
}

// liveValue is left out because it is not stored, so a record still equals its reloaded copy when
// only that value differs.
bool ObsoleteControl2::operator==(const ObsoleteControl2& o) const
{
    return guid == o.guid && name == o.name && type == o.type && input == o.input && channel == o.channel
        && highChannel == o.highChannel && controlledArrayId == o.controlledArrayId
        && controlledObjectId == o.controlledObjectId && negMaxOffset == o.negMaxOffset && posMaxOffset == o.posMaxOffset
        && constructNumber == o.constructNumber && constructOffset == o.constructOffset && axis == o.axis;
}

}  // namespace ShowObjects
