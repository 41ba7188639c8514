// The return code of a worker whose database call failed. The page shows it
// in the failure box like any other code, and the full error is already in
// the log (the connection and the recordset write it).
//
// The database's own codes are positive (SQLite result codes, PostgreSQL
// SQLSTATEs read as numbers), and simply negating them would land on the
// administration's return codes: SQLite's "busy" (5) would read "Choose an
// existing advertiser for the order." So the code keeps the database's number
// with the sign bit set, which makes it negative and far from every return
// code. A failure without a code of its
// own gives E_FAIL.
#ifndef VELMORA_ADMIN_CORE_BASE_DB_FAILURE_CODE_H_
#define VELMORA_ADMIN_CORE_BASE_DB_FAILURE_CODE_H_

#include <cstdint>

#include "shared/db/db_error.h"
#include "shared/status/status_codes.h"

namespace velmora {

inline int32_t DbFailureCode(const CDbError& error) {
  if (error.code <= 0) return E_FAIL;
  return static_cast<int32_t>(0x80000000u | static_cast<uint32_t>(error.code));
}

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_BASE_DB_FAILURE_CODE_H_
