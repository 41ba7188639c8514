// Where the RPC settings live in the settings store.
//
//   HKLM "SOFTWARE\Quorvel\Velmora\Parameters"
//     "RpcTcpAddress"  string  the TCP endpoint of the service, "host:port" or
//                              "[v6-address]:port", e.g. "0.0.0.0:4750";
//                              missing or empty: no TCP endpoint (the default)
//     "RpcSharedKey"   string  the key TCP clients must prove; the service
//                              opens no TCP endpoint without one, and a web
//                              server on another machine holds the same value
//     "RpcIdleSeconds" dword   how long a client's connection may carry
//                              nothing before the service closes it;
//                              missing or 0: 120
//   HKLM "SOFTWARE\Quorvel\Velmora\NameService"
//     "/.:/Velmora"    string  the bindings of a service on another machine;
//                              the service of this machine exports its own
//                              into the name service's store
//                              (platform/rpc/rpc_name_service.h)
//
// The shared key is a secret: it is never logged, and it never crosses the
// network (the TCP handshake proves it with an HMAC).
#ifndef VELMORA_SHARED_RPC_VELMORA_RPC_SETTINGS_H_
#define VELMORA_SHARED_RPC_VELMORA_RPC_SETTINGS_H_

#include <chrono>
#include <string>

#include "platform/registry/registry.h"
#include "shared/settings/settings_keys.h"

namespace velmora {

inline constexpr std::chrono::seconds kDefaultRpcIdleLimit{120};

struct CRpcSettings {
  std::string tcpAddress;  // empty: no TCP endpoint
  std::string sharedKey;
  std::chrono::seconds idleLimit = kDefaultRpcIdleLimit;
};

// Missing or malformed values (settings_reader.h) read as empty.
CRpcSettings ReadRpcSettings(CRegistry& registry);

// Whether the service can open its endpoints as the settings say: no TCP
// address, or one of the form host:port whose host this machine knows
// (a name that cannot be looked up now is taken for known: the opening
// says then), with a shared key of at least kRpcMinSharedKeyBytes. False
// when a setting is wrong, and *problem says which and how, never showing
// the key: a service started so would not answer where it was meant to.
bool CheckRpcSettings(const CRpcSettings& settings, std::string* problem);

}  // namespace velmora

#endif  // VELMORA_SHARED_RPC_VELMORA_RPC_SETTINGS_H_
