#include "shared/rpc/velmora_rpc_settings.h"

#include "shared/settings/settings_reader.h"

namespace velmora {

CRpcSettings ReadRpcSettings(CRegistry& registry) {
  const CSettingsReader settings(registry);
  CRpcSettings rpc;
  rpc.tcpAddress = settings.Text(kParametersKey, kRpcTcpAddressValue, "");
  rpc.sharedKey = settings.Text(kParametersKey, kRpcSharedKeyValue, "");
  const uint32_t idleSeconds = settings.Number(kParametersKey, kRpcIdleSecondsValue, 0);
  if (idleSeconds != 0) rpc.idleLimit = std::chrono::seconds(idleSeconds);
  return rpc;
}

}  // namespace velmora
