// Who the caller is: logins by name and id, and the login of the browser's
// session, each read on the command's connection. The logon commands
// complete this with the sessions' creation and end (login_sessions.h).
//
// A missing row and a failed read (logged by the recordset) look the same:
// LOGIN_ID_NONE, "" or false.
#ifndef VELMORA_ADMIN_CORE_REQUEST_LOGIN_LOOKUP_H_
#define VELMORA_ADMIN_CORE_REQUEST_LOGIN_LOOKUP_H_

#include <cstdint>
#include <string>

#include "shared/db/ado_connection.h"

namespace velmora {

// The login of the session whose cookie value is `sessionId` when it was
// used within the last SESSION_IDLE_LIMIT seconds (the use is recorded);
// LOGIN_ID_NONE otherwise, and for an empty identifier.
int32_t GetSessionLoginId(CAdoConnection& connection, const std::string& sessionId);
// login_id of the first login named `name`; LOGIN_ID_NONE when none.
int32_t GetLoginIdByName(CAdoConnection& connection, const std::string& name);
// login_name of the login; "" when there is none.
std::string GetLoginName(CAdoConnection& connection, int32_t loginId);
// True when the name belongs to a login other than `loginId`; a negative id
// (a login still to be added) counts every login. False after a database
// error.
bool LoginNameExists(CAdoConnection& connection, const std::string& name, int32_t loginId);

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_REQUEST_LOGIN_LOOKUP_H_
