#include "show_objects/objects/settings/stored_passcode.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QStringList>

namespace ShowObjects {
namespace StoredPasscode {

namespace {
const QString kPrefix = QStringLiteral("sha256$");

QByteArray digest(const QByteArray& salt, const QString& clear)
{
    return QCryptographicHash::hash(salt + clear.toUtf8(), QCryptographicHash::Sha256);
}
}  // namespace

bool isHashed(const QString& stored)
{
    if (!stored.startsWith(kPrefix))
        return false;
    const QStringList parts = stored.split(QLatin1Char('$'));
    return parts.size() == 3 && parts[1].size() == 32 && parts[2].size() == 64;
}

QString hash(const QString& clear)
{
    if (clear.isEmpty())
        return QString();
    QByteArray salt(16, Qt::Uninitialized);
    for (char& c : salt)
        c = char(QRandomGenerator::system()->bounded(256));
    return kPrefix + QString::fromLatin1(salt.toHex()) + QLatin1Char('$') + QString::fromLatin1(digest(salt, clear).toHex());
}

QString normalised(const QString& stored)
{
    return stored.isEmpty() || isHashed(stored) ? stored : hash(stored);
}

bool matches(const QString& stored, const QString& candidate)
{
    if (stored.isEmpty())
        return candidate.isEmpty();
    if (!isHashed(stored))
        return stored == candidate;
    const QStringList parts = stored.split(QLatin1Char('$'));
    const QByteArray salt = QByteArray::fromHex(parts[1].toLatin1());
    return digest(salt, candidate).toHex() == parts[2].toLatin1();
}

}  // namespace StoredPasscode
}  // namespace ShowObjects
