#pragma once
#include <QString>

namespace ShowObjects {

// Passcodes kept in show and settings files are stored as a salted hash in the
// same string field: "sha256$<salt hex>$<digest hex>". A clear value read from
// an older file is still accepted and becomes a hash at the next save.
namespace StoredPasscode {

bool isHashed(const QString& stored);
// The stored form of a clear passcode (a fresh random salt); empty stays empty.
QString hash(const QString& clear);
// The stored form of what a file held: hashes are kept, clear values are hashed.
QString normalised(const QString& stored);
// Whether a candidate matches the stored value (hashed or clear); an empty
// stored value matches only an empty candidate.
bool matches(const QString& stored, const QString& candidate);

}  // namespace StoredPasscode
}  // namespace ShowObjects
