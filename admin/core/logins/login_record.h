// CLoginRecord: one login as the logon and user commands carry it from their
// arguments through a worker to the form. One record per command, dropped
// when the command ends.
//
// The password field holds only what the browser sent with this request. A
// login loaded from the database never fills it: the table keeps a hash, and
// neither the hash nor a password is ever written into a page.
#ifndef VELMORA_ADMIN_CORE_LOGINS_LOGIN_RECORD_H_
#define VELMORA_ADMIN_CORE_LOGINS_LOGIN_RECORD_H_

#include <cstdint>
#include <string>

#include "admin/core/base/admin_codes.h"
#include "shared/log/date_time.h"

namespace velmora {

// Return codes of the logon and user commands (RC_LOGON_OK, RC_LOGOUT_OK and
// the framework's codes are in admin_codes.h).
inline constexpr int32_t RC_USER_ADDED = 35;
inline constexpr int32_t RC_USER_UPDATED = 36;
inline constexpr int32_t RC_USER_DELETED = 37;
inline constexpr int32_t RC_LOGIN_NAME_EMPTY = -69;
inline constexpr int32_t RC_LOGIN_NAME_EXISTS = -70;
inline constexpr int32_t RC_PASSWORD_EMPTY = -71;
inline constexpr int32_t RC_LOGIN_NOT_FOUND = -72;  // no such login, or not that password
inline constexpr int32_t RC_BUILT_IN_LOGIN_KEPT = -73;  // login 0 cannot be deleted
inline constexpr int32_t RC_COOKIES_DISABLED = -74;
inline constexpr int32_t RC_LOGON_BUSY = -102;  // too many logons under way: try again in a moment

struct CLoginRecord {
  int32_t m_lLoginId = LOGIN_ID_NONE;  // LOGIN_ID_NONE for a login still to be added
  std::string m_strLoginName;
  std::string m_strLoginPassword;      // as typed, for a worker to check or hash
  int32_t m_lWriterId = 0;             // the login that wrote the row last
  CDateTime m_dtWrite;                 // null until loaded
  CDateTime m_dtUpdate;                // null until loaded, and for a row never changed
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_LOGINS_LOGIN_RECORD_H_
