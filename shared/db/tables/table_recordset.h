// CTableRecordset<Row>: a recordset whose current row is copied, on every
// move, into a fixed record (the Row base) by column ordinal, the way the
// service reads its tables: "SELECT * FROM table" or a procedure, bound by
// position. A result with more columns than the record binds is fine (the
// extra ones are ignored); one with fewer is logged and leaves the recordset
// closed, which readers see as an empty result.
//
// Texts arrive cut to 254 bytes (never inside a UTF-8 character), as through
// a 255-byte buffer; a column with a status word then gets kFieldTruncated,
// and the whole value is still readable with GetFieldValue by name. A NULL
// sets the status word to kFieldNull and the field to 0, "" or a null date.
//
// The records are read-only: the service never writes through them.
#ifndef VELMORA_SHARED_DB_TABLES_TABLE_RECORDSET_H_
#define VELMORA_SHARED_DB_TABLES_TABLE_RECORDSET_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "shared/db/ado_recordset.h"
#include "shared/db/service_connection.h"

namespace velmora {

// Field status words.
enum FieldStatus : int16_t {
  kFieldOk = 0,
  kFieldNull = 3,
  kFieldTruncated = 4,
};

// The longest text a bound column delivers, in bytes.
inline constexpr size_t kBoundTextBytes = 254;

// One bound column: its 1-based ordinal, the record field it fills and,
// for columns that have one, the status word.
template <class Row>
struct CColumnBinding {
  using Field = std::variant<int32_t Row::*, int16_t Row::*, uint8_t Row::*, double Row::*,
                             std::string Row::*, CDateTime Row::*>;
  int ordinal;
  Field field;
  int16_t Row::*status = nullptr;
};

// Conversions of one value into a record field; each returns the status.
int16_t BindInt32(const CDbValue& value, int32_t* field);
int16_t BindInt16(const CDbValue& value, int16_t* field);
int16_t BindUInt8(const CDbValue& value, uint8_t* field);
int16_t BindDouble(const CDbValue& value, double* field);
int16_t BindText(const CDbValue& value, std::string* field);
int16_t BindDate(const CDbValue& value, CDateTime* field);

// Logs that a result has fewer columns than a class binds.
CDbError MissingColumnsError(const std::string& defaultSql, size_t columns, int needed);

template <class Row>
class CTableRecordset : public CAdoRecordset, public Row {
 public:
  explicit CTableRecordset(CAdoConnection* connection = nullptr)
      : CAdoRecordset(connection), Row() {
    m_strConnect = GetDbSettings().connectionString;
  }

  // The class's default source, e.g. "[banners]"; a name, never run.
  virtual std::string GetDefaultSQL() const = 0;

 protected:
  virtual const std::vector<CColumnBinding<Row>>& Columns() const = 0;

  bool OnOpened(const std::vector<std::string>& columns) override {
    int needed = 0;
    for (const auto& binding : Columns()) needed = std::max(needed, binding.ordinal);
    if (columns.size() < static_cast<size_t>(needed)) {
      DumpError(MissingColumnsError(GetDefaultSQL(), columns.size(), needed));
      return false;
    }
    return true;
  }

  void OnMoved() override {
    const std::vector<CDbValue>* row = CurrentRow();
    if (row == nullptr) return;  // at either end the record keeps the last row
    Row& record = *this;
    for (const auto& binding : Columns()) {
      const CDbValue& value = (*row)[static_cast<size_t>(binding.ordinal - 1)];
      const int16_t status = std::visit(
          [&](auto member) { return BindInto(value, &(record.*member)); }, binding.field);
      if (binding.status != nullptr) record.*binding.status = status;
    }
  }

 private:
  static int16_t BindInto(const CDbValue& v, int32_t* f) { return BindInt32(v, f); }
  static int16_t BindInto(const CDbValue& v, int16_t* f) { return BindInt16(v, f); }
  static int16_t BindInto(const CDbValue& v, uint8_t* f) { return BindUInt8(v, f); }
  static int16_t BindInto(const CDbValue& v, double* f) { return BindDouble(v, f); }
  static int16_t BindInto(const CDbValue& v, std::string* f) { return BindText(v, f); }
  static int16_t BindInto(const CDbValue& v, CDateTime* f) { return BindDate(v, f); }
};

}  // namespace velmora

#endif  // VELMORA_SHARED_DB_TABLES_TABLE_RECORDSET_H_
