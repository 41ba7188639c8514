// CRecordColumns<R>: the columns of one object table and the members of the
// object's record R that hold them, declared once per object as one row a
// column. From the rows come the key of a row, the values an add and an
// update write, and the load of a row into a record, so that adding a column
// is one row:
//
//   const CRecordColumns<CAdvertiserRecord> kAdvertiserColumns{
//       Key(NumberColumn("ad_id", &CAdvertiserRecord::m_lAdId)),
//       TextColumn("ad_name", &CAdvertiserRecord::m_strAdName),
//       OptionalTextColumn("ad_desc", &CAdvertiserRecord::m_strAdDesc)};
//
// The rows are in the table's order, the key's first: the writes name the
// columns in that order. How a member travels is the row's kind (below); a
// NULL column loads as the kind says, whatever the record held, so a loaded
// record shows the row exactly as stored.
#ifndef VELMORA_ADMIN_CORE_BASE_RECORD_COLUMNS_H_
#define VELMORA_ADMIN_CORE_BASE_RECORD_COLUMNS_H_

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "shared/db/ado_recordset.h"
#include "shared/log/date_time.h"

namespace velmora {

// A column to write, in the table's column order.
struct CColumnValue {
  const char* column;
  CDbValue value;  // NULL: left NULL by an add, set to NULL by an update
};
using CColumnValues = std::vector<CColumnValue>;

template <class R>
struct CRecordColumn {
  const char* column;
  std::function<CDbValue(const R& record)> write;  // null: written by the table itself (writer_id)
  std::function<void(const CDbValue& value, R* record)> read;
  bool key = false;  // a column of the row's key
};

template <class R>
class CRecordColumns {
 public:
  CRecordColumns(std::initializer_list<CRecordColumn<R>> columns) : m_columns(columns) {}

  // The key's columns with the record's values.
  CColumnValues Key(const R& record) const { return Collect(record, true, false); }
  // The columns an update writes (all but the key's), with the record's values.
  CColumnValues Values(const R& record) const { return Collect(record, false, true); }
  // The key's columns, then the others: what an add of a row whose key is
  // not the database's own writes.
  CColumnValues KeyAndValues(const R& record) const { return Collect(record, true, true); }

  // Loads every column of the recordset's current row into *record. False
  // (the recordset logs why) when a column cannot be read; *record is then
  // left as it was.
  bool Read(CAdoRecordset& recordset, R* record) const {
    std::vector<CDbValue> values(m_columns.size());
    for (size_t i = 0; i < m_columns.size(); ++i) {
      if (!recordset.GetFieldValue(m_columns[i].column, &values[i])) return false;
    }
    for (size_t i = 0; i < m_columns.size(); ++i) m_columns[i].read(values[i], record);
    return true;
  }

 private:
  CColumnValues Collect(const R& record, bool keys, bool others) const {
    CColumnValues values;
    for (const CRecordColumn<R>& column : m_columns) {
      if (column.write && (column.key ? keys : others)) values.push_back({column.column, column.write(record)});
    }
    return values;
  }

  std::vector<CRecordColumn<R>> m_columns;
};

// ---- The kinds of rows --------------------------------------------------

// Makes a row part of the key.
template <class R>
CRecordColumn<R> Key(CRecordColumn<R> column) {
  column.key = true;
  return column;
}

// Makes a row one the load reads and no write names.
template <class R>
CRecordColumn<R> ReadOnly(CRecordColumn<R> column) {
  column.write = nullptr;
  return column;
}

// A number as it is; NULL loads as 0.
template <class R, class T>
CRecordColumn<R> NumberColumn(const char* column, T R::*member) {
  return {column, [member](const R& record) { return CDbValue(static_cast<int>(record.*member)); },
          [member](const CDbValue& value, R* record) { record->*member = static_cast<T>(value.AsLong()); }};
}

// A number that may have no value: below 0 is written as NULL, and NULL
// loads as -1.
template <class R, class T>
CRecordColumn<R> OptionalNumberColumn(const char* column, T R::*member) {
  return {column,
          [member](const R& record) {
            return record.*member < 0 ? CDbValue() : CDbValue(static_cast<int>(record.*member));
          },
          [member](const CDbValue& value, R* record) {
            record->*member = static_cast<T>(value.IsNull() ? -1 : value.AsLong());
          }};
}

// A check box's flag, stored as -1 (ticked) or 0.
template <class R, class T>
CRecordColumn<R> FlagColumn(const char* column, T R::*member) {
  return {column, [member](const R& record) { return CDbValue(record.*member != 0 ? -1 : 0); },
          [member](const CDbValue& value, R* record) { record->*member = static_cast<T>(value.AsLong()); }};
}

// A text as it is; NULL loads as empty.
template <class R>
CRecordColumn<R> TextColumn(const char* column, std::string R::*member) {
  return {column, [member](const R& record) { return CDbValue(record.*member); },
          [member](const CDbValue& value, R* record) { record->*member = value.AsText(); }};
}

// A text that may be missing: empty is written as NULL, and NULL loads as
// empty.
template <class R>
CRecordColumn<R> OptionalTextColumn(const char* column, std::string R::*member) {
  return {column,
          [member](const R& record) { return (record.*member).empty() ? CDbValue() : CDbValue(record.*member); },
          [member](const CDbValue& value, R* record) { record->*member = value.AsText(); }};
}

// A date or time of day: a null date is written as NULL, and NULL loads as
// the null date.
template <class R>
CRecordColumn<R> DateColumn(const char* column, CDateTime R::*member) {
  return {column, [member](const R& record) { return CDbValue(record.*member); },
          [member](const CDbValue& value, R* record) { record->*member = value.AsDate(); }};
}

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_BASE_RECORD_COLUMNS_H_
