// How a login's name and password are checked. logins.login_password holds an
// Argon2id hash (shared/auth/password_hash.h), so the database finds the row
// by name alone (with its own rule for the case of names) and the password is
// verified against the stored hash here; a password never appears in a
// statement.
//
// Verifying takes a deliberately slow hash, so the logon verifies before it
// takes the command lock (CheckLoginPassword), and the worker under the lock
// takes that verdict for as long as the login's stored hash is the one it was
// made against (MatchLoginPassword).
#ifndef VELMORA_ADMIN_CORE_LOGINS_LOGIN_PASSWORD_H_
#define VELMORA_ADMIN_CORE_LOGINS_LOGIN_PASSWORD_H_

#include <cstdint>
#include <optional>
#include <string>

#include "shared/db/ado_connection.h"

namespace velmora {

// What a check of a password found.
struct CPasswordVerdict {
  bool checked = false;                   // false: no check was made
  std::optional<std::string> storedHash;  // nullopt: no login had that name
  bool matches = false;                   // the password verifies against storedHash
};

// Reads the login `name` and verifies `password` against its stored hash; a
// verdict that is not `checked` when the read fails. A name that no login
// has costs one hash verification as well.
CPasswordVerdict CheckLoginPassword(CAdoConnection* connection, const std::string& name, const std::string& password);

// 0 with *loginId set when a login has that name and its stored hash
// verifies `password`; RC_LOGIN_NOT_FOUND (-72) when no login has that name,
// its password is NULL or another one; DbFailureCode of the error when the
// read fails (logged by the recordset). The password is verified here unless
// `ahead` checked it against the same stored hash (or found no login of that
// name either). A name that no login has costs one hash verification as
// well, so the time of the answer does not tell whether the name exists.
int32_t MatchLoginPassword(CAdoConnection* connection, const std::string& name, const std::string& password,
                           int32_t* loginId, const CPasswordVerdict& ahead = {});

// The stored hash of the login `name` into *hash (empty for a NULL
// password); false when no login has that name or the read fails.
bool ReadLoginPasswordHash(CAdoConnection* connection, const std::string& name, std::string* hash);

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_LOGINS_LOGIN_PASSWORD_H_
