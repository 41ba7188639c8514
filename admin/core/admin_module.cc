// The administration extension library (libadmin.so): its one extension
// object, with the commands of every administration folder, and the entry
// points the web host calls.
#include "admin/core/admin_extension.h"

namespace {

velmora::CAdminExtension theExtension;

}  // namespace

VELMORA_EXTENSION_ENTRY_POINTS(theExtension)
