// Who the caller is: logins by name and id, and the login of the browser's
// session. The logon commands complete this with the sessions' creation and
// end; here is what every command needs to name its caller.
#include "admin/core/admin_http_server.h"
#include "admin/core/cookie_text.h"
#include "admin/core/login_password.h"
#include "admin/core/login_sessions.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

// The first row of `sql` with `args` on the connection, read as `column`.
bool ReadFirstValue(CAdoConnection* connection, const char* sql, const CDbParams& args,
                    const char* column, CDbValue* value) {
  CAdoRecordset recordset(connection);
  if (!recordset.Open(sql, args, connection, adOpenForwardOnly, adLockReadOnly)) return false;
  return !recordset.IsEOF() && recordset.GetFieldValue(column, value);
}

}  // namespace

int32_t CAdminHttpServer::GetSessionLoginId(CHttpServerContext* pCtxt) {
  CRequestContext* context = FindContext(pCtxt);
  std::string sessionId;
  if (context == nullptr || !GetCookieValue(GetCookies(pCtxt), "SessionId", &sessionId) ||
      sessionId.empty()) {
    return LOGIN_ID_NONE;
  }
  CAdoConnection* connection = context->m_pConnection.get();
  CAdoRecordset recordset(connection);
  if (!recordset.Open("SELECT * FROM login_sessions WHERE session_id=?", CDbParams{SessionKey(sessionId)},
                      connection, adOpenKeyset, adLockOptimistic) ||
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

int32_t CAdminHttpServer::GetLoginIdByName(CHttpServerContext* pCtxt, const std::string& name) {
  CRequestContext* context = FindContext(pCtxt);
  if (context == nullptr) return LOGIN_ID_NONE;
  CDbValue loginId;
  if (!ReadFirstValue(context->m_pConnection.get(), "SELECT * FROM logins WHERE login_name=?",
                      CDbParams{name}, "login_id", &loginId)) {
    return LOGIN_ID_NONE;
  }
  return loginId.AsLong();
}

std::string CAdminHttpServer::GetLoginName(CHttpServerContext* pCtxt, int32_t loginId) {
  CRequestContext* context = FindContext(pCtxt);
  if (context == nullptr) return {};
  CDbValue name;
  if (!ReadFirstValue(context->m_pConnection.get(), "SELECT * FROM logins WHERE login_id=?",
                      CDbParams{loginId}, "login_name", &name)) {
    return {};
  }
  return name.AsText();
}

bool CAdminHttpServer::LoginNameExists(CHttpServerContext* pCtxt, const std::string& name,
                                       int32_t loginId) {
  CRequestContext* context = FindContext(pCtxt);
  if (context == nullptr) return false;
  CDbValue foundId;
  if (!ReadFirstValue(context->m_pConnection.get(), "SELECT * FROM logins WHERE login_name=?",
                      CDbParams{name}, "login_id", &foundId)) {
    return false;
  }
  // A login still to be added (a negative id) may take no name in use.
  return loginId < 0 || foundId.AsLong() != loginId;
}

bool CAdminHttpServer::CheckLogin(CHttpServerContext* pCtxt, const std::string& name,
                                  const std::string& password) {
  CRequestContext* context = FindContext(pCtxt);
  if (context == nullptr) return false;
  int32_t loginId = LOGIN_ID_NONE;
  return MatchLoginPassword(context->m_pConnection.get(), name, password, &loginId) == 0;
}

}  // namespace velmora
