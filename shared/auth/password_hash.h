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

// Makes the hashes of this process from now on at the library's least cost.
// For test programs only: a hash at the interactive cost takes about a
// second of CPU, and every test database holds one. A hash records its own
// cost, so hashes of either cost verify alike.
void UseLeastPasswordHashCostForTests();

// True when `password` matches `hash`; false for any other password and for
// a text that is not such a hash.
bool VerifyPassword(const std::string& hash, const std::string& password);

}  // namespace velmora

#endif  // VELMORA_SHARED_AUTH_PASSWORD_HASH_H_
