// CPermissionRecord: one row of login_permissions as the permission commands,
// their workers and the permission page pass it around. A command creates it
// for its request, fills the six numeric fields from its arguments, lets its
// worker read or write the row, and shows the result in the form.
//
// Permission type and object type are 8-bit, as the columns' values are
// (1..4 and 0..6): a wider number given to them keeps its low byte, so -1
// becomes 255, the value for "none chosen".
#ifndef VELMORA_ADMIN_CORE_PERMISSIONS_PERMISSION_RECORD_H_
#define VELMORA_ADMIN_CORE_PERMISSIONS_PERMISSION_RECORD_H_

#include <cstdint>

#include "admin/core/base/admin_codes.h"
#include "shared/log/date_time.h"

namespace velmora {

// The 8-bit value of "no permission type / object type chosen".
inline constexpr uint8_t kNoTypeChosen = 255;

struct CPermissionRecord {
  int32_t m_lLoginPermId = -1;              // login_perm_id; -1: no row (a new permission)
  int32_t m_lLoginId = LOGIN_ID_NONE;       // login_id whose rights are shown or changed
  uint8_t m_bPermTypeId = kNoTypeChosen;    // perm_type_id, 1..4
  int32_t m_lObjectId = -1;                 // object_id; -1: all objects of the type
  uint8_t m_bObjectTypeId = kNoTypeChosen;  // object_type_id: 0 all, 3 order, 5 advertiser, 6 page
  int32_t m_lPermBinary = 0;                // perm_binary: PERM_MANAGE | PERM_READ bits
  int32_t m_lWriterId = 0;                  // writer_id: the login that wrote the row last
  CDateTime m_dtWrite;                      // write_dt: creation
  CDateTime m_dtUpdate;                     // change_dt: last update; null until then
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_PERMISSIONS_PERMISSION_RECORD_H_
