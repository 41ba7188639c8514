/*
 * Reads a login's row by name into CStoredLogin and builds the three password operations on that
 * one read. CheckLoginPassword verifies ahead of the command lock and records which stored hash it
 * judged. MatchLoginPassword reads the row again under the lock. It reuses that verdict only while
 * the stored hash, or its absence, is unchanged; otherwise it verifies again. Either way, a name
 * with no row still costs one verification.
 */
#include "admin/core/logins/login_password.h"

#include "admin/core/base/db_failure_code.h"
#include "admin/core/logins/login_record.h"
#include "shared/auth/password_hash.h"
#include "shared/db/ado_recordset.h"

namespace velmora {
namespace {

// The login row of `name`: its stored hash (a NULL password reads as the
// empty text, which is no hash) and id.
struct CStoredLogin {
  int32_t failure = 0;  // DbFailureCode when the read failed
  bool found = false;
  std::string hash;
  int32_t loginId = LOGIN_ID_NONE;
};

// found stays false both when no row exists and when the read fails, so only failure tells the two
// apart; ReadLoginPasswordHash returns false for both.
CStoredLogin ReadStoredLogin(CAdoConnection* connection, const std::string& name) {
  CStoredLogin login;
  CAdoRecordset recordset(connection);
  if (!recordset.Open("SELECT * FROM logins WHERE login_name=?", CDbParams{name}, connection, adOpenForwardOnly,
                      adLockReadOnly)) {
    login.failure = DbFailureCode(recordset.GetLastError());
    return login;
  }
  if (recordset.IsEOF()) return login;
  CDbValue hash;
  CDbValue id;
  if (!recordset.GetFieldValue("login_password", &hash) || !recordset.GetFieldValue("login_id", &id)) {
    login.failure = DbFailureCode(recordset.GetLastError());
    return login;
  }
  login.found = true;
  login.hash = hash.AsText();
  login.loginId = id.AsLong();
  return login;
}

// Whether `password` verifies for `login`, by `ahead`'s verdict when it was
// made against the same state of the login.
bool Verifies(const CStoredLogin& login, const std::string& password, const CPasswordVerdict& ahead) {
  const std::optional<std::string> stored = login.found ? std::optional<std::string>(login.hash) : std::nullopt;
  // Example: a check ahead matched hash H, then the password is set anew to H2 before the lock;
  // stored is now H2, so the password is verified again. A name still missing compares nullopt
  // with nullopt and reuses the verdict.
  if (ahead.checked && ahead.storedHash == stored) return ahead.matches;
  if (!login.found) {
    VerifyWithoutStoredHash(password);
    return false;
  }
  return VerifyPassword(login.hash, password);
}

}  // namespace

CPasswordVerdict CheckLoginPassword(CAdoConnection* connection, const std::string& name, const std::string& password) {
  const CStoredLogin login = ReadStoredLogin(connection, name);
  CPasswordVerdict verdict;
  // A failed read leaves checked false, so MatchLoginPassword will verify for itself.
  if (login.failure != 0) return verdict;
  verdict.checked = true;
  if (login.found) verdict.storedHash = login.hash;
  verdict.matches = Verifies(login, password, {});
  return verdict;
}

int32_t MatchLoginPassword(CAdoConnection* connection, const std::string& name, const std::string& password,
                           int32_t* loginId, const CPasswordVerdict& ahead) {
  const CStoredLogin login = ReadStoredLogin(connection, name);
  if (login.failure != 0) return login.failure;
  if (!Verifies(login, password, ahead)) return RC_LOGIN_NOT_FOUND;
  *loginId = login.loginId;
  return 0;
}

bool ReadLoginPasswordHash(CAdoConnection* connection, const std::string& name, std::string* hash) {
  const CStoredLogin login = ReadStoredLogin(connection, name);
  if (!login.found) return false;
  *hash = login.hash;
  return true;
}

}  // namespace velmora
