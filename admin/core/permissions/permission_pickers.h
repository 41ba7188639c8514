// CPermissionPickers: the choices of the permission form (the login, the
// permission type and the object a permission applies to) as HTML select
// lists, and the two names the permission list shows a permission in: the
// name of a right value and the name of a permission's object.
//
// An object choice travels as one text, the object id and the object type
// in decimal joined by "_" ("7_5": advertiser 7; "-1_5": all advertisers),
// so one select list can offer "all objects of the type" beside the single
// objects. Each object picker starts with its "All ..." option; advertisers
// and orders follow by name with advertiser / order 0 first, pages as the
// page tree, depth first, each page's text prefixed with one "+" per level.
// The option whose value is the current choice is SELECTED; a current value
// not offered marks nothing.
//
// The pickers list everything in the database without a rights filter: the
// pages that use them already require the caller's global right. Texts are
// cut to `maxTextChars` characters ("+" prefixes included) and HTML-escaped
// (form_fields.h). A picker whose table has no row is "" (no select list at
// all), as is one whose first read fails; a level of the page tree that
// cannot be read is left out. The names are returned as stored (the page
// escapes them) and are "" when the object or value has no row.
#ifndef VELMORA_ADMIN_CORE_PERMISSIONS_PERMISSION_PICKERS_H_
#define VELMORA_ADMIN_CORE_PERMISSIONS_PERMISSION_PICKERS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "shared/db/ado_connection.h"

namespace velmora {

// The object type of the picker that the permission type shows: advertisers
// (5) for type 2, orders (3) for type 3, pages (6) for type 4, and the
// global picker's 0 for any other type.
uint8_t PickerObjectType(uint8_t permType);

class CPermissionPickers {
 public:
  // `connection` is the command's and must outlive the object.
  explicit CPermissionPickers(CAdoConnection& connection) : m_connection(connection) {}

  // Object pickers, named "Object". The global one always has its single
  // option "All objects" (-1_0) and reads nothing.
  std::string GetAllObjectsSelect(int32_t currentObjectId, int32_t size, size_t maxTextChars);
  std::string GetAdvertiserObjectSelect(int32_t currentObjectId, int32_t size, size_t maxTextChars);
  std::string GetOrderObjectSelect(int32_t currentObjectId, int32_t size, size_t maxTextChars);
  std::string GetPageObjectSelect(int32_t currentObjectId, int32_t size, size_t maxTextChars);

  // Every login by name, "LoginId", values the login ids.
  std::string GetLoginSelect(int32_t currentLoginId, int32_t size, size_t maxTextChars);
  // Every permission type by id, "PermTypeId", values the types (0..255).
  std::string GetPermTypeSelect(uint8_t currentPermType, int32_t size, size_t maxTextChars);

  // perm_value_name of the type's right value (14 manage, 16 read).
  std::string GetPermValueName(uint8_t permType, uint8_t permValue);
  // "All objects" for object type 0; "All advertisers", "All orders",
  // "All pages" for id -1 of types 5, 3, 6; else the object's name; "" for
  // any other type.
  std::string GetObjectName(int32_t objectId, uint8_t objectType);

 private:
  CAdoConnection& m_connection;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_PERMISSIONS_PERMISSION_PICKERS_H_
