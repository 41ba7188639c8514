// Drop-downs of objects filled straight from a statement's rows. Such a list
// may name every zone, order or campaign of a large site, so the rows are
// read one at a time (CAdoConnection::ForEachRow) and written into the list
// as they come, never held whole.
#ifndef VELMORA_ADMIN_CORE_BASE_OPTION_ROWS_H_
#define VELMORA_ADMIN_CORE_BASE_OPTION_ROWS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "admin/core/base/form_fields.h"
#include "shared/db/ado_connection.h"

namespace velmora {

// The text of a value as an option shows it (NULL is the empty text); a
// text is not copied, any other kind is written into *scratch first.
std::string_view OptionText(const CDbValue& value, std::string* scratch);

// Adds one option per row of `sql`, whose first column is the object's id
// and second its text, in the statement's order; the option of `currentId`
// is SELECTED. False when the statement failed (the connection logs why) or
// gave no row: the list is then not to be shown.
bool AddIdTextOptions(CAdoConnection& connection, const std::string& sql, const CDbParams& args,
                      int32_t currentId, CSelectList* select);

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_BASE_OPTION_ROWS_H_
