// Login sessions: a logon opens a row in login_sessions and hands its
// identifier to the browser as the cookie SessionId; the row keeps only the
// SHA-256 of the identifier (SessionKey), so whoever reads a copy of the
// table learns no cookie that opens a session. Every request that
// carries the cookie within SESSION_IDLE_LIMIT seconds of the last one runs
// as that login (GetSessionLoginId, login_lookup.h) and moves the access
// time on; logout deletes the row and empties the cookie. An idle row stays
// until the next logon purges it. A login's sessions end with it, and when
// its password is set anew (users.h).
//
// Each operation works on the command's connection.
#ifndef VELMORA_ADMIN_CORE_REQUEST_LOGIN_SESSIONS_H_
#define VELMORA_ADMIN_CORE_REQUEST_LOGIN_SESSIONS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/db/ado_connection.h"

namespace velmora {

// How often a logon tries to store a new session before it gives up. An
// identifier already in use makes the insert fail (the table's key), but
// with 64 random bits that is rare enough that a run of failures means the
// database refuses, and the logon must not wait under the command lock for
// it to come back.
inline constexpr int kSessionInsertAttempts = 5;

// Two numbers written in base 27 (digits 0-9 then a-q, most significant
// first, "0" for zero) and joined: 2 to 14 characters.
std::string FormatSessionId(uint32_t first, uint32_t second);

// The session_id a session's row holds for the cookie value `sessionId`:
// its SHA-256 in 64 lower-case hex digits.
std::string SessionKey(std::string_view sessionId);

// A new identifier from two numbers of the operating system's cryptographic
// random source, which nobody can predict from the identifiers seen before;
// empty when that source cannot be started.
std::string DrawSessionId();

// True when login_sessions has the row of the cookie value `sessionId`
// (its SessionKey) for login `loginId`.
bool SessionExists(CAdoConnection& connection, const std::string& sessionId, int32_t loginId);
// After a successful logon: purges the idle sessions, keeps the browser's
// session `currentSessionId` when it is one of `loginId` (*newSessionId
// left empty), else stores a new one and gives its identifier in
// *newSessionId, for the caller's SessionId cookie. False when no session
// could be stored within kSessionInsertAttempts tries.
bool CreateLoginSession(CAdoConnection& connection, const std::string& currentSessionId, int32_t loginId,
                        std::string* newSessionId);
// Deletes the row of the cookie value `sessionId` (none when it is empty).
void DeleteLoginSession(CAdoConnection& connection, const std::string& sessionId);
// Deletes every session of the login `loginId` but the one of the cookie
// value `keptSessionId` (all of them when it is empty); false when the
// database refused.
bool EndLoginSessions(CAdoConnection& connection, int32_t loginId, const std::string& keptSessionId = {});

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_REQUEST_LOGIN_SESSIONS_H_
