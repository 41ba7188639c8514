/*
 * Reads the RPC settings from the registry through CSettingsReader, filling in the defaults. It
 * also checks the settings before the service opens its endpoints, reporting the first one that is
 * wrong.
 */
#include "shared/rpc/velmora_rpc_settings.h"

#include <netdb.h>

#include <cstdint>

#include "platform/rpc/rpc_binding.h"
#include "platform/rpc/rpc_peer_auth.h"
#include "shared/settings/settings_reader.h"

namespace velmora {

namespace {

// False only when the resolver says for certain that `host` names no
// address (not when it cannot answer now).
bool IsKnownHost(const std::string& host) {
  addrinfo hints{};
  // AI_PASSIVE with no service asks only whether the host resolves as a listening address.
  hints.ai_flags = AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (found != nullptr) freeaddrinfo(found);
  // Only EAI_NONAME counts as unknown; a temporary failure such as EAI_AGAIN counts as known.
  return result != EAI_NONAME;
}

}  // namespace

CRpcSettings ReadRpcSettings(CRegistry& registry) {
  const CSettingsReader settings(registry);
  CRpcSettings rpc;
  rpc.tcpAddress = settings.Text(kParametersKey, kRpcTcpAddressValue, "");
  rpc.sharedKey = settings.Text(kParametersKey, kRpcSharedKeyValue, "");
  const uint32_t idleSeconds = settings.Number(kParametersKey, kRpcIdleSecondsValue, 0);
  // Missing or 0 keeps the 120 second default; 30 gives a 30 second idle limit.
  if (idleSeconds != 0) rpc.idleLimit = std::chrono::seconds(idleSeconds);
  return rpc;
}

bool CheckRpcSettings(const CRpcSettings& settings, std::string* problem) {
  // No TCP address means only the local endpoint, which needs neither a host nor a key.
  if (settings.tcpAddress.empty()) return true;
  std::string host;
  uint16_t port = 0;
  const std::string address = std::string(kRpcTcpAddressValue) + " \"" + settings.tcpAddress + "\"";
  if (!ParseListenAddress(settings.tcpAddress, &host, &port)) {
    *problem = address + " is not host:port (such as 0.0.0.0:4750 or [::]:4750)";
    return false;
  }
  if (!IsKnownHost(host)) {
    *problem = address + " names a host that is not known";
    return false;
  }
  // Checked only after the address is valid. The message says whether the key is missing or too
  // short, never what it is.
  if (settings.sharedKey.size() < kRpcMinSharedKeyBytes) {
    *problem = std::string(kRpcSharedKeyValue) + " is " +
               (settings.sharedKey.empty() ? "missing" : "shorter than " + std::to_string(kRpcMinSharedKeyBytes) + " bytes") +
               ": the TCP endpoint of " + kRpcTcpAddressValue + " answers only clients that prove it";
    return false;
  }
  return true;
}

}  // namespace velmora
