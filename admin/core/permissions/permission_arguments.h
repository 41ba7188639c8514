// What the permission commands (permission_commands.h) read from their
// arguments. Pure functions.
#ifndef VELMORA_ADMIN_CORE_PERMISSIONS_PERMISSION_ARGUMENTS_H_
#define VELMORA_ADMIN_CORE_PERMISSIONS_PERMISSION_ARGUMENTS_H_

#include <cstdint>
#include <string_view>

#include "admin/core/permissions/permission_record.h"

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

#endif  // VELMORA_ADMIN_CORE_PERMISSIONS_PERMISSION_ARGUMENTS_H_
