// The administration extension library (libadmin.so): the one
// administration object (administration.h) and the entry points the web
// host calls.
#include "admin/administration.h"

namespace {

// Built at the first entry point the web host calls, GetExtensionVersion,
// when it initialises the extension, rather than when the library is
// loaded: loading runs none of the administration's code, and the object
// is made after everything the library's own start-up sets up. It lasts
// until the process ends, as the library does (linked -z nodelete).
velmora::CAdministration& TheAdministration() {
  static velmora::CAdministration administration;
  return administration;
}

}  // namespace

VELMORA_EXTENSION_ENTRY_POINTS(TheAdministration().Extension())
