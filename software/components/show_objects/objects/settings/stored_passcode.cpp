/*
 * Turns clear passcodes into salted slow hashes and tests candidates against the stored forms. The
 * prefix of a stored string picks the path: argon2id is verified by libsodium, the wrapped form
 * first repeats the old SHA-256 step, and a string with no known prefix counts as clear text.
 * normalised moves older forms forward without needing the clear passcode. Hashing throws when
 * libsodium cannot start or lacks memory.
 */
#include "show_objects/objects/settings/stored_passcode.h"

#include <QCryptographicHash>

#include <sodium.h>

#include <cctype>
#include <stdexcept>

namespace ShowObjects {
namespace StoredPasscode {

namespace {
// No prefix begins another: the two SHA-256 forms part at the seventh character, "$" against "+".
// The order in which they are tested therefore does not matter.
const QString kArgonPrefix = QStringLiteral("$argon2id$");
const QString kSha256Prefix = QStringLiteral("sha256$");
const QString kWrappedPrefix = QStringLiteral("sha256+argon2id$");

void ensureSodium()
{
    // Idempotent and thread-safe; it only fails when the system offers no random source.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

QByteArray slowHash(const QByteArray& secret)
{
    ensureSodium();
    char out[crypto_pwhash_STRBYTES];
    // The limits chosen here are written into the result, so changing them later leaves existing
    // hashes verifiable.
    if (crypto_pwhash_str(out, secret.constData(), quint64(secret.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("out of memory while hashing a passcode");
    return QByteArray(out);
}

bool slowHashMatches(const QString& stored, const QByteArray& secret)
{
    const QByteArray text = stored.toLatin1();
    // The string must fit the buffer libsodium expects, terminator included.
    if (text.size() >= int(crypto_pwhash_STRBYTES) || !text.startsWith(kArgonPrefix.toLatin1()))
        return false;
    ensureSodium();
    return crypto_pwhash_str_verify(text.constData(), secret.constData(), quint64(secret.size())) == 0;
}

// "sha256$salt$digest" and "sha256+argon2id$salt$<argon2 string>": the salt in
// hex and what follows it, or an empty salt when the value is damaged.
struct SaltedForm {
    QByteArray salt;
    QString rest;
};

SaltedForm splitSalted(const QString& stored, const QString& prefix)
{
    const int saltEnd = stored.indexOf(QLatin1Char('$'), prefix.size());
    // The salt is exactly 32 hex digits, 16 bytes. For "sha256$", 7 characters long, the next "$"
    // must be at index 39; a missing one gives -1 and fails too.
    if (saltEnd != prefix.size() + 32)
        return {};
    const QString saltHex = stored.mid(prefix.size(), 32);
    // The range test comes first because isxdigit is undefined for values beyond an unsigned char.
    // Without the digit test, fromHex would skip bad characters and give a shorter salt.
    for (QChar c : saltHex)
        if (c.unicode() > 0x7f || !isxdigit(c.unicode()))
            return {};
    return {QByteArray::fromHex(saltHex.toLatin1()), stored.mid(saltEnd + 1)};
}

QByteArray sha256Hex(const QByteArray& salt, const QString& clear)
{
    return QCryptographicHash::hash(salt + clear.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// A SHA-256 digest is 32 bytes, so 64 hex digits.
bool isLegacySha256(const QString& stored)
{
    const SaltedForm form = splitSalted(stored, kSha256Prefix);
    return !form.salt.isEmpty() && form.rest.size() == 64;
}
}  // namespace

bool isHashed(const QString& stored)
{
    return stored.startsWith(kArgonPrefix) || stored.startsWith(kSha256Prefix) || stored.startsWith(kWrappedPrefix);
}

QString hash(const QString& clear)
{
    if (clear.isEmpty())
        return QString();
    return QString::fromLatin1(slowHash(clear.toUtf8()));
}

QString normalised(const QString& stored)
{
    if (stored.isEmpty())
        return stored;
    if (!isHashed(stored))
        return hash(stored);
    if (isLegacySha256(stored)) {
        const SaltedForm form = splitSalted(stored, kSha256Prefix);
        // The digest is put in lower case before hashing because matches rebuilds it with toHex,
        // which gives lower case. An upper-case digest would otherwise never match again.
        return kWrappedPrefix + QString::fromLatin1(form.salt.toHex()) + QLatin1Char('$')
             + QString::fromLatin1(slowHash(form.rest.toLatin1().toLower()));
    }
    return stored;
}

bool matches(const QString& stored, const QString& candidate)
{
    if (stored.isEmpty())
        return candidate.isEmpty();
    if (stored.startsWith(kArgonPrefix))
        return slowHashMatches(stored, candidate.toUtf8());
    if (stored.startsWith(kWrappedPrefix)) {
        const SaltedForm form = splitSalted(stored, kWrappedPrefix);
        return !form.salt.isEmpty() && slowHashMatches(form.rest, sha256Hex(form.salt, candidate));
    }
    if (stored.startsWith(kSha256Prefix)) {
        if (!isLegacySha256(stored))
            return false;
        const SaltedForm form = splitSalted(stored, kSha256Prefix);
        const QByteArray expected = form.rest.toLatin1().toLower();
        const QByteArray actual = sha256Hex(form.salt, candidate);
        // Compares in constant time. Both sides are 64 bytes here, as isLegacySha256 has checked
        // the stored one.
        return sodium_memcmp(expected.constData(), actual.constData(), size_t(actual.size())) == 0;
    }
    return stored == candidate;
}

}  // namespace StoredPasscode
}  // namespace ShowObjects
