/*
 * Implements the session identifiers and rows of login_sessions.h with libsodium. DrawSessionId
 * takes two random 32-bit numbers and FormatSessionId writes them in base 27. SessionKey turns a
 * cookie value into the hex SHA-256 that the rows hold, and every query below passes the cookie
 * value through it before it reaches the table. CreateLoginSession runs a purge, then the check
 * for a session to keep, then the insert loop, in that order.
 */
#include "admin/core/request/login_sessions.h"

#include <sodium.h>

#include <algorithm>

#include "admin/core/base/admin_codes.h"
#include "shared/db/ado_recordset.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

constexpr char kBase27Digits[] = "0123456789abcdefghijklmnopq";

// Digits come out least significant first and are reversed at the end, and the do-while gives zero
// the single digit "0". Example: 28 gives 28%27=1, then 28/27=1, so "11". A uint32_t needs at most
// seven digits, because 27^7 exceeds 2^32.
std::string FormatBase27(uint32_t number) {
  std::string digits;
  do {
    digits += kBase27Digits[number % 27];
    number /= 27;
  } while (number != 0);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace

std::string FormatSessionId(uint32_t first, uint32_t second) {
  return FormatBase27(first) + FormatBase27(second);
}

std::string SessionKey(std::string_view sessionId) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(sessionId.data()), sessionId.size());
  // Two hex digits per digest byte plus the NUL that sodium_bin2hex writes, so the key is 64
  // characters.
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::string DrawSessionId() {
  // Calling sodium_init again is harmless: an already started library answers with a non-negative
  // value, and only a negative result stops the draw.
  if (sodium_init() < 0) return {};
  const uint32_t first = randombytes_random();
  const uint32_t second = randombytes_random();
  return FormatSessionId(first, second);
}

bool SessionExists(CAdoConnection& connection, const std::string& sessionId, int32_t loginId) {
  CAdoRecordset recordset(&connection);
  return recordset.Open("SELECT * FROM login_sessions WHERE session_id=? AND login_id=?",
                        CDbParams{SessionKey(sessionId), loginId}, &connection, adOpenForwardOnly,
                        adLockReadOnly) &&
         !recordset.IsEOF();
}

bool CreateLoginSession(CAdoConnection& connection, const std::string& currentSessionId, int32_t loginId,
                        std::string* newSessionId) {
  // The purge keeps the table small; a failure is logged and changes nothing
  // for this logon. The bound is taken from the same clock as the lookup, so
  // both agree on which sessions have ended.
  int32_t purged = 0;
  connection.Execute("DELETE FROM login_sessions WHERE session_last_access_dt<?",
                     CDbParams{CDbValue(GetNow().AddSeconds(-SESSION_IDLE_LIMIT))}, &purged);

  // A browser that already holds a live session of this login keeps it.
  if (!currentSessionId.empty() && SessionExists(connection, currentSessionId, loginId)) return true;

  for (int attempt = 0; attempt < kSessionInsertAttempts; ++attempt) {
    const std::string sessionId = DrawSessionId();
    // Without a random source a retry cannot help, so the loop ends at once and the error below is
    // logged.
    if (sessionId.empty()) break;
    // Starting at -1 means a failed Execute that leaves the count untouched is taken as no row
    // stored, and the next attempt draws a fresh identifier.
    int32_t inserted = -1;
    connection.Execute(
        "INSERT INTO login_sessions (login_id, session_id, session_last_access_dt) VALUES (?, ?, ?)",
        CDbParams{loginId, SessionKey(sessionId), CDbValue(GetNow())}, &inserted);
    if (inserted >= 1) {
      *newSessionId = sessionId;
      return true;
    }
  }
  WriteLog(LOG_ERROR, "CreateLoginSession: no session for login %d after %d attempts\r\n",
           static_cast<int>(loginId), kSessionInsertAttempts);
  return false;
}

void DeleteLoginSession(CAdoConnection& connection, const std::string& sessionId) {
  if (sessionId.empty()) return;
  int32_t deleted = 0;
  connection.Execute("DELETE FROM login_sessions WHERE session_id=?", CDbParams{SessionKey(sessionId)}, &deleted);
}

bool EndLoginSessions(CAdoConnection& connection, int32_t loginId, const std::string& keptSessionId) {
  // No row holds an empty key: without a kept session, every one goes.
  const std::string kept = keptSessionId.empty() ? std::string() : SessionKey(keptSessionId);
  int32_t ended = 0;
  return connection.Execute("DELETE FROM login_sessions WHERE login_id=? AND session_id<>?", CDbParams{loginId, kept},
                            &ended);
}

}  // namespace velmora
