// The administration extension library (libadmin.so): its one extension
// object, with the commands of every administration folder, and the entry
// points the web host calls.
#include "admin/core/admin_extension.h"

namespace {

using velmora::CAdminExtension;

CAdminExtension theExtension{&CAdminExtension::AddLogonCommands, &CAdminExtension::AddUserCommands,
                             &CAdminExtension::AddPermissionCommands};

}  // namespace

VELMORA_EXTENSION_ENTRY_POINTS(theExtension)
