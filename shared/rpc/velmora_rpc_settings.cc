#include "shared/rpc/velmora_rpc_settings.h"

namespace velmora {
namespace {

std::string ReadText(CRegistry& registry, const char* valueName) {
  std::string text;
  if (registry.ReadString(RegHive::kLocalMachine, kParametersKey, valueName, &text) != RegStatus::kOk) {
    return "";
  }
  return text;
}

}  // namespace

CRpcSettings ReadRpcSettings(CRegistry& registry) {
  CRpcSettings settings;
  settings.tcpAddress = ReadText(registry, kRpcTcpAddressValue);
  settings.sharedKey = ReadText(registry, kRpcSharedKeyValue);
  return settings;
}

}  // namespace velmora
