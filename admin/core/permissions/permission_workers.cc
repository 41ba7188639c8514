#include "admin/core/permissions/permission_workers.h"

#include "admin/core/base/db_failure_code.h"
#include "admin/core/base/row_reading.h"
#include "admin/core/frame/change_guard.h"
#include "admin/core/rights/object_lookups.h"
#include "shared/db/ado_recordset.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

constexpr const char* kSelectById = "SELECT * FROM login_permissions WHERE login_perm_id=?";
// The row of a permission: at most one for its four key values.
constexpr const char* kSelectByKey =
    "SELECT * FROM login_permissions WHERE login_id=? AND perm_type_id=? AND object_id=? AND object_type_id=?";
constexpr const char* kKeyCondition = "login_id=? AND perm_type_id=? AND object_id=? AND object_type_id=?";

// The code a worker returns for the recordset's last failure.
int32_t FailureOf(const CAdoRecordset& recordset) { return DbFailureCode(recordset.GetLastError()); }

// The key columns of a permission, in the order every statement binds them.
CDbParams KeyOf(const CPermissionRecord& record) {
  return {record.m_lLoginId, int{record.m_bPermTypeId}, record.m_lObjectId,
          int{record.m_bObjectTypeId}};
}

// Copies the columns of the current row that `row` names into the record;
// false (the recordset logs why) at the first that cannot be read, with the
// columns before it already copied.
struct CRowColumns {
  bool id = true;
  bool writerAndDates = true;
};

bool CopyRow(CAdoRecordset& recordset, const CRowColumns& columns, CPermissionRecord* record) {
  int32_t value = 0;
  if (columns.id) {
    if (!ReadLong(recordset, "login_perm_id", &value)) return false;
    record->m_lLoginPermId = value;
  }
  if (!ReadLong(recordset, "login_id", &value)) return false;
  record->m_lLoginId = value;
  if (!ReadLong(recordset, "perm_type_id", &value)) return false;
  record->m_bPermTypeId = static_cast<uint8_t>(value);
  if (!ReadLong(recordset, "object_id", &value)) return false;
  record->m_lObjectId = value;
  if (!ReadLong(recordset, "object_type_id", &value)) return false;
  record->m_bObjectTypeId = static_cast<uint8_t>(value);
  if (!ReadLong(recordset, "perm_binary", &value)) return false;
  record->m_lPermBinary = value;
  if (!columns.writerAndDates) return true;
  if (!ReadLong(recordset, "writer_id", &value)) return false;
  record->m_lWriterId = value;
  CDbValue date;
  if (!recordset.GetFieldValue("write_dt", &date)) return false;
  record->m_dtWrite = date.AsDate();
  if (!recordset.GetFieldValue("change_dt", &date)) return false;
  record->m_dtUpdate = date.AsDate();
  return true;
}

// Opens `sql` for `args` and copies the first row, all nine columns, into the
// record: 0, or `noRowCode` with the record unchanged when there is no row.
int32_t LoadFirstRow(CAdoConnection& connection, const std::string& sql, const CDbParams& args,
                     int32_t cursorType, int32_t noRowCode, CPermissionRecord* record) {
  CAdoRecordset recordset(&connection);
  if (!recordset.Open(sql, args, &connection, cursorType, adLockReadOnly)) return FailureOf(recordset);
  if (recordset.IsEOF()) return noRowCode;
  if (!CopyRow(recordset, CRowColumns{}, record)) return FailureOf(recordset);
  return 0;
}

// Whether `sql` for `args` gives a row; false after a failed read.
bool HasRow(CAdoConnection& connection, const char* sql, const CDbParams& args) {
  CAdoRecordset recordset(&connection);
  return OpenRows(&recordset, connection, sql, args) && !recordset.IsEOF();
}

}  // namespace

