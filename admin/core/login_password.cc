/*
 * Checks a login's password against the logins table. The row is found by name alone, and the
 * password is verified against the stored hash. MatchLoginPassword yields 0 with the login's id,
 * RC_LOGIN_NOT_FOUND or a database failure code. ReadLoginPasswordHash hands back the hash itself.
 */
#include "admin/core/login_password.h"

#include "admin/core/db_failure_code.h"
#include "admin/core/login_record.h"
#include "shared/auth/password_hash.h"
#include "shared/db/ado_recordset.h"

namespace velmora {

int32_t MatchLoginPassword(CAdoConnection* connection, const std::string& name,
                           const std::string& password, int32_t* loginId) {
  CAdoRecordset recordset(connection);
  if (!recordset.Open("SELECT * FROM logins WHERE login_name=?", CDbParams{name}, connection,
                      adOpenForwardOnly, adLockReadOnly)) {
    return DbFailureCode(recordset.GetLastError());
  }
  if (recordset.IsEOF()) {
    // With no row a verification is still spent, so a missing name is refused in about the time of
    // a wrong password.
    VerifyWithoutStoredHash(password);
    return RC_LOGIN_NOT_FOUND;
  }
  CDbValue hash;
  CDbValue id;
  if (!recordset.GetFieldValue("login_password", &hash) || !recordset.GetFieldValue("login_id", &id)) {
    return DbFailureCode(recordset.GetLastError());
  }
  // A NULL password reads as the empty text, which is no hash.
  if (!VerifyPassword(hash.AsText(), password)) return RC_LOGIN_NOT_FOUND;
  *loginId = id.AsLong();
  return 0;
}

bool ReadLoginPasswordHash(CAdoConnection* connection, const std::string& name, std::string* hash) {
  CAdoRecordset recordset(connection);
  CDbValue stored;
  // An open failure, a missing row and a failed field read all give false alike.
  if (!recordset.Open("SELECT * FROM logins WHERE login_name=?", CDbParams{name}, connection,
                      adOpenForwardOnly, adLockReadOnly) ||
      recordset.IsEOF() || !recordset.GetFieldValue("login_password", &stored)) {
    return false;
  }
  *hash = stored.AsText();
  return true;
}

}  // namespace velmora
