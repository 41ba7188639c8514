#include "shared/rpc/velmora_rpc_settings.h"

#include "shared/settings/settings_reader.h"

namespace velmora {

CRpcSettings ReadRpcSettings(CRegistry& registry) {
  const CSettingsReader settings(registry);
  CRpcSettings rpc;
  rpc.tcpAddress = settings.Text(kParametersKey, kRpcTcpAddressValue, "");
  rpc.sharedKey = settings.Text(kParametersKey, kRpcSharedKeyValue, "");
  return rpc;
}

}  // namespace velmora
