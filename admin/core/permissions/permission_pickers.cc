/*
 * Builds the HTML select lists of the permission form and looks up the names the permission list
 * shows. Every picker reads id/name pairs through ReadNamedRows, feeds them to a CSelectList one
 * option at a time, and returns the markup from Finish. Object options carry "<id>_<type>" values,
 * with id -1 for the leading "All ..." option. Advertisers and orders share FlatObjectSelect and
 * the ORDER BY that ZeroFirstByName builds; pages are read level by level through WalkPageTree,
 * with one query per page. All reads go through the one connection the object holds.
 */
#include "admin/core/permissions/permission_pickers.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "admin/core/base/admin_codes.h"
#include "admin/core/base/form_fields.h"
#include "admin/core/base/page_tree.h"
#include "admin/core/base/row_reading.h"
#include "shared/db/ado_recordset.h"

namespace velmora {
namespace {

// These texts do two jobs: each is the first option of its picker, and GetObjectName returns it
// for id -1, so the form and the list show the same words.
constexpr const char* kAllObjects = "All objects";
constexpr const char* kAllAdvertisers = "All advertisers";
constexpr const char* kAllOrders = "All orders";
constexpr const char* kAllPages = "All pages";

// An object of a picker: its id and the name it is shown by.
using CNamedRow = CTreePage;
using CNamedRows = CTreePages;

// The rows of `sql` in the database's order; false (logged by the recordset)
// when the statement or a row cannot be read.
bool ReadNamedRows(CAdoConnection& connection, const std::string& sql, const CDbParams& args,
                   const char* idColumn, const char* nameColumn, CNamedRows* rows) {
  CAdoRecordset recordset(&connection);
  // When the statement cannot be opened, nothing is appended.
  if (!OpenRows(&recordset, connection, sql, args)) return false;
  for (; !recordset.IsEOF(); recordset.MoveNext()) {
    CNamedRow row;
    CDbValue name;
    // Both fields must read. A bad row ends the whole read with false, and the rows read before it
    // stay in `rows`.
    if (!ReadLong(recordset, idColumn, &row.id) || !recordset.GetFieldValue(nameColumn, &name)) {
      return false;
    }
    // The name is kept as stored; escaping is left to CSelectList.
    row.name = name.AsText();
    rows->push_back(std::move(row));
  }
  return true;
}

// One object choice, "<id>_<type>", SELECTED when it is the current object.
void AddObjectOption(CSelectList* list, int32_t objectId, uint8_t objectType, std::string_view text,
                     int32_t currentObjectId) {
  // Objects 7 and -1 of type 5 give "7_5" and "-1_5". Only the id is compared with the current
  // one, so a current -1 marks the "All ..." option.
  list->AddOption(std::to_string(objectId) + "_" + std::to_string(objectType), text,
                  objectId == currentObjectId);
}

// `depth` "+" before the name; never more than the text keeps after its cut.
std::string Indented(int depth, size_t maxTextChars, const std::string& name) {
  // The min keeps the prefix within the cut. Depth 3 with maxTextChars 2 gives "++" and not "+++".
  return std::string(std::min(static_cast<size_t>(depth), maxTextChars), '+') + name;
}

// Advertisers or orders: "All ..." first, then every row one level down.
std::string FlatObjectSelect(CAdoConnection& connection, const std::string& sql, const char* idColumn,
                             const char* nameColumn, uint8_t objectType, const char* allText,
                             int32_t currentObjectId, int32_t size, size_t maxTextChars) {
  CNamedRows rows;
  // An empty table gives "", the same as a failed read. The form then shows no select at all, not
  // one that holds only "All ...".
  if (!ReadNamedRows(connection, sql, {}, idColumn, nameColumn, &rows) || rows.empty()) return {};
  CSelectList list("Object", size, {}, maxTextChars);
  AddObjectOption(&list, -1, objectType, allText, currentObjectId);
  for (const CNamedRow& row : rows) {
    // Flat rows all sit at depth 1 and so get a single "+".
    AddObjectOption(&list, row.id, objectType, Indented(1, maxTextChars, row.name), currentObjectId);
  }
  return list.Finish();
}

// Id 0 first, then by name: the order the object pickers list in.
std::string ZeroFirstByName(CAdoConnection& connection, const char* table, const char* idColumn,
                            const char* nameColumn) {
  // IIf is 1 for id 0 and 0 for any other id, so sorting it DESC puts id 0 ahead of the rest. The
  // rest follow in the database's name order, e.g. "... ORDER BY <cond> DESC, ad_name ASC".
  return std::string("SELECT * FROM ") + table + " ORDER BY " +
         connection.Dialect().IIf(std::string(idColumn) + "=0", "1", "0") + " DESC, " + nameColumn +
         " ASC";
}

// Lists `firstLevel` at one "+" and the pages below each, depth first and
// right after their master, siblings by page_id; one query per listed page.
// A level that cannot be read (logged by the recordset) is left out; the
// rest of the tree is still listed.
void GetPageTreeOptions(CAdoConnection& connection, const CNamedRows& firstLevel,
                        int32_t currentPageId, size_t maxTextChars, CSelectList* list) {
  std::unordered_set<int32_t> listed;
  // The walk starts `firstLevel` at depth 1, so top pages get "+" and their children "++".
  // `listed` is handed to WalkPageTree for the whole walk.
  WalkPageTree(
      firstLevel, 1,
      [&connection](int32_t pageId, CTreePages* children) {
        // Children are ordered by page_id, so a smaller id comes first: E (3) before B (6) under
        // the same master.
        return ReadNamedRows(connection, "SELECT * FROM pages WHERE page_master_id=? ORDER BY page_id ASC",
                             CDbParams{pageId}, "page_id", "page_name", children);
      },
      [&](const CTreePage& page, int depth) {
        // Page options always use object type 6, the page type, whatever `currentPageId` is.
        AddObjectOption(list, page.id, qvObjectTypePage, Indented(depth, maxTextChars, page.name),
                        currentPageId);
      },
      &listed);
}

// The first value of `column` of `sql`; "" when there is no row.
std::string ReadName(CAdoConnection& connection, const char* sql, const CDbParams& args,
                     const char* column) {
  CAdoRecordset recordset(&connection);
  CDbValue name;
  // A failed open, no row and an unreadable column all give "", so the caller cannot tell a
  // missing row from a failed read.
  if (!OpenRows(&recordset, connection, sql, args) || recordset.IsEOF() ||
      !recordset.GetFieldValue(column, &name)) {
    return {};
  }
  return name.AsText();
}

}  // namespace

uint8_t PickerObjectType(uint8_t permType) {
  switch (permType) {
    case PERM_TYPE_ADVERTISERS: return qvObjectTypeAdvertiser;
    case PERM_TYPE_ORDERS: return qvObjectTypeOrder;
    case PERM_TYPE_PAGES: return qvObjectTypePage;
    // Any unknown permission type falls back to the global picker.
    default: return qvObjectTypeAll;
  }
}

std::string CPermissionPickers::GetAllObjectsSelect(int32_t currentObjectId, int32_t size,
                                                    size_t maxTextChars) {
  // Reads nothing. The single option is SELECTED only when the current id is -1.
  CSelectList list("Object", size, {}, maxTextChars);
  AddObjectOption(&list, -1, qvObjectTypeAll, kAllObjects, currentObjectId);
  return list.Finish();
}

std::string CPermissionPickers::GetAdvertiserObjectSelect(int32_t currentObjectId, int32_t size,
                                                          size_t maxTextChars) {
  // The table and column names are fixed here, so the ORDER BY text is built only from these
  // literals.
  return FlatObjectSelect(m_connection, ZeroFirstByName(m_connection, "advertisers", "ad_id", "ad_name"),
                          "ad_id", "ad_name", qvObjectTypeAdvertiser, kAllAdvertisers,
                          currentObjectId, size, maxTextChars);
}

std::string CPermissionPickers::GetOrderObjectSelect(int32_t currentObjectId, int32_t size,
                                                     size_t maxTextChars) {
  return FlatObjectSelect(m_connection, ZeroFirstByName(m_connection, "orders", "order_id", "order_name"),
                          "order_id", "order_name", qvObjectTypeOrder, kAllOrders, currentObjectId,
                          size, maxTextChars);
}

std::string CPermissionPickers::GetPageObjectSelect(int32_t currentObjectId, int32_t size,
                                                    size_t maxTextChars) {
  CNamedRows topLevel;
  // The top level is the pages with no master. Pages reachable only through a cycle of masters are
  // never listed.
  if (!ReadNamedRows(m_connection,
                     "SELECT * FROM pages WHERE page_master_id IS NULL ORDER BY page_id ASC", {},
                     "page_id", "page_name", &topLevel) ||
      topLevel.empty()) {
    // With no top-level page the result is "", even when other pages exist.
    return {};
  }
  CSelectList list("Object", size, {}, maxTextChars);
  // "All pages" comes ahead of the whole tree.
  AddObjectOption(&list, -1, qvObjectTypePage, kAllPages, currentObjectId);
  GetPageTreeOptions(m_connection, topLevel, currentObjectId, maxTextChars, &list);
  return list.Finish();
}

std::string CPermissionPickers::GetLoginSelect(int32_t currentLoginId, int32_t size,
                                               size_t maxTextChars) {
  CNamedRows logins;
  if (!ReadNamedRows(m_connection, "SELECT * FROM logins ORDER BY login_name ASC", {}, "login_id",
                     "login_name", &logins) ||
      logins.empty()) {
    return {};
  }
  CSelectList list("LoginId", size, {}, maxTextChars);
  // Login options have no "+" prefix; their values are the plain login ids.
  for (const CNamedRow& login : logins) list.AddOption(login.id, login.name, login.id == currentLoginId);
  return list.Finish();
}

std::string CPermissionPickers::GetPermTypeSelect(uint8_t currentPermType, int32_t size,
                                                  size_t maxTextChars) {
  CNamedRows types;
  if (!ReadNamedRows(m_connection, "SELECT * FROM permission_types ORDER BY perm_type_id ASC", {},
                     "perm_type_id", "perm_type_name", &types) ||
      types.empty()) {
    return {};
  }
  CSelectList list("PermTypeId", size, {}, maxTextChars);
  for (const CNamedRow& type : types) {
    // The cast keeps the low byte, so an id of 257 would show as type 1. A current 255 marks
    // nothing while no type has that value.
    const uint8_t value = static_cast<uint8_t>(type.id);
    list.AddOption(int{value}, type.name, value == currentPermType);
  }
  return list.Finish();
}

std::string CPermissionPickers::GetPermValueName(uint8_t permType, uint8_t permValue) {
  // Both the type and the value are bound. A pair with no row, such as type 2 with 30, gives "".
  return ReadName(m_connection,
                  "SELECT * FROM permission_values WHERE perm_type_id=? AND perm_value=?",
                  CDbParams{int{permType}, int{permValue}}, "perm_value_name");
}

std::string CPermissionPickers::GetObjectName(int32_t objectId, uint8_t objectType) {
  const char* allText = nullptr;
  const char* sql = nullptr;
  switch (objectType) {
    // Type 0 answers without a read, whatever the id: 12_0 is also "All objects".
    case qvObjectTypeAll: return kAllObjects;
    case qvObjectTypeAdvertiser:
      allText = kAllAdvertisers;
      sql = "SELECT ad_name AS object_name FROM advertisers WHERE ad_id=?";
      break;
    case qvObjectTypeOrder:
      allText = kAllOrders;
      sql = "SELECT order_name AS object_name FROM orders WHERE order_id=?";
      break;
    case qvObjectTypePage:
      allText = kAllPages;
      sql = "SELECT page_name AS object_name FROM pages WHERE page_id=?";
      break;
    // An unknown type gives "" and reads nothing.
    default: return {};
  }
  // Id -1 is answered from the type's text. Any other id reads the name, aliased to object_name,
  // so one ReadName call serves all three tables.
  if (objectId == -1) return allText;
  return ReadName(m_connection, sql, CDbParams{objectId}, "object_name");
}

}  // namespace velmora
