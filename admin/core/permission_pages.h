// The permission page: what its commands (Permission, SelectUser,
// SetPermissions, ModifyPermission, DeletePermission, members of
// CAdminExtension in permission_pages.cc) read from their arguments.
//
// Every one of them answers with the same page: the frame titled
// "Permissions", the return-code box, the permission form of
// Forms/Perm.htm and the list of the chosen login's rows of Lists/Perm.htm.
// Access depends on the caller's global right alone (the row of permission
// type 1 on all objects): any right shows the page, a manage right lets the
// caller set and delete. The list position is kept in the cookie PermPos.
//
// The form has two stages. Without a permission type (255) it offers the
// login and, to a caller who may manage, the permission type; with one it
// also offers the object picker of the type and the Manage and Read boxes.
// Pure functions here; the pages are built in permission_pages.cc.
#ifndef VELMORA_ADMIN_CORE_PERMISSION_PAGES_H_
#define VELMORA_ADMIN_CORE_PERMISSION_PAGES_H_

#include <cstdint>
#include <string_view>

#include "admin/core/permission_record.h"

namespace velmora {

struct CObjectChoice {
  int32_t objectId = -1;
  uint8_t objectType = kNoTypeChosen;
};

// The object picker's value "<id>_<type>" (see permission_pickers.h), read
// the way a "%ld_%d" scan reads it: blanks before each number are skipped,
// anything after the second number is ignored, and the type keeps its low
// byte. A text whose first number does not parse gives -1 and 255; one
// without "_" and a second number keeps the id and gives type 255. A number
// that does not fit 32 bits ends the reading there.
CObjectChoice ParseObjectChoice(std::string_view text);

// The rights of the form's check boxes: "on" (exactly) in Manage gives
// PERM_MANAGE, in Read PERM_READ; anything else (an unticked box is not
// sent at all) nothing.
int32_t RightsFromBoxes(std::string_view manage, std::string_view read);

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_PERMISSION_PAGES_H_
