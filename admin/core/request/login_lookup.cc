#include "admin/core/request/login_lookup.h"

#include "admin/core/base/admin_codes.h"
#include "admin/core/request/login_sessions.h"
#include "shared/db/ado_recordset.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

// The first row of `sql` with `args` on the connection, read as `column`.
bool ReadFirstValue(CAdoConnection& connection, const char* sql, const CDbParams& args, const char* column,
                    CDbValue* value) {
  CAdoRecordset recordset(&connection);
  if (!recordset.Open(sql, args, &connection, adOpenForwardOnly, adLockReadOnly)) return false;
  return !recordset.IsEOF() && recordset.GetFieldValue(column, value);
}

}  // namespace

int32_t GetSessionLoginId(CAdoConnection& connection, const std::string& sessionId) {
  if (sessionId.empty()) return LOGIN_ID_NONE;
  CAdoRecordset recordset(&connection);
  if (!recordset.Open("SELECT * FROM login_sessions WHERE session_id=?", CDbParams{SessionKey(sessionId)},
                      &connection, adOpenKeyset, adLockOptimistic) ||
      recordset.IsEOF()) {
    return LOGIN_ID_NONE;
  }
  CDbValue lastAccess;
  CDbValue loginId;
  if (!recordset.GetFieldValue("session_last_access_dt", &lastAccess) || lastAccess.IsNull() ||
      !recordset.GetFieldValue("login_id", &loginId)) {
    return LOGIN_ID_NONE;
  }
  // An access time in the future counts as a session in use.
  const CDateTime now = GetNow();
  if (now.SecondsSince(lastAccess.AsDate()) > SESSION_IDLE_LIMIT) return LOGIN_ID_NONE;
  // Each use moves the access time on, so a session in regular use never
  // ends; a failed update is logged by the recordset and the caller stays.
  if (recordset.SetFieldValue("session_last_access_dt", CDbValue(now))) recordset.Update();
  return loginId.AsLong();
}

int32_t GetLoginIdByName(CAdoConnection& connection, const std::string& name) {
  CDbValue loginId;
  if (!ReadFirstValue(connection, "SELECT * FROM logins WHERE login_name=?", CDbParams{name}, "login_id",
                      &loginId)) {
    return LOGIN_ID_NONE;
  }
  return loginId.AsLong();
}

std::string GetLoginName(CAdoConnection& connection, int32_t loginId) {
  CDbValue name;
  if (!ReadFirstValue(connection, "SELECT * FROM logins WHERE login_id=?", CDbParams{loginId}, "login_name",
                      &name)) {
    return {};
  }
  return name.AsText();
}

bool LoginNameExists(CAdoConnection& connection, const std::string& name, int32_t loginId) {
  CDbValue foundId;
  if (!ReadFirstValue(connection, "SELECT * FROM logins WHERE login_name=?", CDbParams{name}, "login_id",
                      &foundId)) {
    return false;
  }
  // A login still to be added (a negative id) may take no name in use.
  return loginId < 0 || foundId.AsLong() != loginId;
}

}  // namespace velmora
