// CRecordTable: the database workers of one object table (advertisers,
// banner_types, orders, ...), written once for all of them. An object's
// workers run their own checks that need no database (an empty name, a
// width below 0) and then call these, in this order: the name check, then
// the write or the read.
//
//   CheckExists 0 when a row has the key, the table's not-found code when
//              none has, or the failure code: an owner or a zone that
//              cannot be looked up is never taken as missing.
//   CheckName  0 when no other row has the name, the table's name-taken code
//              when one has (any row but the one being updated; the
//              database's collation decides case), or the failure code: a
//              database that cannot answer never lets a duplicate in.
//   CheckTaken the same for any columns that no two rows may share (a
//              banner type's size), with the caller's code.
//   Add        INSERT of the given columns; a NULL value leaves its column
//              out (NULL), and writer_id (the caller) and write_dt (now) are
//              appended; change_dt stays NULL. The new key is not read back.
//   Update     UPDATE of the row by key: every given column, a NULL value
//              clearing it, then writer_id and change_dt; write_dt stays.
//              When the command's form was read with a change_dt (the
//              request context's m_readChangeDt), only a row that still has
//              it is written, and a row changed since gives
//              RC_CHANGED_SINCE_READ (change_guard.h).
//   Delete     DELETE of the row by key; no other table is touched, but
//              for the dependents given: the delete is refused with a
//              dependent's code while its rows still belong to the row (an
//              advertiser's orders), and the rows that are the row's own (a
//              banner's weights) go with it in one transaction.
//   Load       reads the row by key through the object's reader, or into
//              the object's record through its columns (record_columns.h).
//
// Each returns 0, the table's not-found code (Update, Delete, Load: no row
// with that key), or a database failure code (db_failure_code.h), which is
// negative and never one of the return codes. The connection or recordset has
// written the failure to the log (level 1) by then.
//
// Every value reaches the database as a bound argument; table and column
// names are the object's constants.
#ifndef VELMORA_ADMIN_CORE_FRAME_RECORD_TABLE_H_
#define VELMORA_ADMIN_CORE_FRAME_RECORD_TABLE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "admin/core/base/record_columns.h"
#include "admin/core/frame/change_guard.h"
#include "admin/core/request/request_contexts.h"
#include "shared/db/ado_recordset.h"

namespace velmora {

struct CTableDef {
  const char* table;        // "advertisers"
  const char* keyColumn;    // "ad_id"
  const char* nameColumn;   // "ad_name"
  int32_t notFoundCode;     // no row with the key
  int32_t nameTakenCode;    // another row has the name
};

// Rows of another table that belong to the row a delete removes: those whose
// `column` holds the row's key (and, in a table of rows of several owner
// kinds, whose object_type_id is `objectType`).
struct CDependentRows {
  const char* table;                   // "orders"
  const char* column;                  // "ad_id"
  int32_t refusalCode;                 // the delete is refused while such rows exist; 0: they go with the row
  std::optional<uint8_t> objectType{};  // qvObjectType..., when the table holds several kinds
};
using CDependents = std::vector<CDependentRows>;

class CRecordTable {
 public:
  using RowReader = std::function<bool(CAdoRecordset& recordset)>;

  // `def` must outlive the object; `context` is the command's, whose
  // connection it works on and whose caller writes.
  CRecordTable(CRequestContext& context, const CTableDef& def);

  int32_t CheckExists(int32_t id);
  // The same for a table whose key is several columns (banner_weights): the
  // key's columns and values.
  int32_t CheckExists(const CColumnValues& key);
  // `excludeId` is the row being updated (its own name is free), or -1.
  int32_t CheckName(const std::string& name, int32_t excludeId);
  // `values` are the columns' values that no other row than `excludeId`
  // may hold; `takenCode` when one does.
  int32_t CheckTaken(const CColumnValues& values, int32_t excludeId, int32_t takenCode);
  int32_t Add(CColumnValues values);
  int32_t Update(int32_t id, CColumnValues values);
  int32_t Update(const CColumnValues& key, CColumnValues values);
  int32_t Delete(int32_t id, const CDependents& dependents = {});
  int32_t Delete(const CColumnValues& key);
  // `read` copies the current row into the object's record and answers
  // false (the recordset logs why) when a column cannot be read.
  int32_t Load(int32_t id, const RowReader& read);
  int32_t Load(const CColumnValues& key, const RowReader& read);
  // The row of the record's key, its columns and writer_id, write_dt and
  // change_dt into *record, which is left as it was on a failure.
  template <class R>
  int32_t Load(const CRecordColumns<R>& columns, R* record);

  // The key of the row named `name` (after an Add, whose key the database
  // gave, of a table whose names are unique); false, leaving *id, when
  // there is none or it cannot be read.
  bool FindKeyOfName(const std::string& name, int32_t* id);

 private:
  CColumnValues KeyOf(int32_t id) const { return {{m_def.keyColumn, id}}; }
  int32_t Execute(const std::string& sql, const CDbParams& args, int32_t* affected);
  // After an update with a stamp wrote nothing: RC_CHANGED_SINCE_READ while
  // the row is there, else what CheckExists says.
  int32_t ChangedOrMissing(const CColumnValues& key);
  // 0 when no row of `rows` belongs to the row `id`, its refusal code when
  // one does, or the failure code.
  int32_t CheckNoDependents(const CDependentRows& rows, int32_t id);
  // Deletes the rows of `dependents` that go with the row, then the row.
  int32_t DeleteWithOwnRows(int32_t id, const CDependents& dependents);

  const CTableDef& m_def;
  CRequestContext& m_context;
};

// Copies writer_id, write_dt and change_dt of the current row into the
// record's m_lWriterId, m_dtWrite and m_dtUpdate.
template <class R>
bool ReadAuditColumns(CAdoRecordset& recordset, R* record) {
  CDbValue writer, written, changed;
  if (!recordset.GetFieldValue("writer_id", &writer) || !recordset.GetFieldValue("write_dt", &written) ||
      !recordset.GetFieldValue("change_dt", &changed)) {
    return false;
  }
  record->m_lWriterId = writer.AsLong();
  record->m_dtWrite = written.AsDate();
  record->m_dtUpdate = changed.AsDate();
  return true;
}

template <class R>
int32_t CRecordTable::Load(const CRecordColumns<R>& columns, R* record) {
  return Load(columns.Key(*record), [&](CAdoRecordset& recordset) {
    R loaded = *record;
    if (!columns.Read(recordset, &loaded) || !ReadAuditColumns(recordset, &loaded)) return false;
    *record = std::move(loaded);
    return true;
  });
}

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_FRAME_RECORD_TABLE_H_
