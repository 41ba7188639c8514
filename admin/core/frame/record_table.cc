/*
 * Builds and runs the parameterised SQL behind CRecordTable for the one table a CTableDef names,
 * on the connection of the command's request context. Every WHERE clause comes from KeyCondition,
 * so each value is a bound argument in the same order as its "?" marks. Reads open a recordset and
 * turn a failed open into DbFailureCode. Writes go through Execute and judge the affected-row
 * count. Update takes the context's read stamp, and Delete checks the refusing dependents before
 * it removes owned rows and then the row.
 */
#include "admin/core/frame/record_table.h"

#include <utility>

#include "admin/core/base/db_failure_code.h"
#include "admin/core/base/row_reading.h"
#include "admin/core/base/write_transaction.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

// "a=? AND b=?" for the columns, their values appended to *args.
std::string KeyCondition(const CColumnValues& key, CDbParams* args) {
  std::string condition;
  for (const CColumnValue& part : key) {
    // For the key {{"ad_id", 5}, {"banner_id", 9}} this gives "ad_id=? AND banner_id=?" and
    // appends 5 then 9 after any arguments already in *args, which is why Update builds its SET
    // list first.
    condition += (condition.empty() ? "" : " AND ") + std::string(part.column) + "=?";
    args->push_back(part.value);
  }
  return condition;
}

// The rows of `rows` that belong to a row: its key in their column, and their
// object type when they have one; DependentArgs gives the values.
std::string DependentCondition(const CDependentRows& rows) {
  return std::string(rows.column) + (rows.objectType ? "=? AND object_type_id=?" : "=?");
}
CDbParams DependentArgs(const CDependentRows& rows, int32_t id) {
  CDbParams args{id};
  // The object type follows the key to match the mark order of DependentCondition; for a type-less
  // dependent of row 7 the arguments are just {7}.
  if (rows.objectType) args.push_back(int32_t{*rows.objectType});
  return args;
}

}  // namespace

CRecordTable::CRecordTable(CRequestContext& context, const CTableDef& def) : m_def(def), m_context(context) {}

int32_t CRecordTable::CheckExists(int32_t id) { return CheckExists(KeyOf(id)); }

int32_t CRecordTable::CheckExists(const CColumnValues& key) {
  CAdoConnection& connection = *m_context.m_pConnection;
  CAdoRecordset recordset(&connection);
  CDbParams args;
  const std::string sql =
      std::string("SELECT ") + m_def.keyColumn + " FROM " + m_def.table + " WHERE " + KeyCondition(key, &args);
  if (!OpenRows(&recordset, connection, sql, args)) return DbFailureCode(recordset.GetLastError());
  return recordset.IsEOF() ? m_def.notFoundCode : 0;
}

int32_t CRecordTable::CheckName(const std::string& name, int32_t excludeId) {
  return CheckTaken({{m_def.nameColumn, name}}, excludeId, m_def.nameTakenCode);
}

int32_t CRecordTable::CheckTaken(const CColumnValues& values, int32_t excludeId, int32_t takenCode) {
  CAdoConnection& connection = *m_context.m_pConnection;
  CAdoRecordset recordset(&connection);
  // The row being updated is left out by the query itself, so another row
  // with the values is found whichever row the database returns first.
  CDbParams args;
  std::string sql = std::string("SELECT ") + m_def.keyColumn + " FROM " + m_def.table + " WHERE " +
                    KeyCondition(values, &args);
  // A negative excludeId, such as -1 for a row not yet added, adds no exclusion, so any row
  // holding the values counts as taken.
  if (excludeId >= 0) {
    sql += std::string(" AND ") + m_def.keyColumn + "<>?";
    args.push_back(excludeId);
  }
  if (!OpenRows(&recordset, connection, sql, args)) return DbFailureCode(recordset.GetLastError());
  return recordset.IsEOF() ? 0 : takenCode;
}

bool CRecordTable::FindKeyOfName(const std::string& name, int32_t* id) {
  CAdoConnection& connection = *m_context.m_pConnection;
  CAdoRecordset recordset(&connection);
  const std::string sql = std::string("SELECT ") + m_def.keyColumn + " FROM " + m_def.table + " WHERE " +
                          m_def.nameColumn + "=?";
  // When several rows share the name, the first row the database returns supplies the key.
  return OpenRows(&recordset, connection, sql, CDbParams{name}) && !recordset.IsEOF() &&
         ReadLong(recordset, m_def.keyColumn, id);
}

int32_t CRecordTable::Add(CColumnValues values) {
  values.push_back({"writer_id", m_context.m_lLoginId});
  values.push_back({"write_dt", CDbValue(GetNow())});
  std::string columns;
  std::string marks;
  CDbParams args;
  for (CColumnValue& value : values) {
    if (value.value.IsNull()) continue;
    // The separator depends on args rather than columns, so a NULL first value leaves no stray
    // comma; values {ad_name, NULL width, height} start the lists as "ad_name, height" and "?, ?".
    columns += (args.empty() ? "" : ", ") + std::string(value.column);
    marks += args.empty() ? "?" : ", ?";
    args.push_back(std::move(value.value));
  }
  int32_t affected = -1;
  return Execute(std::string("INSERT INTO ") + m_def.table + " (" + columns + ") VALUES (" + marks + ")",
                 args, &affected);
}

int32_t CRecordTable::Update(int32_t id, CColumnValues values) { return Update(KeyOf(id), std::move(values)); }

