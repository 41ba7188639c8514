// The administration extension library (libadmin.so): the one
// administration object (administration.h) and the entry points the web
// host calls.
#include "admin/administration.h"

namespace {

velmora::CAdministration theAdministration;

}  // namespace

VELMORA_EXTENSION_ENTRY_POINTS(theAdministration.Extension())
