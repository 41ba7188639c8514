// How the rights engine, the id lists, the object lookups and the loaders
// read: every statement runs on the command's own connection with a
// read-only cursor and its values bound, and a column is read by name.
// A failure is written to the log by the recordset itself; the callers only
// stop and keep what they have.
#ifndef VELMORA_ADMIN_CORE_BASE_ROW_READING_H_
#define VELMORA_ADMIN_CORE_BASE_ROW_READING_H_

#include <cstdint>
#include <initializer_list>
#include <string>

#include "admin/core/base/display_text.h"
#include "admin/core/base/form_dates.h"
#include "shared/db/ado_recordset.h"

namespace velmora {

// Opens `sql` forward-only and read-only on `connection`.
inline bool OpenRows(CAdoRecordset* recordset, CAdoConnection& connection, const std::string& sql,
                     const CDbParams& args) {
  return recordset->Open(sql, args, &connection, adOpenForwardOnly, adLockReadOnly);
}

// An integer column of the current row; NULL reads as 0. False (the
// recordset logs why) when the column cannot be read.
inline bool ReadLong(CAdoRecordset& recordset, const char* column, int32_t* value) {
  CDbValue field;
  if (!recordset.GetFieldValue(column, &field)) return false;
  *value = field.AsLong();
  return true;
}

// The integer columns of the first row of `sql`, by place, into `values`
// (NULL reads as 0): for counts. False (the recordset logs why) when the
// statement fails or gives no row.
inline bool ReadFirstRowLongs(CAdoConnection& connection, const std::string& sql, const CDbParams& args,
                              std::initializer_list<int32_t*> values) {
  CAdoRecordset recordset(&connection);
  if (!OpenRows(&recordset, connection, sql, args) || recordset.IsEOF()) return false;
  int column = 0;
  for (int32_t* value : values) {
    CDbValue field;
    if (!recordset.GetFieldValue(column++, &field)) return false;
    *value = field.AsLong();
  }
  return true;
}

// A column of the current row as a list cell shows it (FieldDisplayText:
// texts HTML-escaped, numbers and dates as text); "" when it cannot be read.
inline std::string CellText(CAdoRecordset& recordset, const char* column) {
  CDbValue value;
  recordset.GetFieldValue(column, &value);
  return FieldDisplayText(value);
}

// A time-of-day column as a list cell shows it (FormTimeText): midnight is
// "00:00", where the display text of a date field would give the zero date's
// empty text; "" for NULL or when it cannot be read.
inline std::string CellTimeText(CAdoRecordset& recordset, const char* column) {
  CDbValue value;
  if (!recordset.GetFieldValue(column, &value) || value.IsNull()) return {};
  return FormTimeText(value.AsDate());
}

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_BASE_ROW_READING_H_
