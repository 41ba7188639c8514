// A worker's writes that stand or fall together.
#ifndef VELMORA_ADMIN_CORE_BASE_WRITE_TRANSACTION_H_
#define VELMORA_ADMIN_CORE_BASE_WRITE_TRANSACTION_H_

#include <cstdint>

#include "admin/core/base/db_failure_code.h"
#include "shared/db/ado_connection.h"

namespace velmora {

// Runs `write` (returning 0, or a worker's return code) in one transaction
// of `connection`: committed when it returns 0, rolled back otherwise with
// its code kept (a database failure is in the log already). Returns 0, or
// the code of what failed.
template <class Write>
int32_t WriteInOneTransaction(CAdoConnection& connection, Write&& write) {
  if (!connection.BeginTrans()) return DbFailureCode(connection.GetLastError());
  const int32_t code = write();
  if (code != 0) {
    connection.RollbackTrans();
    return code;
  }
  return connection.CommitTrans() ? 0 : DbFailureCode(connection.GetLastError());
}

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_BASE_WRITE_TRANSACTION_H_
