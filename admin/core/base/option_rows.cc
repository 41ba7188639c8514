/*
 * Streams a statement's rows into a drop-down as id and text options, marking the current id;
 * OptionText returns a view of a text value without copying it and uses the scratch string only
 * for other kinds.
 */
#include "admin/core/base/option_rows.h"

namespace velmora {

std::string_view OptionText(const CDbValue& value, std::string* scratch) {
  if (value.GetType() == CDbValue::Type::kText) return value.TextView();
  *scratch = value.AsText();
  return *scratch;
}

bool AddIdTextOptions(CAdoConnection& connection, const std::string& sql, const CDbParams& args,
                      int32_t currentId, CSelectList* select) {
  bool any = false;
  std::string scratch;
  const bool read = connection.ForEachRow(sql, args, [&](const std::vector<CDbValue>& row) {
    any = true;
    const int32_t id = row[0].AsLong();
    select->AddOption(id, OptionText(row[1], &scratch), id == currentId);
    return true;
  });
  return read && any;
}

}  // namespace velmora
