// CPermissionWorkers: the database side of the permission pages. They write
// one permission of a login to login_permissions (insert, update or delete,
// chosen from its rights bits and from whether its row exists), delete and
// load a row by its id, load a login's first row of a permission type, and
// answer the two existence checks and the permission-type name the form
// needs.
//
// A permission is identified by (login, permission type, object, object
// type); the table holds at most one row for each, so DbSetPermissions finds
// the row by those four values and never by login_perm_id. The rows of the
// built-in login 0 are fixed: they are neither set nor deleted here.
//
// Every value reaches the database as a bound argument. Database failures
// are written to the log by the recordset or the connection; the workers
// report them as a code (db_failure_code.h), the checks as "does not exist",
// the name as "".
//
// A check and the statement that follows it are not atomic in the database;
// the command lock keeps other administration commands from running between
// them, and the table's unique key turns any other writer's race into a
// failed INSERT (-76), never a second row.
#ifndef VELMORA_ADMIN_CORE_PERMISSIONS_PERMISSION_WORKERS_H_
#define VELMORA_ADMIN_CORE_PERMISSIONS_PERMISSION_WORKERS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "admin/core/permissions/permission_record.h"
#include "shared/db/ado_connection.h"
#include "shared/log/date_time.h"

namespace velmora {

// Return codes of the permission commands and workers.
inline constexpr int32_t RC_PERMISSION_SET = 40;
inline constexpr int32_t RC_PERMISSION_DELETED = 41;
inline constexpr int32_t RC_NO_SUCH_OBJECT = -24;          // shared with the banner weights
inline constexpr int32_t RC_NO_LOGIN_CHOSEN = -75;
inline constexpr int32_t RC_PERMISSION_NOT_WRITTEN = -76;  // the statement changed no row
inline constexpr int32_t RC_PERMISSION_NOT_FOUND = -77;
inline constexpr int32_t RC_NO_SUCH_PERM_TYPE = -78;
inline constexpr int32_t RC_BUILT_IN_LOGIN = -79;

class CPermissionWorkers {
 public:
  // `connection` is the command's and must outlive the object. `writerId`
  // is the caller, written as writer_id of every row set.
  CPermissionWorkers(CAdoConnection& connection, int32_t writerId)
      : m_connection(connection), m_writerId(writerId) {}

  // Writes the record's rights for its (login, permission type, object,
  // object type). Checked in this order: login 0 -79, no login -75, unknown
  // permission type -78, no such object -24. Rights <= 0 delete the row (0
  // without writing when there is none); rights > 0 update the existing row
  // (perm_binary, writer_id, change_dt) or insert one. -76 when the
  // statement changed no row or failed; else 0. The record is not changed.
  // `read`, the change_dt the form showed the permission with (none: no
  // guard; invalid: the form showed no row), keeps the write from going
  // over a change made since (change_guard.h): a row changed, added or
  // removed since gives RC_CHANGED_SINCE_READ, and nothing is written; a
  // removal of a row removed since is no change.
  int32_t DbSetPermissions(const CPermissionRecord& record, std::optional<CDateTime> read = std::nullopt);

  // Deletes the row of m_lLoginPermId: -77 when there is none, -79 for a row
  // of login 0 (kept). On success the record holds the deleted row's login,
  // types, object and rights with m_lLoginPermId -1, ready to be set again.
  int32_t DbDeletePermission(CPermissionRecord* record);

  // Copies the row of m_lLoginPermId, all nine columns, into the record: 0;
  // -77 with the record unchanged when there is none.
  int32_t DbLoadPermission(CPermissionRecord* record);
  // The same for the row of the record's (login, permission type, object,
  // object type).
  int32_t DbLoadPermissionOf(CPermissionRecord* record);

  // Copies the login's first row of the permission type (lowest
  // login_perm_id) into the record. 0 whether or not there is one.
  int32_t DbSelectUser(CPermissionRecord* record);

  // Whether the row of the record's (login, permission type, object, object
  // type) exists; false after a failed read.
  bool PermissionExists(const CPermissionRecord& record);
  // Whether permission_types holds the type; false after a failed read.
  bool PermTypeExists(uint8_t permType);
  // perm_type_name of the type, as stored; "" when none.
  std::string GetPermTypeName(uint8_t permType);

 private:
  CAdoConnection& m_connection;
  const int32_t m_writerId;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_PERMISSIONS_PERMISSION_WORKERS_H_
