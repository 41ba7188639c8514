// The name service: how clients find a server without holding an address.
//
// A server exports its binding vector under an entry name; clients look the
// entry up and bind to the first binding that answers. The entries a server
// exports live in a settings store of their own in the machine root's run
// folder (NameServiceStore), which a service under its own account may write
// while the machine's settings store is closed to it:
//
//   HKLM "SOFTWARE\Quorvel\Velmora\NameService"
//     value <entry name>, e.g. "/.:/Velmora"   string, the binding strings
//                                               joined with ";" (rpc_binding.h)
//                                               e.g. "ncalrpc:Velmora;
//                                               ncacn_ip_tcp:adsrv[4750]"
//
// A web server on another machine has the same value in its own settings
// store, written there by hand, listing the TCP binding of the service;
// clients look there when no server of the machine exported the entry.
#ifndef VELMORA_PLATFORM_RPC_RPC_NAME_SERVICE_H_
#define VELMORA_PLATFORM_RPC_RPC_NAME_SERVICE_H_

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/rpc/rpc_binding.h"

namespace velmora {

inline constexpr const char* kNameServiceKey = "SOFTWARE\\Quorvel\\Velmora\\NameService";

// The store of exported entries: MachineRootPath("run") + "/nameservice".
CRegistry NameServiceStore();

// kRpcOk, or kRpcNameServiceUnavailable when the store cannot be written.
int32_t NsExportBindings(CRegistry& registry, const std::string& entryName,
                         const std::vector<CRpcBinding>& bindings);

// Removes the entry; a missing entry is fine. kRpcOk or
// kRpcNameServiceUnavailable.
int32_t NsUnexportBindings(CRegistry& registry, const std::string& entryName);

// kRpcOk with at least one binding; kRpcEntryNotFound for a missing, empty or
// unparsable entry; kRpcAccessDenied when this user may not read the store;
// kRpcNameServiceUnavailable when it cannot be read otherwise.
int32_t NsLookupBindings(CRegistry& registry, const std::string& entryName,
                         std::vector<CRpcBinding>* bindings);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_NAME_SERVICE_H_
