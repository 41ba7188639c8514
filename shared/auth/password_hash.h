// Password hashes for logins: Argon2id in libsodium's self-describing text
// form ("$argon2id$v=19$m=...,t=...,p=...$salt$hash"), with the interactive
// cost limits, so a stored hash carries its own salt and parameters and no
// password is ever kept in the clear.
//
// Thread-safe.
#ifndef VELMORA_SHARED_AUTH_PASSWORD_HASH_H_
#define VELMORA_SHARED_AUTH_PASSWORD_HASH_H_

#include <string>

namespace velmora {

// A new hash of `password` with a fresh random salt; false (and *hash
// untouched) when the library cannot start or runs out of memory.
bool HashPassword(const std::string& password, std::string* hash);

// Test programs make their hashes at the library's least cost (at the
// interactive cost each takes about a second of CPU, and every test database
// holds one); a test of what the cost itself does turns it back for a while.
// A hash records its own cost, so hashes of either cost verify alike.
void SetLeastPasswordHashCostForTests(bool least);

// True when `password` matches `hash`; false for any other password and for
// a text that is not such a hash.
bool VerifyPassword(const std::string& hash, const std::string& password);

// Verifies `password` against a hash of the current cost made for no
// login, and forgets the outcome: an answer for a name that no login has
// then takes as long as one for a wrong password, and does not tell which
// names exist.
void VerifyWithoutStoredHash(const std::string& password);

}  // namespace velmora

#endif  // VELMORA_SHARED_AUTH_PASSWORD_HASH_H_
