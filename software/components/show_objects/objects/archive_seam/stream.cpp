#include "show_objects/objects/archive_seam/stream.h"

namespace ShowObjects {

void InStream::setUserData(int index, const QVariant& value)
{
    if (index < 0)
        return;
    if (index >= m_userData.size())
        m_userData.resize(index + 1);
    m_userData[index] = value;
}

QVariant InStream::getUserData(int index) const
{
    if (index < 0 || index >= m_userData.size())
        return QVariant();
    return m_userData.at(index);
}

void readBaseObject(InStream& in, ObjectBase&, const QString& key)
{
    in.beginTag(TypeCode::ObjectBase, key);
    in.endTag(TypeCode::ObjectBase);
    in.checkStatus();
}

void writeBaseObject(OutStream& out, const ObjectBase&, const QString& key)
{
    out.beginTag(TypeCode::ObjectBase, key, true);
    out.endTag(TypeCode::ObjectBase);
    out.checkStatus();
}

uint32_t beginReadContainer(InStream& in, uint32_t code, const QString& key)
{
    in.beginTag(code, key);
    uint32_t size = 0;
    in.read(size, QStringLiteral("size"));
    return size;
}

void beginWriteContainer(OutStream& out, uint32_t code, const QString& key, uint32_t size)
{
    out.beginTag(code, key, true);
    out.write(size, QStringLiteral("size"));
}

void endContainer(InStream& in, uint32_t code)
{
    in.endTag(code);
    in.checkStatus();
}

void endContainer(OutStream& out, uint32_t code)
{
    out.endTag(code);
    out.checkStatus();
}

}  // namespace ShowObjects
