// The return code of a worker whose database call failed, and what the page
// says of it. The full error is in the log (the connection and the
// recordset write it as "<source> Error: <code> ..."); the page names the
// kind of failure an operator can act on and the same code, so that the
// log line is found from the page.
//
// The database's own codes are positive (SQLite result codes, PostgreSQL
// SQLSTATEs read as numbers), and simply negating them would land on the
// administration's return codes: SQLite's "busy" (5) would read "Choose an
// existing advertiser for the order." So the code keeps the database's number
// with the sign bit set, which makes it negative and far from every return
// code. A failure without a code of its own (a PostgreSQL client that lost
// or never had its connection) keeps the sign bit alone.
#ifndef VELMORA_ADMIN_CORE_BASE_DB_FAILURE_CODE_H_
#define VELMORA_ADMIN_CORE_BASE_DB_FAILURE_CODE_H_

#include <cstdint>
#include <string>

#include "shared/db/db_error.h"
#include "shared/status/status_codes.h"

namespace velmora {

inline constexpr uint32_t kDbFailureBit = 0x80000000u;

inline int32_t DbFailureCode(const CDbError& error) {
  const uint32_t code = error.code > 0 ? static_cast<uint32_t>(error.code) : 0;
  return static_cast<int32_t>(kDbFailureBit | code);
}

// The message of a return code that DbFailureCode made: what failed (a
// record that already exists, the database busy, out of reach or unable to
// store) and the database's code as the log line shows it; "" for any
// other return code, E_FAIL among them.
std::string DbFailureText(int32_t returnCode);

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_BASE_DB_FAILURE_CODE_H_
