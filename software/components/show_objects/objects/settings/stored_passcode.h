#pragma once
#include <QString>

namespace ShowObjects {

// Passcodes kept in show and settings files are stored in the same string field
// as a slow salted password hash (argon2id, libsodium's own string form, which
// carries its salt and limits). Forms from older files are still accepted:
// - a clear value, hashed at the next save;
// - "sha256$<salt hex>$<digest hex>", re-stored at the next save as
//   "sha256+argon2id$<salt hex>$<argon2id of the digest hex>", so that a guess
//   costs a slow hash without knowing the clear passcode.
// A stored value that carries a hash prefix but is damaged matches nothing.
namespace StoredPasscode {

bool isHashed(const QString& stored);
// The stored form of a clear passcode (a fresh random salt); empty stays empty.
QString hash(const QString& clear);
// The stored form of what a file held: current hashes are kept, older forms are
// moved to a slow hash, damaged hashes are kept as they are.
QString normalised(const QString& stored);
// Whether a candidate matches the stored value (any accepted form); an empty
// stored value matches only an empty candidate.
bool matches(const QString& stored, const QString& candidate);

}  // namespace StoredPasscode
}  // namespace ShowObjects
