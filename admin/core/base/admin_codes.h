// The numbers every administration page shares: caller ids, return codes,
// rights bits, permission types, title text ids, and the size of a list
// page; the object types come with shared/types/domain_types.h. Return
// codes are the outcome of a command's work shown in the header's box (their
// texts live in the table return_codes); below 0 is a failure, 0 and above a
// success except the few that only inform (IsInformationCode), RC_NONE no
// box at all.
#ifndef VELMORA_ADMIN_CORE_BASE_ADMIN_CODES_H_
#define VELMORA_ADMIN_CORE_BASE_ADMIN_CODES_H_

#include <cstdint>

#include "shared/types/domain_types.h"

namespace velmora {

// Login ids with a meaning of their own.
inline constexpr int32_t LOGIN_ID_CURRENT = -999;  // the caller of the running command
inline constexpr int32_t LOGIN_ID_NONE = -2;       // nobody is logged on
// The built-in Administrator: it can be neither deleted nor given other rights.
inline constexpr int32_t kBuiltInLoginId = 0;

// Return codes of the framework; the object pages add their own.
inline constexpr int32_t RC_NONE = -999;          // no message box
inline constexpr int32_t RC_NO_PERMISSION = -80;  // the caller lacks the right
inline constexpr int32_t RC_NO_CONTEXT = -4;      // no request context, or a database error
inline constexpr int32_t RC_NOT_A_NUMBER = -99;   // a write's number field holds text
inline constexpr int32_t RC_NUMBER_TOO_LARGE = -103;  // a write's number does not fit its field
inline constexpr int32_t RC_CONTROL_CHARACTER = -101;  // a write's text is not fit for a page (IsPageText)
inline constexpr int32_t RC_NUMBER_EMPTY = -112;       // a write's number field that needs a number is empty
inline constexpr int32_t RC_TEXT_TOO_LONG = -113;      // a write's text of one line is longer than its column
inline constexpr int32_t RC_LOGON_OK = 38;
inline constexpr int32_t RC_LOGOUT_OK = 39;
// The codes from 42 to 50 inform rather than report the outcome of a
// command: a page has nothing for the caller to see, and why (42 to 48 and
// 50, the object pages' own), or the caller holds no right yet (49). They
// show in a box of their own, neither done nor failed.
inline constexpr int32_t RC_INFORMATION_FIRST = 42;
inline constexpr int32_t RC_NO_RIGHT_YET = 49;
inline constexpr int32_t RC_INFORMATION_LAST = 50;
inline bool IsInformationCode(int32_t code) { return code >= RC_INFORMATION_FIRST && code <= RC_INFORMATION_LAST; }

// Rights bits, OR-ed from login_permissions rows. A list is shown for
// rights > 0, a write is allowed when (rights & PERM_MANAGE) != 0.
inline constexpr int32_t PERM_MANAGE = 0x0E;
inline constexpr int32_t PERM_READ = 0x10;
inline constexpr int32_t PERM_ANY = 0x1E;

inline bool CanManage(int32_t rights) { return (rights & PERM_MANAGE) != 0; }

// Permission types (permission_types); the object types are in
// shared/types/domain_types.h.
inline constexpr uint8_t PERM_TYPE_ALL = 1;
inline constexpr uint8_t PERM_TYPE_ADVERTISERS = 2;
inline constexpr uint8_t PERM_TYPE_ORDERS = 3;
inline constexpr uint8_t PERM_TYPE_PAGES = 4;

// Language-text ids of page titles and labels (language_texts).
inline constexpr int32_t TEXT_ID_HOME = 58;  // pages without an object of their own
inline constexpr int32_t TEXT_ID_ADVERTISERS = 59;
inline constexpr int32_t TEXT_ID_ORDERS = 60;
inline constexpr int32_t TEXT_ID_CAMPAIGNS = 61;
inline constexpr int32_t TEXT_ID_BANNERS = 62;
inline constexpr int32_t TEXT_ID_BANNER_WEIGHTS = 63;
inline constexpr int32_t TEXT_ID_PAGES = 64;
inline constexpr int32_t TEXT_ID_ZONES = 65;
inline constexpr int32_t TEXT_ID_PAGE_CAPACITIES = 66;
inline constexpr int32_t TEXT_ID_PAGE_CAPACITIES_DAY = 67;
inline constexpr int32_t TEXT_ID_PAGE_POSITIONS = 68;
inline constexpr int32_t TEXT_ID_BANNER_TYPES = 69;
inline constexpr int32_t TEXT_ID_USERS = 70;
inline constexpr int32_t TEXT_ID_PERMISSIONS = 71;
inline constexpr int32_t TEXT_ID_LOGON = 72;
inline constexpr int32_t TEXT_ID_LOGGED_ON_AS = 73;
inline constexpr int32_t TEXT_ID_REINIT_ALL_DATA = 74;
inline constexpr int32_t TEXT_ID_STATISTICS = 75;

// A session whose last use lies more than this many seconds back has ended.
inline constexpr int32_t SESSION_IDLE_LIMIT = 900;

// Rows of one list page, and the limit of a list shown inside another
// object's page (it is not paged there).
inline constexpr int32_t kListPageRows = 50;
inline constexpr int32_t kListAllRows = 32767;

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_BASE_ADMIN_CODES_H_
