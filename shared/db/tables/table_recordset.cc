/*
 * Converts one database value into a record field of a fixed type and returns the status word that
 * CTableRecordset stores for the column. A NULL gives kFieldNull with a zero or empty field, and
 * over-long text is cut to kBoundTextBytes. It also builds the error for a result with fewer
 * columns than are bound.
 */
#include "shared/db/tables/table_recordset.h"

#include "platform/text/utf8_text.h"

namespace velmora {

namespace {

// Shared by the integer binders; the 64-bit value is cast to T.
template <class T>
int16_t BindNumber(const CDbValue& value, T* field) {
  if (value.IsNull()) {
    *field = 0;
    return kFieldNull;
  }
  *field = static_cast<T>(value.AsInt64());
  return kFieldOk;
}

}  // namespace

int16_t BindInt32(const CDbValue& value, int32_t* field) { return BindNumber(value, field); }
int16_t BindInt16(const CDbValue& value, int16_t* field) { return BindNumber(value, field); }
int16_t BindUInt8(const CDbValue& value, uint8_t* field) { return BindNumber(value, field); }

int16_t BindDouble(const CDbValue& value, double* field) {
  *field = value.AsDouble();
  return value.IsNull() ? kFieldNull : kFieldOk;
}

int16_t BindText(const CDbValue& value, std::string* field) {
  if (value.IsNull()) {
    field->clear();
    return kFieldNull;
  }
  *field = value.AsText();
  if (field->size() <= kBoundTextBytes) return kFieldOk;
  // Keeps the prefix CutUtf8ToBytes returns, at most 254 bytes and never ending inside a
  // character.
  field->resize(CutUtf8ToBytes(*field, kBoundTextBytes).size());
  return kFieldTruncated;
}

int16_t BindDate(const CDbValue& value, CDateTime* field) {
  *field = value.AsDate();
  return value.IsNull() ? kFieldNull : kFieldOk;
}

// With 5 columns and ordinal 7 bound, the message reads "...: the result has 5 columns, 7 are
// bound".
CDbError MissingColumnsError(const std::string& defaultSql, size_t columns, int needed) {
  return MakeWrapperError("CAdoRecordset", kDbErrFieldNotFound,
                          defaultSql + ": the result has " + std::to_string(columns) +
                              " columns, " + std::to_string(needed) + " are bound");
}

}  // namespace velmora
