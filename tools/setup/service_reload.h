// Setup's reload of the data of the Velmora service that a reinstall left
// running (the service procedure RpcReInitAllData), so that the service
// works on the database setup put in place. The call, its retries
// included, ends by the setting SetupReloadSeconds: a service that takes
// the call and never answers holds an unattended install no longer.
#ifndef VELMORA_TOOLS_SETUP_SERVICE_RELOAD_H_
#define VELMORA_TOOLS_SETUP_SERVICE_RELOAD_H_

#include <string>

#include "tools/installation/setup_settings.h"

namespace velmora {

// Empty when the service reloaded; else what the operator is told:
// `failure`, and, when the service did not answer in time, that it did
// not and how long it was given.
std::string ReloadServiceData(const CSetupSettings& settings, const std::string& failure);

}  // namespace velmora

#endif  // VELMORA_TOOLS_SETUP_SERVICE_RELOAD_H_