int32_t CPermissionWorkers::DbSetPermissions(const CPermissionRecord& record, std::optional<CDateTime> read) {
  if (record.m_lLoginId == kBuiltInLoginId) return RC_BUILT_IN_LOGIN;
  if (record.m_lLoginId < 0) return RC_NO_LOGIN_CHOSEN;
  if (!PermTypeExists(record.m_bPermTypeId)) return RC_NO_SUCH_PERM_TYPE;
  if (!CObjectLookups(m_connection).ObjectExists(record.m_lObjectId, record.m_bObjectTypeId)) {
    return RC_NO_SUCH_OBJECT;
  }

  const CChangeGuard guard(read);
  const bool exists = PermissionExists(record);
  // A row added since a form showed none, or one removed since a form
  // showed it, is another's change the write would undo.
  if (guard.ReadNoRow() ? exists : guard.Guards() && !exists && record.m_lPermBinary > 0) {
    return RC_CHANGED_SINCE_READ;
  }
  std::string sql;
  CDbParams args;
  if (record.m_lPermBinary <= 0) {
    // Rights of 0 are stored as no row at all.
    if (!exists) return 0;
    args = KeyOf(record);
    sql = std::string("DELETE FROM login_permissions WHERE ") + kKeyCondition;
  } else if (exists) {
    args = {record.m_lPermBinary, m_writerId, CDbValue(guard.NewChangeDt())};
    for (const CDbValue& key : KeyOf(record)) args.push_back(key);
    sql = std::string("UPDATE login_permissions SET perm_binary=?, writer_id=?, change_dt=? WHERE ") + kKeyCondition;
  } else {
    args = KeyOf(record);
    args.insert(args.end(), {record.m_lPermBinary, m_writerId, CDbValue(GetNow())});
    sql = "INSERT INTO login_permissions (login_id, perm_type_id, object_id, object_type_id, "
          "perm_binary, writer_id, write_dt) VALUES (?, ?, ?, ?, ?, ?, ?)";
  }
  // Only the row as the form showed it is changed or removed.
  if (exists) sql += guard.Condition(m_connection.Dialect(), &args);
  int32_t recordsAffected = -1;
  m_connection.Execute(sql, args, &recordsAffected);
  if (recordsAffected == 0 && exists && guard.Guards()) return RC_CHANGED_SINCE_READ;
  return recordsAffected <= 0 ? RC_PERMISSION_NOT_WRITTEN : 0;
}

int32_t CPermissionWorkers::DbDeletePermission(CPermissionRecord* record) {
  CAdoRecordset recordset(&m_connection);
  // An updatable cursor, so the row is deleted through the recordset that
  // read it: the login-0 check and the delete see the same row.
  if (!recordset.Open(kSelectById, CDbParams{record->m_lLoginPermId}, &m_connection, adOpenDynamic,
                      adLockPessimistic)) {
    return FailureOf(recordset);
  }
  if (recordset.IsEOF()) return RC_PERMISSION_NOT_FOUND;
  int32_t loginId = 0;
  if (!ReadLong(recordset, "login_id", &loginId)) return FailureOf(recordset);
  if (loginId == kBuiltInLoginId) return RC_BUILT_IN_LOGIN;

  record->m_lLoginPermId = -1;
  if (!CopyRow(recordset, CRowColumns{.id = false, .writerAndDates = false}, record) ||
      !recordset.Delete()) {
    return FailureOf(recordset);
  }
  return 0;
}

int32_t CPermissionWorkers::DbLoadPermission(CPermissionRecord* record) {
  return LoadFirstRow(m_connection, kSelectById, CDbParams{record->m_lLoginPermId}, adOpenStatic,
                      RC_PERMISSION_NOT_FOUND, record);
}

int32_t CPermissionWorkers::DbLoadPermissionOf(CPermissionRecord* record) {
  return LoadFirstRow(m_connection, kSelectByKey, KeyOf(*record), adOpenStatic, RC_PERMISSION_NOT_FOUND, record);
}

int32_t CPermissionWorkers::DbSelectUser(CPermissionRecord* record) {
  // Ordered, so the row shown is the same on every database: the oldest.
  const int32_t code = LoadFirstRow(
      m_connection,
      "SELECT * FROM login_permissions WHERE login_id=? AND perm_type_id=? ORDER BY login_perm_id ASC",
      CDbParams{record->m_lLoginId, int{record->m_bPermTypeId}}, adOpenForwardOnly,
      RC_PERMISSION_NOT_FOUND, record);
  return code == RC_PERMISSION_NOT_FOUND ? 0 : code;
}

bool CPermissionWorkers::PermissionExists(const CPermissionRecord& record) {
  return HasRow(m_connection, kSelectByKey, KeyOf(record));
}

bool CPermissionWorkers::PermTypeExists(uint8_t permType) {
  return HasRow(m_connection, "SELECT * FROM permission_types WHERE perm_type_id=?",
                CDbParams{int{permType}});
}

std::string CPermissionWorkers::GetPermTypeName(uint8_t permType) {
  CAdoRecordset recordset(&m_connection);
  CDbValue name;
  if (!OpenRows(&recordset, m_connection, "SELECT * FROM permission_types WHERE perm_type_id=?",
                CDbParams{int{permType}}) ||
      recordset.IsEOF() || !recordset.GetFieldValue("perm_type_name", &name)) {
    return {};
  }
  return name.AsText();
}

}  // namespace velmora