int32_t CRecordTable::Update(const CColumnValues& key, CColumnValues values) {
  // The stamp the form was read with applies to this one update.
  const CChangeGuard guard(std::exchange(m_context.m_readChangeDt, std::nullopt));
  // When the guard reports ReadNoRow, nothing is written and ChangedOrMissing decides the code.
  if (guard.ReadNoRow()) return ChangedOrMissing(key);
  values.push_back({"writer_id", m_context.m_lLoginId});
  values.push_back({"change_dt", CDbValue(guard.NewChangeDt())});
  std::string sets;
  CDbParams args;
  for (CColumnValue& value : values) {
    // Unlike Add, NULL values stay in the SET list, and this is how a column is cleared.
    sets += (args.empty() ? "" : ", ") + std::string(value.column) + "=?";
    args.push_back(std::move(value.value));
  }
  // The key's arguments follow the SET values and the guard's arguments come last, which keeps
  // them in the order of the marks in the final statement.
  std::string condition = KeyCondition(key, &args);
  condition += guard.Condition(m_context.m_pConnection->Dialect(), &args);
  int32_t affected = -1;
  const int32_t code =
      Execute(std::string("UPDATE ") + m_def.table + " SET " + sets + " WHERE " + condition, args, &affected);
  if (code != 0) return code;
  if (affected >= 1) return 0;
  // With a guard, a write of no rows may only mean the stamp no longer matched, so the row's
  // existence is checked again; without a guard the key is gone.
  return guard.Guards() ? ChangedOrMissing(key) : m_def.notFoundCode;
}

int32_t CRecordTable::ChangedOrMissing(const CColumnValues& key) {
  const int32_t exists = CheckExists(key);
  return exists == 0 ? RC_CHANGED_SINCE_READ : exists;
}

int32_t CRecordTable::Delete(int32_t id, const CDependents& dependents) {
  bool ownRows = false;
  for (const CDependentRows& rows : dependents) {
    // Owned dependents are only noted here; every refusal check runs before any delete, so a
    // single refusal leaves all rows in place.
    if (rows.refusalCode == 0) {
      ownRows = true;
    } else if (const int32_t code = CheckNoDependents(rows, id); code != 0) {
      return code;
    }
  }
  return ownRows ? DeleteWithOwnRows(id, dependents) : Delete(KeyOf(id));
}

int32_t CRecordTable::CheckNoDependents(const CDependentRows& rows, int32_t id) {
  CAdoConnection& connection = *m_context.m_pConnection;
  CAdoRecordset recordset(&connection);
  const std::string sql =
      std::string("SELECT ") + rows.column + " FROM " + rows.table + " WHERE " + DependentCondition(rows);
  if (!OpenRows(&recordset, connection, sql + " LIMIT 1", DependentArgs(rows, id))) {
    return DbFailureCode(recordset.GetLastError());
  }
  return recordset.IsEOF() ? 0 : rows.refusalCode;
}

int32_t CRecordTable::DeleteWithOwnRows(int32_t id, const CDependents& dependents) {
  const auto write = [&]() -> int32_t {
    int32_t code = 0;
    for (const CDependentRows& rows : dependents) {
      // After a failed delete the remaining entries are skipped, and that code is returned without
      // the row itself being deleted.
      if (rows.refusalCode != 0 || code != 0) continue;
      const std::string sql = std::string("DELETE FROM ") + rows.table + " WHERE " + DependentCondition(rows);
      int32_t affected = -1;
      code = Execute(sql, DependentArgs(rows, id), &affected);
    }
    return code == 0 ? Delete(KeyOf(id)) : code;
  };
  // Inside a transaction the request opened, the rows go in that one.
  CAdoConnection& connection = *m_context.m_pConnection;
  return connection.InTransaction() ? write() : WriteInOneTransaction(connection, write);
}

int32_t CRecordTable::Delete(const CColumnValues& key) {
  CDbParams args;
  const std::string condition = KeyCondition(key, &args);
  int32_t affected = -1;
  const int32_t code = Execute(std::string("DELETE FROM ") + m_def.table + " WHERE " + condition, args, &affected);
  if (code != 0) return code;
  // A delete that touched no row reports the table's not-found code rather than success.
  return affected < 1 ? m_def.notFoundCode : 0;
}

int32_t CRecordTable::Load(int32_t id, const RowReader& read) { return Load(KeyOf(id), read); }

int32_t CRecordTable::Load(const CColumnValues& key, const RowReader& read) {
  CAdoConnection& connection = *m_context.m_pConnection;
  CAdoRecordset recordset(&connection);
  CDbParams args;
  const std::string sql = std::string("SELECT * FROM ") + m_def.table + " WHERE " + KeyCondition(key, &args);
  if (!OpenRows(&recordset, connection, sql, args)) return DbFailureCode(recordset.GetLastError());
  if (recordset.IsEOF()) return m_def.notFoundCode;
  // A reader that answers false is reported through the recordset's last error, like a failed
  // open.
  return read(recordset) ? 0 : DbFailureCode(recordset.GetLastError());
}

int32_t CRecordTable::Execute(const std::string& sql, const CDbParams& args, int32_t* affected) {
  CAdoConnection& connection = *m_context.m_pConnection;
  if (connection.Execute(sql, args, affected)) return 0;
  return DbFailureCode(connection.GetLastError());
}

}  // namespace velmora
