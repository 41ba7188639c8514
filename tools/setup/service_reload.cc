/*
 * Asks the service to reload its data through one RPC with a deadline and turns the returned
 * status into an operator message, which is empty on success.
 */
#include "tools/setup/service_reload.h"

#include <chrono>

#include "platform/rpc/rpc_status.h"
#include "shared/rpc/rpc_client.h"

namespace velmora {

std::string ReloadServiceData(const CSetupSettings& settings, const std::string& failure) {
  // Zero means unset, so the default gives both the deadline and the number of seconds reported.
  const uint32_t seconds = settings.SetupReloadSeconds != 0 ? settings.SetupReloadSeconds : kDefaultSetupReloadSeconds;
  const int32_t status = CallRpcReInitAllData(RpcClock::now() + std::chrono::seconds(seconds));
  if (status >= 0) return std::string();
  if (status != kRpcCallTimedOut) return failure;
  return failure + " It did not answer within " + std::to_string(seconds) +
         " seconds (the setting SetupReloadSeconds); its reload may still end.";
}

}  // namespace velmora
